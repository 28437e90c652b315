#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QColor>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TextFormsU.h"

namespace {

const std::filesystem::path kGoldenConfig =
    std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "catalogue" / "data" / "Config.default.ini";

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A program folder with a store over it, today scripted as 14.12.2026.
class SettingsTest : public ::testing::Test {
 protected:
  TScopedScriptedServices services;
  TTempFolder folder;
  std::filesystem::path config = folder / "Config.ini";

  // A fresh store over the folder, loaded; false when the load reported a failure.
  static bool LoadInto(TSettings& settings) {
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
  EXPECT_EQ(a.IsLoadDefaultDB, b.IsLoadDefaultDB);
  EXPECT_EQ(a.DefaultDBPath, b.DefaultDBPath);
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
  static const std::regex countKey("^(FieldCount|LastLoadedDBsCount|HighlightCount|SearchFieldCount)$");
  static const std::regex integer("^-?[0-9]+$");
  static const std::regex fraction("^-?[0-9]+,[0-9]+$");
  static const std::regex date("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$");
  std::string out;
  int colours = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '[') {
      const std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      if (std::regex_match(key, countKey)) {
      } else if (value == "0" || value == "1") {
        value = value == "0" ? "1" : "0";
      } else if (std::regex_match(value, integer)) {
        value = std::to_string(std::stoi(value) + 7);
      } else if (std::regex_match(value, fraction)) {
        double number = 0;
        TIniFile::ParseFloat(value, number);
        value = TIniFile::FormatFloat(number + 0.1);
      } else if (value.rfind("cl", 0) == 0 || value.rfind("$", 0) == 0) {
        value = "$0012340" + std::to_string(colours++ % 10);
      } else if (std::regex_match(value, date)) {
        value = "01.02.2003";
      } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        // Quoted for its first or last character: keep both and change the middle.
        const std::string inner = value.substr(1, value.size() - 2);
        value = '"' + (inner.size() < 2 ? inner + "x" + inner : inner.substr(0, inner.size() / 2) + "x" + inner.substr(inner.size() / 2)) + '"';
      } else {
        value += "x";
      }
      line = key + "=" + value;
    }
    out += line + "\r\n";
  }
  return out;
}

}  // namespace

// The defaults written by a fresh store pin every key name, its order and its text form.
TEST_F(SettingsTest, DefaultsMatchTheGoldenConfig) {
  TSettings settings(folder.path());
  settings.Update.AutoCheckMode = 0;  // drawn at random for a new installation
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(ReadBytes(config), ReadBytes(kGoldenConfig));
  EXPECT_TRUE(services->messages.empty());

  // Config.ini is readable by its owner only.
  struct stat st {};
  ASSERT_EQ(stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, MissingConfigGivesEveryDefault) {
  TSettings settings(folder.path());
  settings.Main.IsMaximized = true;  // the one key whose default is the value held
  EXPECT_TRUE(LoadInto(settings));
  EXPECT_FALSE(std::filesystem::exists(config));

  const TSettings fresh(folder.path());
  EXPECT_TRUE(settings.Main.IsMaximized);
  settings.Main.IsMaximized = false;
  settings.Update.AutoCheckMode = fresh.Update.AutoCheckMode;
  ExpectSameValues(settings, fresh);

  ASSERT_EQ(settings.Main.Columns.Count(), 6);
  const char* names[] = {"Label", "IsDescr", "ImageCount", "NFilm", "Name", "Genre"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(settings.Main.Columns.Names(i), names[i]);
    EXPECT_EQ(settings.Main.Columns.GetWidth(i), 50);
  }
  EXPECT_TRUE(settings.Main.LastLoadedDbs.empty());
  EXPECT_EQ(settings.Search.SearchFields, std::vector<std::string>{"Name"});
  EXPECT_EQ(settings.Search.AllSearchFields.size(), 23u);
  EXPECT_EQ(settings.Update.LastUpdateDate, "14.12.2026");
  EXPECT_EQ(settings.Backup.NextUpdateDate, "14.12.2026");
  EXPECT_TRUE(settings.Backup.IsBackupDue());  // due at the first exit
  EXPECT_TRUE(settings.Update.AutoCheckMode == 0 || settings.Update.AutoCheckMode == 1);
}

// Every value changed, saved, loaded into a fresh store: all of it comes back, and the file written
// from it is the same file.
TEST_F(SettingsTest, EveryValueSurvivesSaveAndLoad) {
  std::filesystem::create_directories(folder / "FilmCards" / "Kadrolix Classic Blue v.6x");
  WriteBytes(folder / "FilmCards" / "Kadrolix Classic Blue v.6x" / "FilmCard.html", "<html>\n%NAME%\n</html>");
  {
    TSettings lists(folder.path());
    lists.Update.AutoCheckMode = 0;
    lists.DefaultDBPath = std::string("/home/я/Фильмы.kdb"_w);
    lists.Main.Columns.Add("Actors");
    lists.Main.LastLoadedDbs = {"/a/One.kdb", "/b/Two.kdb"};
    lists.FilmCard.HighLightedItems = {std::string("Тарковский"_w), " Solaris "};
    lists.Export.Fields.SetFieldText(lists.Export.Fields.AddField("Name"), std::string("Название"_w));
    lists.Export.Fields.SetFieldText(lists.Export.Fields.AddField("Year"), " Year ");
    lists.Search.SearchFields = {"Name", "Actors", "Year"};
    lists.Inet.SetProxyPassword(" secret\" ");
    lists.Inet.ProxyServerName = "proxy.local";
    lists.RecordWindow.Separators.SetSeparator("Actors", " / ");
    ASSERT_TRUE(lists.Save());
  }
  const std::string changed = ChangeEveryValue(ReadBytes(config));
  WriteConfig(changed);

  TSettings first(folder.path());
  ASSERT_TRUE(LoadInto(first)) << (first.LoadIssues().empty() ? "" : first.LoadIssues()[0]);
  ASSERT_TRUE(first.Save());
  EXPECT_EQ(ReadBytes(config), changed);

  TSettings second(folder.path());
  ASSERT_TRUE(LoadInto(second));
  ExpectSameValues(first, second);
  ExpectEverySectionChanged(second, TSettings(folder.path()));

  // The values landed in their own fields.
  EXPECT_TRUE(second.IsLoadDefaultDB);
  EXPECT_EQ(second.DefaultDBPath, std::string("/home/я/Фильмы.kdbx"_w));
  EXPECT_EQ(second.Main.Width, 807);
  EXPECT_EQ(second.Main.Left, 1);
  EXPECT_DOUBLE_EQ(second.Main.pnlTreeWidthRation, 0.3);
  EXPECT_DOUBLE_EQ(second.Main.pnlCardWidthRation, 0.6);
  EXPECT_FALSE(second.Main.IsSortDirectionDown);
  EXPECT_NE(second.Main.SelectedRowBG, clSilver);
  ASSERT_EQ(second.Main.Columns.Count(), 7);
  EXPECT_EQ(second.Main.Columns.Names(6), "Actorsx");
  EXPECT_EQ(second.Main.Columns.GetWidth(6), 57);
  EXPECT_EQ(second.Main.Columns.Objects(6).Separator, ",x ");
  EXPECT_EQ(second.Main.LastLoadedDbs, (std::vector<std::string>{"/a/One.kdbx", "/b/Two.kdbx"}));
  EXPECT_EQ(second.RecordWindow.Separators.GetSeparator("Actors"), " x/ ");
  EXPECT_EQ(second.RecordWindow.Separators.GetSeparator("Genre"), ",x ");
  EXPECT_TRUE(second.FilmCard.IsUseFilmCardThemes);
  EXPECT_EQ(second.FilmCard.ThemeTemplate, "<html>\r\n%NAME%\r\n</html>\r\n");
  EXPECT_EQ(second.FilmCard.HighLightedItems.size(), 2u);
  EXPECT_EQ(second.Export.Fields.Count(), 2);
  EXPECT_EQ(second.Export.Fields.Names(0), "Namex");
  EXPECT_EQ(second.Export.ExportType, 1);
  EXPECT_EQ(second.Search.SearchFields, (std::vector<std::string>{"Namex", "Actorsx", "Yearx"}));
  EXPECT_EQ(second.Update.AutoCheckMode, 1);
  EXPECT_EQ(second.Update.LastUpdateDate, "01.02.2003");
  EXPECT_EQ(second.Backup.DaysInterval, 21);
  EXPECT_EQ(second.CatWindow.WindowHeight, 394);
}
