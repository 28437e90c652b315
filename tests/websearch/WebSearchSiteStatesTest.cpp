// The web-search window offscreen with the built plug-in vel-karta.kpw and the program's HTTP client: a site
// that cannot be reached, a page the site refuses and a search the user cancelled are each told apart from a
// search without hits, and the text the empty view shows has the room to be read; a film or images page that
// cannot be had offers nothing to write, alone or in a batch. With KADROLIX_TEST_SHOTS set to a path prefix,
// each state is also saved as a picture (<prefix><state>.png) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "OpenCatalogueU.h"
#include "PluginFixture.h"
#include "QtBytes.h"
#include "SDataBaseU.h"
#include "STimerBitBtn.h"
#include "ScriptedServices.h"
#include "TestShots.h"
#include "UnattendedWalk.h"
#include "VelKartaPages.h"
#include "dmMainU.h"
#include "dmWebU.h"
#include "fmWebSearchU.h"

namespace {

std::string U(std::string_view windows1251) { return codepage::ToUtf8(windows1251); }

class WebSearchSiteStates : public PluginFolderTest {
 protected:
  void SetUp() override {
    PluginFolderTest::SetUp();
    SetProgramFolder(temp_ / "program");
    CreateNewDataBase(temp_ / "catalogue" / "Films.kxb");
    key = MainDataBase()->AppendRecord();
    MainDataBase()->SetValue(key, "Name", Variant(std::string("Ghost")));
  }
  void TearDown() override {
    window.reset();
    DestroyWebDataModule();
    SetProgramFolder({});
    PluginFolderTest::TearDown();
  }

  // The plug-in, reading the site at Site, and the window over it for Keys (the fixture's record by default),
  // shown; a window opened before is closed and its plug-in unloaded first.
  void Open(const std::string& site, const std::vector<int>& keys = {}) {
    window.reset();
    DestroyWebDataModule();
    std::filesystem::copy_file(KADROLIX_VELKARTA_MODULE, Plugins() / "vel-karta.kpw",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(Plugins() / "vel-karta.ini", std::ios::binary) << "[Site]\r\nBaseUrl=" << site << "\r\n";
    CreateWebDataModule(Plugins());
    ASSERT_EQ(dmWeb->PluginManager->Count(), 1);
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Catalogue = &OpenCatalogue();
    context.Edits = &CatalogueEdits();
    context.Settings = &sett;
    window = std::make_unique<TfmWebSearch>(nullptr, std::move(context));
    window->PrepareForRecords(keys.empty() ? std::vector<int>{key} : keys);
    window->resize(760, 520);
    window->show();
  }
  void Search() {
    window->btnSearch->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Rules().WorkerRunning(); }));
    RunFor(50);  // the layout settles
  }
  // The empty view's text is shown whole: its label and the strip it lies in are as high as its lines.
  void ExpectReadable() {
    QLabel* label = window->lblNoSearchResults;
    ASSERT_TRUE(label->isVisible());
    const int needed = label->heightForWidth(label->width());
    EXPECT_GE(label->height(), needed);
    EXPECT_GE(window->pnlSearchSeparator->height(), needed);
    EXPECT_GE(needed, label->fontMetrics().height());
  }
  void Shot(const std::string& state) const {
    SaveTestShot(*window, state);
  }
  // Every value of the record, field by field.
  static std::vector<std::string> Values(int record) {
    const TSDataBase& db = *MainDataBase();
    std::vector<std::string> values;
    for (int column = 0; column < db.FieldCount(); ++column) {
      const std::string& name = db.Field(column).GetName();
      values.push_back(name + "=" + db.GetValue(record, name).AsString());
    }
    return values;
  }
  static int Film(const std::string& name, int year, const std::string& genre) {
    TSDataBase& db = *MainDataBase();
    const int record = db.AppendRecord();
    db.SetValue(record, "Name", Variant(name));
    db.SetValue(record, "OrigName", Variant(name + " (orig)"));
    db.SetValue(record, "Year", Variant(year));
    db.SetValue(record, "Genre", Variant(genre));
    db.SetValue(record, "Producer", Variant(std::string("Бастер Китон"_w)));
    db.SetValue(record, "Actors", Variant(std::string("Мэрион Мак"_w)));
    return record;
  }

  TScopedScriptedServices services;
  TScopedOpenCatalogue catalogue;
  TWebSettValues sett;
  int key = -1;
  std::unique_ptr<TfmWebSearch> window;
};

TEST_F(WebSearchSiteStates, ASiteThatCannotBeReachedIsReportedWithTheDownloadsReason) {
  std::string site;
  {
    TLoopbackHttpServer stopped;  // its port is closed again at once
    site = stopped.Url("/");
  }
  Open(site);
  Search();
  EXPECT_EQ(window->pc->currentWidget(), window->tsSearchResults);
  EXPECT_EQ(Utf8Of(window->lblResultsCount->text()), U("Результатов: 0"_w));
  EXPECT_EQ(Utf8Of(window->lblNoSearchResults->text()),
            U("Не удалось загрузить страницу сайта:\nНе удалось соединиться с сервером."_w));
  ExpectReadable();
  Shot("unreachable");

  // Searching again reaches nothing again, and says so again.
  Search();
  EXPECT_NE(Utf8Of(window->lblNoSearchResults->text()).find(U("Не удалось соединиться с сервером."_w)),
            std::string::npos);
}

TEST_F(WebSearchSiteStates, ASearchThatGotItsPageAndFoundNothingSaysSoReadably) {
  TLoopbackHttpServer server;
  const std::string site = server.Url("/");
  TLoopbackResponse noHits;
  noHits.body = NoHitsPage();
  server.Route(SearchUrl("Ghost", site).substr(site.size() - 1), noHits);
  Open(site);
  Search();
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(Utf8Of(window->lblResultsCount->text()), U("Результатов: 0"_w));
  EXPECT_EQ(Utf8Of(window->lblNoSearchResults->text()), U("Увы, поиск не дал результатов"_w));
  ExpectReadable();
  Shot("no-hits");
}

// A search page the site answers with an error status: what it says is no search result, and the view says
// the page could not be had, with the client's words for the status.
TEST_F(WebSearchSiteStates, ASearchPageAnsweredWithAnErrorStatusIsReportedWithTheStatus) {
  const std::vector<int> statuses = {404, 503};
  TLoopbackHttpServer server;
  const std::string site = server.Url("/");
  std::size_t answered = 0;
  server.Route(SearchUrl("Ghost", site).substr(site.size() - 1), [&](const TLoopbackRequest&) {
    TLoopbackResponse refused;
    refused.status = statuses[std::min(answered++, statuses.size() - 1)];
    refused.body = NoHitsPage();
    return refused;
  });
  Open(site);
  for (const int status : statuses) {
    SCOPED_TRACE(status);
    Search();
    EXPECT_EQ(Utf8Of(window->lblNoSearchResults->text()),
              U("Не удалось загрузить страницу сайта:\nСервер ответил кодом "_w) + std::to_string(status) + ".");
    ExpectReadable();
    Shot("status-" + std::to_string(status));
  }
  EXPECT_EQ(server.RequestCount(), statuses.size());
}

// A new search shows no thumbnail of the film looked at before while it runs; cancelled, it says so.
TEST_F(WebSearchSiteStates, ANewSearchDropsTheLastFilmsThumbnailsAndACancelledOneSaysSo) {
  TLoopbackHttpServer server;
  const std::string site = server.Url("/");
  const auto serve = [&](const std::string& url, const std::string& body) {
    TLoopbackResponse response;
    response.body = body;
    server.Route(url.substr(site.size() - 1), response);
  };
  for (const auto& [url, page] : FilmPages(site)) serve(url, page);
  for (int n = 1; n <= 2; ++n) serve(PosterThumb(n, site), SolidPicture(60, 80, "JPEG", Qt::darkGreen));
  // The first search finds the film; the next one stalls until it is cancelled.
  int searches = 0;
  server.Route(SearchUrl("Ghost", site).substr(site.size() - 1), [&](const TLoopbackRequest&) {
    TLoopbackResponse response;
    response.body = SearchResultsPage();
    if (++searches > 1) {
      response.stallAfter = 0;
      response.stallFor = std::chrono::seconds(30);
    }
    return response;
  });
  Open(site);
  Search();
  const TSearchResultsDataModel& hits = window->Rules().Results();
  for (int row = 0; row < hits.Count(); ++row)
    if (hits.GetItem(row)->Link == AnimationFilmUrl(site)) window->Rules().SelectResult(row);
  ASSERT_EQ(window->Rules().SelectedLink(), AnimationFilmUrl(site));
  window->btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return !window->Rules().WorkerRunning(); }));
  ASSERT_EQ(window->pc->currentWidget(), window->tsThumbnails);
  EXPECT_EQ(window->lvArrivedThumbnails->count(), 2);
  window->btnBack->click();

  window->btnSearch->click();
  ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(10)));
  RunFor(50);
  EXPECT_EQ(window->pc->currentWidget(), window->tsDownload);
  EXPECT_EQ(Utf8Of(window->lblDownloadingStatus->text()), U("Производится поиск"_w));
  EXPECT_EQ(window->lvArrivedThumbnails->count(), 0);
  EXPECT_TRUE(window->lvArrivedThumbnails->isHidden());
  Shot("searching");

  window->btnAbortThread->click();
  ASSERT_TRUE(WaitFor([&] { return !window->Rules().WorkerRunning(); }));
  RunFor(50);
  EXPECT_EQ(window->pc->currentWidget(), window->tsSearchResults);
  EXPECT_EQ(Utf8Of(window->lblNoSearchResults->text()), U("Поиск прерван."_w));
  ExpectReadable();
  Shot("cancelled");
  server.ReleaseStalls();
}

// A film page or an images page the site refuses, or a site that has stopped after the search: the window says
// which page could not be had and why, on the hits, and offers nothing to write.
TEST_F(WebSearchSiteStates, AFilmOrImagesPageThatCannotBeHadOffersNothingToWriteAndSaysWhy) {
  const struct {
    std::string name;
    bool downloadImages;
    std::string refused;  // the page answered with Status; none: the site stops after the search
    int status;
    std::string reason;
  } cases[] = {
      {"film-404", false, AnimationFilmUrl(kSite), 404, std::string("Сервер ответил кодом 404."_w)},
      {"film-503", false, AnimationFilmUrl(kSite), 503, std::string("Сервер ответил кодом 503."_w)},
      {"film-stopped", false, "", 0, std::string("Не удалось соединиться с сервером."_w)},
      {"posters-503", true, PostersUrl(kSite), 503, std::string("Сервер ответил кодом 503."_w)},
      {"images-stopped", true, "", 0, std::string("Не удалось соединиться с сервером."_w)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<TLoopbackHttpServer>();
    const std::string site = server->Url("/");
    const auto path = [&](const std::string& url) { return url.substr(kSite.size() - 1); };
    for (const auto& [url, page] : FilmPages(kSite)) {
      TLoopbackResponse response;
      response.body = page;
      if (url == c.refused) {
        response.status = c.status;
        response.body = "<html><body>Error</body></html>";
      }
      server->Route(path(url), response);
    }
    TLoopbackResponse hits;
    hits.body = SearchResultsPage();
    server->Route(path(SearchUrl("Ghost")), hits);
    const int record = Film("Ghost", 1926, std::string("комедия"_w));
    const std::vector<std::string> before = Values(record);
    const int records = MainDataBase()->RecordCount();
    sett.IsDownloadImages = c.downloadImages;
    Open(site, {record});
    Search();
    const TSearchResultsDataModel& found = window->Rules().Results();
    for (int row = 0; row < found.Count(); ++row)
      if (found.GetItem(row)->Link == AnimationFilmUrl(site)) window->Rules().SelectResult(row);
    ASSERT_EQ(window->Rules().SelectedLink(), AnimationFilmUrl(site));
    if (c.refused.empty()) server.reset();

    window->btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Rules().WorkerRunning(); }));
    RunFor(50);
    EXPECT_EQ(window->pc->currentWidget(), window->tsSearchResults);
    EXPECT_EQ(Utf8Of(window->lblNoSearchResults->text()),
              U(std::string("Не удалось загрузить страницу сайта:\n"_w) + c.reason));
    ExpectReadable();
    Shot(c.name);
    EXPECT_FALSE(window->btnEditRecord->isVisible());
    EXPECT_FALSE(window->btnAddRecord->isVisible());
    // Nothing is written whatever is pressed.
    window->btnEditRecord->click();
    window->btnAddRecord->click();
    EXPECT_EQ(Values(record), before);
    EXPECT_EQ(MainDataBase()->RecordCount(), records);
    EXPECT_TRUE(services->messages.empty());
  }
}

// Only the film page itself counts: a secondary page the site refuses (here a cinema film's release dates)
// leaves its values empty and the film is offered to write.
TEST_F(WebSearchSiteStates, ASecondaryPageThatFailsLeavesTheFilmOffered) {
  TLoopbackHttpServer server;
  const std::string site = server.Url("/");
  const std::string film = site + "cinema/cinema.php?id=202";
  TLoopbackResponse hits, page;
  hits.body = SearchResultsPage();
  page.body = std::string(
      "<html><body><h1 class='h1' style='margin: 0; padding: 0'>Дорога домой</h1><table><tr><td>Home</td></tr>"
      "</table><b>Жанр</b>: Драма<br><p>Выборка фильмов из базы данных</p></body></html>"_w);
  server.Route(SearchUrl("Ghost", site).substr(site.size() - 1), hits);
  server.Route(film.substr(site.size() - 1), page);
  sett.IsDownloadImages = false;
  Open(site);
  Search();
  const TSearchResultsDataModel& found = window->Rules().Results();
  for (int row = 0; row < found.Count(); ++row)
    if (found.GetItem(row)->Link == film) window->Rules().SelectResult(row);
  ASSERT_EQ(window->Rules().SelectedLink(), film);
  window->btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return !window->Rules().WorkerRunning(); }));
  const std::vector<TLoopbackRequest> requests = server.Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const TLoopbackRequest& request) {
    return request.path == "/cinema/cinema_release.php?id=202";
  }));
  EXPECT_EQ(window->pc->currentWidget(), window->tsFilmInfo);
  EXPECT_EQ(Utf8Of(window->edName->text()), U("Дорога домой"_w));
  EXPECT_TRUE(window->btnEditRecord->isVisible());
}

// A batch walking by itself past a film page the site refuses: that record is left as it was, the others are
// written, and the message at the end names the record left and why.
TEST_F(WebSearchSiteStates, AnUnattendedBatchLeavesARecordWhoseFilmPageFailsAndNamesItAtTheEnd) {
  TLoopbackHttpServer server;
  const std::string site = server.Url("/");
  const auto path = [&](const std::string& url) { return url.substr(site.size() - 1); };
  TLoopbackResponse hits;
  hits.body = SearchResultsPage();
  for (const std::string query : {"Ghost", "General"}) server.Route(path(SearchUrl(query, site)), hits);
  std::atomic<int> filmPages{0};
  server.Route(path(AnimationFilmUrl(site)), [&](const TLoopbackRequest&) {
    TLoopbackResponse film;
    film.body = AnimationFilmPage();
    if (++filmPages == 2) {
      film.status = 503;
      film.body = "<html><body>Service Unavailable</body></html>";
    }
    return film;
  });
  const std::vector<int> records = {Film("Ghost", 2001, "anime"), Film("General", 1926, std::string("комедия"_w)),
                                    Film("Ghost", 2001, "anime")};
  const std::vector<std::string> second = Values(records[1]);
  sett.IsTimeredClickNextButton = true;
  sett.IsAutoSearchOnRecordChange = true;
  sett.IsDownloadImages = false;
  Open(site, records);
  ASSERT_NO_FATAL_FAILURE(WalkUnattended(*window, *services));
  EXPECT_EQ(filmPages.load(), 3);
  for (const int written : {records[0], records[2]})
    EXPECT_EQ(MainDataBase()->GetValue(written, "Name").AsString(), std::string("Призрачный город"_w));
  EXPECT_EQ(Values(records[1]), second);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(U(services->messages[0].text),
            U("Не удалось загрузить страницу сайта, записи оставлены без изменений:\r\n[2/3] \"General\": Сервер "
              "ответил кодом 503."_w));
}

}  // namespace
