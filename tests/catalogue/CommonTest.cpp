#include <gtest/gtest.h>

#include "CommonU.h"

TEST(Scramble, EveryByteSurvivesAndPrintableStaysPrintable) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len = 0; len <= all.size(); ++len) {
    const std::string t = all.substr(all.size() - len);
    const std::string s = ScrambleText(t);
    ASSERT_EQ(s.size(), t.size());
    ASSERT_EQ(UnscrambleText(s), t) << len;
  }
  const auto printable = [](unsigned char c) { return c >= 0x20 && c != 0x7F && c != 0x98; };
  for (int i = 0; i < 256; ++i) {
    const std::string t(3, static_cast<char>(i));
    for (const char c : ScrambleText(t)) {
      EXPECT_EQ(printable(static_cast<unsigned char>(c)), printable(static_cast<unsigned char>(i))) << i;
      if (i < 0x20) {
        EXPECT_EQ(c, static_cast<char>(i));
      }
    }
  }
  EXPECT_NE(ScrambleText("password"), "password");
}
