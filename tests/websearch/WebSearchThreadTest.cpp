// The web-search worker over the fake plug-ins: the search's turn over the checked plug-ins, the thumbnails
// and their pictures from the loopback server, the image addresses, aborts of stalled downloads, failures
// inside a step, and freeing the worker or its owner at any moment.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CodePageU.h"
#include "EventLoop.h"
#include "KdrxWebConstAPI.h"
#include "LoopbackHttpServer.h"
#include "PluginFixture.h"
#include "QtBytes.h"
#include "SDownloaderU.h"
#include "WebSearchThreadU.h"
#include "dmWebU.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::string Picture(int width, int height, const char* format) {
  return SolidPicture(width, height, format, Qt::darkCyan);
}

TLoopbackResponse Page(std::string body) {
  TLoopbackResponse response;
  response.body = std::move(body);
  return response;
}

// What the events of one step delivered on the UI thread.
struct TEvents {
  std::vector<std::string> statuses;
  std::vector<int> selections;
  int completions = 0;
};

// A web data module over a plug-in folder; pages come from a map unless a test puts the real client back.
class WorkerTest : public PluginFolderTest {
 protected:
  void TearDown() override {
    worker.reset();
    DestroyWebDataModule();
    PluginFolderTest::TearDown();
  }

  void Create() {
    CreateWebDataModule(Plugins());
    dmWeb->Download = [this](const TPageRequest& request) {
      std::lock_guard lock(mutex);
      requested.push_back(request.Url);
      TDownloadResult result;
      const auto it = pages.find(request.Url);
      result.Ok = it != pages.end();
      if (result.Ok) result.Bytes = it->second;
      return result;
    };
  }

  std::vector<std::string> Requested() {
    std::lock_guard lock(mutex);
    return requested;
  }

  // Makes the worker with every event recorded into events.
  void Make(int mode) {
    events = {};
    worker = std::make_unique<TWebSearchTread>(*dmWeb, mode);
    worker->OnStatus = [this](const std::string& text) { events.statuses.push_back(text); };
    worker->OnPluginSelected = [this](int index) { events.selections.push_back(index); };
    worker->OnTerminate = [this] { ++events.completions; };
  }

  // Runs one step to its completion, then a little longer, so that a second completion would show.
  void Run(int mode, const TWebSearchInputs& inputs) {
    Make(mode);
    worker->Start(inputs, &owner);
    ASSERT_TRUE(WaitFor([&] { return events.completions > 0; }));
    RunFor(50);
    EXPECT_EQ(events.completions, 1);
    EXPECT_TRUE(worker->Finished());
  }

  std::mutex mutex;
  std::map<std::string, std::string> pages;
  std::vector<std::string> requested;
  QObject owner;
  TEvents events;
  std::unique_ptr<TWebSearchTread> worker;
};

// ------------------------------------------------------------------------------------------- search

TEST_F(WorkerTest, SearchAsksEachCheckedPluginOnceFromTheActiveOneUntilOneFinds) {
  const std::string query = std::string("брат"_w);
  const auto search = [&](const char* file) { return "search:" + std::string(file) + ":" + query; };
  const struct {
    const char* name;
    const char* finder;  // the plug-in whose page has a hit; null: none has
    std::vector<const char*> asked;
    int active;  // afterwards
    std::vector<int> selections;
  } cases[] = {
      {"the first asked finds", "b.kpw", {"b.kpw"}, 1, {}},
      {"only the first in the list finds", "a.kpw", {"b.kpw", "c.kpw", "a.kpw"}, 0, {2, 0}},
      {"none finds", nullptr, {"b.kpw", "c.kpw", "a.kpw"}, 1, {2, 0, 1}},
  };
  for (const char* file : {"a.kpw", "b.kpw", "c.kpw", "d.kpw"}) Put("named_search", file);
  Create();
  dmWeb->PluginManager->GetElem(3).SetChecked(false);  // never asked
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pages.clear();
    requested.clear();
    if (c.finder) pages[search(c.finder)] = std::string("Брат|Brat|1997|http://f/1\n"_w);
    dmWeb->PluginManager->SetActiveIndex(1);
    dmWeb->SearchResults.Add("old", "", "", "");  // the results of an earlier search go
    Run(wsmSearch, {"  " + query + " \t", "", false});
    std::vector<std::string> asked;
    for (const char* file : c.asked) asked.push_back(search(file));
    EXPECT_EQ(Requested(), asked);
    EXPECT_EQ(dmWeb->PluginManager->GetActiveIndex(), c.active);
    EXPECT_EQ(events.selections, c.selections);
    EXPECT_EQ(dmWeb->SearchResults.Count(), c.finder ? 1 : 0);
    EXPECT_TRUE(events.statuses.empty());
  }
}

TEST_F(WorkerTest, FilmInformationFillsTheMovieOfTheSelectedLink) {
  Put("good");
  Create();
  pages["http://f/1"] = std::string("0|Брат\n"_w);
  Run(wsmFilmInfo, {"", "http://f/1", false});
  EXPECT_EQ(dmWeb->Movie.GetLink(), "http://f/1");
  EXPECT_EQ(dmWeb->Movie.Field(pfName), std::string("Брат"_w));
}

// ----------------------------------------------------------------------------------------- thumbnails

// Real downloads from the loopback server: a picture arrives with its zero bytes, and one above the byte
// limit is refused as soon as it passes the limit, long before the server's stall behind it.
TEST_F(WorkerTest, ThumbnailsThatGetNoPictureAreDroppedAndTheRestKeepTheirOrder) {
  TLoopbackHttpServer server;
  const auto url = [&](const char* path) { return server.Url(path); };
  std::string images;
  for (const char* path : {"/t/1.jpg", "/t/missing.jpg", "/t/big.jpg", "/t/2.bmp", "/t/huge.jpg", "/t/page.jpg"})
    images += url(path) + "|1|" + path + "|\n";
  server.Route("/film/images", Page(images));
  server.Route("/t/1.jpg", Page(Picture(60, 90, "JPEG")));
  server.Route("/t/2.bmp", Page(Picture(40, 30, "BMP")));
  server.Route("/t/huge.jpg", Page(Picture(4200, 4100, "JPEG")));  // over the pixel limit
  server.Route("/t/page.jpg", Page("<html>not here</html>"));
  TLoopbackResponse big = Page(std::string(static_cast<std::size_t>(kMaxWebThumbnailBytes) + (8 << 20), 'b'));
  big.stallAfter = static_cast<std::size_t>(kMaxWebThumbnailBytes) + (6 << 20);
  big.stallFor = 30s;
  server.Route("/t/big.jpg", big);
  Put("good");
  Create();
  dmWeb->Download = [](const TPageRequest& request) { return DownloadWith(*dmWeb->PageDownloader, request); };

  const auto start = TClock::now();
  Run(wsmThumbnails, {"", url("/film"), false});
  EXPECT_LT(TClock::now() - start, 15s);
  const TWebImageList& list = dmWeb->WebImages;
  EXPECT_EQ(list.GetLink(), url("/film"));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0).ThumbnailUrl, url("/t/1.jpg"));
  EXPECT_EQ(list.GetItem(1).ThumbnailUrl, url("/t/2.bmp"));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(list.GetItem(i).Bitmap.size(), QSize(kWebThumbnailSide, kWebThumbnailSide));
  const std::vector<std::string> statuses{
      std::string("Поиск миниатюр изображений"_w), std::string("Загрузка миниатюр (1/6)"_w),
      std::string("Загрузка миниатюр (2/6)"_w),    std::string("Загрузка миниатюр (2/5)"_w),
      std::string("Загрузка миниатюр (2/4)"_w),    std::string("Загрузка миниатюр (3/4)"_w),
      std::string("Загрузка миниатюр (3/3)"_w)};
  EXPECT_EQ(events.statuses, statuses);
}

TEST_F(WorkerTest, WithImageSelectionSkippedTheThumbnailsStayWithoutDownloads) {
  Put("good");
  Create();
  pages["http://f/1/images"] = "http://f/a.jpg|1||\nhttp://f/b.jpg|2||http://f/B.jpg\n";
  dmWeb->WebImages.Add("http://f/old.jpg", tkPoster, "", "");  // the thumbnails of another hit go
  Run(wsmThumbnails, {"", "http://f/1", true});
  EXPECT_EQ(Requested(), std::vector<std::string>{"http://f/1/images"});
  ASSERT_EQ(dmWeb->WebImages.Count(), 2);
  EXPECT_EQ(dmWeb->WebImages.GetItem(1).ImageUrl, "http://f/B.jpg");
  EXPECT_EQ(events.statuses, std::vector<std::string>{std::string("Поиск миниатюр изображений"_w)});
}

// ------------------------------------------------------------------------------------- image addresses

TEST_F(WorkerTest, ImageAddressesReplaceThoseOfTheSelectedImagesOnly) {
  Put("good");
  Create();
  TWebImageList& list = dmWeb->WebImages;
  list.Add("http://f/1.jpg", tkPoster, "", "");
  list.Add("http://f/2.jpg", tkPoster, "", "http://f/given2.jpg");
  list.Add("http://f/3.jpg", tkFrame, "", "http://f/given3.jpg");
  list.Add("http://f/4.jpg", tkFrame, "", "");
  list.GetItem(0).Selected = true;
  list.GetItem(2).Selected = true;
  Run(wsmImageUrls, {});
  EXPECT_EQ(list.GetItem(0).ImageUrl, "full:http://f/1.jpg");
  EXPECT_EQ(list.GetItem(1).ImageUrl, "http://f/given2.jpg");
  EXPECT_EQ(list.GetItem(2).ImageUrl, "full:http://f/3.jpg");  // the plug-in's answer replaces a given one
  EXPECT_EQ(list.GetItem(3).ImageUrl, "");
  const std::vector<std::string> statuses{std::string("Поиск изображений"_w),
                                          std::string("Поиск изображений: 1 из 2"_w),
                                          std::string("Поиск изображений: 2 из 2"_w)};
  EXPECT_EQ(events.statuses, statuses);
  EXPECT_FALSE(Logged("good:GetImageUrl:http://f/2.jpg"));
  EXPECT_FALSE(Logged("good:GetImageUrl:http://f/4.jpg"));
}

// ---------------------------------------------------------------------------------------------- aborts

// Terminate while the plug-in waits for a stalled page: the step ends within a second, and a later
// download of the same step (the plug-in's next page, the next thumbnail) asks nothing of the server,
// although each download clears the page downloader's own abort.
TEST_F(WorkerTest, AnAbortDuringAStalledDownloadEndsTheStepWithinASecond) {
  TLoopbackHttpServer server;
  const auto stalled = [&](std::string head) {
    head.resize(3000, '\n');  // more than a chunk arrives before the stall
    TLoopbackResponse response = Page(head);
    response.stallAfter = 2500;
    response.stallFor = 20s;
    return response;
  };
  server.Route("/search", stalled("next:" + server.Url("/second") + "\n"));
  server.Route("/second", stalled(""));
  server.Route("/film/images", Page(server.Url("/t/1.jpg") + "|1||\n" + server.Url("/t/2.jpg") + "|1||\n"));
  server.Route("/t/1.jpg", stalled(Picture(60, 60, "JPEG").substr(0, 1500)));
  server.Route("/t/2.jpg", Page(Picture(60, 60, "JPEG")));
  Put("named_search");
  Create();
  dmWeb->Download = [&](TPageRequest request) {
    if (request.Url.rfind("search:", 0) == 0) request.Url = server.Url("/search");
    return DownloadWith(*dmWeb->PageDownloader, request);
  };
  const struct {
    const char* name;
    int mode;
    const char* after;  // asked after the stall only without the abort
  } cases[] = {{"search", wsmSearch, "/second"}, {"thumbnails", wsmThumbnails, "/t/2.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.RequestCount();
    Make(c.mode);
    worker->Start({"film", server.Url("/film"), false}, &owner);
    ASSERT_TRUE(server.WaitForStall(10s));
    const auto start = TClock::now();
    worker->Terminate();
    ASSERT_TRUE(RunUntil(5000, [&] { return events.completions > 0; }));
    EXPECT_LT(TClock::now() - start, 1s);
    RunFor(50);
    EXPECT_EQ(events.completions, 1);
    for (std::size_t i = before; i < server.Requests().size(); ++i) EXPECT_NE(server.Requests()[i].path, c.after);
  }
  // The next step downloads again.
  server.ReleaseStalls();
  const std::size_t before = server.RequestCount();
  Run(wsmThumbnails, {"", server.Url("/film"), false});
  ASSERT_GT(server.RequestCount(), before + 2);
  EXPECT_EQ(server.Requests().back().path, "/t/2.jpg");
}

// ------------------------------------------------------------------------------------------- failures

// A plug-in that raises in the middle of each call: the step ends there, as it would normally, with what
// the call left behind, and the completion runs.
TEST_F(WorkerTest, APluginThatThrowsEndsTheStepAndTheCompletionRuns) {
  Put("throws_in_calls", "a.kpw");
  Put("good", "b.kpw");
  Create();
  dmWeb->PluginManager->SetActiveIndex(0);
  Run(wsmSearch, {"film", "", false});
  EXPECT_EQ(dmWeb->SearchResults.Count(), 1);  // the hit it added before it raised: no other plug-in asked
  EXPECT_FALSE(Logged("good:SearchWeb:film"));
  EXPECT_EQ(dmWeb->PluginManager->GetActiveIndex(), 0);

  Run(wsmThumbnails, {"", "http://f/1", false});
  EXPECT_EQ(dmWeb->WebImages.Count(), 0);  // its one thumbnail has no picture
  EXPECT_EQ(Requested(), std::vector<std::string>{"http://f/first.jpg"});

  dmWeb->WebImages.Add("http://f/1.jpg", tkPoster, "", "http://f/given.jpg");
  dmWeb->WebImages.GetItem(0).Selected = true;
  Run(wsmImageUrls, {});
  EXPECT_EQ(dmWeb->WebImages.GetItem(0).ImageUrl, "");

  Run(wsmFilmInfo, {"", "http://f/1", false});
  EXPECT_EQ(dmWeb->Movie.GetLink(), "http://f/1");
}

// A failure of the worker's own work (here the thumbnail client raises something that is no exception
// class): the step ends at once, nothing crosses the thread, and the completion runs.
TEST_F(WorkerTest, AFailureInsideTheStepEndsItAndTheCompletionRuns) {
  Put("good");
  Create();
  pages["http://f/1/images"] = "http://f/a.bmp|1||\nhttp://f/b.bmp|1||\nhttp://f/c.bmp|1||\n";
  pages["http://f/a.bmp"] = Picture(40, 40, "BMP");
  const TDownloadFunction served = dmWeb->Download;
  dmWeb->Download = [served](const TPageRequest& request) {
    if (request.Url == "http://f/b.bmp") throw 42;
    return served(request);
  };
  Run(wsmThumbnails, {"", "http://f/1", false});
  EXPECT_EQ(Requested(), (std::vector<std::string>{"http://f/1/images", "http://f/a.bmp"}));
  EXPECT_EQ(dmWeb->WebImages.Count(), 3);
  EXPECT_FALSE(dmWeb->WebImages.GetItem(0).Bitmap.isNull());
}

// ---------------------------------------------------------------------------------------- lifetimes

// The worker or its owner freed at every moment of a step: while the step runs, while its status texts
// and its completion wait in the event queue, and from the completion itself. Nothing hangs, no event runs
// once the worker or the owner has gone, and the completion runs at most once.
TEST_F(WorkerTest, FreeingTheWorkerOrItsOwnerAtAnyMomentNeverHangsNorRunsLateEvents) {
  Put("good");
  Create();
  std::string images;
  for (int i = 0; i < 40; ++i) images += "http://f/" + std::to_string(i) + ".bmp|1||\n";
  pages["http://f/1/images"] = images;
  for (int i = 0; i < 40; ++i) pages["http://f/" + std::to_string(i) + ".bmp"] = Picture(30, 30, "BMP");
  const TDownloadFunction served = dmWeb->Download;
  dmWeb->Download = [served](const TPageRequest& request) {
    std::this_thread::sleep_for(100us);
    return served(request);
  };
  enum TWhen { Running, PostsPending, OwnerGoneFirst, FromTheCompletion, Count };
  int lateEvents = 0;
  for (int round = 0; round < 200; ++round) {
    const TWhen when = static_cast<TWhen>(round % Count);
    const int mode = round / Count % 2 ? wsmThumbnails : wsmImageUrls;
    SCOPED_TRACE(round);
    if (mode == wsmImageUrls) dmWeb->WebImages.SelectAll();
    auto stepOwner = std::make_unique<QObject>();
    bool alive = true;
    int completions = 0;
    worker = std::make_unique<TWebSearchTread>(*dmWeb, mode);
    worker->OnStatus = [&](const std::string&) { lateEvents += alive ? 0 : 1; };
    worker->OnTerminate = [&] {
      lateEvents += alive ? 0 : 1;
      ++completions;
      if (when == FromTheCompletion) worker.reset();
    };
    worker->Start({"", "http://f/1", false}, stepOwner.get());
    const auto start = TClock::now();
    switch (when) {
      case Running:
        std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
        alive = false;
        worker.reset();
        break;
      case PostsPending:
        while (!worker->Finished()) std::this_thread::sleep_for(100us);
        alive = false;
        worker.reset();
        break;
      case OwnerGoneFirst:
        while (!worker->Finished()) std::this_thread::sleep_for(100us);
        alive = false;
        stepOwner.reset();
        RunFor(5);
        worker.reset();
        break;
      case FromTheCompletion:
        ASSERT_TRUE(WaitFor([&] { return completions > 0; }));
        EXPECT_EQ(worker, nullptr);
        alive = false;
        break;
      case Count: break;
    }
    EXPECT_LT(TClock::now() - start, 5s);
    RunFor(3);
    EXPECT_LE(completions, 1);
    EXPECT_EQ(lateEvents, 0);
  }
}

}  // namespace
