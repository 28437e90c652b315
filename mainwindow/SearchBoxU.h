#pragma once
// The rules of the main window's search box, without widgets: what typed text becomes, the two commands
// the box understands, which keys start a search from the grids, the condition group the view filters by,
// and the search-fields menu.

#include <string>
#include <string_view>
#include <vector>

class TSDataBase;
class TSDataSet;
struct TSearchSettValues;
class TSearchSett;

// "[" and "]" become "?" (one character of any kind), wherever the text comes from: typed, pasted or a
// card link.
std::string SearchBoxText(std::string_view text);

enum class TSearchCommand { None, FieldAdministration, UpdateListEditor };
// The commands are the whole text exactly; anything else (also a command followed by a blank) is a search.
TSearchCommand SearchCommandOf(std::string_view text);

// Whether a key typed over the grids starts a search: a digit, a Latin letter or a Cyrillic letter
// (Windows-1251 bytes from 192 on).
bool StartsTypeToSearch(unsigned char byte);

// The fields searched now: the chosen ones, or the one of a search started from a card link.
const std::vector<std::string>& SearchFieldsInUse(const TSearchSett& search);

// One "<field>==*<text>*" condition per searched field that the catalogue has, the text lower-cased with
// "ё" as "е"; empty for an empty text or when no field is there.
std::vector<std::string> SearchConditionLines(std::string_view text, const std::vector<std::string>& fields,
                                              const TSDataBase& dataBase);
// Adds those conditions to the view's record filter as one group joined by OR.
void AddSearchConditions(TSDataSet& dataSet, std::string_view text, const TSearchSett& search);

// A click on a field of the search-fields menu: the chosen fields are used again, and the field joins them
// when Checked (unless present) or leaves them.
void SetSearchField(TSearchSett& search, std::string_view field, bool checked);
