#include <gtest/gtest.h>
#include <algorithm>

#include <string>
#include <vector>

#include "CodePageU.h"

using namespace codepage;

TEST(CodePage, EveryByteSurvivesUtf8RoundTrips) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  bool lossless = false;
  EXPECT_EQ(FromUtf8(ToUtf8(all), &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(CodePage, KnownCharacters) {
  const struct {
    const char* utf8;
    std::string w1251;
  } cases[] = {
      {"А", "\xC0"}, {"я", "\xFF"}, {"Ё", "\xA8"}, {"ё", "\xB8"}, {"№", "\xB9"}, {"€", "\x88"}, {"«»", "\xAB\xBB"},
      {"—", "\x97"}, {"Ї", "\xAF"}, {"abc", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.utf8), c.w1251) << c.utf8;
    EXPECT_EQ(ToUtf8(c.w1251), c.utf8);
  }
}

TEST(CodePage, CharactersOutsideTheCodePageAreMarked) {
  bool lossless = true;
  EXPECT_EQ(FromUtf8("a漢b", &lossless), "a?b");
  EXPECT_FALSE(lossless);
  EXPECT_EQ(FromUtf8("x\xFFy", &lossless), "x?y");  // broken UTF-8
  EXPECT_FALSE(lossless);
  EXPECT_EQ(FromUtf8("\xD0", &lossless), "?");  // truncated sequence
  // Forms that are no valid UTF-8 never decode to a character: overlong "/" and ".", a surrogate, a code
  // point past U+10FFFF. Each bad lead byte and each stray continuation byte gives one "?".
  const struct {
    const char* utf8;
    const char* w1251;
  } invalid[] = {
      {"..\xC0\xAF", "..??"},        {"\xE0\x80\xAE", "???"},  {"\xF0\x80\x80\xAF", "????"},
      {"\xED\xA0\x80", "???"},      {"\xF4\x90\x80\x80", "????"}, {"\xC2\x98", "\x98"},
      {"\xF4\x8F\xBF\xBF", "?"},
  };
  for (const auto& c : invalid) {
    EXPECT_EQ(FromUtf8(c.utf8, &lossless), c.w1251) << c.utf8;
    EXPECT_EQ(lossless, c.w1251 == std::string("\x98")) << c.utf8;
  }
}

// Text from outside in the decomposed form (a letter and a combining mark, as some systems write file names)
// is the letter the code page holds; a mark nothing composes with is a character the code page lacks.
TEST(CodePage, DecomposedLettersAreComposed) {
  const struct {
    const char* utf8;
    std::string_view w1251;
    bool lossless;
  } cases[] = {
      {"Вои\u0306на и мир (1966)", "Война и мир (1966)"_w, true},
      {"Мои\u0306 е\u0308жик", "Мой ёжик"_w, true},
      {"И\u0306 Е\u0308 У\u0306 у\u0306 Г\u0301 г\u0301 К\u0301 к\u0301 І\u0308 і\u0308", "Й Ё Ў ў Ѓ ѓ Ќ ќ Ї ї"_w, true},
      {"к\u0341", "ќ"_w, true},                         // the old tone mark stands for the acute
      {"\u212A \u037E \u0387 \u1FEF", "K ; · `"_w, true},  // single characters Unicode writes as others
      {"и\u0306\u0306", "й?"_w, false},                 // a second breve composes with nothing
      {"\u0306и", "?и"_w, false},                        // a mark before its letter is no letter
      {"e\u0301", "e?", false},                           // é is not in the code page either way
      {"Za\u017C\u00F3\u0142\u0107", "Za????", false},
  };
  for (const auto& c : cases) {
    bool lossless = !c.lossless;
    EXPECT_EQ(FromUtf8(c.utf8, &lossless), c.w1251) << c.utf8;
    EXPECT_EQ(lossless, c.lossless) << c.utf8;
  }
  // A path is converted as its bytes are: its text has to name the same file.
  bool lossless = true;
  EXPECT_EQ(PathText("/v/Мои\u0306.avi", &lossless), "/v/Мои?.avi"_w);
  EXPECT_FALSE(lossless);
  const std::filesystem::path decomposed("/v/Мои\u0306/base.kxb");
  EXPECT_EQ(PathOfStoredText(StoredPathText(decomposed)), decomposed);
}

TEST(CodePage, TwoByteSequencesReadAsTheCharacterByCharacterDecoding) {
  // Every pair after the leads of the Cyrillic block, and each lead alone, at the end and before ASCII,
  // against the plain decoding of one sequence at a time.
  const auto plain = [](std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const int byte = ByteOfCodePoint(DecodeUtf8(utf8, i));
      out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
  };
  for (const int lead : {0xCF, 0xD0, 0xD1, 0xD2}) {
    std::vector<std::string> texts = {std::string(1, static_cast<char>(lead)), std::string{static_cast<char>(lead), 'A'}};
    for (int next = 0; next < 256; ++next)
      texts.push_back(std::string{'x', static_cast<char>(lead), static_cast<char>(next), 'y'});
    for (const std::string& text : texts) {
      bool lossless = false;
      const std::string expected = plain(text);
      EXPECT_EQ(FromUtf8(text, &lossless), expected) << ToUtf8(text);
      EXPECT_EQ(lossless, expected.find('?') == std::string::npos) << ToUtf8(text);
    }
  }
}

TEST(CodePage, Utf8IsWellFormed) {
  const struct {
    const char* bytes;
    bool utf8;
  } cases[] = {
      {"", true},          {"abc", true},           {"Кино ★", true},       {"\xEF\xBF\xBD", true},  // U+FFFD itself
      {"\xC5\xB8", true},  {"\xC0\xAF", false},     {"\xD0", false},         {"x\xFFy", false},
      {"\xED\xA0\x80", false}, {"\xD0\x9A\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << ToUtf8(c.bytes);
}

// The letters of the code page are the bytes that have a case pair; the micro sign, which has none, is none.
TEST(CodePage, LettersAreThoseWithACasePair) {
  for (int i = 1; i < 256; ++i) {
    const char c = static_cast<char>(i);
    EXPECT_EQ(IsLetter(c), ToUpper(c) != ToLower(c)) << i;
  }
  for (const char c : "ЁёЂђЉљЎўҐґЄєІіЇїАя"_w) EXPECT_TRUE(IsLetter(c)) << ToUtf8(std::string(1, c));
  for (const char c : "µ№©«»—…€ 9"_w) EXPECT_FALSE(IsLetter(c)) << ToUtf8(std::string(1, c));
}

TEST(CodePage, LiteralIsConvertedAtCompileTime) {
  constexpr std::string_view text = "Ошибка ё"_w;
  static_assert(text.size() == 8);
  EXPECT_EQ(text, FromUtf8("Ошибка ё"));
}

TEST(CodePage, CaseRules) {
  EXPECT_EQ(UpperCase("абвгдеёжзийклмнопрстуфхцчшщъыьэюя abcxyz"_w),
            std::string("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ABCXYZ"_w));
  EXPECT_EQ(LowerCase("ЁЛКА Її Ґ"_w), std::string("ёлка її ґ"_w));
  for (int i = 0; i < 256; ++i) {  // lower(upper(c)) keeps every letter's pair consistent
    const char c = static_cast<char>(i);
    if (ToUpper(c) != c) {
      EXPECT_EQ(ToLower(ToUpper(c)), c) << i;
    }
  }
  EXPECT_EQ(ToUpper('\xB9'), '\xB9');  // № has no case
}

TEST(CodePage, Comparisons) {
  EXPECT_TRUE(SameText("ёЖик"_w, "ЁжИК"_w));
  EXPECT_FALSE(SameText("ежик"_w, "ёжик"_w));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_LT(CompareText("ab", "AB c"), 0);
  EXPECT_EQ(CompareStr("2.5.722", "2.5.722"), 0);
  EXPECT_GT(CompareStr("2.5.99", "2.5.722"), 0);
  EXPECT_LT(CompareStr("2.5", "2.5.1"), 0);
  EXPECT_GT(CompareStr("я"_w, "z"), 0);  // by unsigned byte value
  EXPECT_LT(CompareStr("Z", "a"), 0);
}

// Extensions are path text (UTF-8): only ASCII letters fold, so a Cyrillic extension is never mangled by the
// code page's case rules, which would read its UTF-8 bytes as Windows-1251 letters.
TEST(CodePage, ExtensionsCompareAsPathText) {
  EXPECT_EQ(PathExtension("/a/b.JPG"), ".jpg");
  EXPECT_EQ(PathExtension("/a/Кадр.ФОТО"), ".ФОТО");
  EXPECT_EQ(PathExtension("/a/noext"), "");
  EXPECT_TRUE(HasExtension("x.Desktop", ".desktop"));
  EXPECT_TRUE(HasExtension("x.jpg", ".JPG"));
  EXPECT_FALSE(HasExtension("x.jpg.txt", ".jpg"));
  EXPECT_FALSE(HasExtension("x.фото", ".ФОТО"));
}

// A stored path reads back as the same path: the code page's text where it holds every character (the
// older files' form, which still reads), a marked ASCII form otherwise.
TEST(CodePage, StoredPathsReadBackTheSame) {
  const struct {
    const char* path;
    bool plain;
  } cases[] = {{"/home/kadrolix/Фильмы/base.kxb", true}, {"/srv/Die Brücke/base.kxb", false},
               {"/exp/Ärger 100% список/list.html", false}, {"/a/Ω%41/b", false}, {"/", true}};
  for (const auto& c : cases) {
    const std::filesystem::path path(c.path);
    const std::string stored = codepage::StoredPathText(path);
    EXPECT_EQ(codepage::PathOfStoredText(stored), path) << c.path;
    if (c.plain) {
      EXPECT_EQ(stored, codepage::PathText(path)) << c.path;
    } else {
      // Plain ASCII, so a file read as UTF-8 or as Windows-1251 holds it alike.
      EXPECT_TRUE(stored.starts_with("utf8:/")) << stored;
      EXPECT_TRUE(std::none_of(stored.begin(), stored.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
          << stored;
    }
  }
  // A list written in the plain Windows-1251 form reads as before.
  EXPECT_EQ(codepage::PathOfStoredText("/home/я/base.kxb"_w), std::filesystem::path("/home/я/base.kxb"));
}
