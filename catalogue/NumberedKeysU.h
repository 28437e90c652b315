#pragma once
// One INI section read in one pass, for sections that hold a list as numbered keys (Record0, Record1, ...
// or Condition0, ...) beside a few named ones. Keys match without regard to case, as everywhere in INI
// files. The values are views into the INI content: the TIniFile must outlive this object unchanged.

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

  // The named keys, read as TIniSection reads them.
  std::string ReadString(std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view key, int def) const;
  bool ReadBool(std::string_view key, bool def) const { return ReadInteger(key, def ? 1 : 0) != 0; }

  // The values of the numbered keys whose number is below Count, in the order of their numbers. A number
  // the section lacks is passed over, so a list with gaps loses none of the values it holds, and the work
  // is bounded by the keys present, whatever Count says.
  std::vector<std::string> Numbered(int count) const;
  // The same as views into the INI content.
  std::vector<std::string_view> NumberedViews(int count) const;

 private:
  std::vector<std::pair<std::string, std::string_view>> named_;  // upper-cased key, value
  // Ascending numbers, each once: of keys that name the same number, the first in the file.
  std::vector<std::pair<int, std::string_view>> numbered_;
};
