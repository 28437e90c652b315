// The web-search window offscreen with the built plug-in vel-karta.kpw and the program's HTTP client: a site
// that cannot be reached is told apart from a search without hits, and the text the empty view shows has the
// room to be read. With KADROLIX_TEST_SHOTS set to a path prefix, each state is also saved as a picture
// (<prefix><state>.png) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "OpenCatalogueU.h"
#include "PluginFixture.h"
#include "QtBytes.h"
#include "SDataBaseU.h"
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

}  // namespace
