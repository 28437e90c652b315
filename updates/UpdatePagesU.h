#pragma once
// Texts of the update windows: the update manager's page of one item (HTML, every server text escaped), the
// rule for the links it opens, and the editor's release report in forum markup. Windows-1251.

#include <string>
#include <string_view>

#include "UpdateListU.h"

// The page of Item; "" for none.
std::string BuildItemPage(const TUpdateItem* item);

// Only http and https addresses are opened from the manager.
bool IsOpenableUpdateLink(std::string_view link);

// "[b]<item> <version>[/b]", then each line of the features, bugs and removed lines (of a list whose
// trimmed text is not empty) as CR LF, its mark "[+]", "[#]" or "[-]", a blank and the line.
std::string BuildReleaseReport(std::string_view itemName, std::string_view version, const TTextLines& features,
                               const TTextLines& bugs, const TTextLines& removed);
