#include "NumberedKeysU.h"

#include <algorithm>
#include <charconv>

#include "CodePageU.h"
#include "IniFileU.h"

namespace {
// The number of a key's tail when it is written plainly: digits only, no leading zero but in "0".
bool PlainNumber(std::string_view text, int& number) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

TNumberedSection::TNumberedSection(const TIniFile& ini, std::string_view section, std::string_view prefix) {
  // Keys match without regard to case, and the first of equal keys wins. Two numbered keys are equal
  // exactly when their numbers are (the prefix matched without case, the digits plainly), so those are
  // told apart by number alone and no key needs upper-casing; the named ones are few.
  ini.VisitSectionValues(section, [&](std::string_view key, std::string_view value) {
    int number = 0;
    if (key.size() > prefix.size() && codepage::SameText(key.substr(0, prefix.size()), prefix) &&
        PlainNumber(key.substr(prefix.size()), number))
      numbered_.emplace_back(number, value);
    else
      named_.emplace_back(codepage::UpperCase(key), value);
  });
  const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The program writes them in order, so sorting is mostly not needed.
  if (!std::is_sorted(numbered_.begin(), numbered_.end(), byNumber))
    std::stable_sort(numbered_.begin(), numbered_.end(), byNumber);
  numbered_.erase(std::unique(numbered_.begin(), numbered_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  numbered_.end());
}

std::string TNumberedSection::ReadString(std::string_view key, std::string_view def) const {
  const std::string upper = codepage::UpperCase(key);
  for (const auto& [name, value] : named_)
    if (name == upper) return std::string(value);
  return std::string(def);
}

int TNumberedSection::ReadInteger(std::string_view key, int def) const {
  int value = 0;
  return TIniFile::ParseInteger(ReadString(key, ""), value) ? value : def;
}

std::vector<std::string_view> TNumberedSection::NumberedViews(int count) const {
  std::vector<std::string_view> values;
  for (const auto& [number, value] : numbered_) {
    if (number >= count) break;
    values.push_back(value);
  }
  return values;
}

std::vector<std::string> TNumberedSection::Numbered(int count) const {
  const std::vector<std::string_view> views = NumberedViews(count);
  return {views.begin(), views.end()};
}
