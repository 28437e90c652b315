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
  const std::string upperPrefix = codepage::UpperCase(prefix);
  for (auto& [key, value] : ini.ReadSectionValues(section)) {
    std::string upper = codepage::UpperCase(key);
    int number = 0;
    if (upper.starts_with(upperPrefix) && PlainNumber(std::string_view(upper).substr(upperPrefix.size()), number))
      numbered_.emplace_back(number, std::move(value));
    else
      named_.emplace_back(std::move(upper), std::move(value));
  }
  std::stable_sort(numbered_.begin(), numbered_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::string TNumberedSection::ReadString(std::string_view key, std::string_view def) const {
  const std::string upper = codepage::UpperCase(key);
  for (const auto& [name, value] : named_)
    if (name == upper) return value;
  return std::string(def);
}

int TNumberedSection::ReadInteger(std::string_view key, int def) const {
  int value = 0;
  return TIniFile::ParseInteger(ReadString(key, ""), value) ? value : def;
}

std::vector<std::string> TNumberedSection::Numbered(int count) const {
  std::vector<std::string> values;
  for (const auto& [number, value] : numbered_) {
    if (number >= count) break;
    values.push_back(value);
  }
  return values;
}
