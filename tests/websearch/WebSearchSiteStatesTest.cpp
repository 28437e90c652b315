// The web-search window offscreen with the built plug-in vel-karta.kpw and the program's HTTP client: a site
// that cannot be reached, a page the site refuses and a search the user cancelled are each told apart from a
// search without hits, and the text the empty view shows has the room to be read. With KADROLIX_TEST_SHOTS set to a path prefix, each state is also saved as a picture
// (<prefix><state>.png) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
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

  // The plug-in, reading the site at Site, and the window over it, shown.
  void Open(const std::string& site) {
    std::filesystem::copy_file(KADROLIX_VELKARTA_MODULE, Plugins() / "vel-karta.kpw");
    std::ofstream(Plugins() / "vel-karta.ini", std::ios::binary) << "[Site]\r\nBaseUrl=" << site << "\r\n";
    CreateWebDataModule(Plugins());
    ASSERT_EQ(dmWeb->PluginManager->Count(), 1);
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Catalogue = &OpenCatalogue();
    context.Edits = &CatalogueEdits();
    context.Settings = &sett;
    window = std::make_unique<TfmWebSearch>(nullptr, std::move(context));
    window->PrepareForRecords({key});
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

}  // namespace
