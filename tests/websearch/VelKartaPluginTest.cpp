// The built plug-in vel-karta.kpw in the program's own plug-in manager: accepted, and a search through
// the web data module reaches the site at the address its settings file gives (a loopback server here) and
// its hits reach the program's result list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "CodePageU.h"
#include "LoopbackHttpServer.h"
#include "PluginFixture.h"
#include "dmWebU.h"
#include "dmMainU.h"
#include "SDataBaseU.h"
#include "TempFolder.h"

namespace {

class VelKartaInTheProgram : public PluginFolderTest {
 protected:
  void TearDown() override {
    DestroyWebDataModule();
    PluginFolderTest::TearDown();
  }
  // The built plug-in in the test's plug-in folder, with a settings file beside it.
  void PutVelKarta(const std::string& settings) {
    std::filesystem::copy_file(KADROLIX_VELKARTA_MODULE, Plugins() / "vel-karta.kpw");
    std::ofstream(Plugins() / "vel-karta.ini", std::ios::binary) << settings;
  }
};

TEST_F(VelKartaInTheProgram, IsAcceptedAndSearchesTheSiteOfItsSettings) {
  TLoopbackHttpServer site;
  TLoopbackResponse page;
  page.headers = {{"Content-Type", "text/html; charset=windows-1251"}};
  page.body = "<html><body>nothing found</body></html>";
  site.Route("/search.php?global_sector=all&name=metropolis", page);
  PutVelKarta("[Site]\r\nBaseUrl=" + site.Url("/") + "\r\n");

  CreateWebDataModule(Plugins());
  TWebPluginManager& manager = *dmWeb->PluginManager;
  ASSERT_EQ(manager.Count(), 1) << (manager.Skipped().empty() ? "" : manager.Skipped()[0].Reason);
  EXPECT_TRUE(manager.Skipped().empty());
  TPlugin* plugin = manager.ActivePlugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->GetInfo(piDisplayName), "Vel-Karta");
  EXPECT_EQ(plugin->GetInfo(piVersion), "1.5.1");
  EXPECT_EQ(plugin->GetInfo(piSiteUrl), site.Url("/").substr(0, site.Url("/").size() - 1));
  EXPECT_TRUE(plugin->HasOptionsWindow());
  EXPECT_FALSE(plugin->HasCertificate());

  plugin->SearchWeb("metropolis");
  ASSERT_TRUE(site.WaitForRequests(1, std::chrono::seconds(5)));
  const auto requests = site.Requests();
  EXPECT_EQ(requests[0].target, "/search.php?global_sector=all&name=metropolis");
  EXPECT_FALSE(requests[0].Header("Referer").has_value());  // the plug-in set an empty referrer
  EXPECT_TRUE(dmWeb->SearchResults.IsEmpty());  // the page lists no film

  // A page that lists a film: the hit reaches the program's result list with its title, year and page.
  TLoopbackResponse hits = page;
  hits.body = std::string(
      "<html><body>\r\n<p>По запросу найдено позиций: 1</p>\r\n<table width=100%>\r\n"
      "<tr><td><a href = \"animation/animation.php?id=101\"><b>Призрачный город</b></a> (2001)"
      "<br>Ghost Town</td></tr>\r\n</table>\r\n<p>Настройте поиск: <a href='search_adv.php'>расширенный</a></p>"
      "</body></html>\r\n"_w);
  site.Route("/search.php?global_sector=all&name=ghost", hits);
  plugin->SearchWeb("ghost");
  ASSERT_EQ(dmWeb->SearchResults.Count(), 1);
  const TWebSearchResult& hit = dmWeb->SearchResults.GetItem(0);
  EXPECT_EQ(hit.Title, "Призрачный город"_w);
  EXPECT_EQ(hit.OrigTitle, "Ghost Town");
  EXPECT_EQ(hit.Year, "2001");
  EXPECT_EQ(hit.Link, site.Url("/animation/animation.php?id=101"));
}

// The plug-in's settings window lists the open catalogue's own captions of its user fields.
TEST_F(VelKartaInTheProgram, SettingsWindowListsTheCaptionsOfTheOpenCatalogue) {
  PutVelKarta("");
  TTempFolder catalogueFolder;
  CreateNewDataBase(catalogueFolder / "films.kxb");
  MainDataBase()->Field(MainDataBase()->FieldIndex("UserField2")).SetCaption("Композитор"_w);
  CreateWebDataModule(Plugins());
  ASSERT_EQ(dmWeb->PluginManager->Count(), 1);

  QStringList items;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* scenario = w->objectName() == "frmOptions" ? w->findChild<QComboBox*>("cbxScenarioSaveTo") : nullptr;
      if (!scenario) continue;
      for (int i = 0; i < scenario->count(); ++i) items << scenario->itemText(i);
      w->close();
    }
  });
  dmWeb->ShowPluginOptions(0);
  CloseDataBase();
  ASSERT_EQ(items.size(), 8);
  EXPECT_EQ(items[3], QString::fromUtf8("Заносить в \"Композитор\""));
}

}  // namespace
