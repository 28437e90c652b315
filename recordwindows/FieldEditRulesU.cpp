/*
 * Backs the group edit without widgets. It lists the fields a user may set over many records,
 * picks an editor kind for a field, checks a typed value against the field's type and stores it
 * across the marked records. ApplyGroupEdit runs GroupEditValueMessage first. Only when that
 * passes does it hand the write to the catalogue edit recorder, naming the changed keys and the
 * two fields touched. A refused value or an exception from the write ends as a shown message and a
 * false result.
 */
#include "FieldEditRulesU.h"

#include <algorithm>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace {
// Fields the program maintains itself; GroupEditableFields leaves them out by exact,
// case-sensitive name match.
constexpr std::string_view kProgramKeptFields[] = {"IsDescr", "ImageCount", "AudioCodec", "Serial",
                                                   "CatLabel", "AudioTracks", "EditDate"};
}  // namespace

std::vector<TEditableField> GroupEditableFields(const TSDataBase& dataBase) {
  std::vector<TEditableField> fields;
  for (int column = 0; column < dataBase.FieldCount(); ++column) {
    const TdbFieldInfo& field = dataBase.Field(column);
    const std::string name = field.GetName();
    if (std::find(std::begin(kProgramKeptFields), std::end(kProgramKeptFields), name) != std::end(kProgramKeptFields))
      continue;
    fields.push_back({name, field.GetCaption()});
  }
  return fields;
}

int GroupEditFieldIndex(const std::vector<TEditableField>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].Name == name) return static_cast<int>(i);
  // An unknown name falls back to the first item rather than -1, so a caller can select it
  // directly; 0 is returned even for an empty list.
  return 0;
}

TFieldEditor GroupEditEditorOf(const TSDataBase& dataBase, std::string_view name) {
  const std::string& type = dataBase.FieldInfoByName(name).GetFieldType();
  // The date type is tested before the Rating name, so a date-typed Rating field still gets the
  // date editor, while Rating wins over the integer type.
  if (type == "date") return TFieldEditor::Date;
  if (name == "Rating") return TFieldEditor::Rating;
  if (type == "integer") return TFieldEditor::Number;
  return TFieldEditor::ValueList;
}

std::string GroupEditInitialText(std::string_view name, std::string_view initial) {
  return name == "Time" ? MinutesToTimeText(0) : std::string(initial);
}

bool GroupEditHasExtendedSelection(const TSeparators& separators, std::string_view name) {
  return name == "NDisc" || separators.HasField(name);
}

std::string GroupEditValueMessage(const TSDataBase& dataBase, std::string_view name, std::string_view value) {
  if (!dataBase.FieldExists(name)) return std::string("Поле не найдено в базе."_w);
  const std::string& type = dataBase.FieldInfoByName(name).GetFieldType();
  if (name == "Time") {
    // The time is checked trimmed and needs exactly one colon with text on both sides before
    // IsValidTimeText is asked: "1:30" reaches that check, while "130", ":30" and "1:2:3" are
    // refused by the shape test alone.
    const std::string t = Trim(value);
    const std::size_t colon = t.find(':');
    // Hours and minutes both typed; a bare number would be read as hours.
    const bool valid = colon != std::string::npos && colon > 0 && colon + 1 < t.size() &&
                       t.find(':', colon + 1) == std::string::npos && IsValidTimeText(t);
    return valid ? std::string() : std::string("Неверно введено значение. Время имеет формат HH:MM"_w);
  }
  if (type == "integer")
    return IsValidIntegerText(value) ? std::string()
                                     : std::string("Неверно введено значение. Оно должно быть целочисленным числом."_w);
  if (type == "double")
    return IsValidFloatText(value) ? std::string()
                                   : std::string("Неверно введено значение. Оно должно быть естественным числом."_w);
  // Fields of any other type accept every value.
  return {};
}

int LiveKeyCount(const TSDataBase& dataBase, const TIntegerList& keys) {
  int count = 0;
  for (int i = 0; i < keys.Count(); ++i) {
    const int key = keys.Get(i);
    // Keys outside the slot range or on deleted slots are not counted; for example, keys {2, -1,
    // 99} over 10 slots with slot 2 live give 1.
    if (key >= 0 && key < dataBase.SlotCount() && !dataBase.IsDeleted(key)) ++count;
  }
  return count;
}

bool ApplyGroupEdit(TSDataBase& dataBase, const TIntegerList& keys, std::string_view name, std::string_view value) {
  if (const std::string message = GroupEditValueMessage(dataBase, name, value); !message.empty()) {
    Services().ShowMessage(message);
    return false;
  }
  try {
    // The time is stored trimmed, as it was checked; other values are stored exactly as typed.
    const std::string stored = name == "Time" ? Trim(value) : std::string(value);
    std::vector<int> changed;
    for (int i = 0; i < keys.Count(); ++i) changed.push_back(keys.Get(i));
    // The change record names every listed key and both the field and EditDate; the lambda
    // performs the actual write when ChangeOn runs it.
    CatalogueEdits().ChangeOn(dataBase, {TCatalogueChange::TKind::Records, changed, {std::string(name), "EditDate"}},
                              [&] { SetFieldOfRecords(dataBase, keys, name, stored); });
  } catch (const std::exception& e) {
    Services().ShowMessage(e.what());
    return false;
  }
  return true;
}
