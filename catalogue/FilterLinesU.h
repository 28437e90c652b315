#pragma once
// The rules of the filter dialogs, free of widgets: which fields a condition may name, how a typed value
// is checked and turned into a condition line ("Year=>1999", "Genre==*боевик*"), how a stored line is
// shown again for editing and in the conditions grid, and the editing session of one saved filter
// (a new filter is added at once and taken away again when the dialog is cancelled).
//
// Every line built here is one the data-set view accepts (TdsFilter::AddGroup); a stored line that
// cannot be read is shown as it is written and never makes anything fail.

#include <string>
#include <string_view>
#include <vector>

class TSDataBase;

// The operator characters of a condition line.
inline constexpr char kFilterOpEqual = '=', kFilterOpNotEqual = '!', kFilterOpLess = '<', kFilterOpGreater = '>',
                      kFilterOpLastDays = 'D';

// One field offered for conditions: the caption shown and the database field name.
struct TFilterField {
  std::string Caption;
  std::string Name;
  bool operator==(const TFilterField&) const = default;
};

// Every field of the catalogue except AudioCodec and CatLabel, captioned ("Serial" with " (Сезон)"),
// sorted by caption without regard to letter case (equal captions keep the field order).
std::vector<TFilterField> FilterFieldList(const TSDataBase& db);
// The caption of a field as the filter dialogs show it; the name itself for a field the catalogue lacks.
std::string FilterFieldCaption(const TSDataBase& db, std::string_view fieldName);

// A condition line taken apart at its first "=": the field name, the operator character and the value.
struct TConditionParts {
  std::string Field;
  char Op = kFilterOpEqual;
  std::string Value;
  bool operator==(const TConditionParts&) const = default;
};
// False for a line without "=", with nothing before it, or without an operator character after it;
// Parts then holds what could be read (the whole line as the field name when there is no "=").
bool SplitConditionLine(std::string_view line, TConditionParts& parts);

// ---- Checking and building a condition ----------------------------------------------------------------

// Checks the typed value for the field and operator and builds the line. The value is trimmed first.
// Returns '' with Line set, or the message to show (Line untouched). In this order:
// - a field the catalogue lacks, an operator that is none of "=", "!", "<", ">", "D", "D" on a field that
//   is not a date, and a value holding line breaks or other control characters are refused;
// - Time: a running time "h:mm" (blank is 0), stored as whole minutes;
// - Serial: a season number (blank allowed), stored as "s<number>*";
// - integer fields: an integer (blank is 0); with "=" or "!" a wildcard pattern ("*", "?") too;
// - double fields: a number; with "=" or "!" a wildcard pattern too;
// - date fields: with "D" a whole number of days (0 and up); with "=" or "!" a wildcard pattern is kept;
//   otherwise a date (parts joined by ".", "/", "-", "\\" or ","), stored as "dd.mm.yyyy"; blank is the
//   empty date ("=" stores an empty value, which the view reads as the empty date);
// - any other field: any text.
// Values are stored in lower case with "ё" turned into "е".
std::string BuildConditionLine(const TSDataBase& db, std::string_view fieldName, char op, std::string_view typed,
                               std::string& line);

// ---- Showing a stored line ----------------------------------------------------------------------------

// What the condition dialog shows for a value of the field under an operator: Time as "hh:mm", Serial
// without its leading "s" and its first "*", and for other text fields the value wrapped in asterisks
// (added at either end that lacks one; an empty value stays empty). Text that cannot be read stays as it is.
std::string ConditionEditValue(const TSDataBase& db, std::string_view fieldName, std::string_view value);
// The value the condition dialog offers when a field is picked: the record's value as text (empty for a
// deleted or missing record), shown as ConditionEditValue shows it.
std::string ConditionPrefillValue(const TSDataBase& db, std::string_view fieldName, int recordKey);

// The three cells of a line in the conditions grid: the field's caption, the operator ("<", ">", "<>",
// and "=" for every other character) and the value (Time as "hh:mm", Serial without its first and last
// characters, anything else as stored). A line that cannot be read shows its text in the field cell.
struct TConditionCells {
  std::string Field, Operation, Value;
  bool operator==(const TConditionCells&) const = default;
};
TConditionCells ConditionCellsOf(const TSDataBase& db, std::string_view line);

// Whether the field takes text (its base type is "string") and is not Serial: such values are typed as
// "*text*" patterns.
bool IsPatternTextField(const TSDataBase& db, std::string_view fieldName);
// Whether the extended value choice is offered: neither integer nor date, and neither Serial nor AudioCodec.
bool OffersExtendedChoice(const TSDataBase& db, std::string_view fieldName);
// Whether "within the last N days" is offered: a date field.
bool OffersLastDays(const TSDataBase& db, std::string_view fieldName);
