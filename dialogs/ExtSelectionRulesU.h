#pragma once
// The extended value selection's rules without widgets: every value a list field holds over the
// catalogue, sorted and de-duplicated, the filtered check list, the ticks read from and written to the
// field text, and the export of the list. Texts are Windows-1251.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TSDataBase;

// The order of the value list: letter case and "ё" are ignored first, so case variants and "е"/"ё" sit
// side by side; then "е" comes before "ё", then lower case before upper case at the first difference.
// Negative, zero or positive like strcmp.
int CompareListValues(std::string_view a, std::string_view b);
// The pieces of Text between Separators, trimmed, empty pieces dropped; an empty separator splits nothing.
std::vector<std::string> SplitListText(std::string_view text, std::string_view separator);

struct TExtSelectionItem {
  std::string Value;
  bool Checked = false;
};

class TExtSelectionRules {
 public:
  std::vector<std::string> AllValues;
  std::vector<TExtSelectionItem> Items;  // the shown check list, in list order
  std::string Separator;
  bool MultiSelect = true;
  bool CaseSensitive = false;  // [ExtSelectionWindow] IsCaseSencetiveExtSelectionList
  bool FilterOn = true;        // [ExtSelectionWindow] IsFilterList
  std::string Result;          // the ticked values joined by Separator

  // Loads the field's values over the live records, then filters with Filter and ticks CurrentText.
  void Prepare(const TSDataBase& dataBase, std::string_view fieldName, std::string_view currentText,
               std::string_view filter = {});
  // Sorted, neighbours equal by the case rule removed (the later one), a leading empty entry removed.
  static std::vector<std::string> DistinctValues(std::vector<std::string> values, bool caseSensitive);

  void Filter(std::string_view text);
  // Ticks the values of Text, adding the ones the list lacks; then rebuilds the result.
  void CheckValues(std::string_view text);
  void SetChecked(int index, bool checked);
  void SetAllChecked(bool checked);
  // Adds a typed value (nothing for an empty text) and ticks it; Filter is the text typed.
  void AddElement(std::string_view typed);
  int CheckedCount() const;
  // "Выбрано: n/m".
  std::string CheckedLabel() const;
  // A list of more than 50 values opens in the larger window.
  bool WantsLargeWindow() const { return Items.size() > 50; }
  // Writes AllValues, one a line; the message of a failure, '' on success.
  std::string ExportToFile(const std::filesystem::path& file) const;

 private:
  int FindItem(std::string_view value) const;
  void InsertItem(const std::string& value);
  void AddValue(const std::string& value);  // into AllValues at its sorted place, once
  void RebuildResult();
};
