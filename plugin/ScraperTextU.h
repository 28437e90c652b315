#pragma once
// Small helpers of the site scraper that its files share: page addresses built from the site's home
// address, the query as the site's search takes it, the HTML tags and entities removed from a cut value,
// and the step of a loop over marked pieces of a page. Texts are Windows-1251.

#include <string>
#include <string_view>

// The page at path of the site whose home address (with its closing "/") is siteBaseUrl.
std::string SitePageUrl(std::string_view siteBaseUrl, std::string_view path);
// The folder of a section of the site ("animation" or "cinema"), with its closing "/".
std::string KindFolderUrl(std::string_view siteBaseUrl, std::string_view kind);
// The page beside url whose name adds suffix to url's script name: "a/b.php?id=1" with "_poster" gives
// "a/b_poster.php?id=1"; '' when url names no ".php" script.
std::string SiblingPageUrl(std::string_view url, std::string_view suffix);

// The query with "%", "&", "#" and "+" percent-encoded, so that the site decodes them back instead of
// reading them as the address's own separators; every other byte is left to the HTTP client.
std::string EncodeQueryText(std::string_view query);

// The text of an HTML piece: tags removed, the site's few entities decoded once, the ends trimmed.
std::string StripTags(std::string_view html);

// One step of a loop over the pieces of region between startMarker and endMarker: cuts the next piece and
// leaves region at the text after it. Answers false, leaving region as it was, when no piece is found, the
// piece is empty or region would not shrink, so that a loop over a cut or odd page always ends.
bool NextPiece(std::string& region, std::string_view startMarker, std::string_view endMarker, std::string& piece);
