/*
 * Checks and carries out field maintenance on a catalogue engine: deleting a field, copying one
 * field's values into another, and checking a typed version text. Every routine that changes
 * something runs its Check function first and throws Exception with the refusal text, so a refusal
 * leaves the engine as it was. The copy runs in three stages. TakeFieldCopyInput snapshots field
 * descriptors and values. PlanFieldCopy works only on that snapshot, so it can run away from the
 * engine. ApplyFieldCopy looks the target up again by name and writes through SetValueAt.
 */
#include "FieldAdminU.h"

#include <vector>

#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "VariantU.h"

namespace {

std::string S(std::string_view text) { return std::string(text); }

std::string Quoted(std::string_view text) { return "\"" + S(text) + "\""; }

// The field's caption with its name, for messages: "Жанр" (Genre).
std::string FieldTitle(const TSDataBase& db, std::string_view name) {
  const int column = db.FieldIndex(name);
  if (column < 0) return Quoted(name);
  const std::string& caption = db.Field(column).GetCaption();
  // An empty caption, or one equal to the name, gives the quoted name alone rather than the name
  // twice.
  if (caption.empty() || caption == name) return Quoted(name);
  return Quoted(caption) + " (" + S(name) + ")";
}

// The new target value of one record, or nothing to write. Replace gives the source value as it is.
struct TCopyStep {
  bool write = false;
  Variant value;
};

// Replace writes even an empty source, which clears the target. Append skips an empty source, and
// the record is left out of the plan but still counted. Example for Append with target "a",
// separator "; " and source "b": "a; b". With an empty target the result is "b". Either way the
// value becomes text through AsString.
TCopyStep StepFor(const TFieldCopyInput& in, std::size_t i) {
  TCopyStep step;
  const Variant& from = in.SourceValues[i];
  if (in.Mode == TFieldCopyMode::Replace) {
    step.write = true;
    step.value = from;
    return step;
  }
  if (TSDataBase::IsEmptyValueOf(in.SourceField, from)) return step;
  const std::string sourceText = from.AsString();
  step.write = true;
  const Variant& to = in.TargetValues[i];
  if (TSDataBase::IsEmptyValueOf(in.TargetField, to))
    step.value = Variant(sourceText);
  else
    step.value = Variant(to.AsString() + in.Separator + sourceText);
  return step;
}

// Whether storing the value into the text field cuts it.
bool CutsText(const TdbFieldInfo& field, const Variant& value) {
  if (field.Kind() != TFieldKind::String) return false;
  // The length of the value's text form is compared with the field's capacity; targets of other
  // kinds are never counted as cut.
  Variant::TTextBuffer buffer;
  return value.Text(buffer).size() > field.Capacity();
}

}  // namespace

// ---- Deleting a field ----------------------------------------------------------------------------------

std::string CheckFieldDeletion(const TSDataBase& db, std::string_view fieldName) {
  if (fieldName.empty() || !db.FieldExists(fieldName)) return S("Выберите поле, которое нужно удалить."_w);
  if (FindDefaultField(fieldName))
    return S("Поле "_w) + FieldTitle(db, fieldName) +
           S(" входит в стандартный набор полей базы, программа работает с ним напрямую. Удалить его нельзя."_w);
  return {};
}

std::string FieldDeletionQuestion(const TSDataBase& db, std::string_view fieldName) {
  return S("Удалить поле "_w) + FieldTitle(db, fieldName) +
         S(" вместе со всеми его значениями во всех записях?\r\nОтменить удаление будет нельзя (только закрыв базу без сохранения)."_w);
}

// Names are gathered first, every column is deleted, and then each name is added back so it
// resolves to its current database column; with no database every column is dropped.
void RebuildViewColumns(TSDataSet& view) {
  const TSDataBase* db = view.DataBase();
  std::vector<std::string> names;
  for (int i = 0; i < view.FieldCount(); ++i) names.push_back(view.Column(i).Values.FieldName);
  // Deleting from the last index down keeps the indices still to be deleted valid.
  for (int i = view.FieldCount() - 1; i >= 0; --i) view.DeleteField(i);
  for (const std::string& name : names)
    if (db && db->FieldExists(name)) view.AddField(name);
}

void DeleteCatalogueField(TSDataBase& db, TSDataSet* view, std::string_view fieldName) {
  if (const std::string refusal = CheckFieldDeletion(db, fieldName); !refusal.empty()) throw Exception(refusal);
  const std::string name(fieldName);  // the caller's text may live in the descriptor that goes
  db.DeleteField(name);
  // A view bound to another engine keeps its columns and filter untouched.
  if (!view || view->DataBase() != &db) return;
  RebuildViewColumns(*view);
  // A condition on the field could no longer be evaluated: the record filter is cleared for the caller
  // to apply the active filter again, which leaves such conditions out.
  TdsFilter& filter = view->Filter();
  // The whole filter is cleared at the first condition naming the field, not just that condition.
  for (int g = 0; g < filter.GroupCount(); ++g)
    for (const RCondition& condition : filter.Group(g).Conditions())
      if (condition.FieldName == name) {
        filter.Clear();
        return;
      }
}

// ---- Copying values from field to field ----------------------------------------------------------------

std::string CheckFieldCopy(const TSDataBase& db, std::string_view source, std::string_view target,
                           TFieldCopyMode mode) {
  // The checks run in this order, so only the first failing one is reported, e.g. a missing source
  // before a source equal to the target.
  if (source.empty() || target.empty())
    return S("Сначала выберите поле-источник (\"Перенести данные ИЗ этого поля\") и поле-приемник (\"Перенести данные В это поле\")."_w);
  if (!db.FieldExists(source)) return S("Поле-источник "_w) + Quoted(source) + S(" в базе уже отсутствует."_w);
  if (!db.FieldExists(target)) return S("Поле-приемник "_w) + Quoted(target) + S(" в базе уже отсутствует."_w);
  if (source == target) return S("Поле-источник и поле-приемник совпадают. Выберите разные поля."_w);
  // Only Append needs a String target; Replace accepts any field type and leaves conversion to
  // SetValueAt.
  if (mode == TFieldCopyMode::Append && db.FieldInfoByName(target).Kind() != TFieldKind::String)
    return S("Добавлять информацию можно только в текстовое поле, а поле "_w) + FieldTitle(db, target) +
           S(" имеет тип "_w) + db.FieldInfoByName(target).GetFieldType() +
           S(". Для такого поля выберите замену."_w);
  return {};
}

TFieldCopyInput TakeFieldCopyInput(const TSDataBase& db, std::string_view source, std::string_view target,
                                   TFieldCopyMode mode, std::string_view separator) {
  if (const std::string refusal = CheckFieldCopy(db, source, target, mode); !refusal.empty())
    throw Exception(refusal);
  TFieldCopyInput in;
  in.Mode = mode;
  in.Separator = separator;
  // Descriptors and values are copied here so that PlanFieldCopy needs nothing from the engine
  // afterwards.
  const int from = db.FieldIndex(source), to = db.FieldIndex(target);
  in.SourceField = db.Field(from);
  in.TargetField = db.Field(to);
  in.Keys.reserve(static_cast<std::size_t>(db.RecordCount()));
  // Every slot is walked and deleted ones skipped, so Keys ascend and SourceValues, and
  // TargetValues in Append, share their indices.
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    in.Keys.push_back(key);
    in.SourceValues.push_back(db.ValueRef(key, from));
    // Replace never reads the target.
    if (mode == TFieldCopyMode::Append) in.TargetValues.push_back(db.ValueRef(key, to));
  }
  return in;
}

TFieldCopyPlan PlanFieldCopy(const TFieldCopyInput& input, const std::function<void(int done, int total)>& progress,
                             const std::function<bool()>& cancelled) {
  TFieldCopyPlan plan;
  plan.Target = input.TargetField.GetName();
  const int total = static_cast<int>(input.Keys.size());
  for (std::size_t i = 0; i < input.Keys.size(); ++i) {
    // A cancel returns the plan built so far, with Records counting only the records already
    // stepped through.
    if (cancelled && cancelled()) return plan;
    TCopyStep step = StepFor(input, i);
    if (step.write) {
      if (CutsText(input.TargetField, step.value)) ++plan.Cut;
      plan.Keys.push_back(input.Keys[i]);
      plan.Values.push_back(std::move(step.value));
    }
    ++plan.Records;
    // With 25 records progress is called at 10, 20 and then 25 at the end; with 20 records the
    // final call repeats 20.
    if (progress && plan.Records % 10 == 0) progress(plan.Records, total);
  }
  if (progress) progress(plan.Records, total);
  return plan;
}

TFieldCopyResult ApplyFieldCopy(TSDataBase& db, const TFieldCopyPlan& plan) {
  // The column is looked up by name again because a field deletion between planning and applying
  // shifts column indices.
  const int column = db.FieldIndex(plan.Target);
  if (column < 0) throw Exception(S("Поле-приемник "_w) + Quoted(plan.Target) + S(" в базе уже отсутствует."_w));
  TFieldCopyResult result;
  result.Records = plan.Records;
  result.Cut = plan.Cut;
  for (std::size_t i = 0; i < plan.Keys.size(); ++i) {
    const int key = plan.Keys[i];
    // Keys past the current slot count or deleted since the snapshot are skipped and not counted
    // as changed.
    if (key >= db.SlotCount() || db.IsDeleted(key)) continue;
    // The old value is copied so that Changed counts only records whose stored value differs after
    // conversion; writing the same text again does not count.
    const Variant before = db.ValueRef(key, column);
    db.SetValueAt(key, column, plan.Values[i]);
    if (!(db.ValueRef(key, column) == before)) ++result.Changed;
  }
  return result;
}

int CountCutFieldValues(const TSDataBase& db, std::string_view source, std::string_view target,
                        TFieldCopyMode mode, std::string_view separator) {
  // A refusal gives 0 instead of raising, so this can be asked before the choice is complete.
  if (!CheckFieldCopy(db, source, target, mode).empty()) return 0;
  return PlanFieldCopy(TakeFieldCopyInput(db, source, target, mode, separator)).Cut;
}

TFieldCopyResult CopyFieldValues(TSDataBase& db, std::string_view source, std::string_view target,
                                 TFieldCopyMode mode, std::string_view separator,
                                 const std::function<void(int done, int total)>& progress) {
  return ApplyFieldCopy(db, PlanFieldCopy(TakeFieldCopyInput(db, source, target, mode, separator), progress));
}

// ---- The catalogue's version ---------------------------------------------------------------------------

std::string CheckCatalogueVersion(std::string_view typed, std::string& version) {
  // Trimming happens before the empty test, so a text of spaces alone is refused; the cut is by
  // std::string length.
  std::string text = Trim(typed);
  if (text.size() > 32) text.resize(32);
  if (text.empty()) return S("Версия базы не может быть пустой."_w);
  // VersionSortsBefore(program version, text) true means the typed text sorts after the program's
  // own version.
  if (VersionSortsBefore(kCurrentCatalogueVersion, text))
    return S("Версия "_w) + Quoted(text) + S(" новее версии программы "_w) + Quoted(kCurrentCatalogueVersion) +
           S(" (версии сравниваются посимвольно). С такой версией база больше не откроется этой программой. Введите версию не новее "_w) +
           S(kCurrentCatalogueVersion) + ".";
  // Version is only written when the text is accepted.
  version = text;
  return {};
}
