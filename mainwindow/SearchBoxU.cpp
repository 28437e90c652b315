/*
 * Turns search-box text into a filter on the view. SearchBoxText neutralises brackets,
 * SearchConditionLines lower-cases the text and builds one wildcard condition per searched field
 * the catalogue has, and AddSearchConditions adds those conditions to the view's filter as a
 * single group. SetSearchField edits the chosen-fields list without making duplicates, and
 * switches the box back from temporary card-link fields to that list.
 */
#include "SearchBoxU.h"

#include <algorithm>

#include "CodePageU.h"
#include "SDataSetU.h"
#include "SettingsU.h"

std::string SearchBoxText(std::string_view text) {
  std::string result(text);
  // Done before lower-casing in SearchConditionLines, so a title such as "Alien [1979]" reaches
  // the filter as "alien ?1979?" and not as brackets.
  std::replace_if(result.begin(), result.end(), [](char c) { return c == '[' || c == ']'; }, '?');
  return result;
}

TSearchCommand SearchCommandOf(std::string_view text) {
  // Case, blanks and any extra characters count, so "$ListComposer" is an ordinary search.
  if (text == "$Open the field desk") return TSearchCommand::FieldAdministration;
  if (text == "$listcomposer") return TSearchCommand::UpdateListEditor;
  return TSearchCommand::None;
}

bool StartsTypeToSearch(unsigned char byte) {
  // Blanks, punctuation, control keys and bytes 128 to 191 do not start a search.
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 192;
}

const std::vector<std::string>& SearchFieldsInUse(const TSearchSett& search) {
  return search.IsUseSearchFields ? search.SearchFields : search.TemporarySearchFields;
}

std::vector<std::string> SearchConditionLines(std::string_view text, const std::vector<std::string>& fields,
                                              const TSDataBase& dataBase) {
  std::vector<std::string> lines;
  // Returning no lines makes AddSearchConditions add no group, so the filter is left as it was.
  if (text.empty()) return lines;
  const std::string value = LowerCaseNoYo(SearchBoxText(text));
  // A field the open catalogue lacks is skipped. A field listed twice gives two identical lines.
  for (const std::string& field : fields)
    if (dataBase.FieldExists(field)) lines.push_back(field + "==*" + value + "*");
  return lines;
}

void AddSearchConditions(TSDataSet& dataSet, std::string_view text, const TSearchSett& search) {
  const TSDataBase* db = dataSet.DataBase();
  // A view with no catalogue gets no conditions.
  if (!db) return;
  const std::vector<std::string> lines = SearchConditionLines(text, SearchFieldsInUse(search), *db);
  if (!lines.empty()) dataSet.Filter().AddGroup(lines, true);
}

void SetSearchField(TSearchSett& search, std::string_view field, bool checked) {
  // Set even when nothing is added or removed. Unchecking a field that is not listed still ends a
  // card-link search.
  search.IsUseSearchFields = true;
  auto& fields = search.SearchFields;
  const auto found = std::find(fields.begin(), fields.end(), field);
  if (checked && found == fields.end()) fields.emplace_back(field);
  if (!checked && found != fields.end()) fields.erase(found);
}
