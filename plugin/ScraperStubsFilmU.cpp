// Stand-ins for the search's text helpers until they join this library: the film reader's tests need
// StripTags as the search side defines it.
#include <string>
#include <string_view>

#include "CodePageU.h"
#include "ScraperFilmTextU.h"
#include "TextU.h"

std::string StripTags(std::string_view html) {
  // Each tag from "<" to the next ">" goes; a "<" with no ">" after it stays with the rest of the text.
  std::string text;
  text.reserve(html.size());
  for (std::size_t pos = 0; pos < html.size();) {
    const std::size_t open = html.find('<', pos);
    const std::size_t close = open == std::string_view::npos ? open : html.find('>', open);
    if (close == std::string_view::npos) {
      text += html.substr(pos);
      break;
    }
    text += html.substr(pos, open - pos);
    pos = close + 1;
  }
  static const std::string_view kEntities[][2] = {
      {"&nbsp;", " "}, {"&mdash;", " "},  {"&hellip;", "..."}, {"&laquo;", "\""}, {"&raquo;", "\""},
      {"&#151;", "-"}, {"&#133;", "..."}, {"&#38;", "&"},      {"&#x22;", "\""},  {"&#x27;", "'"},
      {"&#x3C;", "<"}, {"&#x3E;", ">"},   {"&ndash;", "-"},    {"&#39;", "'"},    {"&#x26;", "&"}};
  for (const auto& entity : kEntities) text = ReplaceAll(text, entity[0], entity[1]);
  return Trim(text);
}
