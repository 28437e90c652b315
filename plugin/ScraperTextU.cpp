/*
 * Holds the small text helpers that the scraper's files share. Site addresses are built by plain
 * joining, with no slash checks. The search query is escaped by hand. Tags and entities are
 * stripped from cut HTML. Marked pieces of a page are stepped through one by one. None of these
 * functions throws for a missing marker; each answers '' or false instead.
 */
#include "ScraperTextU.h"

#include <array>
#include <utility>

#include "TextU.h"

std::string SitePageUrl(std::string_view siteBaseUrl, std::string_view path) {
  std::string url(siteBaseUrl);
  url += path;
  return url;
}

std::string KindFolderUrl(std::string_view siteBaseUrl, std::string_view kind) {
  std::string url = SitePageUrl(siteBaseUrl, kind);
  url += '/';
  return url;
}

std::string SiblingPageUrl(std::string_view url, std::string_view suffix) {
  // Only the first ".php" counts, so a query that holds ".php" after the script name leaves the
  // suffix at the script.
  const std::size_t dot = url.find(".php");
  if (dot == std::string_view::npos) return {};
  std::string page(url.substr(0, dot));
  page += suffix;
  page += url.substr(dot);
  return page;
}

std::string EncodeQueryText(std::string_view query) {
  std::string encoded;
  encoded.reserve(query.size());
  // Each byte is mapped on its own, so a '%' that an earlier byte produced is never encoded twice:
  // "a+b%" gives "a%2Bb%25".
  for (const char c : query) {
    switch (c) {
      case '%': encoded += "%25"; break;
      case '&': encoded += "%26"; break;
      case '#': encoded += "%23"; break;
      case '+': encoded += "%2B"; break;
      default: encoded += c;
    }
  }
  return encoded;
}

std::string StripTags(std::string_view html) {
  std::string text(html);
  // The search restarts at open because the erase pulled the text after the tag back to that
  // position. An unclosed '<' ends tag removal, and the rest of the text is kept.
  for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open)) {
    const std::size_t close = text.find('>', open);
    if (close == std::string::npos) break;
    text.erase(open, close - open + 1);
  }
  // In this order and each once: an entity that a replacement forms is not decoded again.
  static const std::array<std::pair<std::string_view, std::string_view>, 15> kEntities = {{
      {"&nbsp;", " "}, {"&mdash;", " "}, {"&hellip;", "..."}, {"&laquo;", "\""}, {"&raquo;", "\""},
      {"&#151;", "-"}, {"&#133;", "..."}, {"&#38;", "&"}, {"&#x22;", "\""}, {"&#x27;", "'"},
      {"&#x3C;", "<"}, {"&#x3E;", ">"}, {"&ndash;", "-"}, {"&#39;", "'"}, {"&#x26;", "&"},
  }};
  for (const auto& [entity, character] : kEntities) text = ReplaceAll(text, entity, character);
  return Trim(text);
}

bool NextPiece(std::string& region, std::string_view startMarker, std::string_view endMarker, std::string& piece) {
  std::string rest;
  if (!SplitAtMarkers(region, startMarker, endMarker, piece, rest) || piece.empty() ||
      rest.size() >= region.size()) {
    // piece is cleared on every failure, so a caller that reads it after the loop never sees a
    // stale value.
    piece.clear();
    return false;
  }
  region = std::move(rest);
  return true;
}
