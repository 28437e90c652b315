#pragma once
// One INI section read in one pass, for sections that hold a list as numbered keys (Record0, Record1, ...
// or Condition0, ...) beside a few named ones. Keys match without regard to case, as everywhere in INI
// files. The values are views into the INI content: the TIniFile must outlive this object unchanged.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIniFile;

class TNumberedSection {
 public:
  // Prefix names the numbered keys: Prefix followed by a number written plainly (no sign, no leading
  // zero), as the program writes them. Every other key is a named one.
  TNumberedSection(const TIniFile& ini, std::string_view section, std::string_view prefix);

  // Every section of INI text in one pass, read as TIniFile's content and the constructor would read it,
  // without building that content (for files of many thousand keys). Visit gets each section name once,
  // in file order, with the keys of the first section of that name (names match without regard to case);
  // both are valid during the call only, the values being views into Bytes.
  static void ReadSections(std::string_view bytes, std::string_view prefix,
                           const std::function<void(std::string_view name, const TNumberedSection& values)>& visit);

  // The named keys, read as TIniSection reads them.
  bool ValueExists(std::string_view key) const;
  std::string ReadString(std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view key, int def) const;
  bool ReadBool(std::string_view key, bool def) const { return ReadInteger(key, def ? 1 : 0) != 0; }

  // The values of the numbered keys whose number is below Count, in the order of their numbers. A number
  // the section lacks is passed over, so a list with gaps loses none of the values it holds, and the work
  // is bounded by the keys present, whatever Count says.
  std::vector<std::string> Numbered(int count) const;
  // The same as views into the INI content.
  std::vector<std::string_view> NumberedViews(int count) const;
  // How many of them there are.
  int NumberedBelow(int count) const {
    return static_cast<int>(std::lower_bound(numbered_.begin(), numbered_.end(), count,
                                             [](const auto& entry, int n) { return entry.first < n; }) -
                            numbered_.begin());
  }
  // Visit(value) for each of them, without the list.
  template <class F>
  void ForEachNumbered(int count, F&& visit) const {
    for (const auto& [number, value] : numbered_) {
      if (number >= count) break;
      visit(value);
    }
  }

 private:
  TNumberedSection() = default;
  void Take(std::string_view key, std::string_view value, std::string_view prefix);
  void Settle();
  const std::string_view* FindNamed(std::string_view key) const;

  std::vector<std::pair<std::string, std::string_view>> named_;  // upper-cased key, value
  // Ascending numbers, each once: of keys that name the same number, the first in the file.
  std::vector<std::pair<int, std::string_view>> numbered_;
};
