// A web search from the program's side, end to end, with the built plug-in vel-karta.kpw: the site's pages
// on a loopback server, a catalogue in a temporary folder, the window's rules with a window that records
// what it is told. Search, pick the hit, its thumbnails, choose and order images, their full-size
// addresses, the film's values written into the record, the chosen pictures stored by the background
// downloader, the catalogue saved and loaded again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "EventLoop.h"
#include "ImageDownloaderU.h"
#include "LoopbackHttpServer.h"
#include "OpenCatalogueU.h"
#include "PluginFixture.h"
#include "QtBytes.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SafeFileU.h"
#include "ScriptedServices.h"
#include "TextU.h"
#include "VelKartaPages.h"
#include "WebSearchRulesU.h"
#include "dmMainU.h"
#include "dmWebU.h"

namespace fs = std::filesystem;

namespace {

// The window's side: the film page's editors show what the rules fill them with.
class TRecordingWindow : public IWebSearchWindow {
 public:
  TWebSearchRules* rules = nullptr;
  bool closed = false;
  void Changed(unsigned) override {}
  TFilmPageValues FilmPageValues() const override { return rules->FilmValues(); }
  void CloseWindow() override { closed = true; }
};

// The film page's two buttons: into the record searched, and into a new record.
enum class TWrite { Edit, Add };

// The site of the fixture pages on a loopback server, with the plug-in in the test's plug-in folder, and
// the program's open catalogue in a temporary folder with one record to search for.
class WebSearchEndToEnd : public PluginFolderTest {
 protected:
  void SetUp() override {
    PluginFolderTest::SetUp();
    SetProgramFolder(temp_ / "program");  // the downloads land in its TMP
    for (const auto& [url, page] : FilmPages(site)) Serve(url, page);
    // The record's title as the site takes it: Windows-1251, percent-encoded.
    Serve(SearchUrl("%CF%F0%E8%E7%F0%E0%F7%ED%FB%E9%20%E3%EE%F0%EE%E4", site), SearchResultsPage());
    // Every thumbnail, and the full-size pictures of the main poster (its own thumbnail), poster 1 and
    // frame 7, each of its own colour and size so that a stored file tells which one it is.
    Serve(MainPoster(), Picture(90, 130, Qt::darkRed));
    for (int n = 1; n <= 5; ++n) Serve(PosterThumb(n, site), Picture(60, 80, Qt::darkGreen));
    for (int n = 1; n <= 7; ++n) Serve(FrameThumb(n, site), Picture(80, 60, Qt::darkBlue));
    Serve(FullSize("img/converted_images_1/optimize_d/101-1-optimize_d.jpg"), Picture(300, 420, Qt::yellow));
    Serve(FullSize("img/converted_images_3/optimize_d/101-7-optimize_d.jpg"), Picture(640, 360, Qt::cyan));

    std::filesystem::copy_file(KADROLIX_VELKARTA_MODULE, Plugins() / "vel-karta.kpw");
    std::ofstream(Plugins() / "vel-karta.ini", std::ios::binary)
        << "[Site]\r\nBaseUrl=" << site << "\r\n[Images]\r\nIsGetMainPoster=1\r\n";
    webSettings.IsSetRating = true;
    CreateWebDataModule(Plugins());
    ASSERT_EQ(dmWeb->PluginManager->Count(), 1);

    CreateNewDataBase(CatalogueFile());
    key = searched = MainDataBase()->AppendRecord();
    MainDataBase()->SetValue(searched, "Name", Variant(std::string("Призрачный.город"_w)));
  }
  void TearDown() override {
    rules.reset();
    DestroyWebDataModule();
    CloseDataBase();
    SetProgramFolder({});
    PluginFolderTest::TearDown();
  }

  static std::string Picture(int width, int height, Qt::GlobalColor colour) {
    return SolidPicture(width, height, "JPEG", colour);
  }
  // Routes an address below the site to Body, which is kept as the page of that address.
  void Serve(const std::string& url, const std::string& body) {
    ASSERT_EQ(url.rfind(site, 0), 0u) << url;
    TLoopbackResponse response;
    response.body = body;
    server.Route(url.substr(site.size() - 1), response);
    served[url] = body;
  }
  std::string MainPoster() const { return AnimationFolderUrl(site) + "img/posters/101.jpg"; }
  // A full-size picture's address as the plug-in builds it from an image page of the film's folder.
  std::string FullSize(const std::string& path) const { return AnimationFolderUrl(site) + "/" + path; }
  fs::path CatalogueFile() const { return temp_ / "catalogue" / "Films.kxb"; }

  // The rules over the web data module and the open catalogue, writing into its record.
  void OpenRules() {
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Catalogue = &OpenCatalogue();
    context.Edits = &CatalogueEdits();
    context.Settings = &webSettings;
    rules = std::make_unique<TWebSearchRules>(context, window);
    window.rules = rules.get();
    rules->PrepareForRecords({searched});
  }
  // Until the rules' worker has ended and its completion has run.
  void WaitForPage() {
    ASSERT_TRUE(WaitFor([&] { return rules->CurrentPage() != TWebSearchPage::Loading; }));
  }
  // Searches the record's title and picks the film's hit.
  void SearchAndPick() {
    OpenRules();
    ASSERT_EQ(rules->Query(), "Призрачный город"_w);
    rules->StartSearch();
    WaitForPage();
    ASSERT_EQ(rules->CurrentPage(), TWebSearchPage::Results);
    ASSERT_EQ(rules->Results().Count(), 3);
    PickFilm();
  }
  void PickFilm() {
    const TSearchResultsDataModel& hits = rules->Results();
    for (int row = 0; row < hits.Count(); ++row)
      if (hits.GetItem(row)->Link == AnimationFilmUrl(site)) rules->SelectResult(row);
    ASSERT_EQ(rules->SelectedLink(), AnimationFilmUrl(site));
  }
  // The next step, to its end.
  void GoNextTo(TWebSearchPage page) {
    rules->GoNext();
    WaitForPage();
    ASSERT_EQ(rules->CurrentPage(), page);
  }
  // From the images page: the chosen images' addresses and the film's values, written by the film page's
  // button into the record searched or into a new one; waits until the downloader has stored the images.
  // The record written becomes the one the checks read.
  void WriteFilm(TWrite write = TWrite::Edit) {
    GoNextTo(TWebSearchPage::FilmInfo);
    write == TWrite::Edit ? rules->EditRecord() : rules->AddRecord();
    EXPECT_TRUE(rules->RecordUpdated());
    EXPECT_TRUE(window.closed) << "the window closes after the write";
    key = rules->SearchRecordKey();
    rules->Close();
    TImageDownloader& downloader = *dmWeb->ImageDownloader;
    ASSERT_TRUE(WaitFor([&] { return downloader.IsEmpty() && downloader.IsPaused(); }));
  }
  int ImageIndex(const std::string& thumbnailUrl) const {
    for (int i = 0; i < dmWeb->WebImages.Count(); ++i)
      if (dmWeb->WebImages.GetItem(i).ThumbnailUrl == thumbnailUrl) return i;
    return -1;
  }

  // Saves the catalogue as the program does (the file, then the waiting file changes made final), closes
  // it and loads it again from its file.
  void SaveAndLoadAgain() {
    std::string error;
    ASSERT_TRUE(MainDataBase()->SaveToFile(CatalogueFile(), &error)) << error;
    FinishPendingFileChanges();
    DataBaseModified() = false;
    CloseDataBase();
    auto open = std::make_unique<TOpenCatalogue>();
    open->DataBase = std::make_unique<TSDataBase>();
    ASSERT_TRUE(open->DataBase->LoadFromFile(CatalogueFile(), &error)) << error;
    open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
    ReplaceOpenCatalogue(std::move(open));
  }
  std::string Text(std::string_view field) const { return MainDataBase()->GetValue(key, field).AsString(); }
  std::vector<std::string> StoredImages() const {
    TPathList files;
    GetRecordImagesOf(*MainDataBase(), files, key);
    std::vector<std::string> bytes;
    for (const fs::path& file : files) bytes.push_back(ReadWholeFile(file));
    return bytes;
  }

  TScopedScriptedServices services;
  TLoopbackHttpServer server;
  const std::string site = server.Url("/");
  std::map<std::string, std::string> served;
  TWebSettValues webSettings;
  TRecordingWindow window;
  std::unique_ptr<TWebSearchRules> rules;
  int searched = -1;  // the record searched for
  int key = -1;       // the record the checks read
};

class WebSearchEndToEndWrite : public WebSearchEndToEnd, public ::testing::WithParamInterface<TWrite> {};

TEST_P(WebSearchEndToEndWrite, TheChosenFilmFillsTheRecordWithItsValuesDescriptionAndImages) {
  SearchAndPick();
  GoNextTo(TWebSearchPage::Images);
  const std::string link = rules->SelectedLink();
  std::vector<std::string> offered;
  for (int i = 0; i < dmWeb->WebImages.Count(); ++i) {
    const TWebImage& image = dmWeb->WebImages.GetItem(i);
    offered.push_back(image.ThumbnailUrl);
    EXPECT_EQ(image.Bitmap.size(), QSize(kWebThumbnailSide, kWebThumbnailSide)) << image.ThumbnailUrl;
    EXPECT_FALSE(image.Selected);
  }
  std::vector<std::string> expectedOffer = {MainPoster()};
  for (int n = 1; n <= 5; ++n) expectedOffer.push_back(PosterThumb(n, site));
  for (int n = 1; n <= 7; ++n) expectedOffer.push_back(FrameThumb(n, site));
  EXPECT_EQ(offered, expectedOffer);

  // The main poster and poster 1 clicked, frame 7 put first.
  rules->ToggleImage(ImageIndex(MainPoster()));
  rules->ToggleImage(ImageIndex(PosterThumb(1, site)));
  rules->MoveImageToFront(ImageIndex(FrameThumb(7, site)));
  const std::vector<std::string> fullSize = {
      FullSize("img/converted_images_3/optimize_d/101-7-optimize_d.jpg"), MainPoster(),
      FullSize("img/converted_images_1/optimize_d/101-1-optimize_d.jpg")};
  WriteFilm(GetParam());

  SaveAndLoadAgain();
  EXPECT_EQ(Text("Name"), "Призрачный город"_w);
  EXPECT_EQ(Text("OrigName"), "Ghost Town; Ghost");
  EXPECT_EQ(Text("Genre"), "драма"_w);
  EXPECT_EQ(Text("ProducedBy"), "Япония"_w);
  EXPECT_EQ(Text("Producer"), "Ким"_w);
  EXPECT_EQ(Text("Year"), "2001");
  EXPECT_EQ(Text("Time"), "25");
  EXPECT_EQ(Text("Premiere"), "05.04.2001");
  EXPECT_EQ(Text("Rating"), "8");
  // The plug-in names the film's page under its text.
  EXPECT_EQ(GetDescriptionOf(*MainDataBase(), key),
            std::string("Город.\r\n\r\nИнформация взята с <a href=\""_w) + link + "\">Vel-Karta</a>\r\n");
  std::vector<std::string> expectedImages;
  for (const std::string& url : fullSize) expectedImages.push_back(served.at(url));
  EXPECT_EQ(StoredImages(), expectedImages) << "the chosen pictures, as downloaded, in the chosen order";
  EXPECT_EQ(MainDataBase()->GetValue(key, "ImageCount").ToInteger(), 3);
  TPathList thumbnails;
  ListImageFiles(GetRecordFolderOf(*MainDataBase(), key) / kThumbnailFolderName, thumbnails);
  EXPECT_EQ(thumbnails.size(), 3u);
  if (GetParam() == TWrite::Add) {
    EXPECT_NE(key, searched);
    EXPECT_EQ(MainDataBase()->GetValue(searched, "Name").AsString(), "Призрачный.город"_w) << "left as it was";
    TPathList searchedImages;
    GetRecordImagesOf(*MainDataBase(), searchedImages, searched);
    EXPECT_TRUE(searchedImages.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, WebSearchEndToEndWrite, ::testing::Values(TWrite::Edit, TWrite::Add),
                         [](const auto& info) { return info.param == TWrite::Edit ? "Edit" : "Add"; });

// Five images chosen, two of which have no full-size page on the site: the three are queued and stored, and
// the user is told that two of the five could not be queued.
TEST_F(WebSearchEndToEnd, ChosenImagesWithoutAFullSizeAddressAreCountedInAMessage) {
  SearchAndPick();
  GoNextTo(TWebSearchPage::Images);
  for (const std::string& thumbnail : {MainPoster(), PosterThumb(1, site), PosterThumb(2, site), FrameThumb(1, site),
                                       FrameThumb(7, site)})
    rules->ToggleImage(ImageIndex(thumbnail));
  WriteFilm();
  std::vector<std::string> texts;
  for (const auto& message : services->messages) texts.push_back(message.text);
  EXPECT_EQ(texts, std::vector<std::string>{std::string(
                       "2 из 5 выбранных изображений не добавлены в очередь загрузки: плагин не нашёл их полноразмерных "
                       "адресов."_w)});
  EXPECT_EQ(StoredImages().size(), 3u);
}

// A film page without a summary of its own: the plug-in sends no description, so the record keeps its own
// instead of the site's credit line alone, while the page's other values are written.
TEST_F(WebSearchEndToEnd, AFilmPageWithoutASummaryKeepsTheRecordsDescription) {
  const std::string page = AnimationFilmPage();
  const std::string summary = std::string("<p>Краткое содержание: Город.</p>"_w);
  ASSERT_NE(page.find(summary), std::string::npos);
  Serve(AnimationFilmUrl(site), ReplaceAll(page, summary, ""));
  ASSERT_TRUE(webSettings.IsSetDescr);
  const std::string own = std::string("Своё описание коллекционера.\r\n"_w);
  SetDescriptionOf(*MainDataBase(), own, searched, PendingDescriptions());

  SearchAndPick();
  GoNextTo(TWebSearchPage::Images);
  WriteFilm();
  SaveAndLoadAgain();
  EXPECT_EQ(Text("Name"), "Призрачный город"_w);
  EXPECT_EQ(GetDescriptionOf(*MainDataBase(), key), own);
}

// "Удалить старые изображения" ticked: images chosen, none of which has a full-size page, are no choice of
// no image. Nobody is asked; the record keeps its cover, and the user is told that the chosen images cannot
// be downloaded. With no image chosen the user is asked, and the answer decides.
TEST_F(WebSearchEndToEnd, ChosenImagesThatCannotBeDownloadedKeepTheOldCoverUnasked) {
  const std::string question(
      "Не выбраны изображения для загрузки\r\nЖелаете удалить старые изображения записи?"_w);
  const struct {
    const char* name;
    bool choose;
    int answer;  // 0: nobody is asked
    bool kept;
  } cases[] = {
      {"four chosen without a full-size page", true, 0, true},
      {"none chosen, the user declines", false, IDNO, true},
      {"none chosen, the user agrees", false, IDYES, false},
  };
  webSettings.IsDeleteOldImages = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cover = GetRecordFolderOf(*MainDataBase(), searched) / "000.jpg";
    WriteFileAtomically(cover, Picture(40, 60, Qt::red), false);
    MainDataBase()->SetValue(searched, "ImageCount", Variant(1));
    services->messages.clear();
    services->messageAnswers.clear();
    if (c.answer != 0) services->messageAnswers.push_back(c.answer);

    SearchAndPick();
    GoNextTo(TWebSearchPage::Images);
    if (c.choose)
      for (const std::string& thumbnail : {PosterThumb(2, site), PosterThumb(3, site), FrameThumb(1, site),
                                           FrameThumb(2, site)})
        rules->ToggleImage(ImageIndex(thumbnail));
    WriteFilm();

    std::vector<std::string> texts;
    for (const auto& message : services->messages) texts.push_back(message.text);
    if (c.choose) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].rfind(std::string("4 из 4 выбранных изображений не добавлены в очередь загрузки: плагин не "
                                           "нашёл их полноразмерных адресов."_w), 0), 0u) << texts[0];
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{question});
    }
    SaveAndLoadAgain();
    EXPECT_EQ(fs::exists(cover), c.kept);
    EXPECT_EQ(MainDataBase()->GetValue(key, "ImageCount").ToInteger(), c.kept ? 1 : 0);
    fs::remove(cover);
  }
}

// Markup and entities that the site writes as text reach the record as that text: nothing on the way
// reads them as markup, drops them or escapes them.
TEST_F(WebSearchEndToEnd, MarkupCharactersOfAFilmValueArriveAsText) {
  std::string page = AnimationFilmPage();
  const auto put = [&page](const std::string& from, const std::string& to) {
    ASSERT_NE(page.find(from), std::string::npos) << from;
    page.replace(page.find(from), from.size(), to);
  };
  put(std::string("<b>Призрачный город</b>"_w), "<b>Tom &#x26; Jerry &#x3C;i&#x3E;1&#x3C;/i&#x3E; &quot;x&quot;</b>");
  put(std::string("Краткое содержание: Город."_w),
      std::string(
          "Краткое содержание: 5 &#x3C; 7 &#x26;amp; &#x3C;script&#x3E;alert(1)&#x3C;/script&#x3E; <b>\"</b>."_w));
  Serve(AnimationFilmUrl(site), page);

  SearchAndPick();
  GoNextTo(TWebSearchPage::Images);
  const std::string link = rules->SelectedLink();
  WriteFilm();
  SaveAndLoadAgain();
  EXPECT_EQ(Text("Name"), "Tom & Jerry <i>1</i> &quot;x&quot;");
  EXPECT_EQ(GetDescriptionOf(*MainDataBase(), key),
            std::string("5 < 7 &amp; <script>alert(1)</script> \".\r\n\r\nИнформация взята с <a href=\""_w) + link +
                "\">Vel-Karta</a>\r\n");
  TPathList images;
  GetRecordImagesOf(*MainDataBase(), images, key);
  EXPECT_TRUE(images.empty()) << "no image was chosen";
}

// Cancelling a step whose page stalls brings the rules back to the hits at once, without the thumbnails
// the plug-in had offered; the next step downloads again.
TEST_F(WebSearchEndToEnd, AbortEndsAStalledStepAndTheNextStepWorks) {
  TLoopbackResponse stalled;
  stalled.body = served.at(PostersUrl(site));
  stalled.stallAfter = 10;
  stalled.stallFor = std::chrono::seconds(30);
  server.Route(PostersUrl(site).substr(site.size() - 1), stalled);
  SearchAndPick();
  rules->GoNext();
  ASSERT_EQ(rules->CurrentPage(), TWebSearchPage::Loading);
  ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(10)));

  QElapsedTimer clock;
  clock.start();
  rules->AbortWork();
  WaitForPage();
  EXPECT_LT(clock.elapsed(), 5000) << "the stalled answer would take 30 s";
  EXPECT_EQ(rules->CurrentPage(), TWebSearchPage::Results);
  EXPECT_EQ(rules->Results().Count(), 3);
  EXPECT_TRUE(dmWeb->WebImages.IsEmpty());

  server.ReleaseStalls();
  PickFilm();
  GoNextTo(TWebSearchPage::Images);
  EXPECT_EQ(dmWeb->WebImages.Count(), 13);  // the main poster, five posters, seven frames
}

}  // namespace
