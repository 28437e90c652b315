// The plug-in's frame in-process: its settings file, the paths beside the library and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CodePageU.h"
#include "KdrxWebAPIU.h"
#include "LoggingU.h"
#include "TempFolder.h"
#include "VelKartaClassesU.h"

namespace {

// Binary mode keeps the CR LF line ends of the test texts unchanged in the file.
void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(VelKartaSettings, MissingSectionsGiveTheDefaults) {
  TTempFolder temp;
  const auto file = temp / "vel-karta.ini";
  WriteText(file, "[GetInfo]\r\nIsGetHint=1\r\n[Other]\r\nRateSaveTo=3\r\n");
  TVelKartaSettings settings(file);
  settings.Values.IsSearchMovie = false;  // whatever was held before is read anew
  settings.Load();
  const TVelKartaSettingsValues& v = settings.Values;
  EXPECT_TRUE(v.IsGetHint);
  EXPECT_EQ(v.RateSaveTo, 3);
  // No [Search]: both kinds are searched; no [Images]: posters and frames, at most 10 of each.
  EXPECT_TRUE(v.IsSearchAnimation);
  EXPECT_TRUE(v.IsSearchMovie);
  EXPECT_TRUE(v.IsGetPosters);
  EXPECT_TRUE(v.IsGetFrames);
  EXPECT_FALSE(v.IsGetMainPoster);
  EXPECT_EQ(v.MaxPosters, 10);
  EXPECT_EQ(v.MaxFrames, 10);
  EXPECT_FALSE(v.IsSearchLogs);
  EXPECT_FALSE(v.IsGetEpisodes);
  EXPECT_EQ(v.ScenarioSaveTo, 0);
  EXPECT_EQ(v.BaseUrl, "http://vel-karta.example/");

  // A settings file that does not exist gives the same defaults.
  TVelKartaSettings none(temp / "missing.ini");
  none.Load();
  EXPECT_TRUE(none.Values.IsSearchAnimation);
  EXPECT_EQ(none.Values.MaxFrames, 10);
  // Loading a settings file that does not exist must not create it.
  EXPECT_FALSE(std::filesystem::exists(temp / "missing.ini"));
}

TEST(VelKartaSettings, SaveWritesEveryKeyAndLoadReadsThemBack) {
  TTempFolder temp;
  const auto file = temp / "vel-karta.ini";
  // The [Mine] section is unknown to the settings, yet Save must keep its Kept key. The closing
  // slash of BaseUrl is already added by Load, before any Save.
  WriteText(file, "[Site]\r\nBaseUrl=http://127.0.0.1:8080\r\n[Mine]\r\nKept=yes\r\n");
  TVelKartaSettings settings(file);
  settings.Load();
  EXPECT_EQ(settings.Values.BaseUrl, "http://127.0.0.1:8080/");  // the closing "/" added
  TVelKartaSettingsValues& v = settings.Values;
  v.IsGetEpisodes = v.IsGetHint = v.IsGetViewOrder = v.IsViewOrderAsLinks = v.IsGetOrderFromConnections =
      v.IsGetReview = v.IsGetMainPoster = v.IsSearchLogs = v.IsGetFullType = true;
  v.IsSearchAnimation = v.IsSearchMovie = v.IsGetPosters = v.IsGetFrames = false;
  v.MaxPosters = 0;
  v.MaxFrames = 999;
  v.RateSaveTo = 1;
  v.ScenarioSaveTo = 2;
  v.OrigAuthorSaveTo = 3;
  v.StudioSaveTo = 7;
  v.TypeSaveTo = 8;
  ASSERT_TRUE(settings.Save());

  const std::string text = ReadText(file);
  // Each key is searched for with its CR LF ending. This checks both that Save writes every value
  // and that it breaks lines with CR LF; the order of sections is not checked.
  for (const char* line :
       {"[GetInfo]", "IsGetEpisodes=1", "IsGetHint=1", "IsGetViewOrder=1", "IsViewOrderAsLinks=1",
        "IsGetOrderFromConnections=1", "IsGetReview=1", "[Images]", "MaxPosters=0", "MaxFrames=999",
        "IsGetPosters=0", "IsGetFrames=0", "IsGetMainPoster=1", "[Search]", "IsSearchAnimation=0",
        "IsSearchMovie=0", "[Logs]", "IsSearchLogs=1", "[Other]", "IsGetFullType=1", "RateSaveTo=1",
        "ScenarioSaveTo=2", "OrigAuthorSaveTo=3", "StudioSaveTo=7", "TypeSaveTo=8", "[Site]",
        "BaseUrl=http://127.0.0.1:8080/", "Kept=yes"})
    EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos) << line;

  TVelKartaSettings again(file);
  again.Load();
  const TVelKartaSettingsValues& w = again.Values;
  EXPECT_TRUE(w.IsGetEpisodes && w.IsGetHint && w.IsGetViewOrder && w.IsViewOrderAsLinks &&
              w.IsGetOrderFromConnections && w.IsGetReview && w.IsGetMainPoster && w.IsSearchLogs &&
              w.IsGetFullType);
  EXPECT_FALSE(w.IsSearchAnimation || w.IsSearchMovie || w.IsGetPosters || w.IsGetFrames);
  EXPECT_EQ(w.MaxPosters, 0);
  EXPECT_EQ(w.MaxFrames, 999);
  EXPECT_EQ(w.RateSaveTo, 1);
  EXPECT_EQ(w.ScenarioSaveTo, 2);
  EXPECT_EQ(w.OrigAuthorSaveTo, 3);
  EXPECT_EQ(w.StudioSaveTo, 7);
  EXPECT_EQ(w.TypeSaveTo, 8);
  EXPECT_EQ(w.BaseUrl, "http://127.0.0.1:8080/");
}

TEST(VelKartaSettings, BaseUrlIsAWebAddressWithItsClosingSlash) {
  TTempFolder temp;
  const auto file = temp / "vel-karta.ini";
  const struct {
    const char* written;
    const char* read;
  } cases[] = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"  HTTPS://site.example/ru  ", "HTTPS://site.example/ru/"},
      {"", "http://vel-karta.example/"},
      {"file:///etc/", "http://vel-karta.example/"},
      {"site.example/", "http://vel-karta.example/"},
  };
  // Surrounding spaces are trimmed and the scheme's letter case is kept, with the slash appended.
  // An empty value, a file scheme or an address with no scheme falls back to the default address.
  for (const auto& c : cases) {
    WriteText(file, std::string("[Site]\r\nBaseUrl=") + c.written + "\r\n");
    TVelKartaSettings settings(file);
    settings.Load();
    EXPECT_EQ(settings.Values.BaseUrl, c.read) << c.written;
  }
}

TEST(VelKartaSettings, UnreadableFileGivesTheDefaultsAndSaveReportsFailure) {
  TTempFolder temp;
  const auto file = temp / "vel-karta.ini";
  // A directory at the file's path makes reading and writing fail. Load still resets MaxPosters
  // from 3 to the default 10, and Save answers false.
  std::filesystem::create_directory(file);  // a folder where the file should be
  TVelKartaSettings settings(file);
  settings.Values.MaxPosters = 3;
  settings.Load();
  EXPECT_EQ(settings.Values.MaxPosters, 10);
  EXPECT_FALSE(settings.Save());
}

TEST(VelKartaPaths, TheExtensionOfTheFileIsReplacedNeverADotOfAFolder) {
  struct TCase {
    const char* module;
    const char* ini;
  } cases[] = {
      {"/opt/kadrolix/Plugins/vel-karta.kpw", "/opt/kadrolix/Plugins/vel-karta.ini"},
      {"/home/ivan/kadrolix.2.5/Plugins/vel-karta.kpw", "/home/ivan/kadrolix.2.5/Plugins/vel-karta.ini"},
      {"/home/ivan/kadrolix.2.5/Plugins/velkarta", "/home/ivan/kadrolix.2.5/Plugins/velkarta.ini"},
      {"/p/vel.karta.kpw", "/p/vel.karta.ini"},
      {"", ""},
  };
  // Only the last dot of the file name counts. A dot in a folder name is left alone, a name
  // without a dot just gains the extension, a dotted name loses only its last part, and an empty
  // path stays empty.
  for (const auto& c : cases) EXPECT_EQ(ReplaceModuleExtension(c.module, "ini").string(), c.ini) << c.module;
  EXPECT_EQ(ReplaceModuleExtension("/a.b/vel-karta.kpw", "log").string(), "/a.b/vel-karta.log");
  // In the test program the module is the test executable itself.
  EXPECT_EQ(GetSettingsPath().parent_path(), GetModulePath().parent_path());
  EXPECT_EQ(GetSettingsPath().extension(), ".ini");
}

// The lines of the log, without their line breaks.
std::vector<std::string> LogLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadText(file));
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(line.empty() || line.back() != '\r') << "every line ends in CR LF";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(VelKartaLog, TwoLinesInOneSecondBothAppearInCallOrderWithTheSameTime) {
  TTempFolder temp;
  TLogging log(temp / "vel-karta.log");
  log.Enabled = true;
  std::vector<std::string> lines;
  // Retried when the second turned over between the two lines.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::filesystem::remove(log.FileName);
    ASSERT_TRUE(log.WriteLine(std::string("Ищем: брат"_w)));
    ASSERT_TRUE(log.WriteLine("page:\r\n<html>"));
    lines = LogLines(log.FileName);
    ASSERT_EQ(lines.size(), 3u);
    // The stamp is 22 characters: 12 for the bracketed date, a space, and 9 for the time with its
    // closing colon. Equal stamps mean both lines fell in one second. Otherwise the file is
    // removed and the pair is written again, three times at most.
    if (lines[0].substr(0, 22) == lines[1].substr(0, 22)) break;
  }
  const std::regex stamp(R"(^\[\d\d\.\d\d\.\d{4}\] \d\d:\d\d:\d\d:)");
  EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
  EXPECT_EQ(lines[0].substr(22), std::string("Ищем: брат"_w));
  EXPECT_EQ(lines[0].substr(0, 22), lines[1].substr(0, 22));
  // The CR LF inside the second text splits it. The part before it carries the stamp, and the part
  // after stands on its own line without one.
  EXPECT_EQ(lines[1].substr(22), "page:");
  EXPECT_EQ(lines[2], "<html>");  // a text with a line break gives two lines
}

TEST(VelKartaLog, SwitchedOffWritesNothingAndAFailedWriteAnswersFalse) {
  TTempFolder temp;
  TLogging log(temp / "vel-karta.log");
  // A log that is not Enabled answers true for a write yet creates no file, so a switched-off log
  // counts as success.
  EXPECT_TRUE(log.WriteLine("not written"));
  EXPECT_FALSE(std::filesystem::exists(log.FileName));

  TLogging nowhere(temp / "no such folder" / "vel-karta.log");
  nowhere.Enabled = true;
  // The same write, enabled but aimed into a missing folder, answers false.
  EXPECT_FALSE(nowhere.WriteLine("lost"));
}

TEST(VelKartaLists, FindByLinkAndThePosterFieldsMatchExactly) {
  TMovieList movies;
  TMovieData first;
  first.Link = "http://site/cinema.php?id=1";
  first.Title = "One";
  movies.Add(first);
  first.Title = "Second with the same link";
  movies.Add(first);
  // FindByLink compares links exactly, letter case included; with two entries of one link it
  // answers the first one added. The poster lookups follow the same exact, first-match rule and
  // answer an empty string when nothing matches.
  ASSERT_NE(movies.FindByLink("http://site/cinema.php?id=1"), nullptr);
  EXPECT_EQ(movies.FindByLink("http://site/cinema.php?id=1")->Title, "One");
  EXPECT_EQ(movies.FindByLink("HTTP://SITE/cinema.php?id=1"), nullptr);
  movies.Clear();
  EXPECT_EQ(movies.Count(), 0);

  TPosterList posters;
  posters.Add("t1", "page1", "base1");
  posters.Add("t1", "page2", "base2");
  posters.Add("main", "main.jpg", "");
  EXPECT_EQ(posters.GetPageLink("t1"), "page1");
  EXPECT_EQ(posters.GetBaseUrl("t1"), "base1");
  EXPECT_EQ(posters.GetPageLink("main"), "main.jpg");
  EXPECT_EQ(posters.GetPageLink("T1"), "");
  EXPECT_EQ(posters.GetBaseUrl("none"), "");
}

}  // namespace
