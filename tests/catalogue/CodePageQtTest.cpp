/*
 * Checks how code-page byte strings cross into QString and back. Every byte from 1 to 255 must
 * survive the trip, and the Qt conversion must agree with the UTF-8 one. Letters outside the code
 * page become '?' and clear the lossless flag. Decomposed text composes as FromUtf8 composes it.
 * Paths keep their bytes, and a path marked inside a message shows as it is spelt.
 */
#include <gtest/gtest.h>

#include <QString>

#include "CodePageQtU.h"
#include "CodePageU.h"

using namespace codepage;

TEST(CodePageQt, EveryByteSurvivesQStringRoundTrips) {
  std::string all;
  // The loop starts at 1, so the zero byte stays out and the string holds the 255 other byte
  // values once each.
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  bool lossless = false;
  // The flag starts false, so the EXPECT_TRUE below passes only if FromQString sets it on a
  // lossless trip.
  EXPECT_EQ(FromQString(ToQString(all), &lossless), all);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(ToQString(all), QString::fromUtf8(ToUtf8(all)));
  // The CJK letter has no place in the code page, so it turns into a single '?' and the flag must
  // drop to false.
  EXPECT_EQ(FromQString(QString::fromUtf8("a漢b"), &lossless), "a?b");
  EXPECT_FALSE(lossless);
}

TEST(CodePageQt, DecomposedTextIsComposedAsFromUtf8Composes) {
  // Each string pairs base letters with combining marks, or holds a compatibility sign or a
  // doubled mark. Qt's path must match FromUtf8 both in the bytes it gives and in the lossless
  // flag it reports.
  for (const char* utf8 : {"Мои\u0306 е\u0308жик", "Вои\u0306на", "e\u0301 \u212A", "И\u0306\u0306"}) {
    // The two flags start on opposite values, so the equality below cannot pass just because
    // neither call wrote its flag.
    bool fromQt = false, fromUtf8 = true;
    EXPECT_EQ(FromQString(QString::fromUtf8(utf8), &fromQt), FromUtf8(utf8, &fromUtf8)) << utf8;
    EXPECT_EQ(fromQt, fromUtf8) << utf8;
  }
  // Worked case: the letter и with a combining breve composes to й, and е with a diaeresis to ё,
  // so the result equals the code-page spelling of the composed phrase.
  EXPECT_EQ(FromQString(QString::fromUtf8("Мои\u0306 е\u0308жик")), "Мой ёжик"_w);
}

TEST(CodePageQt, PathsKeepTheirBytes) {
  const std::filesystem::path path = "/tmp/Фильмы/кадр 1.jpg";
  EXPECT_EQ(PathToQString(path), QString::fromUtf8("/tmp/Фильмы/кадр 1.jpg"));
  EXPECT_EQ(PathFromQString(PathToQString(path)), path);
}

// A path in a message shows as it is spelt, whatever letters it has; text around it and a stray mark stay.
TEST(CodePageQt, MessagesShowTheirPathsAsTheyAreSpelt) {
  // The paths cover Cyrillic, Japanese and Greek folders, a percent sign with an umlaut, and a raw
  // 0xFF byte that is not valid UTF-8.
  const std::filesystem::path paths[] = {"/srv/Фильмы/a.kxb", "/srv/東京物語/DemoDataBase.kxb", "/srv/Ελληνικά/",
                                         "/srv/100% Ärger/x.jpg", "/srv/x\xFFy.jpg"};
  for (const std::filesystem::path& path : paths) {
    const std::string message = FromUtf8("Файл ") + MessagePathText(path) + FromUtf8(" не найден; ") +
                                MessagePathText(path) + ".";
    EXPECT_EQ(MessageToQString(message),
              QString::fromUtf8("Файл ") + PathToQString(path) + QString::fromUtf8(" не найден; ") + PathToQString(path) + ".")
        << path;
    // A path stored through StoredPathFromQString must come back as the same QString that
    // PathToQString gave.
    EXPECT_EQ(StoredPathToQString(StoredPathFromQString(PathToQString(path))), PathToQString(path)) << path;
  }
  EXPECT_EQ(MessagePathText("/srv/Фильмы/a.kxb"), PathText("/srv/Фильмы/a.kxb"));
  // The marks have no path between them, so MessageToQString must treat them as plain text and
  // convert them like ToQString does.
  const std::string stray = std::string("a") + kMessagePathMark + "b" + kMessagePathMark + "c";
  EXPECT_EQ(MessageToQString(stray), ToQString(stray));
}
