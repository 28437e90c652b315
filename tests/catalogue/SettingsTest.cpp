/*
 * Tests the settings store that reads and writes Config.ini in a program folder, together with its
 * date, colour, proxy and path helpers. The SettingsTest fixture points $HOME at kTestHome,
 * installs scripted services that supply today's date and collect shown messages, and gives each
 * test an empty temporary folder. A test writes raw INI text, builds TSettings over the folder,
 * calls Load through LoadInto (Load throws Exception when it reports problems), then checks
 * fields, LoadIssues, the bytes Save writes and any .bak copy. ExpectSameValues and
 * ExpectEverySectionChanged compare every section by value, and ChangeEveryValue alters every
 * value line of a saved file so that one save and load round trip can show that no key is lost,
 * renamed, reordered or read into the wrong field.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QColor>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TextFormsU.h"
#include "TestFiles.h"

namespace {

// Built from a path the build passes in, so the reference file is found wherever the tests run;
// DefaultsMatchTheGoldenConfig compares the written defaults with it byte for byte.
const std::filesystem::path kGoldenConfig =
    std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "catalogue" / "data" / "Config.default.ini";

// Sets $HOME (or clears it, for nullptr) for its lifetime.
class TScopedHome {
 public:
  explicit TScopedHome(const char* home) {
    // The old value is copied into a string at once, because the pointer getenv returns may no
    // longer be valid after setenv or unsetenv changes the environment.
    if (const char* old = std::getenv("HOME")) old_ = old;
    // A null argument removes HOME altogether, which lets a test check what the store falls back
    // to when no home folder is set.
    if (home)
      setenv("HOME", home, 1);
    else
      unsetenv("HOME");
  }
  ~TScopedHome() {
    // Restores exactly what was there before: if HOME was unset when the object was built, it is
    // unset again rather than left empty.
    if (old_)
      setenv("HOME", old_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  // Empty when HOME did not exist at construction; the destructor reads this to decide between
  // setenv and unsetenv.
  std::optional<std::string> old_;
};

// The home folder the tests give the user, so that the defaults made from it are the same everywhere.
constexpr const char* kTestHome = "/home/kadrolix";

// A program folder with a store over it, today scripted as 14.12.2026, the user's home folder kTestHome.
class SettingsTest : public ::testing::Test {
 protected:
  // Declared first, so HOME is set before the other members are built and is restored only after
  // they are destroyed, since members are destroyed in reverse order.
  TScopedHome home{kTestHome};
  // Tests set services->today to script the date and read services->messages to check that the
  // store showed nothing itself.
  TScopedScriptedServices services;
  TTempFolder folder;
  // The file every TSettings built over folder reads and writes, as
  // ScopedSettingsReplacesTheGlobalStore checks through FileName.
  std::filesystem::path config = folder / "Config.ini";

  // A fresh store over the folder, loaded; false when the load reported a failure.
  static bool LoadInto(TSettings& settings) {
    // Only Exception is caught, so any other exception escapes and fails the test instead of being
    // counted as a reported load failure.
    try {
      settings.Load();
      return true;
    } catch (const Exception&) {
      return false;
    }
  }
  void WriteConfig(std::string_view text) { WriteBytes(config, text); }
};

// The sections' stored values, compared one by one so that a failure names the section.
void ExpectSameValues(const TSettings& a, const TSettings& b) {
  // IsLoadDefaultDB and DefaultDBPath are plain fields of TSettings and are compared directly
  // before the sections.
  EXPECT_EQ(a.IsLoadDefaultDB, b.IsLoadDefaultDB);
  EXPECT_EQ(a.DefaultDBPath, b.DefaultDBPath);
  // Each section is cast to its values type so that type's == decides; Minicard is compared on its
  // own line after it.
  EXPECT_TRUE(static_cast<const TMainSettValues&>(a.Main) == b.Main);
  EXPECT_TRUE(a.Main.Minicard == b.Main.Minicard);
  EXPECT_TRUE(static_cast<const TWebSettValues&>(a.WebSearch) == b.WebSearch);
  EXPECT_TRUE(static_cast<const TAutoSettValues&>(a.Auto) == b.Auto);
  EXPECT_TRUE(static_cast<const TInetSettValues&>(a.Inet) == b.Inet);
  EXPECT_TRUE(static_cast<const TUpdateSettValues&>(a.Update) == b.Update);
  EXPECT_TRUE(static_cast<const TFilmCardSettValues&>(a.FilmCard) == b.FilmCard);
  EXPECT_TRUE(static_cast<const TExportXValues&>(a.Export) == b.Export);
  EXPECT_TRUE(static_cast<const TImportSettValues&>(a.Import) == b.Import);
  EXPECT_TRUE(static_cast<const TImageSettValues&>(a.Image) == b.Image);
  EXPECT_TRUE(static_cast<const TRecordWindowSettValues&>(a.RecordWindow) == b.RecordWindow);
  EXPECT_TRUE(static_cast<const TBackupSettValues&>(a.Backup) == b.Backup);
  EXPECT_TRUE(static_cast<const TExtSelectionSettValues&>(a.ExtSelection) == b.ExtSelection);
  EXPECT_TRUE(static_cast<const TImageViewerValues&>(a.ImageViewer) == b.ImageViewer);
  EXPECT_TRUE(static_cast<const TCatWindowValues&>(a.CatWindow) == b.CatWindow);
  EXPECT_TRUE(static_cast<const TSearchSettValues&>(a.Search) == b.Search);
}

// Every section differs from its defaults.
void ExpectEverySectionChanged(const TSettings& s, const TSettings& d) {
  // IsLoadDefaultDB is not among these checks; EveryValueSurvivesSaveAndLoad checks it separately
  // after the flip.
  EXPECT_NE(s.DefaultDBPath, d.DefaultDBPath);
  EXPECT_FALSE(static_cast<const TMainSettValues&>(s.Main) == d.Main);
  EXPECT_FALSE(s.Main.Minicard == d.Main.Minicard);
  EXPECT_FALSE(static_cast<const TWebSettValues&>(s.WebSearch) == d.WebSearch);
  EXPECT_FALSE(static_cast<const TAutoSettValues&>(s.Auto) == d.Auto);
  EXPECT_FALSE(static_cast<const TInetSettValues&>(s.Inet) == d.Inet);
  EXPECT_FALSE(static_cast<const TUpdateSettValues&>(s.Update) == d.Update);
  EXPECT_FALSE(static_cast<const TFilmCardSettValues&>(s.FilmCard) == d.FilmCard);
  EXPECT_FALSE(static_cast<const TExportXValues&>(s.Export) == d.Export);
  EXPECT_FALSE(static_cast<const TImportSettValues&>(s.Import) == d.Import);
  EXPECT_FALSE(static_cast<const TImageSettValues&>(s.Image) == d.Image);
  EXPECT_FALSE(static_cast<const TRecordWindowSettValues&>(s.RecordWindow) == d.RecordWindow);
  EXPECT_FALSE(static_cast<const TBackupSettValues&>(s.Backup) == d.Backup);
  EXPECT_FALSE(static_cast<const TExtSelectionSettValues&>(s.ExtSelection) == d.ExtSelection);
  EXPECT_FALSE(static_cast<const TImageViewerValues&>(s.ImageViewer) == d.ImageViewer);
  EXPECT_FALSE(static_cast<const TCatWindowValues&>(s.CatWindow) == d.CatWindow);
  EXPECT_FALSE(static_cast<const TSearchSettValues&>(s.Search) == d.Search);
}

// Changes every value line of an INI text by its form: flags flip, integers grow by 7, fractions by 0.1,
// colours and dates take other values, texts get an "x". Counts stay.
std::string ChangeEveryValue(const std::string& text) {
  // Count keys are never changed, because a higher or lower count would add or drop list items and
  // the numbered keys after it would no longer line up with the text.
  static const std::regex countKey("^(FieldCount|LastLoadedDBsCount|HighlightCount|SearchFieldCount)$");
  static const std::regex integer("^-?[0-9]+$");
  // A fraction is written with a comma before the decimals, the form the file uses, as in "0,6"
  // below.
  static const std::regex fraction("^-?[0-9]+,[0-9]+$");
  static const std::regex date("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$");
  std::string out;
  // Colour lines take ten distinct hex values in turn, so neighbouring colours differ from each
  // other as well as from their defaults.
  int colours = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Lines are split on CRLF, the line end every saved file uses; the value text between two line
    // ends is taken whole.
    const std::size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end - pos);
    // Moves past the two-character line end to the start of the next line.
    pos = end + 2;
    const std::size_t eq = line.find('=');
    // Section headers and lines without '=' pass through unchanged.
    if (eq != std::string::npos && line[0] != '[') {
      const std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      if (std::regex_match(key, countKey)) {
      } else if (value == "0" || value == "1") {
        value = value == "0" ? "1" : "0";
      } else if (std::regex_match(value, integer)) {
        // Every other integer grows by 7: Width 800 gives 807, the backup interval 14 gives 21,
        // and a column width of 50 gives 57.
        value = std::to_string(std::stoi(value) + 7);
      } else if (std::regex_match(value, fraction)) {
        double number = 0;
        // Parsed and formatted with TIniFile's own float routines, so the new text is in exactly
        // the form the store writes back; the tree ratio 0,2 becomes 0,3.
        TIniFile::ParseFloat(value, number);
        value = TIniFile::FormatFloat(number + 0.1);
      } else if (value.rfind("cl", 0) == 0 || value.rfind("$", 0) == 0) {
        // Both colour forms, "cl" names and "$" hex, become a "$" hex value.
        value = "$0012340" + std::to_string(colours++ % 10);
      } else if (std::regex_match(value, date)) {
        // Every date takes the same fixed text, which LastUpdateDate later reads back as.
        value = "01.02.2003";
      } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        // Quoted for its first or last character: keep both and change the middle.
        const std::string inner = value.substr(1, value.size() - 2);
        // Traced on " / ": the inner text has 3 characters, half is 1, so it becomes " " + "x" +
        // "/ ", giving " x/ "; the inner ", " becomes ",x ", and an inner text of one character c
        // becomes c, "x", c.
        value = '"' + (inner.size() < 2 ? inner + "x" + inner : inner.substr(0, inner.size() / 2) + "x" + inner.substr(inner.size() / 2)) + '"';
      } else {
        // Texts, names and paths get a trailing "x"; the home folder with its trailing slash then
        // ends in "/x" and stays an absolute path.
        value += "x";
      }
      // Rebuilt with no blanks around '=', the form the store writes.
      line = key + "=" + value;
    }
    // Each line gets CRLF, so an unchanged file comes out byte for byte the same.
    out += line + "\r\n";
  }
  return out;
}

}  // namespace

// The defaults written by a fresh store pin every key name, its order and its text form.
TEST_F(SettingsTest, DefaultsMatchTheGoldenConfig) {
  TSettings settings(folder.path());
  // Set to 0 because a new store draws this value at random, and the written file must not depend
  // on the draw.
  settings.Update.AutoCheckMode = 0;  // drawn at random for a new installation
  ASSERT_TRUE(settings.Save());
  // A byte compare pins every key name, the order of keys and sections, the value text forms and
  // the line ends at once.
  EXPECT_EQ(ReadBytes(config), ReadBytes(kGoldenConfig));
  // Saving defaults must show no message to the user.
  EXPECT_TRUE(services->messages.empty());

  // Config.ini is readable by its owner only.
  struct stat st {};
  ASSERT_EQ(stat(config.c_str(), &st), 0);
  // Only the permission bits are kept by the 0777 mask; 0600 means the owner may read and write
  // and nobody else may do anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, MissingConfigGivesEveryDefault) {
  TSettings settings(folder.path());
  // Set before the load to show that loading a missing file does not overwrite this value with the
  // fresh default.
  settings.Main.IsMaximized = true;  // the one key whose default is the value held
  EXPECT_TRUE(LoadInto(settings));
  // Loading alone does not create the file.
  EXPECT_FALSE(std::filesystem::exists(config));

  // A store that was never loaded, used as the reference for every default.
  const TSettings fresh(folder.path());
  EXPECT_TRUE(settings.Main.IsMaximized);
  settings.Main.IsMaximized = false;
  // Copied from the reference so the comparison ignores the random draw each store makes.
  settings.Update.AutoCheckMode = fresh.Update.AutoCheckMode;
  ExpectSameValues(settings, fresh);

  ASSERT_EQ(settings.Main.Columns.Count(), 6);
  const char* names[] = {"Label", "IsDescr", "ImageCount", "NFilm", "Name", "Genre"};
  // The default six columns, in this order, each 50 wide.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(settings.Main.Columns.Names(i), names[i]);
    EXPECT_EQ(settings.Main.Columns.GetWidth(i), 50);
  }
  EXPECT_TRUE(settings.Main.LastLoadedDbs.empty());
  EXPECT_EQ(settings.Search.SearchFields, std::vector<std::string>{"Name"});
  EXPECT_EQ(settings.Search.AllSearchFields.size(), 23u);
  // Both dates default to the scripted today, so a new installation checks for updates and reminds
  // about a backup at once.
  EXPECT_EQ(settings.Update.LastUpdateDate, "14.12.2026");
  EXPECT_EQ(settings.Backup.NextUpdateDate, "14.12.2026");
  EXPECT_TRUE(settings.Backup.IsBackupDue());  // due at the first exit
  // Only the two values 0 and 1 are ever drawn.
  EXPECT_TRUE(settings.Update.AutoCheckMode == 0 || settings.Update.AutoCheckMode == 1);
}

// Every value changed, saved, loaded into a fresh store: all of it comes back, and the file written
// from it is the same file.
TEST_F(SettingsTest, EveryValueSurvivesSaveAndLoad) {
  // The folder's name is the default theme name with the "x" that ChangeEveryValue appends, so the
  // changed theme exists and the flipped IsUseFilmCardThemes can load its template.
  std::filesystem::create_directories(folder / "FilmCards" / "Kadrolix Classic Blue v.6x");
  WriteBytes(folder / "FilmCards" / "Kadrolix Classic Blue v.6x" / "FilmCard.html", "<html>\n%NAME%\n</html>");
  {
    // Every list gets entries here so that the list sections write numbered lines for
    // ChangeEveryValue to change as well.
    TSettings lists(folder.path());
    lists.Update.AutoCheckMode = 0;
    lists.DefaultDBPath = std::string("/home/я/Фильмы.kxb"_w);
    lists.Main.Columns.Add("Actors");
    lists.Main.LastLoadedDbs = {"/a/One.kxb", "/b/Two.kxb"};
    lists.Main.DefaultDirForVideofilesFileDialog = std::string("/home/я/Видео"_w);
    lists.Export.ExportFileName = "/tmp/list.html";
    lists.FilmCard.HighLightedItems = {std::string("Тарковский"_w), " Solaris "};
    lists.Export.Fields.SetFieldText(lists.Export.Fields.AddField("Name"), std::string("Название"_w));
    lists.Export.Fields.SetFieldText(lists.Export.Fields.AddField("Year"), " Year ");
    lists.Search.SearchFields = {"Name", "Actors", "Year"};
    // A leading blank, a quote and a trailing blank check that the scrambled password keeps them
    // through the file.
    lists.Inet.SetProxyPassword(" secret\" ");
    lists.Inet.ProxyServerName = "proxy.local";
    // A separator with blanks around it is written quoted, which exercises the quoted branch of
    // ChangeEveryValue.
    lists.RecordWindow.Separators.SetSeparator("Actors", " / ");
    ASSERT_TRUE(lists.Save());
  }
  // The changed text is both what the next load reads and what its save must reproduce.
  const std::string changed = ChangeEveryValue(ReadBytes(config));
  WriteConfig(changed);

  TSettings first(folder.path());
  // On failure the first reported issue is printed to name the key that failed.
  ASSERT_TRUE(LoadInto(first)) << (first.LoadIssues().empty() ? "" : first.LoadIssues()[0]);
  ASSERT_TRUE(first.Save());
  // Loading the changed file and saving it again gives the same bytes, so every key was read and
  // written back under its own name and in its place.
  EXPECT_EQ(ReadBytes(config), changed);

  TSettings second(folder.path());
  ASSERT_TRUE(LoadInto(second));
  ExpectSameValues(first, second);
  // A store built without a load holds the defaults; every section of the reloaded store must
  // differ from it.
  ExpectEverySectionChanged(second, TSettings(folder.path()));

  // The values landed in their own fields.
  EXPECT_TRUE(second.IsLoadDefaultDB);
  // The path read back with the "x" appended, which shows the value reached its own field.
  EXPECT_EQ(second.DefaultDBPath, std::string("/home/я/Фильмы.kxbx"_w));
  EXPECT_EQ(second.Main.Width, 807);
  EXPECT_EQ(second.Main.Left, 1);
  // 0,2 plus 0.1; the card ratio 0.5 likewise became 0.6.
  EXPECT_DOUBLE_EQ(second.Main.pnlTreeWidthRation, 0.3);
  EXPECT_DOUBLE_EQ(second.Main.pnlCardWidthRation, 0.6);
  EXPECT_FALSE(second.Main.IsSortDirectionDown);
  EXPECT_NE(second.Main.SelectedRowBG, clSilver);
  ASSERT_EQ(second.Main.Columns.Count(), 7);
  EXPECT_EQ(second.Main.Columns.Names(6), "Actorsx");
  // The added column's default width of 50 plus 7.
  EXPECT_EQ(second.Main.Columns.GetWidth(6), 57);
  // The default column separator ", " with the "x" put in its middle.
  EXPECT_EQ(second.Main.Columns.Objects(6).Separator, ",x ");
  EXPECT_EQ(second.Main.LastLoadedDbs, (std::vector<std::string>{"/a/One.kxbx", "/b/Two.kxbx"}));
  EXPECT_EQ(second.RecordWindow.Separators.GetSeparator("Actors"), " x/ ");
  EXPECT_EQ(second.RecordWindow.Separators.GetSeparator("Genre"), ",x ");
  EXPECT_TRUE(second.FilmCard.IsUseFilmCardThemes);
  // The template on disk has LF line ends; loaded, each line ends in CRLF, including the last.
  EXPECT_EQ(second.FilmCard.ThemeTemplate, "<html>\r\n%NAME%\r\n</html>\r\n");
  EXPECT_EQ(second.FilmCard.HighLightedItems.size(), 2u);
  EXPECT_EQ(second.Export.Fields.Count(), 2);
  EXPECT_EQ(second.Export.Fields.Names(0), "Namex");
  EXPECT_EQ(second.Export.ExportType, 1);
  EXPECT_EQ(second.Search.SearchFields, (std::vector<std::string>{"Namex", "Actorsx", "Yearx"}));
  // Saved as 0 above and flipped to 1 by ChangeEveryValue.
  EXPECT_EQ(second.Update.AutoCheckMode, 1);
  EXPECT_EQ(second.Update.LastUpdateDate, "01.02.2003");
  EXPECT_EQ(second.Backup.DaysInterval, 21);
  // The default folder with "x" appended is still absolute, so it is kept rather than reset.
  EXPECT_EQ(second.Backup.OutputDir, "/home/kadrolix/x");
  EXPECT_EQ(second.Auto.LastSelectedPath, "/home/kadrolix/x");
  EXPECT_EQ(second.Main.DefaultDirForVideofilesFileDialog, std::string("/home/я/Видеоx"_w));
  EXPECT_EQ(second.Export.ExportFileName, "/tmp/list.htmlx");
  EXPECT_EQ(second.CatWindow.WindowHeight, 394);
}

// A bad value costs only its own key: everything else loads, the failure is reported with the line and
// the reason of each bad value, and the first save keeps a copy of the file as it was.
TEST_F(SettingsTest, FailedLoadKeepsDefaultsForTheBadKeyOnlyAndKeepsACopy) {
  // Two values are not colours: plain text, and a "#" form, which the colour reader rejects as
  // ColourTextBothWays shows.
  const std::string original =
      "[Main]\r\nWidth=1024\r\nSelectedRowBG=not a colour\r\nSelectedRowText=clRed\r\n"
      "[Minicard]\r\nFontColor_Genre=#12\r\nFontColor_Name=clNavy\r\n"
      "[BackUp]\r\nDaysInterval=30\r\n[Search]\r\nSearchFieldCount=1\r\nSearchField0_Name=Actors\r\n";
  WriteConfig(original);
  const TLoadIssues issues{
      std::string("Config.ini, строка 3, [Main] SelectedRowBG: значение не является цветом"_w),
      std::string("Config.ini, строка 6, [Minicard] FontColor_Genre: значение не является цветом"_w)};
  TSettings settings(folder.path());
  try {
    settings.Load();
    FAIL() << "the load reported no failure";
  } catch (const Exception& e) {
    // The message is a heading followed by each issue on its own CRLF-separated line, in file
    // order.
    EXPECT_EQ(e.Message(), std::string("Ошибка загрузки настроек приложения."_w) + "\r\n" + issues[0] + "\r\n" + issues[1]);
  }
  EXPECT_TRUE(settings.LoadFailed());
  EXPECT_EQ(settings.LoadIssues(), issues);
  // Only the bad keys keep their defaults; the keys after them below still load.
  EXPECT_EQ(settings.Main.SelectedRowBG, clSilver);
  EXPECT_EQ(settings.Main.Minicard.GetFontColor("Genre"), 0x00DC7951u);
  EXPECT_EQ(settings.Main.Width, 1024);
  EXPECT_EQ(settings.Main.SelectedRowText, clRed);
  EXPECT_EQ(settings.Main.Minicard.GetFontColor("Name"), clNavy);
  EXPECT_EQ(settings.Backup.DaysInterval, 30);
  EXPECT_EQ(settings.Search.SearchFields, std::vector<std::string>{"Actors"});

  // The first save after a failed load copies the file as it was to Config.ini.bak before writing
  // the new one.
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(ReadBytes(folder / "Config.ini.bak"), original);
  TSettings reloaded(folder.path());
  // The file the save wrote loads without a reported failure.
  EXPECT_TRUE(LoadInto(reloaded));
  EXPECT_EQ(reloaded.Main.Width, 1024);
  EXPECT_EQ(reloaded.Backup.DaysInterval, 30);

  // The copy is made once: a second save keeps the original in it.
  settings.Main.Width = 900;
  ASSERT_TRUE(settings.Save());
  // A later save by the same store leaves the earlier copy as it is.
  EXPECT_EQ(ReadBytes(folder / "Config.ini.bak"), original);

  // A clean load makes no copy.
  std::filesystem::remove(folder / "Config.ini.bak");
  TSettings clean(folder.path());
  EXPECT_TRUE(LoadInto(clean));
  ASSERT_TRUE(clean.Save());
  // After a load with no failure, saving makes no copy.
  EXPECT_FALSE(std::filesystem::exists(folder / "Config.ini.bak"));
}

TEST_F(SettingsTest, FailedSaveReturnsTheMessageAndLeavesTheOldFileWhole) {
  const std::string original = "[Main]\r\nWidth=1024\r\n";
  WriteConfig(original);
  TSettings settings(folder.path());
  ASSERT_TRUE(LoadInto(settings));
  settings.Main.Width = 640;

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
  // test process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  // A whole saved config is longer than 512 bytes, so the write fails partway, as on a full disk.
  limit.rlim_cur = 512;  // the disk fills up during the write
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string error;
  const bool saved = settings.Save(&error);
  // Limit and handler are restored straight after Save so the later writes in this test can
  // succeed.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved);
  // The old file is untouched, so the save did not write over it in place.
  EXPECT_EQ(ReadBytes(config), original);
  // The store shows nothing; the message comes back for the caller to show.
  EXPECT_TRUE(services->messages.empty());
  // The message is returned through the pointer argument, and services->messages stays empty.
  EXPECT_EQ(error,
            "Возникли проблемы при сохранении настроек :(\n"
            "Убедитесь, что у программы есть права на запись в собственный каталог."_w);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  // Only Config.ini is left in the folder: any file the failed save created is gone.
  EXPECT_EQ(files, 1);  // no temporary file left behind

  // The store is unharmed: the next save goes through.
  EXPECT_TRUE(settings.Save());
  TSettings reloaded(folder.path());
  ASSERT_TRUE(LoadInto(reloaded));
  // The width set before the failed save is what the next save wrote.
  EXPECT_EQ(reloaded.Main.Width, 640);
}

// Folders and files of the settings are absolute paths of this system. A stored drive-letter path, a
// relative name or an empty text counts as unset: the folders fall back to the home folder, the paths
// without a default stay empty, no load failure is reported, and the next save writes the defaults.
TEST_F(SettingsTest, PathsOfAnotherSystemReadAsUnset) {
  TSettings fresh(folder.path());
  // Folders default to the home folder with a trailing slash; paths with no default start empty.
  EXPECT_EQ(fresh.Auto.LastSelectedPath, "/home/kadrolix/");
  EXPECT_EQ(fresh.Backup.OutputDir, "/home/kadrolix/");
  EXPECT_EQ(fresh.Main.DefaultDirForVideofilesFileDialog, "");
  EXPECT_EQ(fresh.Export.ExportFileName, "");

  struct TCase {
    std::string stored;
    bool kept;
  };
  // Drive letters, network shares, relative names, "~" and empty text are rejected; only paths
  // starting with '/' are kept, the root alone included.
  const TCase cases[] = {
      {"C:\\Backup", false}, {"c:\\", false},     {"D:/Films", false},       {"Backup", false},
      {"", false},           {"\\\\server\\share", false}, {"~/Films", false}, {"/mnt/backup/", true},
      {"/", true},           {std::string("/home/я/Архив"_w), true},
  };
  for (const TCase& c : cases) {
    // The same text goes into four keys in four sections, two folders and two paths.
    WriteConfig("[Main]\r\nDefaultDirForVideofilesFileDialog=" + c.stored + "\r\n[Auto]\r\nLastSelectedPath=" +
                c.stored + "\r\n[HTMLExport]\r\nExportFileName=" + c.stored + "\r\n[BackUp]\r\nOutputDir=" +
                c.stored + "\r\n");
    TSettings settings(folder.path());
    ASSERT_TRUE(LoadInto(settings)) << c.stored;
    // A rejected folder falls back to the home folder, a rejected path to empty text.
    const std::string folderValue = c.kept ? c.stored : "/home/kadrolix/";
    const std::string pathValue = c.kept ? c.stored : "";
    EXPECT_EQ(settings.Auto.LastSelectedPath, folderValue) << c.stored;
    EXPECT_EQ(settings.Backup.OutputDir, folderValue) << c.stored;
    EXPECT_EQ(settings.Main.DefaultDirForVideofilesFileDialog, pathValue) << c.stored;
    EXPECT_EQ(settings.Export.ExportFileName, pathValue) << c.stored;

    ASSERT_TRUE(settings.Save());
    const TIniFile saved(config);
    // The save writes the fallback values, so a rejected path does not survive into the file; "?"
    // would show a missing key.
    EXPECT_EQ(saved.ReadString("BackUp", "OutputDir", "?"), folderValue) << c.stored;
    EXPECT_EQ(saved.ReadString("Auto", "LastSelectedPath", "?"), folderValue) << c.stored;
    EXPECT_EQ(saved.ReadString("Main", "DefaultDirForVideofilesFileDialog", "?"), pathValue) << c.stored;
  }

  // The home folder comes from $HOME when that is absolute, else from the user's account.
  {
    const TScopedHome other("/srv/films/");
    // An absolute HOME is used as it stands, trailing slash included.
    EXPECT_EQ(TSettings(folder.path()).Backup.OutputDir, "/srv/films/");
  }
  // Unset, relative or empty HOME are all unusable; the fallback must still be absolute and end in
  // a slash.
  for (const char* home : {static_cast<const char*>(nullptr), "relative/home", ""}) {
    const TScopedHome unusable(home);
    const std::string fallback = TSettings(folder.path()).Backup.OutputDir;
    EXPECT_EQ(fallback.front(), '/') << (home ? home : "(none)");
    EXPECT_EQ(fallback.back(), '/') << (home ? home : "(none)");
    EXPECT_EQ(fallback.find("relative"), std::string::npos);
  }
}

TEST_F(SettingsTest, MainSectionRules) {
  // The tree ratio 0,6 plus the default card ratio 0,5 makes 1.1, more than the whole window, so
  // the tree ratio goes back to its default 0.2.
  WriteConfig(
      "[Main]\r\npnlTreeWidthRation=0,6\r\nFieldCount=4\r\n"
      "Field0_Name=Name\r\nField0_Separator=,\r\nField0_Width=120\r\nField0_EvenBG=$00DC7951\r\n"
      "Field1_Name=\r\n"
      "Field2_Name=Genre\r\nField2_Separator=;\r\nField2_TextAlign=2\r\nField2_OddBG=16777215\r\n"
      "Field3_Name=Year\r\nField3_Separator=\" / \"\r\n"
      "[FilmCard]\r\npnlCardWidthRation=0.5\r\npnlCategHeightRatio=0,7\r\n");
  TSettings settings(folder.path());
  ASSERT_TRUE(LoadInto(settings));
  // Panels wider than the window together fall back to their defaults.
  EXPECT_DOUBLE_EQ(settings.Main.pnlTreeWidthRation, 0.2);
  EXPECT_DOUBLE_EQ(settings.Main.pnlCardWidthRation, 0.5);
  EXPECT_DOUBLE_EQ(settings.Main.pnlCategHeightRatio, 0.7);
  EXPECT_TRUE(settings.Main.IsSortDirectionDown);

  // The column without a name is dropped; separators "," and ";" gain their blank.
  const TColSetts& columns = settings.Main.Columns;
  // Four counted columns, one with an empty name, leave three.
  ASSERT_EQ(columns.Count(), 3);
  EXPECT_EQ(columns.Names(0), "Name");
  EXPECT_EQ(columns.Names(1), "Genre");
  EXPECT_EQ(columns.Names(2), "Year");
  // Bare "," and ";" gain a trailing blank; the quoted " / " keeps its blanks once the quotes are
  // removed.
  EXPECT_EQ(columns.Objects(0).Separator, ", ");
  EXPECT_EQ(columns.Objects(1).Separator, "; ");
  EXPECT_EQ(columns.Objects(2).Separator, " / ");
  EXPECT_EQ(columns.GetWidth(0), 120);
  // Colours read from "$" hex here and from a decimal number on the second column.
  EXPECT_EQ(columns.GetEvenBG(0), 0x00DC7951u);
  EXPECT_EQ(columns.GetTextAlign(1), 2);
  EXPECT_EQ(columns.GetOddBG(1), clWhite);
  // An index past the last column throws ERangeError.
  EXPECT_THROW(columns.GetWidth(3), ERangeError);

  ASSERT_TRUE(settings.Save());
  TIniFile saved(config);
  // The save renumbers the remaining columns from 0 and writes no key for the dropped one.
  EXPECT_EQ(saved.ReadInteger("Main", "FieldCount", 0), 3);
  EXPECT_EQ(saved.ReadString("Main", "Field1_Name", ""), "Genre");
  EXPECT_EQ(saved.ReadString("Main", "Field2_Name", ""), "Year");
  EXPECT_FALSE(saved.ValueExists("Main", "Field3_Name"));
  EXPECT_EQ(saved.ReadString("Main", "Field0_Separator", ""), ", ");

  struct TCase {
    std::string fieldCount;
    int columns;
    bool fails;
  };
  // Counts of zero or below give no columns; a count above six reads only the six that have
  // default names.
  const TCase cases[] = {
      {"0", 0, false},           // no column at all
      {"-3", 0, false},
      {"7", 6, false},           // a seventh column has no default name
      {"2147483647", 6, true},   // a damaged count is capped, reported and does not hang the load
  };
  for (const TCase& c : cases) {
    WriteConfig("[Main]\r\nFieldCount=" + c.fieldCount + "\r\n");
    TSettings s(folder.path());
    EXPECT_EQ(LoadInto(s), !c.fails) << c.fieldCount;
    EXPECT_EQ(s.Main.Columns.Count(), c.columns) << c.fieldCount;
  }
}

TEST_F(SettingsTest, RecentCatalogues) {
  TSettings settings(folder.path());
  TMainSett& main = settings.Main;
  // Each path added goes to the front, so the first one added ends last.
  for (const char* path : {"/f/1.kxb", "/f/2.kxb", "/f/3.kxb", "/f/4.kxb", "/f/5.kxb"}) main.AddRecentDatabase(path);
  EXPECT_EQ(main.LastLoadedDbs, (std::vector<std::string>{"/f/5.kxb", "/f/4.kxb", "/f/3.kxb", "/f/2.kxb", "/f/1.kxb"}));
  // The list holds five, so the sixth addition drops the oldest from the end.
  main.AddRecentDatabase("/f/6.kxb");  // the oldest goes
  EXPECT_EQ(main.LastLoadedDbs, (std::vector<std::string>{"/f/6.kxb", "/f/5.kxb", "/f/4.kxb", "/f/3.kxb", "/f/2.kxb"}));
  // A path already in the list is moved to the front, not added twice.
  main.AddRecentDatabase("/f/3.kxb");  // moves to the top, the others keep their order
  EXPECT_EQ(main.LastLoadedDbs, (std::vector<std::string>{"/f/3.kxb", "/f/6.kxb", "/f/5.kxb", "/f/4.kxb", "/f/2.kxb"}));
  // Linux file names differ by letter case: another case is another catalogue.
  main.AddRecentDatabase("/F/3.KXB");
  EXPECT_EQ(main.LastLoadedDbs, (std::vector<std::string>{"/F/3.KXB", "/f/3.kxb", "/f/6.kxb", "/f/5.kxb", "/f/4.kxb"}));

  struct TCase {
    std::string text;
    std::vector<std::string> list;
  };
  // A negative count gives an empty list; a missing numbered entry reads as empty text; a huge
  // count is cut to five, so entry 5, the sixth, is never read.
  const TCase cases[] = {
      {"", {}},
      {"LastLoadedDBsCount=-1\r\nLastLoadedDb0=/x.kxb\r\n", {}},
      {"LastLoadedDBsCount=2\r\nLastLoadedDb0=/x.kxb\r\n", {"/x.kxb", ""}},
      {"LastLoadedDBsCount=1000000\r\nLastLoadedDb0=/a\r\nLastLoadedDb5=/f\r\n", {"/a", "", "", "", ""}},
  };
  for (const TCase& c : cases) {
    WriteConfig("[Main]\r\n" + c.text);
    TSettings s(folder.path());
    // The result is not checked: the damaged count may be reported, but only the list matters
    // here.
    LoadInto(s);
    EXPECT_EQ(s.Main.LastLoadedDbs, c.list) << c.text;
  }
}

TEST_F(SettingsTest, RecordWindowSeparators) {
  struct TCase {
    std::string stored;  // what stands after "GenreSeparator=", or nothing for no key
    std::string loaded;
  };
  // Bare "," and ";" gain a blank; blanks around an unquoted value are dropped; quotes keep what
  // they enclose; an empty value stays empty.
  const TCase cases[] = {
      {"\", \"", ", "}, {",", ", "}, {";", "; "}, {"\"/\"", "/"}, {" | ", "|"}, {"\" - \"", " - "},
      {"\"\", \"\"", ", "},  // quoted twice: the layer drops one pair, the separator rule the other
      {"", ""},
  };
  for (const TCase& c : cases) {
    WriteConfig("[RecordWindow]\r\nGenreSeparator=" + c.stored + "\r\n");
    TSettings s(folder.path());
    ASSERT_TRUE(LoadInto(s));
    EXPECT_EQ(s.RecordWindow.Separators.GetSeparator("Genre"), c.loaded) << c.stored;
    // Fields with no key in the file keep the default ", ".
    EXPECT_EQ(s.RecordWindow.Separators.GetSeparator("Actors"), ", ");
  }

  // An empty separator takes the field out of the list: not written, default again after a restart.
  TSettings settings(folder.path());
  TSeparators& separators = settings.RecordWindow.Separators;
  // An empty separator removes the field from the list; reading it afterwards gives empty text.
  separators.SetSeparator("Lang", "");
  EXPECT_FALSE(separators.HasField("Lang"));
  EXPECT_EQ(separators.GetSeparator("Lang"), "");
  // Setting a separator only changes a field still in the list, so a removed field stays out, as
  // does an unknown name.
  separators.SetSeparator("Lang", "; ");  // no longer in the list: ignored
  EXPECT_FALSE(separators.HasField("Lang"));
  separators.SetSeparator("NotAField", "; ");
  EXPECT_FALSE(separators.HasField("NotAField"));
  ASSERT_TRUE(settings.Save());
  // A removed field is not written, so after a restart it takes its default again.
  EXPECT_FALSE(TIniFile(config).ValueExists("RecordWindow", "LangSeparator"));
  TSettings restarted(folder.path());
  ASSERT_TRUE(LoadInto(restarted));
  EXPECT_EQ(restarted.RecordWindow.Separators.GetSeparator("Lang"), ", ");
}

TEST_F(SettingsTest, ListsReadFromTheFile) {
  WriteConfig(
      "[Search]\r\nSearchFieldCount=3\r\nSearchField0_Name=Name\r\nSearchField1_Name=name\r\n"
      "SearchField2_Name=Actors\r\n"
      "[FilmCard]\r\nHighlightCount=3\r\nHighLightedItem0=one\r\nHighLightedItem1=   \r\nHighLightedItem2=three\r\n"
      "[HTMLExport]\r\nFieldCount=3\r\nFieldName0=Name\r\nFieldText0=Title\r\nFieldName1= \r\nFieldText1=lost\r\n"
      "FieldName2=Year\r\nFieldText2=\" Year \"\r\n");
  TSettings settings(folder.path());
  ASSERT_TRUE(LoadInto(settings));
  // "name" repeats "Name" apart from letter case and is dropped; the first spelling stays.
  EXPECT_EQ(settings.Search.SearchFields, (std::vector<std::string>{"Name", "Actors"}));
  // An item of blanks only is dropped, so "three" moves up to index 1.
  EXPECT_EQ(settings.FilmCard.HighLightedItems, (std::vector<std::string>{"one", "three"}));
  // An export field with a blank name is dropped along with its text, while a quoted text keeps
  // its blanks.
  ASSERT_EQ(settings.Export.Fields.Count(), 2);
  EXPECT_EQ(settings.Export.Fields.Names(1), "Year");
  EXPECT_EQ(settings.Export.Fields.GetFieldText(1), " Year ");

  ASSERT_TRUE(settings.Save());
  const TIniFile saved(config);
  // The saved counts and numbered keys follow the shortened lists.
  EXPECT_EQ(saved.ReadInteger("FilmCard", "HighlightCount", 0), 2);
  EXPECT_EQ(saved.ReadString("FilmCard", "HighLightedItem1", ""), "three");
  EXPECT_FALSE(saved.ValueExists("FilmCard", "HighLightedItem2"));
  EXPECT_EQ(saved.ReadInteger("HTMLExport", "FieldCount", 0), 2);
  EXPECT_EQ(saved.ReadString("HTMLExport", "FieldName1", ""), "Year");
  EXPECT_EQ(saved.ReadInteger("Search", "SearchFieldCount", 0), 2);

  struct TCase {
    std::string text;
    std::vector<std::string> fields;
  };
  // A zero count gives the default field; an empty entry is skipped; a huge count still reads the
  // entry that exists.
  const TCase cases[] = {
      {"SearchFieldCount=0\r\nSearchField0_Name=Actors\r\n", {"Name"}},
      {"SearchFieldCount=2\r\nSearchField0_Name=\r\nSearchField1_Name=Year\r\n", {"Year"}},
      {"SearchFieldCount=99999999\r\nSearchField0_Name=Year\r\n", {"Year"}},
  };
  for (const TCase& c : cases) {
    WriteConfig("[Search]\r\n" + c.text);
    TSettings s(folder.path());
    LoadInto(s);
    EXPECT_EQ(s.Search.SearchFields, c.fields) << c.text;
  }
}

TEST_F(SettingsTest, ThemeAndSkinNames) {
  std::filesystem::create_directories(folder / "FilmCards" / "Blue");
  // A template with mixed line ends: loaded, every line ends in CRLF, the last one included.
  WriteBytes(folder / "FilmCards" / "Blue" / "FilmCard.html", "<p>\r\n%Name%\n</p>");
  struct TCase {
    std::string themeName;
    std::string useThemes;
    std::string skinName;
    bool loads;
    std::string expectedTheme;
    bool expectedUse;
    std::string expectedSkin;
    std::string expectedTemplate;
  };
  const std::string defaultTheme = "Kadrolix Classic Blue v.6";
  // Columns: theme name, flag and skin name as stored; whether the load reports no failure; then
  // the expected theme name, flag, skin and loaded template.
  const TCase cases[] = {
      {"Blue", "1", "Dark", true, "Blue", true, "Dark", "<p>\r\n%Name%\r\n</p>\r\n"},
      {"Blue", "0", "", true, "Blue", false, "", ""},
      {"Missing", "1", "", true, "Missing", false, "", ""},  // a missing theme is switched off
      {"../Blue", "1", "", false, defaultTheme, false, "", ""},
      {"a/b", "0", "", false, defaultTheme, false, "", ""},
      {"a\\b", "0", "", false, defaultTheme, false, "", ""},
      {"Blue", "1", "../../etc/passwd", false, "Blue", true, "", "<p>\r\n%Name%\r\n</p>\r\n"},
      {"Blue", "1", "sub/skin", false, "Blue", true, "", "<p>\r\n%Name%\r\n</p>\r\n"},
  };
  for (const TCase& c : cases) {
    WriteConfig("[FilmCard]\r\nThemeName=" + c.themeName + "\r\nIsUseFilmCardThemes=" + c.useThemes +
                "\r\n[Main]\r\nMainToolBarFileName=" + c.skinName + "\r\n");
    TSettings s(folder.path());
    EXPECT_EQ(LoadInto(s), c.loads) << c.themeName << " " << c.skinName;
    EXPECT_EQ(s.FilmCard.ThemeName, c.expectedTheme) << c.themeName;
    EXPECT_EQ(s.FilmCard.IsUseFilmCardThemes, c.expectedUse) << c.themeName;
    EXPECT_EQ(s.Main.MainToolBarFileName, c.expectedSkin) << c.skinName;
    EXPECT_EQ(s.FilmCard.ThemeTemplate, c.expectedTemplate) << c.themeName;
  }

  // A missing theme is saved switched off.
  WriteConfig("[FilmCard]\r\nThemeName=Missing\r\nIsUseFilmCardThemes=1\r\n");
  TSettings settings(folder.path());
  ASSERT_TRUE(LoadInto(settings));
  ASSERT_TRUE(settings.Save());
  // The missing theme's flag is written as off; the default of true passed in would show the key
  // missing.
  EXPECT_FALSE(TIniFile(config).ReadBool("FilmCard", "IsUseFilmCardThemes", true));
}

TEST_F(SettingsTest, ProxyAddressAndPassword) {
  TSettings settings(folder.path());
  TInetSett& inet = settings.Inet;
  struct TCase {
    bool use;
    std::string host;
    int port;
    std::string address;
  };
  // The address is host, ':' and port, with the host as typed; a host of blanks or none, or an
  // unused proxy, gives empty text.
  const TCase cases[] = {
      {true, "proxy.local", 3128, "proxy.local:3128"},
      {true, " proxy ", 80, " proxy :80"},  // the name is used as typed
      {true, "   ", 3128, ""},
      {true, "", 3128, ""},
      {false, "proxy.local", 3128, ""},
  };
  for (const TCase& c : cases) {
    inet.IsUseProxy = c.use;
    inet.ProxyServerName = c.host;
    inet.ProxyPortNumber = c.port;
    EXPECT_EQ(inet.GetProxyAddress(), c.address) << c.host;
  }

  // The password is held and stored scrambled, and comes back exactly, blanks and quotes included.
  const std::string plain = std::string(" пароль \"with\" blanks "_w);
  inet.SetProxyPassword(plain);
  // The field holds the scrambled form and only GetProxyPassword gives back the plain text.
  EXPECT_NE(inet.ProxyPassword, plain);
  EXPECT_EQ(inet.GetProxyPassword(), plain);
  ASSERT_TRUE(settings.Save());
  // The plain word does not appear in the file.
  EXPECT_EQ(ReadBytes(config).find(std::string("пароль"_w)), std::string::npos);
  TSettings reloaded(folder.path());
  ASSERT_TRUE(LoadInto(reloaded));
  // The scrambled text is stored and read back unchanged.
  EXPECT_EQ(reloaded.Inet.ProxyPassword, inet.ProxyPassword);
  EXPECT_EQ(reloaded.Inet.GetProxyPassword(), plain);
}

TEST_F(SettingsTest, RatiosAreClampedAndTheParityStaysABit) {
  // Ratios are limited to 0 through 1; a value that is not a number takes the default, and
  // AutoCheckMode 5 is neither allowed value.
  WriteConfig(
      "[Main]\r\npnlTreeWidthRation=-0,5\r\n[FilmCard]\r\npnlCategHeightRatio=7\r\n"
      "[Auto]\r\npnlCardWidthRatio=1e300\r\n[RecordWindow]\r\npnlEditWidthRatio=nan\r\npnlImagesWidthRatio=-3\r\n"
      "[Update]\r\nAutoCheckMode=5\r\n");
  TSettings settings(folder.path());
  // The value drawn when the store was built, read before the load.
  const int drawn = settings.Update.AutoCheckMode;
  ASSERT_TRUE(LoadInto(settings));
  EXPECT_DOUBLE_EQ(settings.Main.pnlTreeWidthRation, 0.0);
  EXPECT_DOUBLE_EQ(settings.Main.pnlCategHeightRatio, 1.0);
  EXPECT_DOUBLE_EQ(settings.Auto.pnlCardWidthRatio, 1.0);
  EXPECT_DOUBLE_EQ(settings.RecordWindow.pnlEditWidthRatio, 0.5);
  EXPECT_DOUBLE_EQ(settings.RecordWindow.pnlImagesWidthRatio, 0.0);
  // The bad stored value is ignored and the drawn one kept.
  EXPECT_EQ(settings.Update.AutoCheckMode, drawn);

  // The drawn parity is kept from then on.
  ASSERT_TRUE(settings.Save());
  // Once saved, the drawn value is read back on every later start instead of being drawn again.
  for (int i = 0; i < 3; ++i) {
    TSettings again(folder.path());
    ASSERT_TRUE(LoadInto(again));
    EXPECT_EQ(again.Update.AutoCheckMode, drawn);
  }
}

TEST_F(SettingsTest, WebPluginsSectionBelongsToThePluginManager) {
  WriteConfig("[WebPlugins]\r\nActive=vel-karta.kpw\r\nOrder=\" a, b \"\r\n[Obsolete]\r\nKey=1\r\n");
  {
    // Without the plug-in manager the section is carried over; keys of other versions vanish.
    TSettings settings(folder.path());
    ASSERT_TRUE(LoadInto(settings));
    ASSERT_TRUE(settings.Save());
    const TIniFile saved(config);
    EXPECT_EQ(saved.ReadString("WebPlugins", "Active", ""), "vel-karta.kpw");
    EXPECT_EQ(saved.ReadString("WebPlugins", "Order", ""), " a, b ");
    EXPECT_FALSE(saved.SectionExists("Obsolete"));
  }
  TSettings settings(folder.path());
  std::string seen;
  // With handlers set, the load handler sees the section as stored and the save handler alone
  // decides what it holds.
  settings.LoadWebPlugins = [&](TIniFile& ini) { seen = ini.ReadString("WebPlugins", "Active", ""); };
  settings.SaveWebPlugins = [](TIniFile& ini) { ini.WriteString("WebPlugins", "Active", "other.kpw"); };
  ASSERT_TRUE(LoadInto(settings));
  EXPECT_EQ(seen, "vel-karta.kpw");
  ASSERT_TRUE(settings.Save());
  const TIniFile saved(config);
  EXPECT_EQ(saved.ReadString("WebPlugins", "Active", ""), "other.kpw");
  // The old Order key is not carried over when the save handler writes the section.
  EXPECT_FALSE(saved.ValueExists("WebPlugins", "Order"));
  // The section is written after all the others.
  EXPECT_EQ(saved.ReadSections().back(), "WebPlugins");
}

TEST_F(SettingsTest, ScopedSettingsReplacesTheGlobalStore) {
  // No global store exists outside a scope.
  ASSERT_EQ(Settings, nullptr);
  {
    TScopedSettings scoped(folder.path());
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(Settings->FileName(), config);
    Settings->Main.Width = 1;
    {
      TScopedSettings inner(folder.path());
      // The inner scope has its own store with the default width of 800, not the outer one's 1.
      EXPECT_EQ(Settings->Main.Width, 800);
    }
    // Leaving the inner scope gives back the outer store with its change.
    EXPECT_EQ(Settings->Main.Width, 1);
  }
  // Leaving the last scope leaves no global store.
  EXPECT_EQ(Settings, nullptr);
}

// ------------------------------------------------------------------------------------- dates and reminders

TEST_F(SettingsTest, DateAfterDaysCountsTwentyEightDaysAMonth) {
  struct TCase {
    TDate today;
    int days;
    TDate expected;
  };
  // Traced from the cases: day plus steps past 27 goes to the next month less 28, a result of 0
  // counts as day 1, so 25 + 7 = 32 gives day 4, 21 + 7 = 28 gives day 1, and 30 + 60 = 90 crosses
  // three months to day 6.
  const TCase cases[] = {
      {EncodeDate(2026, 3, 10), 7, EncodeDate(2026, 3, 17)},
      {EncodeDate(2026, 3, 20), 7, EncodeDate(2026, 3, 27)},
      {EncodeDate(2026, 3, 21), 7, EncodeDate(2026, 4, 1)},
      {EncodeDate(2026, 3, 25), 7, EncodeDate(2026, 4, 4)},
      {EncodeDate(2026, 1, 31), 14, EncodeDate(2026, 2, 17)},
      {EncodeDate(2026, 12, 31), 7, EncodeDate(2027, 1, 10)},
      {EncodeDate(2026, 5, 14), 14, EncodeDate(2026, 6, 1)},
      {EncodeDate(2026, 5, 15), 14, EncodeDate(2026, 6, 1)},
      {EncodeDate(2026, 5, 16), 14, EncodeDate(2026, 6, 2)},
      {EncodeDate(2026, 11, 30), 60, EncodeDate(2027, 2, 6)},
      // No step or a step back is one day.
      {EncodeDate(2026, 5, 16), 0, EncodeDate(2026, 5, 17)},
      {EncodeDate(2026, 5, 16), -100, EncodeDate(2026, 5, 17)},
      // Far steps stop at 32767 days and still give a valid date.
      {EncodeDate(2026, 12, 14), 40000, EncodeDate(2124, 6, 21)},
      {EncodeDate(2026, 12, 14), 32767, EncodeDate(2124, 6, 21)},
  };
  for (const TCase& c : cases) {
    // DateAfterDays counts from the scripted today.
    services->today = c.today;
    EXPECT_EQ(DateAfterDays(c.days), c.expected) << DateToDateText(c.today) << " + " << c.days;
  }
  services->today = EncodeDate(2026, 3, 21);
  // The text form is two-digit day, two-digit month and four-digit year, separated by dots.
  EXPECT_EQ(DateTextAfterDays(7), "01.04.2026");
}

TEST_F(SettingsTest, BackupReminderAndUpdateCheckDay) {
  services->today = EncodeDate(2026, 5, 14);
  TSettings settings(folder.path());
  TBackupSett& backup = settings.Backup;
  EXPECT_EQ(backup.NextUpdateDate, "14.05.2026");
  // The reminder starts at today, so it is due at once.
  EXPECT_TRUE(backup.IsBackupDue());
  // The default interval of 14: day 14 plus 14 is 28, which becomes day 1 of the next month.
  backup.ScheduleNextBackup();  // 14 days from the 14th
  EXPECT_EQ(backup.NextUpdateDate, "01.06.2026");
  EXPECT_FALSE(backup.IsBackupDue());

  struct TDue {
    TDate today;
    std::string next;
    bool due;
  };
  // Due from the stored day on, and when the stored text is no date or the blank date.
  const TDue dues[] = {
      {EncodeDate(2026, 5, 31), "01.06.2026", false}, {EncodeDate(2026, 6, 1), "01.06.2026", true},
      {EncodeDate(2027, 1, 1), "01.06.2026", true},   {EncodeDate(2026, 5, 31), "31.12.2025", true},
      {EncodeDate(2026, 5, 31), "not a date", true},   {EncodeDate(2026, 5, 31), std::string(kBlankDateText), true},
  };
  for (const TDue& d : dues) {
    services->today = d.today;
    backup.NextUpdateDate = d.next;
    EXPECT_EQ(backup.IsBackupDue(), d.due) << DateToDateText(d.today) << " " << d.next;
  }

  // A zero interval counts as one day: day 31 plus 1 is 32, and 32 less 28 gives the 4th of the
  // next month.
  backup.DaysInterval = 0;  // a zero interval still moves the reminder forward (day 32 wraps to the 4th)
  services->today = EncodeDate(2026, 5, 31);
  backup.ScheduleNextBackup();
  EXPECT_EQ(backup.NextUpdateDate, "04.06.2026");
  EXPECT_FALSE(backup.IsBackupDue());

  struct TCheck {
    int day;
    int mode;
    bool checkDay;
  };
  // Mode 0 checks on even days and mode 1 on odd days: 14 and mode 0 is a check day, 15 and mode 1
  // too, 1 and mode 0 is not.
  const TCheck checks[] = {{14, 0, true}, {14, 1, false}, {15, 1, true}, {15, 0, false}, {31, 1, true}, {1, 0, false}};
  for (const TCheck& c : checks) {
    services->today = EncodeDate(2026, 5, c.day);
    settings.Update.AutoCheckMode = c.mode;
    EXPECT_EQ(settings.Update.IsUpdateCheckDay(), c.checkDay) << c.day << " " << c.mode;
  }
}

// --------------------------------------------------------------------------------------------- colours

TEST(ColorTextTest, ColourTextBothWays) {
  struct TCase {
    TColor colour;
    std::string text;
  };
  // Known colours are written by name, every other value as "$" with eight hex digits, and each
  // text reads back as the same colour.
  const TCase cases[] = {
      {clBlack, "clBlack"},       {clWhite, "clWhite"},       {clSilver, "clSilver"},
      {clGrayText, "clGrayText"}, {clNavy, "clNavy"},         {clNone, "clNone"},
      {0x00DC7951, "$00DC7951"},  {0x00DFDFDF, "$00DFDFDF"},  {0x0001B845, "$0001B845"},
      {0x12345678, "$12345678"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ColorToString(c.colour), c.text);
    EXPECT_EQ(StringToColor(c.text), c.colour) << c.text;
  }

  struct TRead {
    std::string text;
    TColor colour;
  };
  // Names are read in any letter case; "$" may have fewer than eight digits; a decimal number is
  // read too, and -1 sets all 32 bits.
  const TRead reads[] = {
      {"clgraytext", clGrayText}, {"CLWHITE", clWhite}, {"$FFFFFF", clWhite}, {"16777215", clWhite},
      {"0", clBlack},             {"-1", 0xFFFFFFFFu},  {"$DFDFDF", 0x00DFDFDF},
  };
  for (const TRead& r : reads) EXPECT_EQ(StringToColor(r.text), r.colour) << r.text;
  // Each bad text leaves the target unchanged and makes StringToColor throw EConvertError;
  // "$1FFFFFFFF" has nine digits, more than 32 bits hold.
  for (const std::string bad : {"", "clNoSuchColour", "#FFFFFF", "$", "12abc", "$1FFFFFFFF"}) {
    TColor colour = 7;
    EXPECT_FALSE(TryStringToColor(bad, colour)) << bad;
    EXPECT_EQ(colour, 7u);
    EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
  }

  // The lowest byte is red, then green, then blue, as the QColor arguments show in both
  // directions.
  EXPECT_EQ(ColorToQColor(0x00DC7951), QColor(0x51, 0x79, 0xDC));
  EXPECT_EQ(QColorToColor(QColor(0x51, 0x79, 0xDC)), 0x00DC7951u);
  EXPECT_TRUE(ColorToQColor(clGrayText).isValid());
  // clNone gives an invalid QColor, while the system colour clGrayText gives a valid one.
  EXPECT_FALSE(ColorToQColor(clNone).isValid());
}

// A file with lines the reader cannot take (a damaged header, bytes that are no text) is a failed load:
// reported, and kept before the first save writes over it. A good file is neither.
TEST_F(SettingsTest, ADamagedFileIsAFailedLoadAndKeptBeforeTheSave) {
  // A comment line and a blank line belong to a good file and are not damage.
  const std::string good =
      "[Common]\r\nIsLoadDefaultDB=1\r\n; a comment\r\n\r\n"
      "[Auto]\r\nFilterString=.avi;.webm\r\nIsDescrNameEqualToFilmName=1\r\n";
  std::string nulHeader = good;
  // Puts a NUL inside the "[Auto]" header, three characters in.
  nulHeader.insert(nulHeader.find("[Auto]") + 3, 1, '\0');
  // A fixed seed, so the same random bytes are tested on every run.
  std::mt19937 random(62);
  std::string garbage(5000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  } cases[] = {{"a NUL in a section header", nulHeader, true}, {"random bytes", garbage, true}, {"a good file", good, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy is made only once, so each case starts without one.
    std::filesystem::remove(folder / "Config.ini.bak");
    WriteConfig(c.bytes);
    TSettings settings(folder.path());
    EXPECT_EQ(LoadInto(settings), !c.damaged);
    EXPECT_EQ(settings.LoadFailed(), c.damaged);
    ASSERT_TRUE(settings.Save());
    // A damaged file gets a copy holding its exact bytes; a good one gets none.
    EXPECT_EQ(std::filesystem::exists(folder / "Config.ini.bak"), c.damaged);
    if (c.damaged) {
      EXPECT_EQ(ReadBytes(folder / "Config.ini.bak"), c.bytes);
    } else {
      EXPECT_EQ(settings.Auto.FilterString, ".avi;.webm");
      EXPECT_TRUE(settings.Auto.IsDescrNameEqualToFilmName);
    }
  }
}

// A Config.ini in UTF-8 without a byte order mark reads as its text and is written back in Windows-1251;
// one holding a letter Windows-1251 lacks is reported and kept before the save. A second damaged start
// keeps that copy and puts its own under a free name.
TEST_F(SettingsTest, AConfigInUtf8ReadsAsItsTextAndALostLetterIsToldAndKept) {
  const std::string name = std::string("Моя коллекция фильмов"_w);
  // Written as UTF-8 with LF line ends and no byte order mark.
  WriteConfig("[HTMLExport]\nDbName=" + codepage::ToUtf8(name) + "\n");
  {
    TSettings settings(folder.path());
    ASSERT_TRUE(LoadInto(settings));
    EXPECT_EQ(settings.Export.DbName, name);
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(TIniFile(config).ReadString("HTMLExport", "DbName", ""), name);
    // The save writes the name in the file's own code page, so it appears in the same bytes the _w
    // literal holds.
    EXPECT_NE(ReadBytes(config).find("DbName=" + name), std::string::npos);
    // Reading UTF-8 without loss is no failure, so no copy is made.
    EXPECT_FALSE(std::filesystem::exists(folder / "Config.ini.bak"));
  }
  std::string lossy;
  for (const int start : {1, 2}) {
    // A letter the code page cannot hold, before the name, with the start number at its end so the
    // two files differ.
    lossy = "[HTMLExport]\nDbName=\xC3\x84rger " + codepage::ToUtf8(name) + std::to_string(start) + "\n";
    WriteConfig(lossy);
    TSettings settings(folder.path());
    EXPECT_FALSE(LoadInto(settings));
    ASSERT_EQ(settings.LoadIssues().size(), 1u);
    // Exactly one issue is reported, and it names UTF-8.
    EXPECT_NE(settings.LoadIssues()[0].find("UTF-8"), std::string::npos);
    ASSERT_TRUE(settings.Save());
  }
  // The first damaged file stays in Config.ini.bak; the second one's copy goes under the next free
  // name.
  EXPECT_EQ(ReadBytes(folder / "Config.ini.bak"),
            "[HTMLExport]\nDbName=\xC3\x84rger " + codepage::ToUtf8(name) + "1\n");
  EXPECT_EQ(ReadBytes(folder / "Config.ini.2.bak"), lossy);
}

// Paths outside the code page (the recent list, the export's file) are kept and read back as they were;
// a list written in the plain Windows-1251 form still reads.
TEST_F(SettingsTest, PathsOutsideTheCodePageReadBackTheSame) {
  // One path has a letter outside the code page; the other fits in it.
  const std::filesystem::path brucke("/srv/Die Brücke/base.kxb"), plain("/srv/Фильмы/base.kxb");
  {
    TSettings settings(folder.path());
    settings.Main.AddRecentDatabase(codepage::StoredPathText(plain));
    // Added last, so this path is first in the list.
    settings.Main.AddRecentDatabase(codepage::StoredPathText(brucke));
    settings.Export.ExportFileName = codepage::StoredPathText("/exp/Ärger список/list.html");
    ASSERT_TRUE(settings.Save());
  }
  // A path that fits the code page is written in the plain form, so older files of that form still
  // read.
  EXPECT_NE(ReadBytes(config).find("LastLoadedDb1=" + codepage::PathText(plain) + "\r\n"), std::string::npos);
  TSettings settings(folder.path());
  ASSERT_TRUE(LoadInto(settings));
  ASSERT_EQ(settings.Main.LastLoadedDbs.size(), 2u);
  EXPECT_EQ(codepage::PathOfStoredText(settings.Main.LastLoadedDbs[0]), brucke);
  EXPECT_EQ(codepage::PathOfStoredText(settings.Main.LastLoadedDbs[1]), plain);
  // PathOfStoredText turns the stored text back into the exact path that was stored.
  EXPECT_EQ(codepage::PathOfStoredText(settings.Export.ExportFileName), std::filesystem::path("/exp/Ärger список/list.html"));
}

// Every path the file keeps, with names the code page cannot hold (Greek, CJK, a decomposed "й"), reads
// back as the same path where it is used; the user's home folder in such a name is the default folder.
TEST_F(SettingsTest, EveryPathSettingKeepsNamesOutsideTheCodePage) {
  using TField = std::string& (*)(TSettings&);
  // One accessor per path setting, so every path field is set and checked the same way.
  const std::pair<const char*, TField> fields[] = {
      {"DefaultDBPath", [](TSettings& s) -> std::string& { return s.DefaultDBPath; }},
      {"DefaultDirForVideofilesFileDialog",
       [](TSettings& s) -> std::string& { return s.Main.DefaultDirForVideofilesFileDialog; }},
      {"LastSelectedPath", [](TSettings& s) -> std::string& { return s.Auto.LastSelectedPath; }},
      {"OutputDir", [](TSettings& s) -> std::string& { return s.Backup.OutputDir; }},
      {"ExportFileName", [](TSettings& s) -> std::string& { return s.Export.ExportFileName; }},
  };
  const std::filesystem::path paths[] = {"/srv/Ελληνικά/", "/srv/東京物語/DemoDataBase.kxb",
                                         "/srv/МоиÌ еÌжик/", "/srv/100% Ärger/list.html"};
  for (const std::filesystem::path& path : paths) {
    {
      TSettings settings(folder.path());
      settings.IsLoadDefaultDB = true;
      // Every path field gets the same stored text before the save.
      for (const auto& [name, field] : fields) field(settings) = codepage::StoredPathText(path);
      ASSERT_TRUE(settings.Save());
    }
    TSettings settings(folder.path());
    ASSERT_TRUE(LoadInto(settings)) << path;
    for (const auto& [name, field] : fields)
      EXPECT_EQ(codepage::PathOfStoredText(field(settings)), path) << name << " " << path;
    // An absolute stored path is not changed by ExpandProgramRelativePath.
    EXPECT_EQ(ExpandProgramRelativePath(settings.DefaultDBPath), path) << path;
  }
  // A relative stored path is taken as relative to the program folder.
  EXPECT_EQ(ExpandProgramRelativePath(codepage::StoredPathText("Базы/東京.kxb")), GetProgramFolder() / "Базы/東京.kxb");

  const TScopedHome greek("/home/Ελένη/");
  const TSettings fresh(folder.path());
  // A home folder with letters outside the code page becomes both default folders in stored form.
  EXPECT_EQ(codepage::PathOfStoredText(fresh.Auto.LastSelectedPath), std::filesystem::path("/home/Ελένη/"));
  EXPECT_EQ(codepage::PathOfStoredText(fresh.Backup.OutputDir), std::filesystem::path("/home/Ελένη/"));
}
