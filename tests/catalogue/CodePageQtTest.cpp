#include <gtest/gtest.h>

#include <QString>

#include "CodePageQtU.h"
#include "CodePageU.h"

using namespace codepage;

TEST(CodePageQt, EveryByteSurvivesQStringRoundTrips) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  bool lossless = false;
  EXPECT_EQ(FromQString(ToQString(all), &lossless), all);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(ToQString(all), QString::fromUtf8(ToUtf8(all)));
  EXPECT_EQ(FromQString(QString::fromUtf8("a漢b"), &lossless), "a?b");
  EXPECT_FALSE(lossless);
}

TEST(CodePageQt, PathsKeepTheirBytes) {
  const std::filesystem::path path = "/tmp/Фильмы/кадр 1.jpg";
  EXPECT_EQ(PathToQString(path), QString::fromUtf8("/tmp/Фильмы/кадр 1.jpg"));
  EXPECT_EQ(PathFromQString(PathToQString(path)), path);
}
