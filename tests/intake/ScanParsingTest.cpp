// What the auto-fill scan reads out of names and texts: the extension filter, the brackets of a file name,
// the description file beside a video file and the values of a description.
#include <gtest/gtest.h>

#include <algorithm>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "ScanParsingU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string W(std::string_view utf8) { return codepage::FromUtf8(utf8); }

}  // namespace

TEST(ScanParsing, ExtensionInListComparesItemsInAnyLetterCase) {
  const struct {
    const char* ext;
    const char* list;
    bool in;
  } cases[] = {
      {".avi", ".avi;.mkv", true},
      {".AVI", ".avi;.mkv", true},
      {".Mkv", ".AVI;.MKV", true},
      {".mp4", ".avi;.mkv", false},
      {".av", ".avi", false},
      {"", ".avi;;.mkv", true},  // an empty item takes names without an extension
      {"", ".avi;.mkv", false},
      {".avi", " .avi", false},  // items are not trimmed
      {".ФИЛЬМ", ".фильм", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " in " + c.list);
    EXPECT_EQ(ExtensionInList(W(c.ext), W(c.list)), c.in);
  }
  EXPECT_EQ(FileNameExtension("a.b.AVI"), ".AVI");
  EXPECT_EQ(FileNameExtension("film"), "");
  EXPECT_EQ(FileNameWithoutExt("a.b.AVI"), "a.b");
  EXPECT_EQ(FileNameWithoutExt("film"), "film");
}

TEST(ScanParsing, ParseFileNameTakesBracketsAsTheOptionsSay) {
  const struct {
    const char* name;
    bool orig, year, qual;
    const char* wantName;
    const char* wantOrig;
    int wantYear;
    std::optional<const char*> wantQuality;
  } cases[] = {
      // Inner blanks stay; only the ends are trimmed.
      {"Фильм (Film) (1979) [rip DVD]", true, true, true, "Фильм   [rip DVD]", "Film", 1979, "DVD"},
      {"Фильм (1999)", true, true, false, "Фильм", "", 1999, std::nullopt},
      {"Film (1799)", true, true, false, "Film", "1799", 0, std::nullopt},
      {"Film (Orig) (2005) (Part 2)", true, true, false, "Film  (2005) (Part 2)", "Orig", 0, std::nullopt},
      {"Film (1999) (Orig)", true, true, false, "Film (1999) (Orig)", "", 0, std::nullopt},
      // Without the year option a number in the first bracket is the original title.
      {"Film (1999)", true, false, false, "Film", "1999", 0, std::nullopt},
      {"Film (2001)", false, true, false, "Film", "", 2001, std::nullopt},
      // Brackets out of order or half: nothing is taken out; a lone ")" gives what precedes it.
      {"Film ) x (", true, true, false, "Film ) x (", "", 0, std::nullopt},
      {"Film (x", true, true, false, "Film (x", "", 0, std::nullopt},
      {"Orig) Film", true, false, false, "Orig) Film", "Orig", 0, std::nullopt},
      {"2005) Film", false, true, false, "2005) Film", "", 2005, std::nullopt},
      {"Film ()", true, false, false, "Film", "", 0, std::nullopt},
      // Digits too long for an integer are no number: no year, and an original title like any other text.
      {"Film (99999999999)", false, true, false, "Film (99999999999)", "", 0, std::nullopt},
      {"Film (2147483648)", true, true, false, "Film", "2147483648", 0, std::nullopt},
      {"Film (2147483647)", false, true, false, "Film", "", 2147483647, std::nullopt},
      // Quality: after the first blank inside the first square brackets.
      {"Film [DVDRip] [x HD]", false, false, true, "Film [DVDRip] [x HD]", "", 0, ""},
      {"Film [rip  HD 720 ]", false, false, true, "Film [rip  HD 720 ]", "", 0, "HD 720"},
      {"Film ] [a b", false, false, true, "Film ] [a b", "", 0, ""},
      {"  Film (2000) [a b]  ", false, false, false, "Film (2000) [a b]", "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAutoSettValues sett;
    sett.IsGetOrigName = c.orig;
    sett.IsGetYear = c.year;
    sett.IsGetQual = c.qual;
    TParsedFileName want{W(c.wantName), W(c.wantOrig), c.wantYear, std::nullopt};
    if (c.wantQuality) want.Quality = W(*c.wantQuality);
    const TParsedFileName got = ParseFileName(W(c.name), sett);
    EXPECT_EQ(codepage::ToUtf8(got.Name), codepage::ToUtf8(want.Name));
    EXPECT_EQ(codepage::ToUtf8(got.OrigName), codepage::ToUtf8(want.OrigName));
    EXPECT_EQ(got.Year, want.Year);
    EXPECT_EQ(got.Quality, want.Quality);
  }
}

TEST(ScanParsing, DescriptionValuesAreCutOutAndJoinedByTheFieldSeparators) {
  const struct {
    const char* text;
    const char* genreSep;
    const char* actorsSep;
    TDescriptionValues want;  // UTF-8 here, converted below
  } cases[] = {
      {"Жанр: Драма, Комедия\r\nРежиссер: Иван Петров\r\nВ ролях: А, Б; В\r\nВыпущено: 1999\r\nСтрана: Россия\r\n"
       "Компания: Мосфильм\r\nО сюжете.",
       ", ", ", ", {"драма, комедия", "А, Б, В", "Иван Петров", "1999, Россия, Мосфильм", "О сюжете."}},
      // The longest separator first: " / " is one separator, never a "/" with blanks around it.
      {"Жанр: Драма / Комедия/Мелодрама, Триллер", "; ", ", ", {"драма; комедия; мелодрама; триллер", "", "", "", ""}},
      {"Жанр: Драма, Комедия / Ужасы", " / ", ", ", {"драма / комедия / ужасы", "", "", "", ""}},
      {"Актеры: А; Б, В", ", ", "; ", {"", "А; Б; В", "", "", ""}},
      // A field without a separator keeps its items as written.
      {"Жанр: Драма / Комедия", "", ", ", {"драма / комедия", "", "", "", ""}},
      // Markers in any letter case; a marker followed by the line break stays, and the next one is tried.
      {"актеры:\r\nВ РОЛЯХ: Х\r\nтекст", ", ", ", ", {"", "Х", "", "", "актеры:\r\nтекст"}},
      {"Режисёр: Р\r\nСтрана: США", ", ", ", ", {"", "", "Р", "США", ""}},
      {"Режисcер: Р", ", ", ", ", {"", "", "Р", "", ""}},  // a Latin "c"
      {"Начало\r\nКомпания:  Студия  \r\nКонец", ", ", ", ", {"", "", "", "Студия", "Начало\r\nКонец"}},
      {"", ", ", ", ", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TDescriptionValues got = ParseDescriptionValues(W(c.text), c.genreSep, W(c.actorsSep));
    EXPECT_EQ(codepage::ToUtf8(got.Genre), c.want.Genre);
    EXPECT_EQ(codepage::ToUtf8(got.Actors), c.want.Actors);
    EXPECT_EQ(codepage::ToUtf8(got.Producer), c.want.Producer);
    EXPECT_EQ(codepage::ToUtf8(got.ProducedBy), c.want.ProducedBy);
    EXPECT_EQ(codepage::ToUtf8(got.Description), c.want.Description);
  }
}

TEST(ScanParsing, DescriptionFileIsFoundByNameInAnyLetterCase) {
  const fs::path d = "/films";
  const struct {
    std::vector<fs::path> textFiles;
    const char* video;
    bool nameEqual;
    fs::path want;
  } cases[] = {
      {{d / "a.txt", d / "film.avi.txt", d / "film.txt"}, "film.avi", true, d / "film.avi.txt"},
      {{d / "a.txt", d / "FILM.AVI.TXT"}, "film.avi", true, d / "FILM.AVI.TXT"},
      {{d / "a.txt", d / "Film.Txt"}, "film.avi", true, d / "Film.Txt"},
      {{d / "ФИЛЬМ.txt"}, "фильм.avi", true, d / "ФИЛЬМ.txt"},
      {{d / "a.txt", d / "other.txt"}, "film.avi", true, {}},
      {{d / "a.txt", d / "film.txt"}, "film.avi", false, d / "a.txt"},
      {{}, "film.avi", false, {}},
      // A name outside the code page matches only itself.
      {{d / "Кино ★.TXT", d / "Кино ★.txt"}, "Кино ★.avi", true, d / "Кино ★.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    const fs::path* found = FindDescriptionFile(c.textFiles, d / c.video, c.nameEqual);
    EXPECT_EQ(found ? *found : fs::path(), c.want);
  }
}

TEST(ScanParsing, DescriptionFileIsCutToTheMarkerWord) {
  TTempFolder folder;
  WriteBytes(folder / "d.txt", W("Шапка\nDescription: Текст\r\nО фильме: ещё  \n\n"));
  WriteBytes(folder / "plain.txt", W("Шапка\nО фильме: текст"));
  TAutoSettValues sett;
  sett.IsDeleteDescrFromBeginingToWord = false;
  EXPECT_EQ(codepage::ToUtf8(ReadDescriptionFile(folder / "d.txt", sett)),
            "Шапка\r\nDescription: Текст\r\nО фильме: ещё  \r\n");
  sett.IsDeleteDescrFromBeginingToWord = true;
  sett.DescrWordToDeleteTo = "DESCRIPTION:";
  EXPECT_EQ(codepage::ToUtf8(ReadDescriptionFile(folder / "d.txt", sett)), "Текст\r\n ещё");
  // Without the word the text stays whole.
  EXPECT_EQ(codepage::ToUtf8(ReadDescriptionFile(folder / "plain.txt", sett)), "Шапка\r\n текст");
  EXPECT_THROW(ReadDescriptionFile(folder / "missing.txt", sett), EInOutError);
}

TEST(ScanParsing, DescriptionFileIsUtf8WithTheMarkOrWhenItDecodesAsUtf8UnlessLettersPairedUp) {
  constexpr std::size_t kMax = kMaxDescriptionFileBytes;
  // Head, then padding, then Tail placed so that the read stops after the first Within bytes of Tail.
  const auto cutInside = [&](const std::string& head, const std::string& tail, std::size_t within) {
    return head + std::string(kMax - head.size() - within, 'a') + tail;
  };
  const auto padding = [&](const std::string& head, std::size_t within) {
    return std::string(kMax - head.size() - within, 'a');
  };
  const std::string mark = "\xEF\xBB\xBF";
  const std::string utf8 = "Жанр: Драма";
  const struct {
    const char* what;
    std::string bytes;
    std::string text;  // UTF-8
  } cases[] = {
      {"UTF-8 with a mark", mark + utf8, utf8},
      {"UTF-8 without a mark", utf8, utf8},
      {"Windows-1251", W(utf8), utf8},
      {"ASCII", "Genre: drama", "Genre: drama"},
      {"a mark and nothing else", mark, ""},
      // Windows-1251 whose letters happen to form UTF-8 is still Windows-1251.
      {"Windows-1251 of two letters", W("Ая"), "Ая"},
      {"Windows-1251 ending in a letter", W("Кот") + "\xC0", "КотА"},
      {"Windows-1251 ending in a lead byte", W("Film 2 - Я"), "Film 2 - Я"},
      {"Windows-1251 letters that form UTF-8 of another script", W("Её"), "Её"},
      {"Windows-1251 with Ё, ё and typographic quotes", W("ПЁС «Ёлки», “Её” — ёж"), "ПЁС «Ёлки», “Её” — ёж"},
      {"Windows-1251 of Ukrainian letters that form UTF-8 of another script", W("Ці"), "Ці"},
      {"Windows-1251 letters that form UTF-8 beside Latin words", W("Её (Her)"), "Её (Her)"},
      // Accented Latin letters of UTF-8 pair up into Windows-1251 letters too, but inside Latin words.
      {"UTF-8 of a German word", "Die Brücke", "Die Br?cke"},
      {"UTF-8 of German and Norwegian words", "Straße nach München. Bjørn Borg", "Stra?e nach M?nchen. Bj?rn Borg"},
      {"UTF-8 of a Polish word", "Łódź", "??d?"},
      // UTF-8 holding bytes that Windows-1251 reads as no letter is UTF-8, however few of its characters the
      // code page has.
      {"UTF-8 of a character outside the code page", "Кино ★", "Кино ?"},
      {"UTF-8 of a Latin letter outside the code page", "Амели (Le Fabuleux Destin d'Amélie Poulain)",
       "Амели (Le Fabuleux Destin d'Am?lie Poulain)"},
      {"UTF-8 of stars", "★★★★☆ Отлично", "????? Отлично"},
      {"UTF-8 of a character outside the code page cut inside a letter", cutInside("Кино ★", "Я", 1),
       "Кино ?" + padding("Кино ★", 1)},
      {"UTF-8 with a mark and a character outside the code page", mark + "Кино ★", "Кино ?"},
      {"UTF-8 read whole that ends inside a letter", utf8 + "\xD0", codepage::ToUtf8(utf8 + "\xD0")},
      {"UTF-8 cut inside a letter", cutInside(utf8, "Я", 1), utf8 + padding(utf8, 1)},
      {"UTF-8 with a mark cut inside a dash", cutInside(mark + utf8, "—", 2), utf8 + padding(mark + utf8, 2)},
      {"Windows-1251 cut after a lead byte", cutInside(W(utf8), W("Яд"), 1),
       utf8 + padding(W(utf8), 1) + "Я"},
  };
  TTempFolder dir;
  const TAutoSettValues sett;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "d.txt", c.bytes);
    const std::string text = codepage::ToUtf8(ReadDescriptionFile(dir / "d.txt", sett));
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_TRUE(text == c.text) << "ends in \"" << text.substr(text.size() - std::min<std::size_t>(text.size(), 24))
                                << "\"";
  }
}

TEST(ScanParsing, ReadDescriptionFileSaysWhenItCutALongFile) {
  TTempFolder dir;
  WriteBytes(dir / "short.txt", "\xEF\xBB\xBFКино");
  WriteBytes(dir / "exact.txt", std::string(kMaxDescriptionFileBytes, 'a'));
  WriteBytes(dir / "long.txt", std::string(kMaxDescriptionFileBytes + 1, 'a'));
  const TAutoSettValues sett;
  bool cut = true;
  EXPECT_EQ(ReadDescriptionFile(dir / "short.txt", sett, &cut), W("Кино"));
  EXPECT_FALSE(cut);
  EXPECT_EQ(ReadDescriptionFile(dir / "exact.txt", sett, &cut).size(), kMaxDescriptionFileBytes);
  EXPECT_FALSE(cut);
  EXPECT_EQ(ReadDescriptionFile(dir / "long.txt", sett, &cut).size(), kMaxDescriptionFileBytes);
  EXPECT_TRUE(cut);
}
