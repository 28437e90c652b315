/*
 * Copies one TIniFile section into a map keyed by upper-cased names when constructed, so each
 * later read is one hash look-up that ignores letter case.
 */
#include "IniSectionU.h"

#include "CodePageU.h"
#include "IniFileU.h"

TIniSection::TIniSection(const TIniFile& ini, std::string_view section) {
  // emplace keeps the first entry when two keys upper-case alike.
  for (auto& [key, value] : ini.ReadSectionValues(section)) values_.emplace(codepage::UpperCase(key), std::move(value));
}

std::string TIniSection::ReadString(std::string_view key, std::string_view def) const {
  const auto it = values_.find(codepage::UpperCase(key));
  return it == values_.end() ? std::string(def) : it->second;
}

int TIniSection::ReadInteger(std::string_view key, int def) const {
  int value = 0;
  return TIniFile::ParseInteger(ReadString(key, ""), value) ? value : def;
}
