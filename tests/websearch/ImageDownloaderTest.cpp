// The background image downloader against the loopback server: the notices of a group, what is stored and
// what is refused, abort, pause, the end of the downloader during a hand-over, and the catalogue that the
// queue belongs to.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "ApplyToRecordU.h"
#include "CatalogueEditsU.h"
#include "EventLoop.h"
#include "ImageDownloaderU.h"
#include "ImageProcU.h"
#include "LoggedWarnings.h"
#include "LoopbackHttpServer.h"
#include "QtBytes.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SafeFileU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "WebImagesU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string PictureBytes(const char* format, int width, int height, QRgb color) {
  return SolidPicture(width, height, format, QColor(color));
}

TLoopbackResponse Body(std::string body) {
  TLoopbackResponse response;
  response.body = std::move(body);
  return response;
}

// What the fake store was asked and answered; shared with the test after the store went into the downloader.
struct TStoreLog {
  std::uint64_t current = 1;
  fs::path dir;
  std::vector<int> liveKeys{1, 2, 3, 5, 6, 7};
  TImageSettValues image;
  int busyAnswers = 0;              // AcceptImages answers Busy this often first
  bool gone = false;                // AcceptImages answers Gone
  std::function<void()> onTarget;   // runs inside StoreTarget
  std::function<void()> onAccept;   // runs inside AcceptImages
  std::vector<std::vector<fs::path>> accepted;
  int acceptCalls = 0;
};

class TFakeStore : public IImageDownloaderStore {
 public:
  explicit TFakeStore(std::shared_ptr<TStoreLog> log) : log_(std::move(log)) {}
  std::uint64_t CurrentCatalogue() override { return log_->current; }
  std::optional<TTarget> StoreTarget(std::uint64_t catalogue, int key) override {
    if (log_->onTarget) log_->onTarget();
    if (catalogue != log_->current || !Live(key)) return std::nullopt;
    return TTarget{log_->dir, log_->image};
  }
  TAccept AcceptImages(std::uint64_t catalogue, int key, const std::vector<fs::path>& files,
                       const std::vector<std::uint64_t>&) override {
    ++log_->acceptCalls;
    if (log_->onAccept) log_->onAccept();
    if (log_->busyAnswers > 0) {
      --log_->busyAnswers;
      return TAccept::Busy;
    }
    if (log_->gone || catalogue != log_->current || !Live(key)) return TAccept::Gone;
    log_->accepted.push_back(files);
    return TAccept::Taken;
  }
  TAccept KeepOldImages(std::uint64_t, int, std::uint64_t) override { return TAccept::Gone; }

 private:
  bool Live(int key) const { return std::count(log_->liveKeys.begin(), log_->liveKeys.end(), key) > 0; }
  std::shared_ptr<TStoreLog> log_;
};

using TNotice = std::pair<int, TImageDownloadEvent>;

struct TRecorder : IImageDownloaderListener {
  std::vector<TNotice> notices;
  void ImageDownloaderEvent(int key, TImageDownloadEvent event) override { notices.emplace_back(key, event); }
  int Count(TImageDownloadEvent event) const {
    return int(std::count_if(notices.begin(), notices.end(), [&](const TNotice& n) { return n.second == event; }));
  }
};

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ImageDownloader : public ::testing::Test {
 protected:
  void SetUp() override {
    log->dir = temp / "catalogue";
    fs::create_directories(log->dir);
    fs::create_directories(temp / "TMP");
    server.Route("/a.jpg", Body(jpegA));
    server.Route("/b.jpg", Body(jpegB));
    server.Route("/page.jpg", Body("<html><body>Нет такой страницы</body></html>"));
    server.Route("/pic.png", Body(PictureBytes("PNG", 40, 30, qRgb(0, 0, 255))));
    server.Route("/noext", Body(jpegA));
    TLoopbackResponse stall = Body(jpegB);
    stall.stallAfter = 100;
    stall.stallFor = 20s;
    server.Route("/stall.jpg", stall);
  }

  void Make() {
    downloader = std::make_unique<TImageDownloader>(std::make_unique<TFakeStore>(log), temp / "TMP");
    downloader->AddListener(&recorder);
  }

  // Until the queue is empty and the worker has paused again.
  bool WaitUntilIdle() {
    return WaitFor([&] { return downloader->IsEmpty() && downloader->IsPaused(); });
  }

  fs::path RecordFolder(int key) const { return log->dir / "Data" / std::to_string(key); }
  std::vector<std::string> Images(int key) const { return FileNames(RecordFolder(key)); }
  std::vector<std::string> Thumbnails(int key) const { return FileNames(RecordFolder(key) / "Thumbnails"); }
  std::vector<std::string> TempFiles() const { return FileNames(temp / "TMP"); }

  const std::string jpegA = PictureBytes("JPEG", 64, 48, qRgb(200, 10, 10));
  const std::string jpegB = PictureBytes("JPEG", 30, 60, qRgb(10, 200, 10));
  TTempFolder temp;
  TLoopbackHttpServer server;
  std::shared_ptr<TStoreLog> log = std::make_shared<TStoreLog>();
  TRecorder recorder;
  std::unique_ptr<TImageDownloader> downloader;
};

TEST_F(ImageDownloader, GroupNoticesAndStoredFiles) {
  Make();
  EXPECT_TRUE(downloader->IsPaused()) << "the worker starts paused";
  downloader->Add(7, server.Url("/a.jpg"));
  downloader->Add(7, server.Url("/b.jpg"));
  ASSERT_TRUE(WaitUntilIdle());
  const std::vector<TNotice> expected = {{7, ideGroupCreated}, {7, ideImageQueued}, {7, ideImageQueued},
                                         {7, ideGroupStarted}, {7, ideImageDone},   {7, ideImageDone},
                                         {7, ideGroupSaved},   {7, ideGroupRemoved}};
  EXPECT_EQ(recorder.notices, expected);
  EXPECT_EQ(Images(7), (std::vector<std::string>{"000.jpg", "001.jpg"}));
  EXPECT_EQ(Thumbnails(7), (std::vector<std::string>{"000.jpg", "001.jpg"}));
  ASSERT_EQ(log->accepted.size(), 1u);
  EXPECT_EQ(log->accepted[0], (std::vector<fs::path>{RecordFolder(7) / "000.jpg", RecordFolder(7) / "001.jpg"}));
  // A JPEG at its own size goes in as it was downloaded.
  EXPECT_EQ(ReadWholeFile(RecordFolder(7) / "000.jpg"), jpegA);
  EXPECT_EQ(ReadWholeFile(RecordFolder(7) / "001.jpg"), jpegB);
  EXPECT_TRUE(TempFiles().empty()) << "the downloads leave the temporary folder";
  EXPECT_EQ(downloader->ProgressPercent(), -1);
}

// Each refused address fails its image alone; the rest of the group is stored.
TEST_F(ImageDownloader, ARefusedAddressFailsItsImageAlone) {
  std::string capped = jpegB;
  capped.resize(std::size_t(kMaxDownloadedImageBytes), '\0');  // a JPEG with trailing bytes still reads
  std::string over = capped + '\0';
  server.Route("/capped.jpg", Body(capped));
  server.Route("/over.jpg", Body(over));
  Make();
  for (const char* path : {"/page.jpg", "/pic.png", "/noext", "/over.jpg", "/missing.jpg", "/a.jpg", "/capped.jpg"})
    downloader->Add(3, server.Url(path));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(recorder.Count(ideImageDone), 7);
  EXPECT_EQ(recorder.Count(ideGroupSaved), 1);
  EXPECT_EQ(Images(3), (std::vector<std::string>{"000.jpg", "001.jpg"}));
  EXPECT_EQ(ReadWholeFile(RecordFolder(3) / "000.jpg"), jpegA);
  EXPECT_EQ(fs::file_size(RecordFolder(3) / "001.jpg"), std::uintmax_t(kMaxDownloadedImageBytes));
  // Addresses whose extension is no picture kind of the downloader are not even asked for.
  for (const TLoopbackRequest& request : server.Requests()) {
    EXPECT_NE(request.path, "/pic.png");
    EXPECT_NE(request.path, "/noext");
  }
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ImageDownloader, DownloadsGoThroughTheProxyOfTheSettings) {
  TLoopbackHttpServer proxy;
  proxy.SetProxyMode(true);
  proxy.Route("/a.jpg", Body(jpegA));
  Make();
  TInetSettValues inet;
  inet.IsUseProxy = true;
  inet.ProxyServerName = "127.0.0.1";
  inet.ProxyPortNumber = proxy.Port();
  downloader->SetInetSettings(inet);
  downloader->Add(2, "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::UnusedPort()) + "/a.jpg");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Images(2), std::vector<std::string>{"000.jpg"});
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

TEST_F(ImageDownloader, AddWithoutKeyAddressOrCatalogueDoesNothing) {
  Make();
  downloader->Add(-1, server.Url("/a.jpg"));
  downloader->Add(2, "");
  log->current = 0;
  downloader->Add(2, server.Url("/a.jpg"));
  EXPECT_TRUE(recorder.notices.empty());
  EXPECT_TRUE(downloader->IsEmpty());
  EXPECT_TRUE(downloader->IsPaused());
}

TEST_F(ImageDownloader, AbortAllStopsTheDownloadAndPausesUntilTheNextAdd) {
  Make();
  downloader->Add(5, server.Url("/stall.jpg"));
  downloader->Add(6, server.Url("/a.jpg"));
  ASSERT_TRUE(RunUntil(10000, [&] { return server.WaitForStall(1ms); }));
  recorder.notices.clear();
  downloader->Clear();
  EXPECT_EQ(recorder.notices, (std::vector<TNotice>{{-1, ideAllCleared}}));
  EXPECT_TRUE(downloader->IsEmpty());
  EXPECT_TRUE(downloader->IsPaused());
  RunFor(300);
  EXPECT_EQ(recorder.notices.size(), 1u) << "nothing more is heard of the groups that went";
  EXPECT_TRUE(downloader->IsPaused());

  // The stalled download ended at once (its answer would stall 20 s): the next image goes through.
  QElapsedTimer clock;
  clock.start();
  downloader->Add(6, server.Url("/a.jpg"));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(Images(6), std::vector<std::string>{"000.jpg"});
  EXPECT_TRUE(Images(5).empty());
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ImageDownloader, PauseLetsTheRunningImageFinishAndHoldsTheNext) {
  TLoopbackResponse slow = Body(jpegA);
  slow.stallAfter = 100;
  slow.stallFor = 400ms;
  server.Route("/slow.jpg", slow);
  Make();
  downloader->Add(1, server.Url("/slow.jpg"));
  downloader->Add(1, server.Url("/b.jpg"));
  ASSERT_TRUE(RunUntil(10000, [&] { return server.WaitForStall(1ms); }));
  downloader->PauseDownloads();
  ASSERT_TRUE(WaitFor([&] { return recorder.Count(ideImageDone) == 1; }));
  EXPECT_EQ(downloader->CountByState(isDone), 1) << "the running image finished";
  RunFor(400);
  EXPECT_EQ(recorder.Count(ideImageDone), 1);
  EXPECT_EQ(server.RequestCount(), 1u) << "the next image waits";
  EXPECT_EQ(downloader->CountByState(isPending), 1);

  downloader->ResumeDownloads();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Images(1), (std::vector<std::string>{"000.jpg", "001.jpg"}));
}

TEST_F(ImageDownloader, ProgressCountsDoneAndFailedImages) {
  Make();
  downloader->AutoResume = false;
  for (const char* path : {"/a.jpg", "/page.jpg", "/stall.jpg", "/b.jpg"}) downloader->Add(2, server.Url(path));
  EXPECT_EQ(downloader->ProgressPercent(), 0);
  EXPECT_TRUE(downloader->IsPaused());
  downloader->ResumeDownloads();
  ASSERT_TRUE(RunUntil(10000, [&] { return server.WaitForStall(1ms); }));
  EXPECT_EQ(downloader->ProgressPercent(), 50);
  EXPECT_EQ(downloader->CountByState(isDone), 1);
  EXPECT_EQ(downloader->CountByState(isFailed), 1);
  EXPECT_EQ(downloader->CountByState(isLoading), 1);
  EXPECT_EQ(downloader->GroupView(0), (TImageGroupView{2, 4, 1, 1}));
  EXPECT_EQ(downloader->Snapshot(), std::vector<TImageGroupView>{(TImageGroupView{2, 4, 1, 1})});
  EXPECT_EQ(downloader->IndexOfGroup(2), 0);
  EXPECT_EQ(downloader->IndexOfGroup(3), -1);
  downloader->Clear();
  EXPECT_EQ(downloader->ProgressPercent(), -1);
}

// The worker may wait for the user-interface thread at any notice or store step when the downloader ends.
TEST_F(ImageDownloader, EndsWithoutDeadlockDuringAHandOver) {
  QElapsedTimer clock;
  clock.start();
  for (int round = 0; round < 200; ++round) {
    Make();
    downloader->Add(7, server.Url("/a.jpg"));
    // Nothing, a little or much of the work reaches the user-interface thread before the end.
    if (round % 3 == 1) RunFor(round % 7);
    if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    downloader.reset();
  }
  EXPECT_LT(clock.elapsed(), 60000);
  RunFor(20);  // hand-overs queued before the ends run into nothing
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ImageDownloader, AGroupOfAGoneCatalogueOrRecordStoresNothing) {
  struct TCase {
    const char* name;
    std::function<void(TStoreLog&, TImageDownloader&)> change;  // at the store's first question
  };
  const TCase cases[] = {
      {"catalogue replaced", [](TStoreLog& l, TImageDownloader&) { l.current = 2; }},
      {"record deleted", [](TStoreLog& l, TImageDownloader&) { l.liveKeys.clear(); }},
      {"gone when taken", [](TStoreLog& l, TImageDownloader&) { l.gone = true; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    *log = TStoreLog{};
    log->dir = temp / "catalogue";
    recorder.notices.clear();
    Make();
    log->onTarget = [&] { c.change(*log, *downloader); };
    downloader->Add(2, server.Url("/a.jpg"));
    downloader->Add(2, server.Url("/b.jpg"));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(log->accepted.empty());
    EXPECT_TRUE(Images(2).empty());
    EXPECT_TRUE(Thumbnails(2).empty());
    EXPECT_EQ(recorder.Count(ideGroupSaved), 0) << "a group that stored nothing is not announced as loaded";
    EXPECT_EQ(recorder.Count(ideGroupRemoved), 1);
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(ImageDownloader, ABusyCatalogueIsAskedAgain) {
  log->busyAnswers = 2;
  Make();
  downloader->Add(2, server.Url("/a.jpg"));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(log->acceptCalls, 3);
  ASSERT_EQ(log->accepted.size(), 1u);
  EXPECT_EQ(Images(2), std::vector<std::string>{"000.jpg"});
  EXPECT_EQ(recorder.Count(ideGroupSaved), 1);
}

// A cancel before the files are written, or after they were written but before the catalogue takes them.
TEST_F(ImageDownloader, ACancelledImageIsNeverStored) {
  for (const bool afterWriting : {false, true}) {
    SCOPED_TRACE(afterWriting ? "after writing" : "before writing");
    *log = TStoreLog{};
    log->dir = temp / "catalogue";
    recorder.notices.clear();
    Make();
    const auto cancel = [&] { EXPECT_TRUE(downloader->ClearGroup(downloader->IndexOfGroup(2))); };
    if (afterWriting) {
      log->busyAnswers = 1;
      log->onAccept = cancel;
    } else {
      log->onTarget = cancel;
    }
    downloader->Add(2, server.Url("/a.jpg"));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(log->accepted.empty());
    EXPECT_TRUE(Images(2).empty());
    EXPECT_TRUE(Thumbnails(2).empty());
    EXPECT_EQ(recorder.Count(ideGroupSaved), 0);
    EXPECT_EQ(recorder.Count(ideGroupRemoved), 1);
    EXPECT_TRUE(TempFiles().empty());
  }
}

// A failure inside a pass (a listener's, or the catalogue's while it takes the files) is logged once,
// leaves no file in the record's folder, and the worker lives on: the next resume finishes the queue.
TEST_F(ImageDownloader, AFailedPassIsReportedOnceAndTheWorkerGoesOn) {
  struct TFailingListener : IImageDownloaderListener {
    bool armed = false;
    void ImageDownloaderEvent(int, TImageDownloadEvent event) override {
      if (event == ideGroupStarted && std::exchange(armed, false)) throw std::runtime_error("listener failed");
    }
  } listener;
  for (const bool inTheStore : {false, true}) {
    SCOPED_TRACE(inTheStore ? "the store fails" : "a listener fails");
    *log = TStoreLog{};
    log->dir = temp / "catalogue" / (inTheStore ? "store" : "listener");
    recorder.notices.clear();
    bool storeArmed = inTheStore;
    listener.armed = !inTheStore;
    log->onAccept = [&] {
      if (std::exchange(storeArmed, false)) throw std::runtime_error("store failed");
    };
    TWarnings warnings;
    const auto failures = [&] {
      const auto list = warnings.List();
      return std::count_if(list.begin(), list.end(), [](const std::string& w) {
        return w.find("Image download pass failed") != std::string::npos;
      });
    };
    Make();
    downloader->AddListener(&listener);
    downloader->Add(2, server.Url("/a.jpg"));
    ASSERT_TRUE(WaitFor([&] { return failures() == 1 && downloader->IsPaused(); }));
    RunFor(100);
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(downloader->GroupCount(), 1) << "the group waits for the next pass";
    EXPECT_TRUE(Images(2).empty());
    EXPECT_TRUE(Thumbnails(2).empty());

    downloader->Add(2, server.Url("/b.jpg"));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Images(2), (std::vector<std::string>{"000.jpg", "001.jpg"}));
    EXPECT_EQ(failures(), 1);
    downloader.reset();
  }
}

// An image queued for a record whose group is being stored starts a new group, which the same pass stores.
TEST_F(ImageDownloader, AnImageQueuedWhileItsGroupIsStoredIsNotLost) {
  Make();
  bool added = false;
  log->onTarget = [&] {
    if (!std::exchange(added, true)) downloader->Add(7, server.Url("/b.jpg"));
  };
  downloader->Add(7, server.Url("/a.jpg"));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(recorder.Count(ideGroupCreated), 2);
  EXPECT_EQ(recorder.Count(ideGroupSaved), 2);
  EXPECT_EQ(Images(7), (std::vector<std::string>{"000.jpg", "001.jpg"}));
  EXPECT_EQ(ReadWholeFile(RecordFolder(7) / "001.jpg"), jpegB);
}

TEST_F(ImageDownloader, ClosingTheCatalogueOrDeletingTheRecordDropsTheGroups) {
  Make();
  downloader->AutoResume = false;
  downloader->Add(2, server.Url("/a.jpg"));
  downloader->Add(3, server.Url("/a.jpg"));
  downloader->Add(5, server.Url("/a.jpg"));
  recorder.notices.clear();
  downloader->CatalogueChanged({TCatalogueChange::TKind::RecordsDeleted, {5, 2}});
  EXPECT_EQ(recorder.notices, (std::vector<TNotice>{{2, ideGroupRemoved}, {5, ideGroupRemoved}}));
  EXPECT_EQ(downloader->Snapshot(), std::vector<TImageGroupView>{(TImageGroupView{3, 1, 0, 0})});
  downloader->CatalogueChanged({TCatalogueChange::TKind::Records, {3}});
  EXPECT_EQ(downloader->GroupCount(), 1);
  downloader->CatalogueChanged({TCatalogueChange::TKind::Closed});
  EXPECT_TRUE(downloader->IsEmpty());
  EXPECT_EQ(recorder.notices.back(), (TNotice{-1, ideAllCleared}));
}

// Through the program's store: a real open catalogue takes the images into its pending list and is marked
// modified; a record deleted meanwhile gets nothing.
TEST_F(ImageDownloader, TheOpenCatalogueTakesTheImagesOfLiveRecords) {
  TScopedScriptedServices services;
  TScopedOpenCatalogue state;
  CreateNewDataBase(temp / "catalogue" / "c.kxb");
  TSDataBase& db = *MainDataBase();
  const int kept = db.AppendRecord(), deleted = db.AppendRecord();
  DataBaseModified() = false;
  std::vector<TCatalogueChange> changes;
  auto subscription = CatalogueEdits().Subscribe([&](const TCatalogueChange& c) { changes.push_back(c); });

  downloader = std::make_unique<TImageDownloader>(MakeOpenCatalogueImageStore(), temp / "TMP");
  downloader->AddListener(&recorder);
  downloader->AutoResume = false;
  downloader->Add(kept, server.Url("/a.jpg"));
  downloader->Add(deleted, server.Url("/b.jpg"));
  db.DeleteRecord(deleted);  // the downloader is not told: the store must see it
  OpenCatalogue().Saving = true;
  downloader->ResumeDownloads();
  // While the catalogue is being saved the images wait.
  ASSERT_TRUE(WaitFor([&] { return recorder.Count(ideImageDone) == 1; }));
  RunFor(250);
  EXPECT_EQ(recorder.Count(ideGroupSaved), 0);
  EXPECT_TRUE(OpenCatalogue().Pending.NewImages.empty());
  OpenCatalogue().Saving = false;
  ASSERT_TRUE(WaitUntilIdle());

  const fs::path folder = temp / "catalogue" / "Data" / std::to_string(kept);
  EXPECT_EQ(OpenCatalogue().Pending.NewImages, TPathList{folder / "000.jpg"});
  EXPECT_TRUE(DataBaseModified());
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().Kind, TCatalogueChange::TKind::Records);
  EXPECT_EQ(changes.back().Keys, std::vector<int>{kept});
  EXPECT_EQ(db.GetValue(kept, "ImageCount").ToInteger(), 1);
  EXPECT_TRUE(Images(deleted).empty());
  EXPECT_EQ(recorder.Count(ideGroupSaved), 1);
  EXPECT_EQ(recorder.Count(ideGroupRemoved), 2);
  downloader.reset();
}

// A web search that deletes the record's old images and queues new ones: the old cover goes only once a
// new image is stored. A save while the downloads are queued keeps it; when every download fails (the
// server answers 404) or the user cancels them, it stays the record's, through the next save too, and the
// listeners hear that it was kept.
TEST_F(ImageDownloader, OldImagesGoOnlyOnceANewOneIsStored) {
  const struct {
    const char* name;
    std::vector<const char*> paths;
    bool cancelled;
    bool replaced;
  } cases[] = {
      {"every download fails", {"/missing.jpg", "/gone.jpg"}, false, false},
      {"one is stored, one fails", {"/a.jpg", "/missing.jpg"}, false, true},
      {"the user cancels them", {"/a.jpg"}, true, false},
  };
  TScopedScriptedServices services;
  TScopedOpenCatalogue state;
  CreateNewDataBase(temp / "catalogue" / "c.kxb");
  TSDataBase& db = *MainDataBase();
  downloader = std::make_unique<TImageDownloader>(MakeOpenCatalogueImageStore(), temp / "TMP");
  downloader->AddListener(&recorder);
  downloader->AutoResume = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.notices.clear();
    const int key = db.AppendRecord();
    const fs::path folder = GetRecordFolderOf(db, key);
    const fs::path cover = folder / "000.jpg";
    WriteFileAtomically(cover, jpegB, false);
    db.SetValue(key, "ImageCount", Variant(1));
    TApplyToRecordInput input;
    input.Web.IsDeleteOldImages = true;
    TWebImageList webImages;
    for (const char* path : c.paths) {
      webImages.Add("http://site/thumb.jpg", 1, "", server.Url(path));
      webImages.GetItem(webImages.Count() - 1).Selected = true;
    }
    ASSERT_TRUE(ApplyToRecord(OpenCatalogue(), CatalogueEdits(), key, false, input, webImages,
                              [&](int k, const std::string& url, std::uint64_t hold) { downloader->Add(k, url, hold); })
                    .RecordUpdated);
    // Held, not listed: still the record's.
    EXPECT_TRUE(PendingImageDeletions().empty());
    EXPECT_EQ(HeldImagesOf(OpenCatalogue().Pending, key), TPathList{cover});
    EXPECT_EQ(db.GetValue(key, "ImageCount").ToInteger(), 1);

    // The save's own step over the pending lists while the downloads wait.
    TPendingFileChanges saved = OpenCatalogue().Pending;
    EXPECT_EQ(FinishFileChanges(saved, true), "");
    EXPECT_TRUE(fs::exists(cover)) << "deleted by a save while its replacements were queued";

    if (c.cancelled)
      ASSERT_TRUE(downloader->ClearGroup(downloader->IndexOfGroup(key)));
    else
      downloader->ResumeDownloads();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(PendingImageDeletions(), c.replaced ? TPathList{cover} : TPathList{});
    EXPECT_EQ(db.GetValue(key, "ImageCount").ToInteger(), 1);
    EXPECT_EQ(recorder.Count(ideOldImagesKept), c.replaced ? 0 : 1);

    DataBaseModified() = true;
    FinishPendingFileChanges();
    EXPECT_EQ(fs::exists(cover), !c.replaced);
    EXPECT_EQ(FileNames(folder), c.replaced ? std::vector<std::string>{"001.jpg"} : std::vector<std::string>{"000.jpg"});
    if (c.replaced) {
      EXPECT_EQ(ReadWholeFile(folder / "001.jpg"), jpegA);
    }
  }
  downloader.reset();
}

// The program's store with a step of the test run where the worker asks where a finished group goes.
class THookedStore : public IImageDownloaderStore {
 public:
  explicit THookedStore(std::function<void()> onTarget)
      : inner_(MakeOpenCatalogueImageStore()), onTarget_(std::move(onTarget)) {}
  std::uint64_t CurrentCatalogue() override { return inner_->CurrentCatalogue(); }
  std::optional<TTarget> StoreTarget(std::uint64_t catalogue, int key) override {
    if (onTarget_) std::exchange(onTarget_, nullptr)();
    return inner_->StoreTarget(catalogue, key);
  }
  TAccept AcceptImages(std::uint64_t catalogue, int key, const std::vector<fs::path>& files,
                       const std::vector<std::uint64_t>& holds) override {
    return inner_->AcceptImages(catalogue, key, files, holds);
  }
  TAccept KeepOldImages(std::uint64_t catalogue, int key, std::uint64_t hold) override {
    return inner_->KeepOldImages(catalogue, key, hold);
  }

 private:
  std::unique_ptr<IImageDownloaderStore> inner_;
  std::function<void()> onTarget_;
};

// Two web searches write the same record one after the other, each replacing its images: the earlier one's
// image is stored, every image of the later one fails. The later write's wish decides the old cover: it
// stays, with the notice, and the earlier write's image joins it. The same whether the later write's images
// join the earlier one's group or come while that group is being stored.
TEST_F(ImageDownloader, AHoldEndsOnlyByTheImagesItsOwnWriteQueued) {
  const struct {
    const char* name;
    bool whileStored;
  } cases[] = {{"one group", false}, {"the later write comes while the earlier one's image is stored", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScopedScriptedServices services;
    TScopedOpenCatalogue state;
    const fs::path dir = temp / "catalogue" / (c.whileStored ? "later" : "group");
    CreateNewDataBase(dir / "c.kxb");
    TSDataBase& db = *MainDataBase();
    const int key = db.AppendRecord();
    const fs::path folder = GetRecordFolderOf(db, key);
    WriteFileAtomically(folder / "000.jpg", jpegB, false);
    db.SetValue(key, "ImageCount", Variant(1));
    const auto write = [&](const char* path) {
      TApplyToRecordInput input;
      input.Web.IsDeleteOldImages = true;
      TWebImageList webImages;
      webImages.Add("http://site/thumb.jpg", 1, "", server.Url(path));
      webImages.GetItem(0).Selected = true;
      EXPECT_TRUE(ApplyToRecord(OpenCatalogue(), CatalogueEdits(), key, false, input, webImages,
                                [&](int k, const std::string& url, std::uint64_t hold) { downloader->Add(k, url, hold); })
                      .RecordUpdated);
    };
    std::function<void()> later;
    if (c.whileStored) later = [&] { write("/missing.jpg"); };
    downloader = std::make_unique<TImageDownloader>(std::make_unique<THookedStore>(later), temp / "TMP");
    recorder.notices.clear();
    downloader->AddListener(&recorder);
    downloader->AutoResume = false;

    write("/a.jpg");
    if (!c.whileStored) write("/missing.jpg");
    downloader->ResumeDownloads();
    ASSERT_TRUE(WaitFor([&] { return downloader->IsEmpty() && recorder.Count(ideImageDone) == 2; }));
    ASSERT_TRUE(WaitUntilIdle());

    EXPECT_EQ(recorder.Count(ideOldImagesKept), 1);
    EXPECT_EQ(db.GetValue(key, "ImageCount").ToInteger(), 2);
    DataBaseModified() = true;
    FinishPendingFileChanges();
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"000.jpg", "001.jpg"}));
    if (fs::exists(folder / "000.jpg") && fs::exists(folder / "001.jpg")) {
      EXPECT_EQ(ReadWholeFile(folder / "000.jpg"), jpegB) << "the old cover";
      EXPECT_EQ(ReadWholeFile(folder / "001.jpg"), jpegA);
    }
    downloader.reset();
  }
}

}  // namespace

// "Прервать" on one group of a paused queue: the group goes at once and the listeners hear it, so that a
// status bar's count follows without waiting for a pass that a paused worker never makes.
TEST_F(ImageDownloader, AbortingOneGroupRemovesItAndTellsTheListeners) {
  Make();
  downloader->AutoResume = false;
  downloader->Add(5, server.Url("/a.jpg"));
  downloader->Add(5, server.Url("/b.jpg"));
  downloader->Add(6, server.Url("/a.jpg"));
  ASSERT_EQ(downloader->ImageCount(), 3);
  recorder.notices.clear();
  EXPECT_TRUE(downloader->ClearGroup(downloader->IndexOfGroup(5)));
  EXPECT_EQ(recorder.notices, (std::vector<TNotice>{{5, ideGroupRemoved}}));
  EXPECT_EQ(downloader->GroupCount(), 1);
  EXPECT_EQ(downloader->IndexOfGroup(5), -1);
  EXPECT_EQ(downloader->ImageCount(), 1);
  EXPECT_FALSE(downloader->ClearGroup(5));  // outside the list
  EXPECT_EQ(recorder.notices.size(), 1u);

  // The other group is downloaded as before, and nothing more is heard of the one that went.
  downloader->ResumeDownloads();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Images(6), std::vector<std::string>{"000.jpg"});
  EXPECT_TRUE(Images(5).empty());
  for (const TNotice& notice : recorder.notices) {
    if (notice.first == 5) {
      EXPECT_EQ(notice.second, ideGroupRemoved);
    }
  }
}
