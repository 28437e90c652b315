// The built module vel-karta.kpw: loaded by the fake host, which prints every call across the boundary in
// order, and by the test program itself for the options window. Each test works on a copy of the module in
// a temporary folder, so that the settings and log files beside it are the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CodePageU.h"
#include "KdrxWebConstAPI.h"
#include "TempFolder.h"
#include "VelKartaPages.h"

// The caption the options window asks the host for (exported from the test program).
extern "C" __attribute__((visibility("default"))) const char* GetFieldText(TPlugFieldId fieldId) {
  // The answer lives in a static string, so the returned pointer stays valid after the call. Each
  // call overwrites it, so a caller must copy the text before asking again. pfUserField2 answers
  // its own caption; every other id answers a caption carrying its number.
  static std::string answer;
  answer = fieldId == pfUserField2 ? std::string("Студия"_w) : std::string("Поле "_w) + std::to_string(fieldId);
  return answer.c_str();
}

namespace {

std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  // Each single quote becomes close-quote, escaped quote, reopen. Paths and Cyrillic search texts
  // then reach the shell through popen as one word each.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class VelKartaModule : public ::testing::Test {
 protected:
  // Copies the built module into Folder (below the temporary folder) and answers its path.
  std::filesystem::path Put(const std::string& folder = "Plugins") {
    const auto dir = temp_ / folder;
    std::filesystem::create_directories(dir);
    module_ = dir / "vel-karta.kpw";
    // overwrite_existing lets Put run more than once in one test.
    std::filesystem::copy_file(KADROLIX_VELKARTA_MODULE, module_, std::filesystem::copy_options::overwrite_existing);
    return module_;
  }
  void WriteSettings(const std::string& text) const {
    // The settings path is the module path with .ini in place of its extension. WriteSettings
    // needs Put first, because module_ is empty until then.
    std::ofstream(std::filesystem::path(module_).replace_extension("ini"), std::ios::binary) << text;
  }
  // Serves Page at Url through the fake host's map.
  void Serve(const std::string& url, const std::string& page) {
    const auto pages = temp_ / "pages";
    std::filesystem::create_directories(pages);
    // Each page gets a numbered file and a tab-separated line appended to map.txt, so several
    // Serve calls build one map in the pages folder.
    const std::string name = "page" + std::to_string(++pageCount_) + ".html";
    std::ofstream(pages / name, std::ios::binary) << page;
    std::ofstream(pages / "map.txt", std::ios::binary | std::ios::app) << url << '\t' << name << '\n';
  }
  void ServeRaising(const std::string& url) {
    const auto pages = temp_ / "pages";
    std::filesystem::create_directories(pages);
    // The !throw entry in place of a file name is the case the failure tests expect to show as a
    // raising DownloadPage.
    std::ofstream(pages / "map.txt", std::ios::binary | std::ios::app) << url << "\t!throw\n";
  }

  // Runs the fake host over the copy with these steps; the lines it printed. The exit code must be 0.
  std::vector<std::string> Run(const std::vector<std::string>& steps, bool noHost = false) {
    std::string command = ShellQuote(KADROLIX_FAKE_HOST);
    if (noHost) command += " --no-host";
    command += " " + ShellQuote(module_.string()) + " ";
    // The command is the host program, the optional --no-host flag and the module copy. Then comes
    // the pages folder, or - when nothing was served, and then each step, every part quoted.
    command += std::filesystem::exists(temp_ / "pages") ? ShellQuote((temp_ / "pages").string()) : "-";
    for (const auto& step : steps) command += " " + ShellQuote(step);
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
      ADD_FAILURE() << "cannot run the fake host";
      return lines;
    }
    std::string text;
    char buffer[4096];
    // All output is read before pclose. The exit status must be 0, and the whole text is shown
    // when it is not.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << text;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::vector<std::string> Loaded() {
    // Every run begins with these lines: the load, the three identity calls, then InitPlug.
    return {"load", "GetApiVersion() = 10", "GetPlugApp() = \"Kadrolix\"", "GetPlugType() = \"WebSearch\"",
            "InitPlug"};
  }
  static std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
    // Appends more to a copy of lines, so an expected run can be built from Loaded() and its tail.
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  }

  TTempFolder temp_;
  std::filesystem::path module_;
  int pageCount_ = 0;
};

TEST_F(VelKartaModule, PluginInfoAnswersItsTextsAndTheSiteAddressWithoutItsClosingSlash) {
  Put();
  const std::string description("Загрузка информации об аниме/фильме. Получение постеров и кадров."_w);
  // Indexes 0 to 8 have texts, while 9 and 255 answer empty. Index 5 is the site address without
  // the closing slash that the settings give it. Each run ends with DestroyPlug and the unload.
  EXPECT_EQ(Run({"info:0", "info:1", "info:2", "info:3", "info:4", "info:5", "info:6", "info:7", "info:8",
                 "info:9", "info:255"}),
            With(Loaded(), {"GetPluginInfo(0) = \"Vel-Karta\"", "GetPluginInfo(1) = \"1.5.1\"",
                            "GetPluginInfo(2) = \"Kadrolix\"", "GetPluginInfo(3) = \"kadrolix.example\"",
                            "GetPluginInfo(4) = \"Vel-Karta\"", "GetPluginInfo(5) = \"http://vel-karta.example\"",
                            "GetPluginInfo(6) = \"RU\"", "GetPluginInfo(7) = \"" + description + "\"",
                            "GetPluginInfo(8) = \"15.02.2011\"", "GetPluginInfo(9) = \"\"",
                            "GetPluginInfo(255) = \"\"", "DestroyPlug", "unload: gone"}));
}

TEST_F(VelKartaModule, SettingsFileLiesBesideTheModuleEvenInAFolderWithADot) {
  Put("kadrolix.2.5/Plugins");
  WriteSettings("[Site]\r\nBaseUrl=http://127.0.0.1:9/site/\r\n");
  // A settings file cut at the folder's dot would lie here.
  std::ofstream(temp_ / "kadrolix.ini") << "[Site]\r\nBaseUrl=http://wrong.example/\r\n";
  // The module must read the .ini beside it in the dotted folder. The decoy two levels up is where
  // a name cut at the folder's dot would point.
  EXPECT_EQ(Run({"info:5"}), With(Loaded(), {"GetPluginInfo(5) = \"http://127.0.0.1:9/site\"", "DestroyPlug",
                                              "unload: gone"}));
}

TEST_F(VelKartaModule, LoadsUnloadsAndLoadsAgainInOneProcess) {
  Put();
  WriteSettings("[Site]\r\nBaseUrl=http://first.example/\r\n");
  // reload unloads and loads the module again in one process. The second load must read the
  // settings afresh and answer as the first, so the expected lines are one run's lines twice.
  const auto lines = Run({"info:5", "reload", "info:5"});
  const std::vector<std::string> once = {"GetPluginInfo(5) = \"http://first.example\"", "DestroyPlug",
                                         "unload: gone"};
  EXPECT_EQ(lines, With(With(With(Loaded(), once), Loaded()), once));
}

TEST_F(VelKartaModule, DynamicSymbolTableHoldsExactlyTheElevenExports) {
  FILE* out = popen((ShellQuote(KADROLIX_NM) + " -D --defined-only " + ShellQuote(KADROLIX_VELKARTA_MODULE)).c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (fgets(line, sizeof line, out)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // The third word of each nm line is the symbol name, and lines with fewer words are skipped.
    // Any extra defined dynamic symbol makes the sets differ.
    fields >> address >> type >> name;
    if (!name.empty()) names.insert(name);
  }
  EXPECT_EQ(pclose(out), 0);
  const std::set<std::string> expected = {"GetApiVersion", "GetPlugApp",    "GetPlugType",  "ShowOptionsWindow",
                                          "DestroyPlug",   "GetThumbnails", "GetImageUrl",  "SearchWeb",
                                          "GetMovieInfo",  "GetPluginInfo", "InitPlug"};
  EXPECT_EQ(names, expected);
}

TEST_F(VelKartaModule, EveryPageIsAskedForWithAnEmptyReferrerAndHeader) {
  Put();
  WriteSettings("[Site]\r\nBaseUrl=http://site.example/\r\n");
  Serve("http://site.example/search.php?global_sector=all&name=" + std::string("брат 2"_w), "<html></html>");
  const auto lines = Run({"search:" + std::string("брат 2"_w)});
  // Host calls are printed indented by two spaces below the export's own line. Inside SearchWeb
  // the first three must clear the referrer and the header, then fetch the search page with the
  // query as typed; 13 bytes is the length of the served page.
  ASSERT_GE(lines.size(), Loaded().size() + 4);
  const std::size_t call = Loaded().size();
  EXPECT_EQ(lines[call], "SearchWeb(\"" + std::string("брат 2"_w) + "\")");
  EXPECT_EQ(lines[call + 1], "  SetDownloadReferer(\"\")");
  EXPECT_EQ(lines[call + 2], "  SetDownloadHeader(\"\")");
  EXPECT_EQ(lines[call + 3], "  DownloadPage(\"http://site.example/search.php?global_sector=all&name=" +
                                 std::string("брат 2"_w) + "\", \"" + std::string("Ищем: \\\"брат 2\\\"..."_w) +
                                 "\") = 13 bytes");
}

TEST_F(VelKartaModule, WithoutTheHostsFunctionsNothingIsCalledAndNothingBreaks) {
  Put();
  const auto lines = Run({"search:x", "movie:http://vel-karta.example/cinema.php?id=1",
                          "thumbs:http://vel-karta.example/cinema.php?id=1", "image:t.jpg", "options", "info:0"},
                         /*noHost=*/true);
  // With --no-host no indented line may appear. The exports still return, with the last info call
  // and the unload closing the output.
  for (const auto& line : lines) EXPECT_NE(line.rfind("  ", 0), 0u) << "a host call: " << line;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "GetPluginInfo(0) = \"Vel-Karta\"");
  EXPECT_EQ(lines.back(), "unload: gone");
}

// A search always answers true: the hits reported before the failure stand.
TEST_F(VelKartaModule, AHostFunctionThatRaisesDoesNotUnwindThroughTheExports) {
  Put();
  ServeRaising("http://vel-karta.example/search.php?global_sector=all&name=x");
  const auto lines = Run({"search:x", "info:4"});
  // After the raise the search still answers 1 and the next export runs normally, so the exception
  // is caught inside the module.
  const std::vector<std::string> tail = {"SearchWeb(\"x\")",
                                         "  SetDownloadReferer(\"\")",
                                         "  SetDownloadHeader(\"\")",
                                         "  DownloadPage(\"http://vel-karta.example/search.php?global_sector=all&name=x\", \"" +
                                             std::string("Ищем: \\\"x\\\"..."_w) + "\") raises",
                                         "= 1",
                                         "GetPluginInfo(4) = \"Vel-Karta\"",
                                         "DestroyPlug",
                                         "unload: gone"};
  EXPECT_EQ(lines, With(Loaded(), tail));
}

// A search, two films, their images and two full-size addresses through the module: every page it asks for,
// in order, with the status text that goes with it, and the addresses it answers.
TEST_F(VelKartaModule, EveryDownloadCarriesItsStatusTextAndFramesGetTheirConvertedAddress) {
  Put();
  WriteSettings(
      "[Site]\r\nBaseUrl=" + kSite +
      "\r\n[Images]\r\nIsGetMainPoster=1\r\nMaxPosters=2\r\nMaxFrames=0\r\n"
      "[GetInfo]\r\nIsGetReview=1\r\nIsGetOrderFromConnections=1\r\nIsGetViewOrder=1\r\n");
  const std::string query("город"_w);
  const std::string cinemaFilm = kSite + "cinema/cinema.php?id=202";
  const std::string cinemaPage = "<html><a href=\"cinema_full_cast.php?id=905\">cast</a></html>";
  std::map<std::string, std::string> pages = FilmPages();
  pages[SearchUrl(query)] = SearchResultsPage();
  pages[cinemaFilm] = cinemaPage;
  for (const auto& [url, page] : pages) Serve(url, page);
  // size gives the length of the served page, or 0 for an address that was not served.
  const auto size = [&](const std::string& url) { return std::to_string(pages.count(url) ? pages[url].size() : 0); };
  const auto download = [&](const std::string& url, const std::string& caption) {
    return "  DownloadPage(\"" + url + "\", \"" + caption + "\") = " + size(url) + " bytes";
  };
  const std::string film("Загрузка информации о фильме..."_w), cast("Получаем список актёров..."_w),
      thumbs("Загрузка миниатюр изображений..."_w), fullSize("Загрузка постеров..."_w);
  const std::string mainPoster = kAnimationFolder + "img/posters/101.jpg";

  const auto lines = Run({"search:" + query, "movie:" + kAnimationFilm, "movie:" + cinemaFilm, "thumbs:" + kAnimationFilm,
                          "image:" + FrameThumb(7), "image:" + PosterThumb(1), "image:" + mainPoster});
  std::vector<std::string> seen;  // the calls into the plug-in, their answers and the pages asked for
  for (const auto& line : lines)
    if (line.rfind("  ", 0) != 0 || line.rfind("  DownloadPage(", 0) == 0) seen.push_back(line);
  // Review and connection pages are fetched because the settings switch them on. The cinema film's
  // cast page comes from the link in its own page. The thumbnails fetch the film page and both
  // image list pages. Each frame or poster thumbnail costs one fetch to find its full-size
  // address, while the main poster's address is answered as given, without a download.
  const std::vector<std::string> expected = With(
      Loaded(),
      {"SearchWeb(\"" + query + "\")",
       download(SearchUrl(query), std::string("Ищем: \\\""_w) + query + "\\\"..."),
       "= 1",
       "GetMovieInfo(\"" + kAnimationFilm + "\")",
       download(kAnimationFilm, film),
       download(kSite + "animation/animation_review.php?id=101", ""),
       download(kSite + "animation/animation_connection.php?id=101", ""),
       "= 1",
       "GetMovieInfo(\"" + cinemaFilm + "\")",
       download(cinemaFilm, film),
       download(kSite + "cinema/cinema_release.php?id=202", ""),
       download(kSite + "cinema/cinema_full_cast.php?id=905", cast),
       download(kSite + "cinema/cinema_connection.php?id=202", ""),
       "= 1",
       "GetThumbnails(\"" + kAnimationFilm + "\")",
       download(kAnimationFilm, thumbs),
       download(PostersUrl(), thumbs),
       download(FramesUrl(), thumbs),
       "= 1",
       "GetImageUrl(\"" + FrameThumb(7) + "\")",
       download(FrameView(7), fullSize),
       "= \"" + kAnimationFolder + "/img/converted_images_3/optimize_d/101-7-optimize_d.jpg\"",
       "GetImageUrl(\"" + PosterThumb(1) + "\")",
       download(PosterView(1), fullSize),
       "= \"" + kAnimationFolder + "/img/converted_images_1/optimize_d/101-1-optimize_d.jpg\"",
       "GetImageUrl(\"" + mainPoster + "\")",
       "= \"" + mainPoster + "\"",
       "DestroyPlug",
       "unload: gone"});
  EXPECT_EQ(seen, expected);
}

// The log lies beside the module and is written only while [Logs] IsSearchLogs is on.
TEST_F(VelKartaModule, LogIsWrittenBesideTheModuleOnlyWhenSwitchedOn) {
  Put();
  ServeRaising("http://vel-karta.example/search.php?global_sector=all&name=x");
  // The log path is the module path with .log. The same raising search runs with logging off and
  // then on, and only the second run must leave a line naming SearchWeb and the internal error.
  const auto log = std::filesystem::path(module_).replace_extension("log");
  WriteSettings("[Logs]\r\nIsSearchLogs=0\r\n");
  Run({"search:x"});
  EXPECT_FALSE(std::filesystem::exists(log));

  WriteSettings("[Logs]\r\nIsSearchLogs=1\r\n");
  Run({"search:x"});
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("SearchWeb: " + std::string("внутренняя ошибка"_w) + "\r\n"), std::string::npos)
      << text.str();
}

TEST_F(VelKartaModule, OptionsWindowWithoutAnApplicationShowsNothing) {
  Put();
  // Run by the host program, ShowOptionsWindow returns with no window shown, and no settings file
  // is created.
  EXPECT_EQ(Run({"options", "info:0"}),
            With(Loaded(), {"ShowOptionsWindow", "GetPluginInfo(0) = \"Vel-Karta\"", "DestroyPlug", "unload: gone"}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(module_).replace_extension("ini")));
}

// The options window on the test program's application: the captions of the user fields in the lists,
// and "Ок" writes the file the plug-in then reads.
TEST_F(VelKartaModule, OptionsWindowListsTheUserFieldsAndOkWritesTheSettings) {
  Put();
  WriteSettings("[Logs]\r\nIsSearchLogs=0\r\n[Other]\r\nStudioSaveTo=3\r\n[Site]\r\nBaseUrl=http://kept.example/\r\n");
  // The module is loaded into this process so its window uses the test program's application. The
  // handle from dlopen(nullptr) given to InitPlug is how the module reaches GetFieldText above.
  void* module = dlopen(module_.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto init = reinterpret_cast<TInitPlugFunc>(dlsym(module, KDRX_INIT_PLUG));
  const auto show = reinterpret_cast<TShowOptionsWindowFunc>(dlsym(module, KDRX_SHOW_OPTIONS_WINDOW));
  const auto destroy = reinterpret_cast<TDestroyPlugFunc>(dlsym(module, KDRX_DESTROY_PLUG));
  ASSERT_TRUE(init && show && destroy);
  init(dlopen(nullptr, RTLD_NOW));

  QStringList studioItems, rateItems;
  bool shown = false, studioIndexRead = false;
  // show() keeps its own event loop until the window closes, so the checks are queued with
  // singleShot(0) to run inside it. They read both lists, check that StudioSaveTo=3 selected index
  // 3, switch logging on and press Ok. If the window or a control is missing, every window of that
  // name is closed, so show() returns and the flags fail the test.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "frmOptions" || !w->isVisible()) continue;
      shown = true;
      auto* studio = w->findChild<QComboBox*>("cbxAnimeStudioSaveTo");
      auto* rate = w->findChild<QComboBox*>("cbxRateSaveTo");
      auto* logs = w->findChild<QCheckBox*>("chkIsSearchLogs");
      auto* ok = w->findChild<QPushButton*>("btnOk");
      if (!studio || !rate || !logs || !ok) break;
      for (int i = 0; i < studio->count(); ++i) studioItems << studio->itemText(i);
      for (int i = 0; i < rate->count(); ++i) rateItems << rate->itemText(i);
      studioIndexRead = studio->currentIndex() == 3;
      logs->setChecked(true);
      ok->click();
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "frmOptions") w->close();
  });
  show();
  destroy();
  dlclose(module);

  ASSERT_TRUE(shown);
  EXPECT_TRUE(studioIndexRead);
  // There are eight entries: not saving, the description field, then captions for indexes 2 to 7
  // taken from GetFieldText. Index 3 shows pfUserField2's own caption. The rate list opens with
  // its own field instead of not saving.
  ASSERT_EQ(studioItems.size(), 8);
  EXPECT_EQ(studioItems[0], QString::fromUtf8("Не загружать"));
  EXPECT_EQ(studioItems[1], QString::fromUtf8("Заносить в \"Описание\""));
  EXPECT_EQ(studioItems[2], QString::fromUtf8("Заносить в \"Поле 14\""));
  EXPECT_EQ(studioItems[3], QString::fromUtf8("Заносить в \"Студия\""));
  EXPECT_EQ(studioItems[7], QString::fromUtf8("Заносить в \"Поле 19\""));
  ASSERT_EQ(rateItems.size(), 8);
  EXPECT_EQ(rateItems[0], QString::fromUtf8("Заносить в \"Рейтинг\""));

  std::ifstream in(std::filesystem::path(module_).replace_extension("ini"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The file written by Ok holds the box switched on in the window and the studio choice read from
  // the file beforehand.
  EXPECT_NE(text.str().find("IsSearchLogs=1\r\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("StudioSaveTo=3\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("BaseUrl=http://kept.example/\r\n"), std::string::npos);  // not in the window, kept
}

}  // namespace
