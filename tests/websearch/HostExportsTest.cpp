// The ten exports as plug-ins call them: through the fake plug-ins for whole searches, film requests and
// thumbnail requests, and directly for their answers at the edges. Also the web data module's life.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FieldFixture.h"
#include "HostExportsU.h"
#include "IniFileU.h"
#include "LoopbackHttpServer.h"
#include "SDownloaderU.h"
#include "OpenCatalogueU.h"
#include "PluginFixture.h"
#include "SettingsU.h"
#include "dmWebU.h"
#include "QtBytes.h"

namespace {

// Counts OnResultsChanged notices so a test can check how often the results list announced a
// change; each test that adds one removes it again before it leaves scope.
class TCountingListener : public IWebSearchResultsListener {
 public:
  void OnResultsChanged() override { ++calls; }
  int calls = 0;
};

// A web data module over a plug-in folder, with a fake HTTP client serving pages by URL.
class WebModuleTest : public PluginFolderTest {
 protected:
  // The module is destroyed first, then an empty catalogue replaces whatever a test installed, so
  // neither carries into the next test; the folder fixture's own teardown runs last.
  void TearDown() override {
    DestroyWebDataModule();
    ReplaceOpenCatalogue(std::make_unique<TOpenCatalogue>());
    PluginFolderTest::TearDown();
  }

  // Tests place their plug-ins with Put and install any catalogue before calling this, since the
  // module is built over the folder as it is at that moment.
  void Create() {
    CreateWebDataModule(Plugins());
    // Replaces the module's download function with a lookup in pages: every request, with its
    // referrer, header and cookie flag, is kept in requests, and a URL absent from the map answers
    // Ok false with empty bytes.
    dmWeb->Download = [this](const TPageRequest& request) {
      requests.push_back(request);
      TDownloadResult result;
      const auto it = pages.find(request.Url);
      result.Ok = it != pages.end();
      if (result.Ok) result.Bytes = it->second;
      return result;
    };
  }

  // Dereferences the active plug-in with no check, so it needs a checked, loaded plug-in such as
  // the one Put("good") places.
  TPlugin& Active() { return *dmWeb->PluginManager->ActivePlugin(); }

  // Keyed by the exact URL a plug-in asks for, e.g. "search:" plus the query, or a film address
  // plus "/images" for its thumbnails.
  std::map<std::string, std::string> pages;
  std::vector<TPageRequest> requests;
};

TEST_F(WebModuleTest, SearchFillsTheResultsAndTellsTheListenersOnce) {
  Put("good");
  Create();
  // Each line of the search page is title|original title|year|link, so these two lines become the
  // two hits checked below.
  pages["search:" + std::string("брат"_w)] =
      std::string("Брат|Brat|1997|http://f/1\nБрат 2|Brat 2|2000|http://f/2\n"_w);
  TCountingListener listener;
  dmWeb->SearchResults.AddListener(&listener);
  EXPECT_TRUE(Active().SearchWeb(std::string("брат"_w)));
  // One notice for the whole search, not one per hit.
  EXPECT_EQ(listener.calls, 1);
  ASSERT_EQ(dmWeb->SearchResults.Count(), 2);
  const TWebSearchResult& second = dmWeb->SearchResults.GetItem(1);
  EXPECT_EQ(second.Title, std::string("Брат 2"_w));
  EXPECT_EQ(second.OrigTitle, "Brat 2");
  EXPECT_EQ(second.Year, "2000");
  EXPECT_EQ(second.Link, "http://f/2");
  // The referrer and header the plug-in set before its download went with it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Referer, "http://fake.example/");
  EXPECT_EQ(requests[0].Header, "X-Fake: 1");
  dmWeb->SearchResults.RemoveListener(&listener);
}

TEST_F(WebModuleTest, ListenersAreToldEvenWhenThePluginCannotSearch) {
  Put("good");
  Create();
  TCountingListener listener;
  dmWeb->SearchResults.AddListener(&listener);
  Active().SearchWeb("nothing served");  // the page is missing: an empty page, no hit
  EXPECT_EQ(listener.calls, 1);
  // The failed search leaves no hit behind.
  EXPECT_TRUE(dmWeb->SearchResults.IsEmpty());
  dmWeb->SearchResults.RemoveListener(&listener);
}

TEST_F(WebModuleTest, FilmRequestStoresNormalisedValuesAndAnswersTheRecordValues) {
  Put("good");
  auto catalogue = std::make_unique<TOpenCatalogue>();
  catalogue->DataBase = std::make_unique<TSDataBase>();
  AddFields(*catalogue->DataBase, {{"Name", "Name", "string[255]"},
                                   {"Year", "Year", "integer"},
                                   {"UserField1", "Studio country", "string[255]"}});
  // AppendRecord returns the new record's key, which the module is then told is the searched
  // record.
  const int key = catalogue->DataBase->AppendRecord();
  catalogue->DataBase->SetValue(key, "Name", Variant(std::string("Брат"_w)));
  ReplaceOpenCatalogue(std::move(catalogue));
  Create();
  // Makes this record the one whose values GetFieldValue answers to the plug-in.
  dmWeb->SetSearchRecordKey(key);
  // Lines are id|value|separator. Traced: id 3 "drama; crime" with separator "; " is stored as
  // "drama, crime"; id 4 "1:40" becomes 100 minutes (1*60+40); id 5 value 12 is cut to 10; id 25
  // reaches no field and is ignored.
  pages["http://f/1"] = "0|Brat|\n3|drama; crime|; \n4|1:40|\n5|12|\n25|ignored|\n";
  // A year set beforehand shows that the request empties the film fields before the plug-in fills
  // them.
  dmWeb->Movie.SetField(pfYear, "1990", "");
  Active().GetMovieInfo("http://f/1");
  EXPECT_EQ(dmWeb->Movie.GetLink(), "http://f/1");
  EXPECT_EQ(dmWeb->Movie.Field(pfName), "Brat");
  EXPECT_EQ(dmWeb->Movie.Field(pfGenre), "drama, crime");
  EXPECT_EQ(dmWeb->Movie.Field(pfTime), "100");
  EXPECT_EQ(dmWeb->Movie.Field(pfRating), "10");  // above the scale: its top
  EXPECT_EQ(dmWeb->Movie.Field(pfYear), "");  // emptied before the request
  // The fake plug-in logs what it asked for: the caption of UserField1 and the record's Name
  // value.
  EXPECT_TRUE(Logged("good:GetFieldText:Studio country"));
  EXPECT_TRUE(Logged("good:GetFieldValue:" + std::string("Брат"_w)));
}

TEST_F(WebModuleTest, ThumbnailRequestAddsImagesAndTheFullAddressComesLater) {
  Put("good");
  Create();
  // Lines are thumbnail|kind|caption|full address; kind 1 gives a poster and kind 2 a frame, and
  // the first line leaves its full address empty.
  pages["http://f/1/images"] = "http://f/t1.jpg|1|Poster|\nhttp://f/t2.jpg|2||http://f/big2.jpg\n";
  // An item added and cleared first, so the count of two below also shows Clear emptied the list.
  dmWeb->WebImages.Add("stale", tkPoster, "", "");
  dmWeb->WebImages.Clear();
  EXPECT_TRUE(Active().GetThumbnails("http://f/1"));
  EXPECT_EQ(dmWeb->WebImages.GetLink(), "http://f/1");
  ASSERT_EQ(dmWeb->WebImages.Count(), 2);
  EXPECT_EQ(dmWeb->WebImages.GetItem(0).Caption, "Poster");
  // With no full address given, it is fetched later through GetImageUrl, which this plug-in
  // answers as "full:" plus the thumbnail address.
  EXPECT_EQ(dmWeb->WebImages.GetItem(0).ImageUrl, "");
  EXPECT_EQ(dmWeb->WebImages.GetItem(1).Kind, tkFrame);
  EXPECT_EQ(dmWeb->WebImages.GetItem(1).ImageUrl, "http://f/big2.jpg");
  EXPECT_EQ(Active().GetImageUrl("http://f/t1.jpg"), "full:http://f/t1.jpg");
}

TEST_F(WebModuleTest, ImagesWhoseThumbnailCannotBeShownAreDropped) {
  Put("good");
  Create();
  // A solid BMP of the given width, always 30 high.
  const auto picture = [](int width) { return SolidPicture(width, 30, "BMP", Qt::green); };
  // Of the two frames, c.bmp is 19 wide and d.bmp 20 wide; the result shows 19 is dropped and 20
  // kept.
  pages["http://f/1/images"] = "http://f/a.bmp|1||\nhttp://f/b.png|1||\nhttp://f/c.bmp|2||\nhttp://f/d.bmp|2||\n";
  pages["http://f/a.bmp"] = picture(40);
  pages["http://f/b.png"] = picture(40);  // a picture, but not of a kind offered by its address
  pages["http://f/c.bmp"] = picture(19);
  pages["http://f/d.bmp"] = picture(20);
  Active().GetThumbnails("http://f/1");
  SetDownloadReferer("http://f/film");
  ASSERT_EQ(dmWeb->WebImages.Count(), 4);
  // DownloadThumbnails answers how many it kept, and the dropped items leave the list, so a and d
  // become items 0 and 1.
  EXPECT_EQ(dmWeb->DownloadThumbnails(), 2);
  EXPECT_EQ(dmWeb->WebImages.GetItem(0).ThumbnailUrl, "http://f/a.bmp");
  EXPECT_EQ(dmWeb->WebImages.GetItem(1).ThumbnailUrl, "http://f/d.bmp");
  // A kept thumbnail is scaled to a square of kWebThumbnailSide, even from a 20 by 30 picture.
  EXPECT_EQ(dmWeb->WebImages.GetItem(1).Bitmap.size(), QSize(kWebThumbnailSide, kWebThumbnailSide));
  // The thumbnails went with the referrer the plug-in set last.
  EXPECT_EQ(requests.back().Referer, "http://f/film");
}

TEST_F(WebModuleTest, WithoutAnActivePluginDownloadsAreRefused) {
  Put("good");
  Create();
  // Unchecking the only plug-in and resetting leaves none active.
  dmWeb->PluginManager->GetElem(0).SetChecked(false);
  dmWeb->PluginManager->ResetActive();
  ASSERT_TRUE(dmWeb->PluginManager->NoActivePlugin());
  pages["http://f/page"] = "content";
  SetDownloadReferer("http://ref/");
  SetDownloadHeader("X: 1");
  SetDownloadUseCookies(1);
  // With no active plug-in DownloadPage answers an empty string without calling Download, and the
  // settings made just before are not stored.
  EXPECT_STREQ(DownloadPage("http://f/page", ""), "");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(dmWeb->PageRequest.Referer, "");
  EXPECT_EQ(dmWeb->PageRequest.Header, "");
  EXPECT_FALSE(dmWeb->PageRequest.UseCookies);
}

TEST_F(WebModuleTest, DownloadSettingsLastForEveryLaterDownload) {
  Put("good");
  Create();
  pages["http://f/page"] = "content";
  // Set once, referrer and cookie flag go with every later download, including one for a missing
  // page.
  SetDownloadReferer("http://ref/");
  SetDownloadUseCookies(1);
  EXPECT_STREQ(DownloadPage("http://f/page", "status"), "content");
  EXPECT_STREQ(DownloadPage("http://f/missing", ""), "");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Referer, "http://ref/");
  EXPECT_TRUE(requests[1].UseCookies);
  SetDownloadUseCookies(0);
  // A null second argument is accepted.
  DownloadPage("http://f/page", nullptr);
  EXPECT_FALSE(requests.back().UseCookies);
}

// The module's image downloader hears the catalogue's changes: a closed catalogue empties its queue, a
// deleted record loses its group.
TEST_F(WebModuleTest, TheImageDownloaderFollowsTheOpenCatalogue) {
  // Pointed at the temporary folder so the downloader's TMP files land there; reset to empty at
  // the end so later tests do not inherit it.
  SetProgramFolder(temp_.path());  // its downloads would land in TMP there
  auto catalogue = std::make_unique<TOpenCatalogue>();
  catalogue->DataBase = std::make_unique<TSDataBase>();
  AddFields(*catalogue->DataBase, {{"Name", "Name", "string[255]"}});
  const int first = catalogue->DataBase->AppendRecord(), second = catalogue->DataBase->AppendRecord();
  ReplaceOpenCatalogue(std::move(catalogue));
  Create();
  TImageDownloader& downloader = *dmWeb->ImageDownloader;
  // Keeps the queue paused, so the added images are only queued and never fetched.
  downloader.AutoResume = false;
  downloader.Add(first, "http://images/1.jpg");
  downloader.Add(second, "http://images/2.jpg");
  CatalogueEdits().Change({TCatalogueChange::TKind::RecordsDeleted, {first}});
  // Only the second record's group remains, holding its one image.
  EXPECT_EQ(downloader.Snapshot(), std::vector<TImageGroupView>{(TImageGroupView{second, 1, 0, 0})});
  // Closing the catalogue empties the whole queue.
  CatalogueEdits().CatalogueClosed();
  EXPECT_TRUE(downloader.IsEmpty());
  SetProgramFolder({});
}

TEST_F(WebModuleTest, FailuresInsidePluginCallsStayInThePlugin) {
  Put("throws_in_calls");
  Create();
  TCountingListener listener;
  dmWeb->SearchResults.AddListener(&listener);
  // The throwing plug-in's search answers false, yet listeners still hear once and the hit it
  // added before failing stays.
  EXPECT_FALSE(Active().SearchWeb("q"));
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(dmWeb->SearchResults.Count(), 1);  // what the plug-in reported before it failed stays
  dmWeb->SearchResults.RemoveListener(&listener);

  Active().GetMovieInfo("http://f/1");
  EXPECT_EQ(dmWeb->Movie.GetLink(), "http://f/1");
  // The film request still records its link and the spare field written before the plug-in failed.
  EXPECT_EQ(dmWeb->Movie.Field(pfSpare), "started");

  EXPECT_FALSE(Active().GetThumbnails("http://f/1"));
  EXPECT_EQ(dmWeb->WebImages.Count(), 1);
  EXPECT_EQ(Active().GetImageUrl("http://f/first.jpg"), "");
}

TEST_F(WebModuleTest, SearchResultPartsGoToTheLastHitOnly) {
  Create();
  // SetSearchResult answers 1 when it wrote into the last hit and 0 when there is no hit or the
  // part id is out of range, as 4 is here.
  EXPECT_EQ(SetSearchResult(srTitle, "x"), 0);  // no hit yet
  EXPECT_EQ(AddSearchResult(), 1);
  EXPECT_EQ(AddSearchResult(), 1);
  EXPECT_EQ(SetSearchResult(srYear, "1999"), 1);
  EXPECT_EQ(SetSearchResult(4, "x"), 0);
  // A null value leaves the link empty and still counts as success.
  EXPECT_EQ(SetSearchResult(srLink, nullptr), 1);
  const TWebSearchResult& last = dmWeb->SearchResults.GetItem(1);
  EXPECT_EQ(last.Year, "1999");
  EXPECT_EQ(last.Title, "");
  EXPECT_EQ(last.Link, "");
  EXPECT_EQ(dmWeb->SearchResults.GetItem(0).Year, "");
}

TEST_F(WebModuleTest, FieldExportsCopyTheirTexts) {
  Create();
  std::string value = "drama, war";
  // The module copies the text, so overwriting the caller's buffer afterwards leaves the stored
  // genre unchanged.
  SetFieldValue(pfGenre, value.c_str(), ", ");
  value.assign("overwritten");
  EXPECT_EQ(dmWeb->Movie.Field(pfGenre), "drama, war");
  // An id of 21 only has to return; the null value and separator on the next call empty the name.
  SetFieldValue(21, "x", "");
  SetFieldValue(pfName, nullptr, nullptr);
  EXPECT_EQ(dmWeb->Movie.Field(pfName), "");
  std::string thumb = "http://t.jpg";
  AddThumbnail(thumb.c_str(), tkFrame, nullptr, "");
  thumb.assign("gone");
  EXPECT_EQ(dmWeb->WebImages.GetItem(0).ThumbnailUrl, "http://t.jpg");
}

// One row of the parameterised test: id is the field asked about, and answer is the value and text
// joined by "|".
struct TRecordAnswerCase {
  const char* name;
  int year;
  bool searched;  // the web search has the record (else key -1)
  std::uint8_t id;
  std::string answer;
};
// Cases print as their names in test listings.
void PrintTo(const TRecordAnswerCase& c, std::ostream* os) { *os << c.name; }

class RecordAnswerTest : public WebModuleTest, public ::testing::WithParamInterface<TRecordAnswerCase> {};

TEST_P(RecordAnswerTest, AnswersFromTheSearchedRecord) {
  const TRecordAnswerCase& c = GetParam();
  auto catalogue = std::make_unique<TOpenCatalogue>();
  catalogue->DataBase = std::make_unique<TSDataBase>();
  AddFields(*catalogue->DataBase, {{"Name", "Name", "string[255]"},
                                   {"OrigName", "OrigName", "string[255]"},
                                   {"Year", "Year", "integer"},
                                   {"UserField1", std::string_view("Страна"_w), "string[255]"},
                                   {"UserField6", "", "string[255]"}});
  const int key = catalogue->DataBase->AppendRecord();
  catalogue->DataBase->SetValue(key, "Name", Variant(std::string("Name")));
  catalogue->DataBase->SetValue(key, "OrigName", Variant(std::string("Orig")));
  catalogue->DataBase->SetValue(key, "Year", Variant(c.year));
  ReplaceOpenCatalogue(std::move(catalogue));
  Create();
  // A fresh module has no searched record, shown by key -1.
  EXPECT_EQ(dmWeb->GetSearchRecordKey(), -1);
  dmWeb->SetSearchRecordKey(c.searched ? key : -1);
  const char* field = GetFieldValue(c.id);
  const char* text = GetFieldText(c.id);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(text, nullptr);
  // Traced answers: a year of 0 gives an empty value; UserField1 gives its caption as text with or
  // without a record; ids with no value here answer empty on both sides.
  EXPECT_EQ(std::string(field) + "|" + text, c.answer);
}

// The lambda names each case after its name member, so listings show e.g.
// RecordAnswerTest.AnswersFromTheSearchedRecord/YearZero.
INSTANTIATE_TEST_SUITE_P(
    Ids, RecordAnswerTest,
    ::testing::Values(TRecordAnswerCase{"Name", 1997, true, pfName, "Name|"},
                      TRecordAnswerCase{"OrigName", 1997, true, pfOrigName, "Orig|"},
                      TRecordAnswerCase{"Year", 1997, true, pfYear, "1997|"},
                      TRecordAnswerCase{"YearZero", 0, true, pfYear, "|"},
                      TRecordAnswerCase{"NoRecord", 1997, false, pfOrigName, "|"},
                      TRecordAnswerCase{"OtherValueId", 1997, true, pfGenre, "|"},
                      TRecordAnswerCase{"UserField1Caption", 1997, true, pfUserField1,
                                        "|" + std::string("Страна"_w)},
                      TRecordAnswerCase{"CaptionWithoutRecord", 1997, false, pfUserField1,
                                        "|" + std::string("Страна"_w)},
                      TRecordAnswerCase{"FieldMissingFromCatalogue", 1997, true, pfUserField3, "|"},
                      TRecordAnswerCase{"SpareText", 1997, true, pfSpare, "|"},
                      TRecordAnswerCase{"Description", 1997, true, pfDescription, "|"}),
    [](const ::testing::TestParamInfo<TRecordAnswerCase>& info) { return std::string(info.param.name); });

// With no module every export answers its failure value: 0 for counts, a non-null empty string for
// texts, and the void ones simply return.
TEST(HostExportsWithoutModuleTest, EveryExportAnswersItsFailureValue) {
  ASSERT_EQ(dmWeb, nullptr);
  AddThumbnail("t", 1, "c", "i");
  EXPECT_EQ(AddSearchResult(), 0);
  EXPECT_EQ(SetSearchResult(0, "x"), 0);
  SetDownloadReferer("r");
  SetDownloadHeader("h");
  SetDownloadUseCookies(1);
  SetFieldValue(0, "x", "");
  for (const char* answer : {DownloadPage("http://x", ""), GetFieldValue(0), GetFieldText(14)}) {
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "");
  }
}

TEST_F(PluginFolderTest, PluginsAreDestroyedWhileTheModuleTheyCallStillExists) {
  // This plug-in calls AddSearchResult and SetSearchResult from DestroyPlug and logs their
  // answers.
  Put("calls_back_on_destroy");
  CreateWebDataModule(Plugins());
  // Plug-ins are destroyed before the global module goes, so both callbacks still reach it and
  // answer 1, logged as "11".
  DestroyWebDataModule();
  EXPECT_EQ(dmWeb, nullptr);
  // AddSearchResult and SetSearchResult both succeeded inside DestroyPlug.
  EXPECT_TRUE(Logged("calls_back_on_destroy:DestroyPlug-answers:11")) << ::testing::PrintToString(Log());
}

TEST_F(PluginFolderTest, ModuleFreedDirectlyStillDestroysPluginsFirst) {
  Put("calls_back_on_destroy");
  // A module never made global still destroys its plug-ins, whose callbacks then find no module
  // and answer 0 and 0.
  auto module = std::make_unique<TdmWeb>(Plugins());
  module.reset();
  // Without the global module the exports answer their failure values, and nothing breaks.
  EXPECT_TRUE(Logged("calls_back_on_destroy:DestroyPlug-answers:00"));
}

TEST_F(PluginFolderTest, FirstSaveOfAFreshProgramFolderHasThePluginSection) {
  // Two copies of the same plug-in under different file names give two entries to save.
  Put("good", "a.kpw");
  Put("good", "b.kpw");
  TScopedSettings settings(temp_.path());
  CreateWebDataModule(Plugins());
  dmWeb->AttachSettings(*settings);
  // With the first unchecked, resetting makes b.kpw the active plug-in, as the saved section then
  // shows.
  dmWeb->PluginManager->GetElem(0).SetChecked(false);
  dmWeb->PluginManager->ResetActive();
  ASSERT_TRUE(settings->Save());
  TIniFile saved(temp_ / "Config.ini");
  EXPECT_EQ(saved.ReadInteger("WebPlugins", "PluginsCount", -1), 2);
  EXPECT_EQ(saved.ReadString("WebPlugins", "PluginChecked_0", ""), "0");
  EXPECT_EQ(saved.ReadString("WebPlugins", "ActivePlugin", ""), "b.kpw");

  // The next start reads it back through the settings store.
  DestroyWebDataModule();
  // Destroying the module clears the settings' SaveWebPlugins flag.
  EXPECT_FALSE(settings->SaveWebPlugins);
  CreateWebDataModule(Plugins());
  dmWeb->AttachSettings(*settings);
  // Loading after AttachSettings restores the unchecked first plug-in and b.kpw as active.
  settings->Load();
  EXPECT_FALSE(dmWeb->PluginManager->GetElem(0).GetChecked());
  EXPECT_EQ(dmWeb->PluginManager->ActivePlugin(), &dmWeb->PluginManager->GetElem(1).Plugin());
  DestroyWebDataModule();
}

TEST_F(PluginFolderTest, SettingsGiveTheFilmRecordTheUserSeparators) {
  TScopedSettings settings(temp_.path());
  // The user separator for actors replaces the plug-in's ", ", so "A, B" is stored as "A | B".
  settings->RecordWindow.Separators.SetSeparator("Actors", " | ");
  CreateWebDataModule(Plugins());
  dmWeb->AttachSettings(*settings);
  SetFieldValue(pfActors, "A, B", ", ");
  EXPECT_EQ(dmWeb->Movie.Field(pfActors), "A | B");
  DestroyWebDataModule();
}

TEST_F(PluginFolderTest, PagesGoThroughTheProxyOfTheSettings) {
  TLoopbackHttpServer origin, proxy;
  proxy.SetProxyMode(true);
  TLoopbackResponse page;
  page.body = "page";
  origin.Route("/page", page);
  // Without Proxy-Authorization the proxy answers 407 with a Basic challenge; with it, "proxied".
  // Getting "proxied" and no origin request shows the page went through the proxy with the user's
  // credentials.
  proxy.Route("/page", [](const TLoopbackRequest& request) {
    TLoopbackResponse answer;
    if (request.Header("Proxy-Authorization")) {
      answer.body = "proxied";
    } else {
      answer.status = 407;
      answer.headers = {{"Proxy-Authenticate", "Basic realm=\"loopback\""}};
    }
    return answer;
  });
  TScopedSettings settings(temp_.path());
  settings->Inet.IsUseProxy = true;
  settings->Inet.ProxyServerName = "127.0.0.1";
  settings->Inet.ProxyPortNumber = proxy.Port();
  settings->Inet.ProxyUserName = "ivan";
  settings->Inet.SetProxyPassword("s3cret");
  CreateWebDataModule(Plugins());
  dmWeb->AttachSettings(*settings);
  TPageRequest request;
  request.Url = origin.Url("/page");
  TDownloadResult result = dmWeb->Download(request);
  EXPECT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(result.Bytes, "proxied");
  EXPECT_EQ(origin.RequestCount(), 0u);
  // The downloader holds the password as ScrambleText gives it, not as typed.
  EXPECT_EQ(dmWeb->PageDownloader->ProxyPassword, ScrambleText("s3cret"));  // kept scrambled

  // Switched off in the options: the next page comes straight from the site.
  settings->Inet.IsUseProxy = false;
  // ApplySettings passes the changed options to the downloader, so the next page comes from the
  // origin.
  dmWeb->ApplySettings(*settings);
  result = dmWeb->Download(request);
  EXPECT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(result.Bytes, "page");
  // A site that cannot be reached is a failure with its reason.
  request.Url = "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::UnusedPort()) + "/page";
  result = dmWeb->Download(request);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Error.empty());
  DestroyWebDataModule();
}

}  // namespace
