#pragma once
// The group edit's rules without widgets: which fields may be set over many records, which editor each
// takes, the check of a typed value and its apply over the marked records. Texts are Windows-1251.

#include <string>
#include <string_view>
#include <vector>

#include "IntegerListU.h"

class TSDataBase;
class TSeparators;

struct TEditableField {
  std::string Name;
  std::string Caption;
};

enum class TFieldEditor { Date, Rating, Number, ValueList };

// Every field of DataBase in field order, except the ones kept by the program itself (the description
// and image flags, the packed series and track list, the category label and the edit date).
std::vector<TEditableField> GroupEditableFields(const TSDataBase& dataBase);
// The item showing Name; 0 when none does.
int GroupEditFieldIndex(const std::vector<TEditableField>& fields, std::string_view name);
TFieldEditor GroupEditEditorOf(const TSDataBase& dataBase, std::string_view name);
// The text the value box starts with: "00:00" for the running time, else Initial.
std::string GroupEditInitialText(std::string_view name, std::string_view initial);
// Whether "..." does anything for the field: a fresh number for the disc, the extended selection for a
// field with a list separator.
bool GroupEditHasExtendedSelection(const TSeparators& separators, std::string_view name);
// The refusal of Value for the field; '' when it may be stored. A running time must be a time of day
// written as hours and minutes ("1" and "25:00" are refused).
std::string GroupEditValueMessage(const TSDataBase& dataBase, std::string_view name, std::string_view value);
// Checks Value, then stores it into every live listed record with today's edit date and marks the open
// catalogue modified. False, with the message shown and nothing changed, when the value is refused.
// How many of the keys name live records: those an apply changes.
int LiveKeyCount(const TSDataBase& dataBase, const TIntegerList& keys);
bool ApplyGroupEdit(TSDataBase& dataBase, const TIntegerList& keys, std::string_view name, std::string_view value);
