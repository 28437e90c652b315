/*
 * Implements the filter dialogs' rules over the catalogue's field descriptors. It lists the fields
 * offered, builds condition lines of the form field name, "=", an operator character and the value
 * in lower case, and takes stored lines apart again for editing and for the grid. Time and Serial
 * are recognised by name before any field type is looked at. A missing field or an unreadable line
 * yields a fallback text, never a failure.
 */
#include "FilterLinesU.h"

#include <algorithm>
#include <cstdint>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "TextFormsU.h"
#include "VariantU.h"

namespace {

std::string S(std::string_view text) { return std::string(text); }

// A value with "*" or "?" under "=" or "!" is kept as a pattern instead of being checked as a
// number or date.
bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool HasControlCharacter(std::string_view text) {
  // The unsigned cast keeps bytes from 0x80 up, which are negative as signed char, from counting
  // as control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

const TdbFieldInfo* FindField(const TSDataBase& db, std::string_view name) {
  // An empty name is never looked up and yields null, like a missing field.
  const int column = name.empty() ? -1 : db.FieldIndex(name);
  return column >= 0 ? &db.Field(column) : nullptr;
}

const std::string kNotInteger = S("Неверно введено значение. Оно должно быть целочисленным."_w);

}  // namespace

// ---- Fields --------------------------------------------------------------------------------------------

std::string FilterFieldCaption(const TSDataBase& db, std::string_view fieldName) {
  const TdbFieldInfo* field = FindField(db, fieldName);
  if (!field) return S(fieldName);
  std::string caption = field->GetCaption();
  if (fieldName == "Serial") caption += " (Сезон)"_w;
  return caption;
}

std::vector<TFilterField> FilterFieldList(const TSDataBase& db) {
  std::vector<TFilterField> list;
  for (int i = 0; i < db.FieldCount(); ++i) {
    const std::string& name = db.Field(i).GetName();
    if (name == "AudioCodec" || name == "CatLabel") continue;
    list.push_back({FilterFieldCaption(db, name), name});
  }
  // The stable sort keeps the catalogue's field order among captions that compare equal.
  std::stable_sort(list.begin(), list.end(), [](const TFilterField& a, const TFilterField& b) {
    return codepage::CompareText(a.Caption, b.Caption) < 0;
  });
  return list;
}

bool SplitConditionLine(std::string_view line, TConditionParts& parts) {
  parts = TConditionParts{};
  // Only the first "=" splits the line. "Year=>1999" gives Year, '>' and "1999", and "Genre==*x*"
  // gives Genre, '=' and "*x*". "Year=" returns false with the default operator, and "=x" fills
  // the parts but returns false.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    parts.Field = S(line);
    return false;
  }
  parts.Field = S(line.substr(0, eq));
  if (eq + 1 >= line.size()) return false;
  parts.Op = line[eq + 1];
  // When "=" is followed by just the operator, eq + 2 equals the size and the value is empty.
  parts.Value = S(line.substr(eq + 2));
  return eq > 0;
}

bool IsPatternTextField(const TSDataBase& db, std::string_view fieldName) {
  const TdbFieldInfo* field = FindField(db, fieldName);
  // Base type is compared here, while the two checks below compare the field type.
  return field && field->GetBaseType() == "string" && fieldName != "Serial";
}

bool OffersExtendedChoice(const TSDataBase& db, std::string_view fieldName) {
  const TdbFieldInfo* field = FindField(db, fieldName);
  if (!field || fieldName == "Serial" || fieldName == "AudioCodec") return false;
  return field->GetFieldType() != "integer" && field->GetFieldType() != "date";
}

bool OffersLastDays(const TSDataBase& db, std::string_view fieldName) {
  const TdbFieldInfo* field = FindField(db, fieldName);
  return field && field->GetFieldType() == "date";
}

// ---- Checking and building -----------------------------------------------------------------------------

std::string BuildConditionLine(const TSDataBase& db, std::string_view fieldName, char op, std::string_view typed,
                               std::string& line) {
  const TdbFieldInfo* field = FindField(db, fieldName);
  if (!field) return S("Поле \""_w) + S(fieldName) + S("\" отсутствует в базе. Выберите другое поле."_w);
  if (op != kFilterOpEqual && op != kFilterOpNotEqual && op != kFilterOpLess && op != kFilterOpGreater &&
      op != kFilterOpLastDays)
    return S("Выберите операцию сравнения."_w);
  const std::string type = field->GetFieldType();
  if (op == kFilterOpLastDays && type != "date")
    return S("Отбор за последние дни возможен только для поля с датой."_w);
  const std::string value = Trim(typed);
  if (HasControlCharacter(value)) return S("Значение не может содержать переводы строк и управляющие символы."_w);

  // Under "<" or ">" a wildcard is not a pattern, so such a value falls through to the numeric or
  // date checks and is refused.
  const bool patternAllowed = (op == kFilterOpEqual || op == kFilterOpNotEqual) && HasWildcard(value);
  std::string stored;
  if (fieldName == "Time") {
    int minutes = 0;
    try {
      minutes = TimeTextToMinutes(value);
    } catch (const EConvertError&) {
      return S("Неверно введено значение. Время вводится в часах и минутах через двоеточие, например 1:30."_w);
    }
    stored = std::to_string(minutes);
  } else if (fieldName == "Serial") {
    if (!IsValidIntegerText(value)) return kNotInteger;
    // Season "3" is stored as "s3*", and a blank season as an empty value.
    stored = value.empty() ? std::string() : "s" + value + "*";
  } else if (type == "integer") {
    if (!patternAllowed && !IsValidIntegerText(value)) return kNotInteger;
    stored = value;
  } else if (type == "double") {
    if (!patternAllowed && !IsValidFloatText(value))
      return S("Неверно введено значение. Оно должно быть числом, например 7,5."_w);
    stored = value;
  } else if (type == "date") {
    if (op == kFilterOpLastDays) {
      int days = 0;
      // The days count must parse and be 0 or more; "7" is stored as "7".
      if (!TryStrToInt(value, days) || days < 0)
        return S("Неверно введено значение. Оно должно быть целочисленным числом."_w);
      stored = std::to_string(days);
    } else if (patternAllowed) {
      stored = value;
    } else if (value.empty()) {
      // A blank date stores an empty value under "=" and the blank date text under every other
      // operator.
      stored = op == kFilterOpEqual ? std::string() : S(kBlankDateText);
    } else {
      // "1/2/2020" and "1-2-2020" are read as "1.2.2020".
      std::string date = value;
      std::replace_if(
          date.begin(), date.end(), [](char c) { return c == '/' || c == '-' || c == '\\' || c == ','; }, '.');
      if (!IsValidDateText(date)) return S("Неверно введено значение. Дата имеет формат DD.MM.YYYY"_w);
      // Parsing and formatting again normalises the date to the stored form.
      stored = DateToDateText(DateTextToDate(date));
    }
  } else {
    stored = value;
  }
  // Only the value is lowered, not the field name; field Year with '>' and "1999" gives
  // "Year=>1999".
  line = S(fieldName) + "=" + op + LowerCaseNoYo(stored);
  return {};
}

// ---- Showing a stored line -----------------------------------------------------------------------------

std::string ConditionEditValue(const TSDataBase& db, std::string_view fieldName, std::string_view value) {
  std::string shown(value);
  if (fieldName == "Time") {
    int minutes = 0;
    // An empty Time value shows as zero minutes; a value that is not a number is shown as stored.
    if (value.empty()) return MinutesToTimeText(0);
    return TryStrToInt(value, minutes) ? MinutesToTimeText(minutes) : shown;
  }
  if (fieldName == "Serial") {
    // "s3*" becomes "3": the leading "s" and the first "*" go.
    if (!shown.empty() && shown.front() == 's') shown.erase(0, 1);
    if (const std::size_t star = shown.find('*'); star != std::string::npos) shown.erase(star, 1);
    return shown;
  }
  if (!shown.empty() && IsPatternTextField(db, fieldName)) {
    // "боевик" becomes "*боевик*"; a value already starred at both ends is unchanged.
    if (shown.front() != '*') shown.insert(shown.begin(), '*');
    if (shown.back() != '*') shown.push_back('*');
  }
  return shown;
}

std::string ConditionPrefillValue(const TSDataBase& db, std::string_view fieldName, int recordKey) {
  // A missing field or a deleted record offers nothing; an empty value gives empty text.
  if (!FindField(db, fieldName) || db.IsDeleted(recordKey)) return {};
  const Variant value = db.GetValue(recordKey, fieldName);
  const std::string text = value.IsEmpty() ? std::string() : value.AsString();
  if (fieldName == "Serial") {
    // A series text holds its episodes too; the condition takes the season alone.
    std::string season, total;
    TTextList episodes;
    ParseSeriesText(text, season, total, episodes);
    return season;
  }
  return ConditionEditValue(db, fieldName, text);
}

TConditionCells ConditionCellsOf(const TSDataBase& db, std::string_view line) {
  TConditionParts parts;
  // An unreadable line puts its whole text in the field cell and leaves the other two empty.
  if (!SplitConditionLine(line, parts)) return {S(line), "", ""};
  TConditionCells cells;
  cells.Field = FilterFieldCaption(db, parts.Field);
  switch (parts.Op) {
    case kFilterOpLess:
      cells.Operation = "<";
      break;
    case kFilterOpGreater:
      cells.Operation = ">";
      break;
    case kFilterOpNotEqual:
      cells.Operation = "<>";
      break;
    // The default also covers 'D', so a last-days line shows "=" with its day count.
    default:
      cells.Operation = "=";
  }
  cells.Value = parts.Value;
  int minutes = 0;
  // A Time value that is not a number, or any value under 'D', is shown as stored.
  if (parts.Field == "Time" && parts.Op != kFilterOpLastDays && TryStrToInt(parts.Value, minutes))
    cells.Value = MinutesToTimeText(minutes);
  else if (parts.Field == "Serial")
    cells.Value = parts.Value.size() > 2 ? parts.Value.substr(1, parts.Value.size() - 2) : std::string();
  return cells;
}
