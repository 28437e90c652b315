#include "NumberedKeysU.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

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
  ini.VisitSectionValues(section, [&](std::string_view key, std::string_view value) { Take(key, value, prefix); });
  Settle();
}

void TNumberedSection::Take(std::string_view key, std::string_view value, std::string_view prefix) {
  // Keys match without regard to case, and the first of equal keys wins. Two numbered keys are equal
  // exactly when their numbers are (the prefix matched without case, the digits plainly), so those are
  // told apart by number alone and no key needs upper-casing; the named ones are few.
  int number = 0;
  const std::string_view head = key.substr(0, prefix.size());
  // The prefix as the program writes it needs no case folding.
  if (key.size() > prefix.size() && (head == prefix || codepage::SameText(head, prefix)) &&
      PlainNumber(key.substr(prefix.size()), number))
    numbered_.emplace_back(number, value);
  else
    named_.emplace_back(codepage::UpperCase(key), value);
}

void TNumberedSection::Settle() {
  const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The program writes them in order, so sorting is mostly not needed.
  if (!std::is_sorted(numbered_.begin(), numbered_.end(), byNumber))
    std::stable_sort(numbered_.begin(), numbered_.end(), byNumber);
  numbered_.erase(std::unique(numbered_.begin(), numbered_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  numbered_.end());
}

void TNumberedSection::ReadSections(std::string_view bytes, std::string_view prefix,
                                    const std::function<void(std::string_view, const TNumberedSection&)>& visit) {
  // One object for every section, so that the list of a large section is not grown again for the next.
  TNumberedSection values;
  std::unordered_set<std::string> seen;  // upper-cased names
  std::string_view current;
  bool reading = false;  // the lines belong to the first section of its name
  const auto finish = [&] {
    if (!reading) return;
    values.Settle();
    visit(current, values);
    values.named_.clear();
    values.numbered_.clear();
  };
  TIniFile::ScanLines(bytes, [&](const TIniFile::TLineView& line) {
    if (line.kind == TIniFile::TLineKind::Header) {
      finish();
      current = line.name;
      reading = seen.insert(codepage::UpperCase(line.name)).second;
    } else if (reading && line.kind == TIniFile::TLineKind::Key) {
      values.Take(line.name, line.value, prefix);
    }
  });
  finish();
}

const std::string_view* TNumberedSection::FindNamed(std::string_view key) const {
  const std::string upper = codepage::UpperCase(key);
  for (const auto& [name, value] : named_)
    if (name == upper) return &value;
  return nullptr;
}

bool TNumberedSection::ValueExists(std::string_view key) const { return FindNamed(key) != nullptr; }

std::string TNumberedSection::ReadString(std::string_view key, std::string_view def) const {
  const std::string_view* value = FindNamed(key);
  return std::string(value ? *value : def);
}

int TNumberedSection::ReadInteger(std::string_view key, int def) const {
  int value = 0;
  return TIniFile::ParseInteger(ReadString(key, ""), value) ? value : def;
}

std::vector<std::string_view> TNumberedSection::NumberedViews(int count) const {
  std::vector<std::string_view> values;
  ForEachNumbered(count, [&](std::string_view value) { values.push_back(value); });
  return values;
}

std::vector<std::string> TNumberedSection::Numbered(int count) const {
  const std::vector<std::string_view> views = NumberedViews(count);
  return {views.begin(), views.end()};
}
