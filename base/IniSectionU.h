#pragma once
// One section of an INI file taken in one pass, for sections with thousands of keys (the record links
// of a category): look-ups by key without regard to letter case, with the reading rules of TIniFile.

#include <string>
#include <string_view>
#include <unordered_map>

class TIniFile;

class TIniSection {
 public:
  TIniSection(const TIniFile& ini, std::string_view section);

  // The number of distinct keys of the section.
  int KeyCount() const { return static_cast<int>(values_.size()); }
  std::string ReadString(std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view key, int def) const;
  bool ReadBool(std::string_view key, bool def) const { return ReadInteger(key, def ? 1 : 0) != 0; }

 private:
  std::unordered_map<std::string, std::string> values_;  // by upper-cased key
};
