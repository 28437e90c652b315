#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "IniFileU.h"
#include "TempFolder.h"
#include "../../fuzz/IniFileCheck.h"
#include "TestFiles.h"

namespace {

TIniFile FromText(const std::filesystem::path& path, std::string_view text) {
  WriteBytes(path, text);
  return TIniFile(path);
}

int FileMode(const std::filesystem::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

// Makes every write past `bytes` fail, as a full disk would; restored on scope exit.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

}  // namespace

// How the layer reads what stands in a file.
TEST(IniFileTest, ReadsValuesByTheLayersRules) {
  TTempFolder temp;
  const std::string text = std::string(
                               "; leading comment\r\n"
                               "stray=before any section\r\n"
                               "[Main]\r\n"
                               "Plain=value\r\n"
                               "  Spaced  =   value with blanks  \t\r\n"
                               "Quoted=\"  keeps blanks  \"\r\n"
                               "HalfQuoted=\"only at the start\r\n"
                               "QuoteInside=a \"b\" c\r\n"
                               "TwoPairs=\"\"x\"\"\r\n"
                               "Empty=\r\n"
                               "Dup=first\r\n"
                               "dup=second\r\n"
                               "NoEquals\r\n"
                               "; Commented=1\r\n"
                               "[main]\r\n"
                               "Plain=from the second section\r\n"
                               "OnlyHere=1\r\n"
                               "[Раздел]\r\n"_w) +
                           std::string("Ключ=Значение\r\n"_w);
  const TIniFile ini = FromText(temp / "a.ini", text);

  struct TCase {
    std::string section, key, expected;
  };
  const TCase cases[] = {
      {"Main", "Plain", "value"},
      {"MAIN", "plain", "value"},                          // letter case of names does not count
      {"Main", "Spaced", "value with blanks"},             // key and value trimmed
      {"Main", "Quoted", "  keeps blanks  "},              // one enclosing pair dropped
      {"Main", "HalfQuoted", "\"only at the start"},       // no pair, nothing dropped
      {"Main", "QuoteInside", "a \"b\" c"},
      {"Main", "TwoPairs", "\"x\""},                       // only one pair goes
      {"Main", "Empty", ""},                               // present and empty is not the default
      {"Main", "Dup", "first"},                            // first duplicate key wins
      {"Main", "OnlyHere", "<default>"},                   // first duplicate section wins
      {"Main", "NoEquals", "<default>"},
      {"Main", "Commented", "<default>"},
      {"Main", "Missing", "<default>"},
      {"Nowhere", "Plain", "<default>"},
      {"", "stray", "<default>"},                          // lines before a section are no keys
      {std::string("раздел"_w), std::string("КЛЮЧ"_w), std::string("Значение"_w)},  // Cyrillic case rules
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

  EXPECT_TRUE(ini.ValueExists("main", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("Main", "NoEquals"));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", std::string("Раздел"_w)}));
  EXPECT_EQ(ini.ReadSection("MAIN"), (std::vector<std::string>{"Plain", "Spaced", "Quoted", "HalfQuoted",
                                                               "QuoteInside", "TwoPairs", "Empty", "Dup"}));
}

TEST(IniFileTest, ReadsNumbersAndFlags) {
  TIniFile ini(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  struct TCase {
    std::string text;
    int integer;     // ReadInteger with default -7
    bool flag;       // ReadBool with default true
    double number;   // ReadFloat with default -1.5
  };
  const TCase cases[] = {
      {"12", 12, true, 12},
      {" -5 ", -5, true, -5},
      {"0", 0, false, 0},
      {"2", 2, true, 2},
      {"$FF", 255, true, -1.5},
      {"0x10", 16, true, -1.5},
      {"$FFFFFFFF", -1, true, -1.5},
      {"2147483647", 2147483647, true, 2147483647},
      {"2147483648", -7, true, 2147483648.0},   // outside 32 bits: the default
      {"-2147483648", -2147483647 - 1, true, -2147483648.0},
      {"1.5", -7, true, 1.5},
      {"0,2", -7, true, 0.2},
      {"1e3", -7, true, 1000},
      {"+3", 3, true, 3},
      {"yes", -7, true, -1.5},
      {"", -7, true, -1.5},
      {"1 2", -7, true, -1.5},
      {"inf", -7, true, -1.5},
      {"nan", -7, true, -1.5},
      {"--1", -7, true, -1.5},
  };
  for (const TCase& c : cases) {
    ini.SetText("[S]\r\nK=" + c.text + "\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", -7), c.integer) << c.text;
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.flag) << c.text;
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "K", -1.5), c.number) << c.text;
  }
  EXPECT_FALSE(ini.ReadBool("S", "Missing", false));
  EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
}

// Every value written reads back exactly, including those the reading rules would otherwise change.
TEST(IniFileTest, WrittenValuesReadBackExactly) {
  TIniFile ini(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  const std::string values[] = {
      "", "plain", " leading", "trailing ", " both ", ", ", "\"", "\"\"", "\"quoted\"", "a\"", "\"a",
      "\t tab", "a=b=c", "; not a comment", "[not a section]", std::string("Ёжик в тумане"_w),
      std::string("\xC0\xFF\x98\x80", 4)};
  int i = 0;
  for (const std::string& value : values) ini.WriteString("S", "K" + std::to_string(i++), value);

  TIniFile again(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  again.SetText(ini.Text());
  i = 0;
  for (const std::string& value : values) EXPECT_EQ(again.ReadString("S", "K" + std::to_string(i++), "?"), value);

  // Only values that need it are quoted; the forced form always is.
  ini.Clear();
  ini.WriteString("S", "A", "plain");
  ini.WriteString("S", "B", ", ");
  ini.WriteQuotedString("S", "C", "/");
  ini.WriteString("S", "D", "two\r\nlines");
  EXPECT_EQ(ini.Text(), "[S]\r\nA=plain\r\nB=\", \"\r\nC=\"/\"\r\nD=two  lines\r\n");
}

TEST(IniFileTest, WritesNumbersInTheFileForms) {
  struct TCase {
    double value;
    std::string text;
  };
  const TCase cases[] = {{0.2, "0,2"},  {0.5, "0,5"},         {1.0, "1"},      {-0.25, "-0,25"},
                         {0.1 + 0.2, "0,3"}, {123456.789, "123456,789"}, {1e20, "1e+20"}};
  for (const TCase& c : cases) EXPECT_EQ(TIniFile::FormatFloat(c.value), c.text) << c.value;

  TIniFile ini(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  ini.WriteBool("S", "On", true);
  ini.WriteBool("S", "Off", false);
  ini.WriteInteger("S", "Int", -42);
  ini.WriteFloat("S", "Float", 0.2);
  EXPECT_EQ(ini.Text(), "[S]\r\nOn=1\r\nOff=0\r\nInt=-42\r\nFloat=0,2\r\n");
}

// Line ends of any kind are read; CR LF is written; keys keep the order of writing.
TEST(IniFileTest, ReadsAnyLineEndAndWritesCrLfInWrittenOrder) {
  TIniFile ini(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  for (const std::string text : {"[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3", "[A]\nx=1\ny=2\n[B]\nz=3\n",
                                 "[A]\rx=1\ry=2\r[B]\rz=3\r", "[A]\r\nx=1\ny=2\r[B]\n\nz=3\r\n"}) {
    ini.SetText(text);
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
    EXPECT_EQ(ini.ReadInteger("A", "y", 0), 2);
    EXPECT_EQ(ini.ReadInteger("B", "z", 0), 3);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
  }

  ini.SetText("[A]\nx=1\n; note\n\n[B]\nz=3\n");
  ini.WriteString("a", "New", "n");     // right after the last key of [A]
  ini.WriteString("A", "X", "changed");  // replaced in place, under the name the file gives it
  ini.WriteString("C", "k", "v");        // a new section at the end, after a blank line
  EXPECT_EQ(ini.Text(), "[A]\r\nx=changed\r\nNew=n\r\n; note\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nk=v\r\n");
}

// A write into an existing line changes its value only: the key and the section keep the spelling and
// the blanks that the file has, whatever spelling the caller used.
TEST(IniFileTest, WriteKeepsTheSpellingOfTheFile) {
  TIniFile ini(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  const std::string file = std::string(
      "[Main]\r\n"
      "Width=800\r\n"
      "  Spaced  =  old\r\n"
      "Quoted=\" q \"\r\n"
      "Empty=\r\n"
      "[Раздел]\r\n"
      "Ключ=Значение\r\n"_w);
  struct TCase {
    std::string section, key, value;
    std::string before, after;  // the line before and after the write
  };
  const TCase cases[] = {
      {"MAIN", "WIDTH", "1024", "Width=800", "Width=1024"},
      {"main", "spaced", "new", "  Spaced  =  old", "  Spaced  =  new"},
      {"Main", "QUOTED", " blanks ", "Quoted=\" q \"", "Quoted=\" blanks \""},
      {"Main", "empty", "now set", "Empty=", "Empty=now set"},
      {std::string("РАЗДЕЛ"_w), std::string("ключ"_w), "v", std::string("Ключ=Значение"_w), std::string("Ключ=v"_w)},
  };
  for (const TCase& c : cases) {
    ini.SetText(file);
    ini.WriteString(c.section, c.key, c.value);
    std::string expected = file;
    expected.replace(expected.find(c.before + "\r\n"), c.before.size(), c.after);
    EXPECT_EQ(ini.Text(), expected) << c.key;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "?"), c.value) << c.key;
  }

  // A new key goes under the section as the file spells it, with the caller's spelling of the new key.
  ini.SetText("[Main]\r\nWidth=800\r\n");
  ini.WriteInteger("MAIN", "HEIGHT", 600);
  ini.WriteBool("main", "width", true);
  EXPECT_EQ(ini.Text(), "[Main]\r\nWidth=1\r\nHEIGHT=600\r\n");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Main"});
}

TEST(IniFileTest, ErasesSectionsAndDeletesKeys) {
  TIniFile ini(std::filesystem::path("/nonexistent/none.ini"), TIniFile::TDeferred{});
  ini.SetText("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
  ini.DeleteKey("A", "X");
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_EQ(ini.ReadInteger("A", "y", 0), 2);
  ini.DeleteKey("Missing", "x");  // nothing to do
  ini.EraseSection("A");          // every section of that name goes
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"B"});
  EXPECT_FALSE(ini.ValueExists("A", "w"));
  EXPECT_EQ(ini.Text(), "[B]\r\nz=3\r\n");
}

TEST(IniFileTest, MissingFileIsEmptyAndUnreadableFileFails) {
  TTempFolder temp;
  const TIniFile missing(temp / "none.ini");
  EXPECT_TRUE(missing.ReadSections().empty());
  EXPECT_EQ(missing.ReadInteger("Main", "Width", 800), 800);
  EXPECT_FALSE(std::filesystem::exists(temp / "none.ini"));  // reading creates nothing

  std::filesystem::create_directory(temp / "dir.ini");
  try {
    TIniFile folder(temp / "dir.ini");
    FAIL() << "a folder read as a file";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message().rfind(std::string("Не удалось прочитать файл"_w), 0), 0u);
  }
}

// The file on disk is replaced whole: bytes exactly as held, unknown lines kept, permissions as asked.
TEST(IniFileTest, UpdateFileReplacesTheFileWhole) {
  TTempFolder temp;
  const std::filesystem::path path = temp / "Filter.ini";
  const std::string original = std::string("; keep me\n[Фильтр]\nИмя=Значение\nodd line\n"_w);
  TIniFile ini = FromText(path, original);
  ini.WriteInteger("Фильтр"_w, "Count", 2);
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), std::string("; keep me\r\n[Фильтр]\r\nИмя=Значение\r\nCount=2\r\nodd line\r\n"_w));

  // A replaced file keeps its permissions; an owner-only file is 0600 whatever it was.
  chmod(path.c_str(), 0640);
  ini.UpdateFile();
  EXPECT_EQ(FileMode(path), 0640);
  ini.SetOwnerOnly(true);
  ini.UpdateFile();
  EXPECT_EQ(FileMode(path), 0600);
  TIniFile fresh(temp / "Config.ini");
  fresh.SetOwnerOnly(true);
  fresh.WriteString("S", "K", "v");
  fresh.UpdateFile();
  EXPECT_EQ(FileMode(temp / "Config.ini"), 0600);

  // Only the two files: no temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++files;
  EXPECT_EQ(files, 2);
}

TEST(IniFileTest, FailedWriteLeavesTheOldFileWhole) {
  TTempFolder temp;
  const std::filesystem::path path = temp / "Categories.ini";
  const std::string original = "[Old]\r\nKey=value\r\n";
  TIniFile ini = FromText(path, original);
  for (int i = 0; i < 200; ++i) ini.WriteInteger("New", "Key" + std::to_string(i), i);
  {
    const TFileSizeLimit limit(64);
    try {
      ini.UpdateFile();
      FAIL() << "the write past the limit succeeded";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find(std::string("Не удалось записать файл"_w)), std::string::npos);
    }
  }
  EXPECT_EQ(ReadBytes(path), original);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++files;
  EXPECT_EQ(files, 1);

  // A folder that does not exist fails the same way.
  TIniFile nowhere(temp / "missing" / "x.ini", TIniFile::TDeferred{});
  nowhere.WriteString("S", "K", "v");
  EXPECT_THROW(nowhere.UpdateFile(), EInOutError);
}

// The fuzz target's property over its regression corpus (hand-made oddities and inputs the fuzzer kept).
TEST(IniFileTest, FuzzCorpusHoldsTheRoundTripProperty) {
  const std::filesystem::path corpus = std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "base" / "data" / "ini-corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    ++files;
    EXPECT_EQ(CheckIniBytes(ReadBytes(entry.path())), "") << entry.path();
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(CheckIniBytes(ReadBytes(std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "catalogue" / "data" /
                                    "Config.default.ini")),
            "");
}

// Lines the layer cannot take are named by their number; blank lines, comments, headers and keys are not.
TEST(IniFileTest, NamesTheFirstLineItCouldNotTake) {
  const struct {
    const char* text;
    int damaged;
  } cases[] = {
      {"", 0},
      {"; before\r\n[A]\r\nk=v\r\n\r\n  \r\n# note\r\n; note\r\n[B]\r\nx = \"tab\there\"\r\n", 0},
      {"[A]\r\nk=v\r\nno equals sign\r\n", 3},
      {"stray text before any section\r\n[A]\r\n", 1},
      {"[A]\r\nk=v\r\n[Au\x01to]\r\nx=1\r\n", 3},
      {"[A]\r\nk=v\x7F\r\n", 2},
  };
  for (const auto& c : cases) {
    TIniFile ini("unused.ini", TIniFile::TDeferred{});
    ini.SetText(c.text);
    EXPECT_EQ(ini.FirstDamagedLine(), c.damaged) << c.text;
  }
  // A NUL byte counts like any other control character.
  TIniFile ini("unused.ini", TIniFile::TDeferred{});
  static constexpr char kNul[] = "[Au\0to]\r\nx=1\r\n";
  ini.SetText(std::string_view(kNul, sizeof kNul - 1));
  EXPECT_EQ(ini.FirstDamagedLine(), 1);
}

// What the layer writes, it reads back undamaged: control characters of a value (other than the tab) are
// written as blanks, as line breaks are, so the next load finds no line it could not take.
TEST(IniFileTest, WhatItWritesReadsBackUndamaged) {
  const struct {
    std::string value, read;
  } cases[] = {
      {"a\x0B" "b", "a b"}, {"a\x01\x1F\x7F" "b", "a   b"}, {"tab\there", "tab\there"},
      {std::string("nul\0x", 5), "nul x"}, {"line\r\nbreak", "line  break"}, {"\x0Blead", " lead"},
  };
  for (const auto& c : cases) {
    TIniFile ini("unused.ini", TIniFile::TDeferred{});
    ini.WriteString("Main", "Key", c.value);
    TIniFile again("unused.ini", TIniFile::TDeferred{});
    again.SetText(ini.Text());
    EXPECT_EQ(again.FirstDamagedLine(), 0) << c.read;
    EXPECT_EQ(again.ReadString("Main", "Key", "?"), c.read);
  }
}

// A file in UTF-8 (as a Linux editor saves it, with or without a byte order mark) reads as its text; a
// Windows-1251 file as before. The first line holding a letter the code page lacks is named.
TEST(IniFileTest, ReadsAFileInUtf8AsItsText) {
  const std::string name = std::string("Моя коллекция фильмов"_w);
  const struct {
    std::string bytes;
    bool utf8;
    std::string value;
    int lossyLine;
  } cases[] = {
      {"[HTMLExport]\nDbName=" + codepage::ToUtf8(name) + "\n", true, name, 0},
      {"\xEF\xBB\xBF[HTMLExport]\r\nDbName=" + codepage::ToUtf8(name) + "\r\n", true, name, 0},
      {"[HTMLExport]\r\nDbName=" + name + "\r\n", false, name, 0},
      {"[HTMLExport]\r\nDbName=plain\r\n", false, "plain", 0},
      {"[Main]\r\nA=1\r\n[HTMLExport]\r\nDbName=\xC3\x84rger " + codepage::ToUtf8(name) + "\r\n", true,
       "?rger " + name, 4},
  };
  for (const auto& c : cases) {
    TIniFile ini("unused.ini", TIniFile::TDeferred{});
    ini.SetText(c.bytes);
    EXPECT_EQ(ini.ReadAsUtf8(), c.utf8) << c.bytes;
    EXPECT_EQ(ini.FirstDamagedLine(), 0) << c.bytes;
    EXPECT_EQ(ini.ReadString("HTMLExport", "DbName", ""), c.value) << c.bytes;
    EXPECT_EQ(ini.FirstLossyLine(), c.lossyLine) << c.bytes;
    // Written back in Windows-1251.
    EXPECT_NE(ini.Text().find("DbName=" + c.value), std::string::npos) << c.bytes;
  }
}
