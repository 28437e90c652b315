/*
 * Builds the value list for a list field and tracks which values are ticked. Prepare splits each
 * live record's field text at Separator, and DistinctValues sorts the pieces by CompareListValues
 * and drops case duplicates to form AllValues. Filter copies the matching values into Items, all
 * unticked, and CheckValues then ticks the pieces of the field's current text. Filter must run
 * before CheckValues, because CheckValues works only on Items. Each edit that changes a tick ends
 * in RebuildResult, so Result is always the ticked values in Items order. New values go into both
 * lists at their sorted place through upper_bound, so neither list is ever re-sorted.
 */
#include "ExtSelectionRulesU.h"

#include <algorithm>
#include <fstream>

#include "CodePageU.h"
#include "CommonU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

namespace {

constexpr unsigned char kSmallYe = 0xE5;

// A character counts as lower case only when it has an upper-case form that differs from it.
// Digits and punctuation are therefore not lower case, and in the tie-break below they sort as if
// they were upper case.
bool IsLowerChar(char c) { return codepage::ToLower(c) == c && codepage::ToUpper(c) != c; }

}  // namespace

int CompareListValues(std::string_view a, std::string_view b) {
  // The first key ignores whatever LowerCaseNoYo folds away. Only a tie on that key reaches the
  // two loops below.
  if (const int c = LowerCaseNoYo(a).compare(LowerCaseNoYo(b)); c != 0) return c;
  // Equal but for case and "ё": "е" goes first.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (const char la = codepage::ToLower(a[i]); la != codepage::ToLower(b[i]))
      return static_cast<unsigned char>(la) == kSmallYe ? -1 : 1;
  // Reached only when the lowered texts also match. The first byte that differs in case decides,
  // and the lower-case side goes first, so "abc" precedes "Abc".
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return IsLowerChar(a[i]) ? -1 : 1;
  return 0;
}

std::vector<std::string> SplitListText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  const auto add = [&](std::string_view piece) {
    if (std::string p = Trim(piece); !p.empty()) pieces.push_back(std::move(p));
  };
  // With no separator, the whole trimmed text is a single value. An empty or blank text gives no
  // value at all.
  if (separator.empty()) {
    add(text);
    return pieces;
  }
  std::size_t start = 0;
  // Each search resumes just past the last separator. Two separators in a row therefore yield an
  // empty piece, which add drops: " a ; ;b" with ";" gives "a" and "b".
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size())
    add(text.substr(start, at - start));
  // Adds the tail after the last separator, or the whole text when no separator occurs.
  add(text.substr(start));
  return pieces;
}

std::vector<std::string> TExtSelectionRules::DistinctValues(std::vector<std::string> values, bool caseSensitive) {
  // stable_sort keeps values that compare equal in their input order, so the first occurrence
  // loaded is the one kept.
  std::stable_sort(values.begin(), values.end(),
                   [](const std::string& a, const std::string& b) { return CompareListValues(a, b) < 0; });
  std::vector<std::string> result;
  for (std::string& v : values) {
    if (!result.empty()) {
      const std::string& last = result.back();
      // Each value is compared only with the neighbour last kept, which works because the sort
      // places case variants side by side. The case-insensitive mode compares lowered copies; the
      // case-sensitive mode compares trimmed texts exactly.
      const bool same = caseSensitive ? Trim(last) == Trim(v) : codepage::LowerCase(last) == codepage::LowerCase(v);
      if (same) continue;
    }
    result.push_back(std::move(v));
  }
  // An empty string sorts before everything else, so only the front entry needs checking.
  if (!result.empty() && result.front().empty()) result.erase(result.begin());
  return result;
}

void TExtSelectionRules::Prepare(const TSDataBase& dataBase, std::string_view fieldName, std::string_view currentText,
                                 std::string_view filter) {
  std::vector<std::string> values;
  // A missing field leaves the list empty. Filter and CheckValues still run, so the values of the
  // current text still appear, ticked.
  if (dataBase.FieldExists(fieldName))
    for (int key = 0; key < dataBase.SlotCount(); ++key) {
      if (dataBase.IsDeleted(key)) continue;
      for (std::string& piece : SplitListText(dataBase.GetValue(key, fieldName).AsString(), Separator))
        values.push_back(std::move(piece));
    }
  AllValues = DistinctValues(std::move(values), CaseSensitive);
  Filter(filter);
  CheckValues(currentText);
}

void TExtSelectionRules::Filter(std::string_view text) {
  const std::string wanted = Trim(LowerCaseNoYo(text));
  // Clears every tick. With FilterOn off or an empty filter, all of AllValues is shown, and
  // callers must re-tick afterwards.
  Items.clear();
  for (const std::string& v : AllValues)
    if (wanted.empty() || !FilterOn || LowerCaseNoYo(v).find(wanted) != std::string::npos) Items.push_back({v, false});
}

int TExtSelectionRules::FindItem(std::string_view value) const {
  // The match ignores case whatever CaseSensitive says. Returns the first match, or -1 when there
  // is none.
  const std::string lower = codepage::LowerCase(value);
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (codepage::LowerCase(Items[i].Value) == lower) return static_cast<int>(i);
  return -1;
}

void TExtSelectionRules::InsertItem(const std::string& value) {
  // upper_bound places the new item after any equal ones, which keeps Items in CompareListValues
  // order.
  const auto at = std::upper_bound(Items.begin(), Items.end(), value, [](const std::string& v, const TExtSelectionItem& item) {
    return CompareListValues(v, item.Value) < 0;
  });
  Items.insert(at, {value, false});
}

void TExtSelectionRules::CheckValues(std::string_view text) {
  for (const std::string& piece : SplitListText(text, Separator)) {
    int index = FindItem(piece);
    // A piece missing from the filtered list is inserted and also added to AllValues, so it
    // survives the next Filter. Its index is looked up again because the insertion shifts
    // positions.
    if (index < 0) {
      InsertItem(piece);
      index = FindItem(piece);
      AddValue(piece);
    }
    Items[static_cast<std::size_t>(index)].Checked = true;
  }
  RebuildResult();
}

void TExtSelectionRules::SetChecked(int index, bool checked) {
  // An out-of-range index changes nothing, and Result is left as it was.
  if (index < 0 || index >= static_cast<int>(Items.size())) return;
  // Single-select clears every other tick first, so unticking an item there leaves nothing ticked.
  if (!MultiSelect)
    for (TExtSelectionItem& item : Items) item.Checked = false;
  Items[static_cast<std::size_t>(index)].Checked = checked;
  RebuildResult();
}

void TExtSelectionRules::SetAllChecked(bool checked) {
  for (TExtSelectionItem& item : Items) item.Checked = checked;
  RebuildResult();
}

void TExtSelectionRules::AddElement(std::string_view typed) {
  if (typed.empty()) return;
  const std::string value = Trim(typed);
  if (value.empty()) return;
  AddValue(value);
  // Result is copied before Filter wipes the ticks. CheckValues then restores them on the list
  // filtered by the typed text, and inserts back any ticked value the filter hid.
  const std::string current = Result;
  Filter(typed);
  CheckValues(current);
  int index = FindItem(value);
  if (index < 0) {
    InsertItem(value);
    index = FindItem(value);
  }
  // In single-select mode, the typed value replaces the restored ticks.
  if (!MultiSelect)
    for (TExtSelectionItem& item : Items) item.Checked = false;
  Items[static_cast<std::size_t>(index)].Checked = true;
  RebuildResult();
}

int TExtSelectionRules::CheckedCount() const {
  return static_cast<int>(std::count_if(Items.begin(), Items.end(), [](const TExtSelectionItem& i) { return i.Checked; }));
}

std::string TExtSelectionRules::CheckedLabel() const {
  // Counts against Items, the filtered list, not against AllValues.
  return std::string("Выбрано: "_w) + std::to_string(CheckedCount()) + "/" + std::to_string(Items.size());
}

void TExtSelectionRules::AddValue(const std::string& value) {
  // Only exact duplicates are skipped. A case variant is still inserted, next to its twin in sort
  // order.
  if (std::find(AllValues.begin(), AllValues.end(), value) != AllValues.end()) return;
  const auto at = std::upper_bound(AllValues.begin(), AllValues.end(), value, [](const std::string& v, const std::string& e) {
    return CompareListValues(v, e) < 0;
  });
  AllValues.insert(at, value);
}

void TExtSelectionRules::RebuildResult() {
  Result.clear();
  for (const TExtSelectionItem& item : Items)
    if (item.Checked) Result += (Result.empty() ? std::string() : Separator) + item.Value;
}

std::string TExtSelectionRules::ExportToFile(const std::filesystem::path& file) const {
  // Binary mode writes the CRLF line ends unchanged, and trunc replaces any existing file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& v : AllValues) out << v << "\r\n";
  out.close();
  // Checked after close, so a failed open, write or flush each produce the message.
  if (!out) {
    std::string message("Не удалось экспортировать список в файл"_w);
    return message.append("\r\n").append(codepage::PathText(file));
  }
  return {};
}
