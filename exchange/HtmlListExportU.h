#pragma once
// The HTML list: one Windows-1251 page with CR LF line ends holding a table of the exported records, with
// optional film cards in "filmcards/<key>/index.html" beside it and the cover thumbnails of the list in
// "filmcards/<key>/Thumbnails/". Plain values are escaped, descriptions sanitized, addresses encoded.

#include <filesystem>
#include <string>

#include "ExportSourceU.h"
#include "FilmCardExportU.h"

std::string HtmlListHeaderRow(const TExportXValues& Export);
// The row of Key; Folder is the list's folder, where the row's thumbnail is written (and listed in Written).
std::string HtmlListRow(const TExportSource& Source, int Key, const std::filesystem::path& Folder, int RowNumber,
                        TWrittenFiles& Written);
// The same with the record's files read through Files, which the record's card may share.
std::string HtmlListRow(const TExportSource& Source, int Key, const std::filesystem::path& Folder, int RowNumber,
                        TWrittenFiles& Written, TExportedFiles& Files);
std::string HtmlListFooter();

// The list of Source's keys written to Path, each record's card made first when asked for and missing.
// A failed card or a cancel ends the rows after the current one; the page is written with the rows made,
// its statistics counting and summing those rows. Cards made ahead past the page's last row never take
// their places: what stood there keeps its bytes.
TExportResult ExportHtmlList(const TExportSource& Source, const std::filesystem::path& Path,
                             const TExportControl& Control);
