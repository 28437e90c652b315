/*
 * Tests the shared helpers that the rest of the catalogue leans on. These are the text scrambler
 * for settings values, the program folder layout, image listing and link-safe tree deletion, and
 * number validators and 1-based text searches. Also covered are file link captions and HTML,
 * ShellOpen's choice of what it may open, message boxes, embedded pictures and colour shading.
 * ProgramFolderTest points the folder getters at a temporary folder and resets it afterwards.
 * TScopedScriptedServices records what would have been opened or shown, so no desktop is touched.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "CodePageU.h"
#include "CommonU.h"
#include "ScriptedServices.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "TempFolder.h"

TEST(Scramble, EveryByteSurvivesAndPrintableStaysPrintable) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Every suffix of the 256 bytes, from empty to all of them, is tried, so each byte value is
  // scrambled at many positions and lengths.
  for (std::size_t len = 0; len <= all.size(); ++len) {
    const std::string t = all.substr(all.size() - len);
    const std::string s = ScrambleText(t);
    // Scrambling never changes the length, which an INI value relies on to come back whole.
    ASSERT_EQ(s.size(), t.size());
    ASSERT_EQ(UnscrambleText(s), t) << len;
  }
  // Printable characters stay printable and never turn into a blank or a double quote, which an INI
  // value would lose at its ends; those two and control characters keep their value.
  const auto printable = [](unsigned char c) { return c >= 0x20 && c != 0x7F && c != 0x98; };
  for (int i = 0; i < 256; ++i) {
    const auto in = static_cast<unsigned char>(i);
    // Three copies of the same byte show whether its printable class holds wherever it sits in the
    // text.
    const std::string t(3, static_cast<char>(i));
    for (const char ch : ScrambleText(t)) {
      const auto out = static_cast<unsigned char>(ch);
      EXPECT_EQ(printable(out), printable(in)) << i;
      // A control byte, a blank or a double quote must come out unchanged; every other byte must
      // avoid becoming a blank or a quote.
      if (in < 0x20 || in == ' ' || in == '"') {
        EXPECT_EQ(out, in);
      } else {
        EXPECT_NE(out, ' ') << i;
        EXPECT_NE(out, '"') << i;
      }
    }
  }
  // This guards against a scrambler that leaves ordinary text as it is, which would pass the
  // round-trip checks above.
  EXPECT_NE(ScrambleText("password"), "password");
}

namespace fs = std::filesystem;

namespace {

// W turns a UTF-8 literal into the program's code page, so tests can compare against non-ASCII
// text as the helpers store it.
std::string W(const char* utf8) { return codepage::FromUtf8(utf8); }

// WriteFile makes any missing parent folders first, then writes the content in binary, so the
// bytes land exactly as given.
void WriteFile(const fs::path& path, std::string_view content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Points the program folder at a temporary folder for one test.
class ProgramFolderTest : public ::testing::Test {
 protected:
  // Each test gets its own program folder. The destructor's empty path returns the getters to the
  // running program's own folder.
  ProgramFolderTest() { SetProgramFolder(temp.path()); }
  ~ProgramFolderTest() override { SetProgramFolder({}); }
  // The folder getters return paths ending in '/', so the expected value carries the slash too.
  std::string Folder() const { return temp.path().string() + "/"; }
  TTempFolder temp;
};

}  // namespace

TEST_F(ProgramFolderTest, FoldersEndWithASlashAndAreCreatedWhereNeeded) {
  EXPECT_EQ(GetProgramFolder().string(), Folder());
  EXPECT_EQ(GetPluginsFolder().string(), Folder() + "Plugins/");
  EXPECT_EQ(GetFilmCardsFolder().string(), Folder() + "FilmCards/");
  // The film cards folder is only named here, not created, while the skins and TMP getters create
  // their folders on demand.
  EXPECT_FALSE(fs::exists(GetFilmCardsFolder()));
  EXPECT_EQ(GetSkinsFolder().string(), Folder() + "Skins/");
  EXPECT_TRUE(fs::is_directory(temp / "Skins"));
  EXPECT_EQ(GetTempFolder().string(), Folder() + "TMP/");
  EXPECT_TRUE(fs::is_directory(temp / "TMP"));
  EXPECT_EQ(GetThemeTemplatePath("Blue").string(), Folder() + "FilmCards/Blue/FilmCard.html");
  EXPECT_EQ(GetThemeStylePath("Blue").string(), Folder() + "FilmCards/Blue/FilmCard.css");
  EXPECT_EQ(GetThemePreviewPath("Blue").string(), Folder() + "FilmCards/Blue/Preview.jpg");
  EXPECT_FALSE(ThemeExists("Blue"));
  WriteFile(temp / "FilmCards/Blue/FilmCard.html");
  EXPECT_TRUE(ThemeExists("Blue"));

  WriteFile(temp / "plain-file");
  SetProgramFolder(temp / "plain-file");  // a skins folder cannot be made below a file
  EXPECT_EQ(GetSkinsFolder(), fs::path());

  SetProgramFolder({});  // back to the folder of the running test program
  // /proc/self/exe resolves to the test binary, so an empty program folder falls back to that
  // binary's folder plus a slash.
  EXPECT_EQ(GetProgramFolder(), fs::canonical("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(ProgramFolderTest, ExpandProgramRelativePath) {
  const struct {
    const char* path;
    std::string expanded;
  } cases[] = {
      {"", ""},
      {"\\Skins\\Blue\\bar.ini", Folder() + "Skins/Blue/bar.ini"},
      {"Skins\\bar.ini", Folder() + "Skins/bar.ini"},
      {"C:\\Films\\a.avi", "C:\\Films\\a.avi"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"/home/user/a.ini", "/home/user/a.ini"},
  };
  // A leading backslash or a bare relative name is taken below the program folder, with
  // backslashes turned into slashes. Drive, UNC and absolute POSIX paths stay untouched, and empty
  // stays empty.
  for (const auto& c : cases) EXPECT_EQ(ExpandProgramRelativePath(c.path).string(), c.expanded) << c.path;
  // A non-ASCII relative name is appended to the program folder with its bytes intact.
  EXPECT_EQ(ExpandProgramRelativePath(W("Скины")).string(), Folder() + "Скины");
}

TEST(Files, ListImageFilesSortedWithoutFoldersOrOtherKinds) {
  TTempFolder temp;
  // Only jpg, jpeg, png, gif and bmp count, in any letter case. g.jpg.bak ends in another
  // extension and h has none, so both are left out.
  for (const char* name : {"b.png", "a.JPG", "c.txt", "d.jpeg", "e.Gif", "f.bmp", "g.jpg.bak", "h"}) WriteFile(temp / name);
  fs::create_directories(temp / "folder.jpg");
  // The list starts with an entry, which shows that ListImageFiles appends to it, sorted by name,
  // rather than replacing it.
  std::vector<fs::path> list = {"kept"};
  ListImageFiles(temp.path(), list);
  const std::vector<fs::path> expected = {"kept", temp / "a.JPG", temp / "b.png", temp / "d.jpeg", temp / "e.Gif",
                                          temp / "f.bmp"};
  EXPECT_EQ(list, expected);
  // A missing folder adds nothing and raises no error.
  ListImageFiles(temp / "missing", list);
  EXPECT_EQ(list, expected);
}

TEST(Files, DeleteFolderTreeRemovesReadOnlyEntriesAndNeverFollowsLinks) {
  TTempFolder temp;
  const fs::path tree = temp / "tree";
  WriteFile(tree / "read-only.txt");
  fs::permissions(tree / "read-only.txt", fs::perms::owner_read);
  WriteFile(tree / "nested/deeper/file.jpg");
  WriteFile(tree / "locked/inside.txt");
  // Without write permission on locked, its entry cannot be removed as the folder stands, so
  // DeleteFolderTree has to deal with that itself.
  fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Links to a folder and a file outside the tree: the links go, their targets stay.
  WriteFile(temp / "outside/keep.txt", "precious");
  fs::create_directory_symlink(temp / "outside", tree / "link-to-folder");
  fs::create_symlink(temp / "outside/keep.txt", tree / "nested/link-to-file");
  fs::create_symlink(temp / "nowhere", tree / "dangling");

  EXPECT_TRUE(DeleteFolderTree(tree));
  // symlink_status also sees a leftover link, dangling or not, so this proves the tree itself is
  // gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(temp / "outside/keep.txt"));
  std::ifstream in(temp / "outside/keep.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious");

  // A link given as the folder itself: only the link goes.
  fs::create_directory_symlink(temp / "outside", temp / "link");
  EXPECT_TRUE(DeleteFolderTree(temp / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "link")));
  EXPECT_TRUE(fs::exists(temp / "outside/keep.txt"));
  // A folder that does not exist counts as deleted.
  EXPECT_TRUE(DeleteFolderTree(temp / "missing"));
}

TEST(Files, SizesAndNames) {
  TTempFolder temp;
  WriteFile(temp / "five", "12345");
  WriteFile(temp / "empty", "");
  EXPECT_EQ(FileSizeOf(temp / "five"), 5);
  EXPECT_EQ(FileSizeOf(temp / "empty"), 0);
  // -1 marks a file that cannot be sized, so it stays apart from a real empty file of size 0.
  EXPECT_EQ(FileSizeOf(temp / "missing"), -1);
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\dir\\film.avi", "film"}, {"/a/b.c/d", "d"}, {"a.b.c", "a.b"}, {"noext", "noext"}, {"", ""},
               {"/dir/.hidden", ""}};
  // Only the last path part counts, and both separators are accepted. The name ends at its last
  // dot: "a.b.c" gives "a.b", and ".hidden" gives "" because its dot comes first.
  for (const auto& c : cases) EXPECT_EQ(ExtractFileNameWithoutExt(c.path), c.name) << c.path;
  EXPECT_EQ(BackslashesToSlashes("C:\\a\\b/c"), "C:/a/b/c");
}

TEST(Validators, NumbersAndDigits) {
  const struct {
    const char* text;
    bool integer, number, digits;
  } cases[] = {
      {"", true, true, false},          {"   ", true, true, false},      {"12", true, true, true},
      {" 12", true, true, false},       {"12 ", false, false, false},    {"-5", true, true, false},
      {"+5", true, true, false},        {"2147483647", true, true, true}, {"2147483648", false, true, true},
      {"-2147483648", true, true, false}, {"1,5", false, true, false},   {"1.5", false, true, false},
      {" -2.5e3", false, true, false},  {"inf", false, false, false},    {"nan", false, false, false},
      {"1,2,3", false, false, false},   {".", false, false, false},      {"abc", false, false, false},
      {"0123", true, true, true},       {"12a", false, false, false},    {"0x1F", false, false, false},
  };
  // Blank text passes the integer and float checks but not IsDigitsOnly. A leading blank is
  // allowed but a trailing one is not. 2147483648 is past int range, so it is digits and a number
  // but not an integer. The comma works as a decimal sign, while inf, nan and hex are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidIntegerText(c.text), c.integer) << c.text;
    EXPECT_EQ(IsValidFloatText(c.text), c.number) << c.text;
    EXPECT_EQ(IsDigitsOnly(c.text), c.digits) << c.text;
  }
  int v = 0;
  ASSERT_TRUE(TryStrToInt(" -42", v));
  EXPECT_EQ(v, -42);
  double d = 0;
  // A comma decimal sign parses, so "2,5" gives 2.5.
  ASSERT_TRUE(TryStrToFloat("2,5", d));
  EXPECT_EQ(d, 2.5);
}

TEST(TextHelpers, Positions) {
  // Positions are 1-based: the last "a" of banana is its 6th letter. -1 means not found, and an
  // empty needle is never found.
  EXPECT_EQ(LastPos("a", "banana"), 6);
  EXPECT_EQ(LastPos("x", "banana"), -1);
  EXPECT_EQ(LastPos("", "banana"), -1);
  // PosFrom begins at a 1-based start and returns 0 when there is no match. The search is
  // case-sensitive, a start below 1 acts as 1, and a start past the end gives 0.
  EXPECT_EQ(PosFrom("a", "banana", 3), 4);
  EXPECT_EQ(PosFrom("na", "banana", 1), 3);
  EXPECT_EQ(PosFrom("a", "banana", 6), 6);
  EXPECT_EQ(PosFrom("a", "banana", 7), 0);
  EXPECT_EQ(PosFrom("A", "banana", 1), 0);
  EXPECT_EQ(PosFrom("", "banana", 1), 0);
  EXPECT_EQ(PosFrom("b", "banana", -5), 1);
}

TEST(TextHelpers, Markers) {
  const struct {
    std::string text, start, end;
    bool found;
    std::string piece, rest;
  } cases[] = {
      {"x<b>Word</b>y", "<B>", "</B>", true, "Word", "y"},
      {"<b>Word</b>", "<b>", "</i>", false, "", "<b>Word</b>"},
      {"<b>Word</b>", "<i>", "</b>", false, "", "<b>Word</b>"},
      {"head:tail", "", ":", true, "head", "tail"},
      {"head:tail", ":", "", true, "tail", ""},
      {"a]b[c]d", "[", "]", true, "c", "d"},  // the end marker is searched after the start
      {W("<Б>слово</б>"), W("<б>"), W("</Б>"), true, W("слово"), ""},
  };
  // Markers match regardless of letter case, also for Cyrillic code-page text. An empty start
  // marker means the text's start, and an empty end marker means its end. On failure, piece is
  // emptied and rest receives the whole text, and TextBetween returns the same piece.
  for (const auto& c : cases) {
    std::string piece = "old", rest = "old";
    EXPECT_EQ(SplitAtMarkers(c.text, c.start, c.end, piece, rest), c.found) << c.text;
    EXPECT_EQ(piece, c.piece) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
    EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.piece) << c.text;
  }
  const struct {
    const char* text;
    const char* left;
    const char* piece;
  } cuts[] = {{"a[x]b", "ab", "x"}, {"a[]b", "a[]b", ""}, {"a[x", "a[x", ""}, {"[X][y]", "[y]", "X"}};
  for (const auto& c : cuts) {
    std::string text = c.text, piece = "old";
    // Only the first bracketed span is cut, markers included, and its inside is returned. An empty
    // span or a missing end marker leaves the text as it was and the piece empty.
    CutBetween(text, "[", "]", piece);
    EXPECT_EQ(text, c.left) << c.text;
    EXPECT_EQ(piece, c.piece) << c.text;
  }
}

TEST(Links, CaptionAndHtml) {
  const std::string path = "/films/Tom & Jerry <1>.avi";
  const struct {
    std::string setting, caption;
  } cases[] = {{"%FILENAME%", "Tom & Jerry <1>.avi"}, {"%FULLFILENAME%", path}, {"", path}, {"  ", path},
               {W("Смотреть"), W("Смотреть")}};
  // %FILENAME% gives the name with its extension, while %FULLFILENAME%, an empty or a blank
  // setting give the full path. Any other text is used as the caption as it is.
  for (const auto& c : cases) EXPECT_EQ(FileLinkCaption(path, c.setting), c.caption) << c.setting;
  EXPECT_EQ(FileLinkCaption("C:\\Films\\a.avi", "%FILENAME%"), "a.avi");
  // The href is percent-encoded, and the title and caption are HTML-escaped, so &, < and > cannot
  // break the markup.
  EXPECT_EQ(FileLinkHtml(path, "%FILENAME%"),
            "<a href=\"file:///films/Tom%20%26%20Jerry%20%3C1%3E.avi\" title=\"/films/Tom &amp; Jerry &lt;1&gt;.avi\">"
            "Tom &amp; Jerry &lt;1&gt;.avi</a>");
  // The caption taken from the setting is escaped too, so a setting holding markup shows as text.
  EXPECT_EQ(FileLinkHtml("/a\"b.avi", "\"><script>"),
            "<a href=\"file:///a%22b.avi\" title=\"/a&quot;b.avi\">&quot;&gt;&lt;script&gt;</a>");
  // Non-ASCII code-page bytes are turned into UTF-8 and then percent-encoded byte by byte.
  EXPECT_EQ(FileUrlOf(W("/фильмы/а.avi")), "file:///%D1%84%D0%B8%D0%BB%D1%8C%D0%BC%D1%8B/%D0%B0.avi");
  // A drive path gets slashes, a third slash after file:, and an encoded blank.
  EXPECT_EQ(FileUrlOf("C:\\Films\\a b.avi"), "file:///C:/Films/a%20b.avi");

  // Without the setting's text the store's [RecordWindow] FileUrlText decides; no store gives the full path.
  ASSERT_EQ(Settings, nullptr);
  EXPECT_EQ(FileLinkCaption(path), path);
  TTempFolder folder;
  // TScopedSettings makes a settings store in the folder for this scope, so the captions below
  // come from its RecordWindow.FileUrlText.
  TScopedSettings settings(folder.path());
  for (const auto& c : cases) {
    settings->RecordWindow.FileUrlText = c.setting;
    EXPECT_EQ(FileLinkCaption(path), c.caption) << c.setting;
    EXPECT_EQ(FileLinkHtml(path), FileLinkHtml(path, c.setting)) << c.setting;
  }
}

TEST(Links, ShellOpenOpensOnlySafeTargets) {
  TTempFolder temp;
  WriteFile(temp / "film card.html");
  WriteFile(temp / "tool.sh");
  fs::permissions(temp / "tool.sh", fs::perms::owner_all);
  WriteFile(temp / "launcher.desktop");
  const std::string file = (temp / "film card.html").string(), folder = temp.path().string();
  enum Outcome { Url, File, Refused };
  const struct {
    std::string link;
    Outcome outcome;
    std::string opened;  // what the desktop was given
  } cases[] = {
      {"http://example.org/a?b=1", Url, "http://example.org/a?b=1"},
      {" HTTPS://example.org/ ", Url, "HTTPS://example.org/"},
      {"mailto:someone@example.org", Url, "mailto:someone@example.org"},
      {"javascript:alert(1)", Refused, ""},
      {"ftp://example.org/x", Refused, ""},
      {"smb://server/share", Refused, ""},
      {file, File, file},
      {folder, File, folder},
      {"file://" + FileUrlOf(file).substr(7), File, file},
      {"file://localhost" + FileUrlOf(file).substr(7), File, file},
      {"file://otherhost" + FileUrlOf(file).substr(7), Refused, ""},
      {"file:///bad%zzescape", Refused, ""},
      {(temp / "tool.sh").string(), Refused, ""},
      {FileUrlOf((temp / "tool.sh").string()), Refused, ""},
      {(temp / "launcher.desktop").string(), Refused, ""},
      {(temp / "missing.avi").string(), Refused, ""},
      {"film card.html", Refused, ""},
      {"/select," + (temp / "tool.sh").string(), File, folder},
      {"/select, " + file, File, folder},
      {"/select," + (temp / "missing/x.avi").string(), Refused, ""},
      {"explorer.exe /SELECT," + (temp / "tool.sh").string(), File, folder},
      {"www.example.org/page", Url, "http://www.example.org/page"},
      {"C:\\Films\\a.avi", Refused, ""},
  };
  for (const auto& c : cases) {
    TScopedScriptedServices services;
    const bool opened = ShellOpen(c.link);
    EXPECT_EQ(opened, c.outcome != Refused) << c.link;
    if (c.outcome == Url) {
      EXPECT_EQ(services->openedUrls, std::vector<std::string>{c.opened}) << c.link;
    } else {
      EXPECT_TRUE(services->openedUrls.empty()) << c.link;
    }
    if (c.outcome == File) {
      ASSERT_EQ(services->openedFiles.size(), 1u) << c.link;
      // lexically_normal makes a trailing slash or a dot segment no reason for a mismatch between
      // the path opened and the one expected.
      EXPECT_EQ(fs::path(services->openedFiles[0]).lexically_normal(), fs::path(c.opened).lexically_normal())
          << c.link;
    } else {
      EXPECT_TRUE(services->openedFiles.empty()) << c.link;
    }
    // Every refusal shows exactly one message, and an accepted link shows none.
    EXPECT_EQ(services->messages.size(), c.outcome == Refused ? 1u : 0u) << c.link;
  }
  TScopedScriptedServices services;
  EXPECT_TRUE(OpenHomePage());
  EXPECT_EQ(services->openedUrls, std::vector<std::string>{std::string(kHomePageUrl)});
}

TEST(Links, ShowMessageBoxGoesThroughTheServices) {
  TScopedScriptedServices services;
  // The scripted answer IDNO is returned to the caller, and the message is recorded with its
  // code-page text and flags.
  services->messageAnswers = {IDNO};
  EXPECT_EQ(ShowMessageBox("Kadrolix", W("Удалить?"), MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, W("Удалить?"));
  EXPECT_EQ(services->messages[0].flags, unsigned{MB_YESNO | MB_ICONQUESTION});
}

TEST(Resources, EveryPictureLoads) {
  for (const char* name : {"NOCOVER", "LOCK_01", "LOGO_04", "DEBTORS_01", "SCANSEARCH_01", "SCANSEARCH_02",
                           "SCANSEARCH_03", "OK_01", "BACKUP"}) {
    const QImage image = LoadJpegResource(name);
    EXPECT_FALSE(image.isNull()) << name;
  }
  // LOGO_04 decodes at 250 by 130 pixels.
  EXPECT_EQ(LoadJpegResource("LOGO_04").size(), QSize(250, 130));
  const QImage cover = LoadJpegResourceToBitmap("NOCOVER");
  ASSERT_FALSE(cover.isNull());
  // The bitmap loader gives 32-bit RGB without alpha.
  EXPECT_EQ(cover.format(), QImage::Format_RGB32);
  for (const char* name :
       {"STAR_FULL", "STAR_HALF", "STAR_EMPTY", "STATBAR_RECCOUNT", "STATBAR_SIZE", "STATBAR_TIME",
        "STATBAR_SELECTEDRECSCOUNT", "STATBAR_SORT", "STATBAR_IMAGEDOWNLOADER_EMPTY", "STATBAR_IMAGEDOWNLOADER",
        "STATBAR_IMAGEDOWNLOADER_PAUSE", "KADROLIX_ICON2_16", "LOADING2_01", "LOADING2_02", "LOADING2_03",
        "LOADING2_04", "LOADING2_05"}) {
    const QImage image = LoadGifResource(name);
    EXPECT_FALSE(image.isNull()) << name;
  }
  // Stars are drawn on a transparent ground: gold in the middle of the full star, nothing in its corner.
  const QImage star = LoadGifResource("STAR_FULL").convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(star.pixel(0, 0)), 0);
  EXPECT_GT(qRed(star.pixel(8, 9)), 200);
  EXPECT_LT(qBlue(star.pixel(8, 9)), 100);
  EXPECT_TRUE(LoadJpegResource("NO_SUCH_PICTURE").isNull());
  // The GIF loader refuses JPEG data and gives a null image.
  EXPECT_TRUE(LoadGifResource("NOCOVER").isNull());  // a JPEG is no GIF
}

TEST(Colours, ShadeColor) {
  const struct {
    int mode;
    std::uint32_t colour;
    int percent;
    std::uint32_t shaded;
  } cases[] = {
      {1, 0x00804020, 50, 0x00402010}, {1, 0x00FFFFFF, 100, 0x00000000}, {1, 0x00123456, 0, 0x00123456},
      {2, 0x00000000, 50, 0x00808080},  // 127,5 rounds up
      {0, 0x00000000, 100, 0x00FFFFFF}, {2, 0x00FF0000, 10, 0x00FF1A1A}, {1, 0x00000003, 50, 0x00000001},
  };
  // Low byte is red. Mode 1 moves toward black: 0x804020 at 50% gives 0x402010. Modes 2 and 0 move
  // toward white, with halves rounded up: 255 × 10% = 25.5 gives 0x1A. Darkening 3 by 50% gives 1,
  // not 2.
  for (const auto& c : cases) EXPECT_EQ(ShadeColor(c.mode, c.colour, c.percent), c.shaded) << c.colour;
}

TEST(Colours, FillMirroredGradient) {
  const auto redOfRows = [](int height) {
    QImage image(4, 12, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The rectangle spans columns 1 and 2 from row 1, inside a black 4 by 12 image. That leaves
    // column 0 and row 0 to show whether anything outside was painted.
    FillMirroredGradient(image, QRect(1, 1, 2, height), 0x000000C8, 0x00000064);  // red 200 at the edges, 100 inside
    std::vector<int> reds;
    for (int y = 1; y < 1 + height; ++y) {
      EXPECT_EQ(image.pixel(0, y), qRgb(0, 0, 0));  // left of the rectangle: untouched
      // Column 2 must equal column 1, so each row is a single colour across the width.
      EXPECT_EQ(image.pixel(2, y), image.pixel(1, y));
      reds.push_back(qRed(image.pixel(1, y)));
    }
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    return reds;
  };
  // For height 10, each half of 5 rows steps by 100 / 5 = 20 from the edge, and the two middle
  // rows take the inner 100 itself. For height 5, steps of 50 reach 100 in the single middle row.
  EXPECT_EQ(redOfRows(10), (std::vector<int>{200, 180, 160, 140, 100, 100, 140, 160, 180, 200}));
  EXPECT_EQ(redOfRows(5), (std::vector<int>{200, 150, 100, 150, 200}));
  EXPECT_EQ(redOfRows(2), (std::vector<int>{100, 100}));
  EXPECT_EQ(redOfRows(1), (std::vector<int>{0}));  // lower than 2 pixels: not painted
}
