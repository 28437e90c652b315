/*
 * Reading a section once through TIniSection gives the same answers as reading each key through
 * the file. Sections match whatever their case, and the first of two same-named keys wins. Quotes
 * are stripped, comment lines skipped, and a later section of the same name is not merged in.
 */
#include <gtest/gtest.h>

#include "IniFileU.h"
#include "IniSectionU.h"

TEST(IniSection, OnePassReadFollowsTheFileRules) {
  // The text set by SetText is what the reads below see.
  TIniFile ini("unused.ini", TIniFile::TDeferred{});
  ini.SetText("[Other]\r\nKey=no\r\n[Cat]\r\nKey = \" padded \" \r\n; note\r\nkey=second\r\nNum=$10\r\nBad=12x\r\n"
              "Flag=2\r\nEmpty=\r\n[cat]\r\nLate=1\r\n");
  // "CAT" finds [Cat]. key=second is dropped as a repeat of Key, and Late from the later [cat] is
  // absent.
  EXPECT_EQ(ini.ReadSectionValues("CAT"),
            (std::vector<std::pair<std::string, std::string>>{
                {"Key", " padded "}, {"Num", "$10"}, {"Bad", "12x"}, {"Flag", "2"}, {"Empty", ""}}));
  EXPECT_TRUE(ini.ReadSectionValues("Missing").empty());

  const TIniSection section(ini, "cat");
  EXPECT_EQ(section.KeyCount(), 5);
  const struct {
    const char* key;
    std::string viaFile;
    std::string viaSection;
  } reads[] = {
      {"KEY", ini.ReadString("Cat", "KEY", "d"), section.ReadString("KEY", "d")},
      {"Empty", ini.ReadString("Cat", "Empty", "d"), section.ReadString("Empty", "d")},
      {"Late", ini.ReadString("Cat", "Late", "d"), section.ReadString("Late", "d")},
  };
  for (const auto& r : reads) EXPECT_EQ(r.viaSection, r.viaFile) << r.key;
  EXPECT_EQ(section.ReadString("KEY", "d"), " padded ");
  // "$10" reads as hexadecimal, 16; "12x" below is no integer, so the default comes back.
  EXPECT_EQ(section.ReadInteger("Num", -1), 16);
  EXPECT_EQ(section.ReadInteger("Bad", -1), -1);
  EXPECT_EQ(section.ReadInteger("Missing", 7), 7);
  EXPECT_TRUE(section.ReadBool("Flag", false));
  EXPECT_FALSE(section.ReadBool("Missing", false));
}
