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
  if (caption.empty() || caption == name) return Quoted(name);
  return Quoted(caption) + " (" + S(name) + ")";
}

// The new target text of a record, or nothing to write. Replace gives the source value as it is.
struct TCopyStep {
  bool write = false;
  Variant value;
};

TCopyStep StepFor(const TSDataBase& db, int key, std::string_view source, std::string_view target,
                  TFieldCopyMode mode, std::string_view separator) {
  TCopyStep step;
  const Variant from = db.GetValue(key, source);
  if (mode == TFieldCopyMode::Replace) {
    step.write = true;
    step.value = from;
    return step;
  }
  if (db.IsEmptyValue(key, source)) return step;
  const std::string sourceText = from.AsString();
  step.write = true;
  if (db.IsEmptyValue(key, target)) {
    step.value = Variant(sourceText);
  } else {
    step.value = Variant(db.GetValue(key, target).AsString() + S(separator) + sourceText);
  }
  return step;
}

// Whether storing the value into the text field cuts it.
bool CutsText(const TdbFieldInfo& field, const Variant& value) {
  if (field.Kind() != TFieldKind::String) return false;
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

void RebuildViewColumns(TSDataSet& view) {
  const TSDataBase* db = view.DataBase();
  std::vector<std::string> names;
  for (int i = 0; i < view.FieldCount(); ++i) names.push_back(view.Column(i).Values.FieldName);
  for (int i = view.FieldCount() - 1; i >= 0; --i) view.DeleteField(i);
  for (const std::string& name : names)
    if (db && db->FieldExists(name)) view.AddField(name);
}

void DeleteCatalogueField(TSDataBase& db, TSDataSet* view, std::string_view fieldName) {
  if (const std::string refusal = CheckFieldDeletion(db, fieldName); !refusal.empty()) throw Exception(refusal);
  const std::string name(fieldName);  // the caller's text may live in the descriptor that goes
  db.DeleteField(name);
  if (!view || view->DataBase() != &db) return;
  RebuildViewColumns(*view);
  // A condition on the field could no longer be evaluated: the record filter is cleared for the caller
  // to apply the active filter again, which leaves such conditions out.
  TdsFilter& filter = view->Filter();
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
  if (source.empty() || target.empty())
    return S("Сначала выберите поле-источник (\"Перенести данные ИЗ этого поля\") и поле-приемник (\"Перенести данные В это поле\")."_w);
  if (!db.FieldExists(source)) return S("Поле-источник "_w) + Quoted(source) + S(" в базе уже отсутствует."_w);
  if (!db.FieldExists(target)) return S("Поле-приемник "_w) + Quoted(target) + S(" в базе уже отсутствует."_w);
  if (source == target) return S("Поле-источник и поле-приемник совпадают. Выберите разные поля."_w);
  if (mode == TFieldCopyMode::Append && db.FieldInfoByName(target).Kind() != TFieldKind::String)
    return S("Добавлять информацию можно только в текстовое поле, а поле "_w) + FieldTitle(db, target) +
           S(" имеет тип "_w) + db.FieldInfoByName(target).GetFieldType() +
           S(". Для такого поля выберите замену."_w);
  return {};
}

int CountCutFieldValues(const TSDataBase& db, std::string_view source, std::string_view target,
                        TFieldCopyMode mode, std::string_view separator) {
  if (!CheckFieldCopy(db, source, target, mode).empty()) return 0;
  const TdbFieldInfo& field = db.FieldInfoByName(target);
  int cut = 0;
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    const TCopyStep step = StepFor(db, key, source, target, mode, separator);
    if (step.write && CutsText(field, step.value)) ++cut;
  }
  return cut;
}

TFieldCopyResult CopyFieldValues(TSDataBase& db, std::string_view source, std::string_view target,
                                 TFieldCopyMode mode, std::string_view separator,
                                 const std::function<void(int done, int total)>& progress) {
  if (const std::string refusal = CheckFieldCopy(db, source, target, mode); !refusal.empty())
    throw Exception(refusal);
  // Names are copied: the views may point into field descriptors that the caller passes.
  const std::string from(source), to(target);
  const TdbFieldInfo& field = db.FieldInfoByName(to);
  TFieldCopyResult result;
  const int total = db.RecordCount();
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    const TCopyStep step = StepFor(db, key, from, to, mode, separator);
    if (step.write) {
      if (CutsText(field, step.value)) ++result.Cut;
      const Variant before = db.GetValue(key, to);
      db.SetValue(key, to, step.value);
      if (!(db.GetValue(key, to) == before)) ++result.Changed;
    }
    ++result.Records;
    if (progress && result.Records % 10 == 0) progress(result.Records, total);
  }
  if (progress) progress(result.Records, total);
  return result;
}

// ---- The catalogue's version ---------------------------------------------------------------------------

std::string CheckCatalogueVersion(std::string_view typed, std::string& version) {
  std::string text = Trim(typed);
  if (text.size() > 32) text.resize(32);
  if (text.empty()) return S("Версия базы не может быть пустой."_w);
  if (VersionSortsBefore(kCurrentCatalogueVersion, text))
    return S("Версия "_w) + Quoted(text) + S(" новее версии программы "_w) + Quoted(kCurrentCatalogueVersion) +
           S(" (версии сравниваются посимвольно). С такой версией база больше не откроется этой программой. Введите версию не новее "_w) +
           S(kCurrentCatalogueVersion) + ".";
  version = text;
  return {};
}
