// Adding images to a record folder from worker threads, the way the image downloader does: the routine
// must neither wait for the user-interface thread nor touch any program-wide object.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "QtBytes.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ImageProcU.h"
#include "PictureFixtures.h"
#include "RecordFolderU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Services that count every call: a routine meant for workers must never ask the desktop for anything.
class TForbiddenServices final : public TServices {
 public:
  explicit TForbiddenServices(std::atomic<int>& calls) : calls_(calls) {}
  int MessageBox(const std::string&, const std::string&, unsigned) override { return Called(IDCANCEL); }
  void ShowMessage(const std::string&) override { Called(0); }
  bool InputQuery(const std::string&, const std::string&, std::string&, bool) override { return Called(false); }
  bool OpenFileDialog(const std::string&, const std::string&, fs::path&) override { return Called(false); }
  bool SaveFileDialog(const std::string&, const std::string&, fs::path&) override { return Called(false); }
  bool OpenUrl(const std::string&) override { return Called(false); }
  bool OpenLocalFile(const fs::path&) override { return Called(false); }
  TDate Today() override { return Called(TDate()); }

 private:
  template <class T>
  T Called(T answer) {
    ++calls_;
    return answer;
  }
  std::atomic<int>& calls_;
};

// Counts the queued calls delivered to objects of the user-interface thread.
class TQueuedCallCounter : public QObject {
 public:
  int calls = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++calls;
    return QObject::eventFilter(watched, event);
  }
};

class WorkerImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPendingLists();
    previousServices = SetServices(std::make_unique<TForbiddenServices>(serviceCalls));
    previousSettings = std::move(Settings);  // no settings store at all: reading it would crash
    qApp->installEventFilter(&queuedCalls);
  }
  void TearDown() override {
    qApp->removeEventFilter(&queuedCalls);
    Settings = std::move(previousSettings);
    SetServices(std::move(previousServices));
    ClearPendingLists();
  }

  // Runs Work on a thread of its own while this thread, the user-interface thread, stays busy waiting
  // without an event loop: a worker that waited for this thread would never finish. Past the time
  // limit the test fails, and the events are let through so that the worker can end.
  void RunWhileTheUiThreadIsBusy(std::vector<std::function<void()>> work) {
    std::vector<std::future<void>> done;
    for (auto& w : work) done.push_back(std::async(std::launch::async, std::move(w)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool finished = true;
    for (auto& d : done) finished = finished && d.wait_until(deadline) == std::future_status::ready;
    if (!finished) {
      ADD_FAILURE() << "a worker waited for the user-interface thread";
      for (auto& d : done)
        while (d.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
          QCoreApplication::processEvents();
    }
    for (auto& d : done) d.get();
    // Anything a worker queued for this thread arrives now.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }

  void ExpectNothingProgramWideWasTouched() {
    EXPECT_EQ(serviceCalls.load(), 0) << "a worker asked the desktop services";
    EXPECT_EQ(queuedCalls.calls, 0) << "a worker queued a call for the user-interface thread";
    EXPECT_FALSE(Settings) << "a worker made a settings store";
    EXPECT_TRUE(PendingNewImages().empty() && PendingImageDeletions().empty() && PendingDescriptions().empty() &&
                PendingDescriptionDeletions().empty())
        << "the pending lists belong to the user-interface thread";
  }

  TTempFolder temp;
  std::atomic<int> serviceCalls{0};
  TQueuedCallCounter queuedCalls;
  std::unique_ptr<TServices> previousServices;
  std::unique_ptr<TSettings> previousSettings;
};

}  // namespace

TEST_F(WorkerImages, SeveralWorkersAddToOneRecordWithDistinctNumbersAndTheirOwnSettings) {
  // Values unlike the defaults, so that a routine reading the settings instead would show.
  TImageSettValues options;
  options.IsResize = true;
  options.IsResizeByWidth = true;
  options.NewWidth = 200;
  options.ThumbnailWidth = options.ThumbnailHeight = 50;
  SaveBitmapAsJpeg(PhotoLikePicture(800, 600), temp / "download.jpg");

  constexpr int kWorkers = 4, kEach = 6;
  std::vector<std::vector<fs::path>> added(kWorkers);
  std::vector<std::vector<std::string>> errors(kWorkers);
  std::vector<std::function<void()>> work;
  for (int w = 0; w < kWorkers; ++w)
    work.push_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        std::string error;
        fs::path file;
        if (i % 2 == 0) {
          QImage picture = SolidPicture(300, 400, QColor(40 * w, 200, 10));  // a tall one: thumbnail by height
          file = AddRecordImageOf(temp.path(), 5, picture, options.IsResize, options, &error);
        } else {
          file = AddRecordImageFileOf(temp.path(), 5, temp / "download.jpg", options.IsResize, options, &error);
        }
        added[w].push_back(file);
        errors[w].push_back(error);
      }
    });
  RunWhileTheUiThreadIsBusy(std::move(work));

  std::set<fs::path> names;
  for (int w = 0; w < kWorkers; ++w)
    for (int i = 0; i < kEach; ++i) {
      const fs::path& file = added[w][i];
      ASSERT_FALSE(file.empty()) << errors[w][i];
      names.insert(file);
      QImage stored, thumb;
      ASSERT_TRUE(LoadImageFile(file, stored)) << file;
      EXPECT_EQ(stored.size(), i % 2 == 0 ? QSize(200, 267) : QSize(200, 150)) << file;
      ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(file), thumb)) << file;
      EXPECT_EQ(thumb.size(), i % 2 == 0 ? QSize(37, 50) : QSize(50, 38)) << file;
    }
  EXPECT_EQ(names.size(), std::size_t(kWorkers * kEach)) << "every image got a number of its own";
  TPathList images;
  ListJpegFiles(images, RecordFolderPath(temp.path(), 5));
  EXPECT_EQ(images.size(), std::size_t(kWorkers * kEach));
  ExpectNothingProgramWideWasTouched();
}

TEST_F(WorkerImages, FailuresComeBackAsTextAndNeverAsAWindow) {
  // A picture above the size cap, a broken file, a file that is no picture and a record folder that
  // cannot be made: each answer is an empty path with its message.
  const QByteArray huge = JpegClaimingSize(15000, 15000);
  WriteBytes(temp / "huge.jpg", BytesOf(huge));
  WriteBytes(temp / "broken.jpg", "no picture");
  WriteBytes(temp / "notes.txt", "text");
  WriteBytes(temp / "Data", "a file where the record folders should be");

  const TImageSettValues options;
  struct TCase {
    fs::path file;
    fs::path dir;
    std::string expected, error;
    fs::path added;
  };
  std::vector<TCase> cases = {
      {temp / "huge.jpg", temp / "ok", TooLargeImageMessage(temp / "huge.jpg", 15000, 15000), {}, {}},
      {temp / "broken.jpg", temp / "ok", std::string("Не удалось загрузить изображение "_w) +
                                             codepage::PathText(temp / "broken.jpg"), {}, {}},
      {temp / "notes.txt", temp / "ok", std::string("Файл не является изображением: "_w) +
                                            codepage::PathText(temp / "notes.txt"), {}, {}},
  };
  QImage picture = SolidPicture(30, 20, Qt::blue);
  std::string folderError;
  fs::path folderAdded = "not run";
  std::vector<std::function<void()>> work;
  work.push_back([&] {
    for (auto& c : cases) {
      c.added = AddRecordImageFileOf(c.dir, 1, c.file, false, options, &c.error);
    }
    folderAdded = AddRecordImageOf(temp.path(), 1, picture, false, options, &folderError);
  });
  RunWhileTheUiThreadIsBusy(std::move(work));

  for (const auto& c : cases) {
    EXPECT_TRUE(c.added.empty()) << c.file;
    EXPECT_EQ(c.error, c.expected) << c.file;
  }
  EXPECT_TRUE(folderAdded.empty());
  EXPECT_FALSE(folderError.empty());
  EXPECT_FALSE(fs::exists(temp / "ok" / "Data" / "1" / "000.jpg"));
  ExpectNothingProgramWideWasTouched();
}
