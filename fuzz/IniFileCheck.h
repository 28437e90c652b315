#pragma once
// The property the INI fuzz target checks and the corpus test replays: any bytes parse without failing,
// the text written from them reads back to the same values, and a value written reads back exactly (its
// control characters but the tab as blanks). A written text that as a whole reads as UTF-8 (the rule a
// file saved by an editor is read by) is taken as UTF-8, so the Windows-1251 round trip holds for the rest.

#include <filesystem>
#include <string>
#include <string_view>

#include "IniFileU.h"

// Empty when the property holds, else what broke.
inline std::string CheckIniBytes(std::string_view bytes) {
  TIniFile ini(std::filesystem::path("/nonexistent/fuzz.ini"), TIniFile::TDeferred{});
  ini.SetText(bytes);
  TIniFile again(std::filesystem::path("/nonexistent/fuzz.ini"), TIniFile::TDeferred{});
  again.SetText(ini.Text());
  if (again.ReadAsUtf8()) return {};
  if (again.Text() != ini.Text()) return "the written text does not parse back to itself";
  if (again.ReadSections() != ini.ReadSections()) return "sections differ after a round trip";
  for (const std::string& section : ini.ReadSections()) {
    if (again.ReadSection(section) != ini.ReadSection(section)) return "keys differ in [" + section + "]";
    for (const std::string& key : ini.ReadSection(section))
      if (again.ReadString(section, key, "") != ini.ReadString(section, key, ""))
        return "value of " + key + " differs";
  }
  // The input as a value: whatever it holds (control characters but the tab become blanks) reads back
  // exactly, and the text holding it reads as undamaged.
  std::string value(bytes.substr(0, 256));
  for (char& c : value)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F') c = ' ';
  const bool clean = ini.FirstDamagedLine() == 0;
  ini.WriteString("Fuzz", "Value", value);
  again.SetText(ini.Text());
  if (again.ReadAsUtf8()) return {};
  if (clean && again.FirstDamagedLine() != 0) return "a written value reads as damage";
  if (again.ReadString("Fuzz", "Value", "<missing>") != value) return "a written value does not read back";
  return {};
}
