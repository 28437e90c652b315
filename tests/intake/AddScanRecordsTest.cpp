// Adding checked scan results to the open catalogue: values, technical data, images, description,
// categories and the view; empty folders for reused slots; the pause and a cancel of the job.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>

#include "AddScanRecordsU.h"
#include "AutoRulesU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "EventLoop.h"
#include "ImageProcU.h"
#include "MediaFixtures.h"
#include "RecordFolderU.h"
#include "ScanFolderU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// W turns UTF-8 text into the catalogue's code page, so the expected values hold the same bytes
// the database stores for the Cyrillic names and file texts.
std::string W(std::string_view utf8) { return codepage::FromUtf8(utf8); }

// Builds default options with only the pause between records set: 0ms lets a test run straight
// through, while 1ms with a Sleep hook or 10s lets a test catch the worker between records.
TAddScanOptions Paused(std::chrono::milliseconds pause) {
  TAddScanOptions options;
  options.Pause = pause;
  return options;
}

// The members are built in declaration order, so folder exists before settings uses its path, and
// each test gets a fresh catalogue, settings and scripted services.
class AddScanRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalogue lives inside the temp folder, and db is a raw pointer into it that is only
    // valid until TearDown closes the database.
    CreateNewDataBase(folder / "catalogue" / "Films.kxb");
    db = MainDataBase().get();
  }
  void TearDown() override { CloseDataBase(); }

  // A scan of Films with technical data, images and descriptions; numbered against the catalogue.
  std::shared_ptr<TScanStore> Scan() {
    // The scan reads AVI technical data and the year from the name, without MediaInfo and without
    // skipping by size. RefreshView fills the view before NumberScanFilms numbers its rows against
    // db.
    auto store = std::make_shared<TScanStore>();
    TScanRequest r;
    r.Folder = folder / "films";
    r.Auto.IsGetAviInfo = true;
    r.Auto.IsUseMediaInfo = false;
    r.Auto.IsGetYear = true;
    r.Auto.IsUseFilter = true;
    r.Auto.IsSkipFilesWithSize = false;
    r.Today = "14.12.2026";
    EXPECT_TRUE(ScanFolder(*store, r));
    store->RefreshView();
    NumberScanFilms(*store, db);
    return store;
  }
  // Writes a 40 x 30 JPEG of one colour, creating the parent folders first because the record slot
  // folder may not exist yet.
  void Picture(const fs::path& file, Qt::GlobalColor colour) {
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(colour);
    fs::create_directories(file.parent_path());
    SaveBitmapAsJpeg(picture, file);
  }
  // Runs the adding job to its end; its error text.
  std::string Add(const std::shared_ptr<TScanStore>& store, TAddScanOptions options) {
    // ProgressChanged events go into progress and Finished fills error. WaitFor spins the event
    // loop until Finished arrives, and "no end" is returned if it never does, so the EXPECT_EQ
    // against "" fails visibly.
    const std::unique_ptr<TJob> job = MakeAddScanRecordsJob(store, std::move(options), result);
    std::optional<std::string> error;
    QObject::connect(job.get(), &TJob::ProgressChanged, [&](const TJobProgress& p) { progress.push_back(p); });
    QObject::connect(job.get(), &TJob::Finished, [&](const std::string& e) { error = e; });
    job->Start();
    EXPECT_TRUE(WaitFor([&] { return error.has_value(); }));
    return error.value_or("no end");
  }
  std::string Text(int key, std::string_view field) { return db->GetValue(key, field).AsString(); }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
  TSDataBase* db = nullptr;
  // Shared with each job, which writes the added keys and the last added key into it.
  std::shared_ptr<TAddScanResult> result = std::make_shared<TAddScanResult>();
  std::vector<TJobProgress> progress;
};

}  // namespace

TEST_F(AddScanRecords, CheckedResultsBecomeRecordsWithTechnicalDataImagesDescriptionAndCategories) {
  const fs::path films = folder / "films";
  fs::create_directories(films / "b");
  fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / "Чужой (1979).avi");
  Picture(films / "Чужой (1979).jpg", Qt::red);
  WriteBytes(films / "Чужой (1979).txt", W("Жанр: ужасы\r\nКорабль находит сигнал."));
  fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / "b" / "Skipped.avi");
  fs::copy_file(media_fixtures::DataFolder() / "tiny.mkv", films / "b" / "Other.mkv");
  // The catalogue already holds key 0 with film number 1, so the added records take keys 1 and 2
  // and their numbers start at 2.
  db->SetValue(db->AppendRecord(), "NFilm", Variant(static_cast<std::int32_t>(1)));
  const int drama = CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0)->Id;
  // The flags are cleared so the later checks prove that the job itself set them.
  CatTree()->SetModified(false);
  DataBaseModified() = false;

  const std::shared_ptr<TScanStore> store = Scan();
  ASSERT_EQ(store->ScanDataSet().Count(), 3);
  // The view lists Alien at row 0 and Skipped at row 2, so Other sits at row 1.
  const int alien = store->ScanDataSet().KeyAt(0), skipped = store->ScanDataSet().KeyAt(2);
  ASSERT_EQ(store->ScanDataBase().GetValue(skipped, "Name").AsString(), "Skipped");
  // Unchecking Skipped leaves two of the three rows to add.
  store->ScanDB().Entry(skipped).Checked = false;
  store->ScanDB().Entry(alien).Categories = {drama, 999};  // a category gone from the tree is passed over

  EXPECT_EQ(Add(store, Paused(0ms)), "");
  ASSERT_EQ(result->AddedKeys, (std::vector<int>{1, 2}));
  EXPECT_EQ(result->LastAddedKey, 2);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(CatTree()->IsModified());
  // The last progress event is compared whole, and its 2 and 3 match this test's two added records
  // and three scanned rows.
  EXPECT_EQ(progress.back(), (TJobProgress{WM_AUTOADDPROGRESS, 2, 3, ""}));

  // The scan record's values with its technical data and number.
  EXPECT_EQ(Text(1, "Name"), W("Чужой"));
  EXPECT_EQ(Text(1, "Year"), "1979");
  EXPECT_EQ(Text(1, "VideoCodec"), "XVID");
  EXPECT_EQ(db->GetValue(1, "FrameWidth").ToInteger(), 32);
  EXPECT_EQ(db->GetValue(1, "Time").ToInteger(), 3);
  // The numbers were given over all three rows in view order: 1 is taken, so Alien gets 2 and
  // Other gets 3, whether or not Skipped is added.
  EXPECT_EQ(db->GetValue(1, "NFilm").ToInteger(), 2);
  EXPECT_EQ(db->GetValue(2, "NFilm").ToInteger(), 3);
  EXPECT_EQ(Text(2, "Name"), "Other");
  // Copies of the images, listed for a roll-back; the description staged; the flags.
  TPathList images;
  GetRecordImagesOf(*db, images, 1);
  ASSERT_EQ(images.size(), 1u);
  // The image is a copy held outside the films folder.
  EXPECT_NE(images[0].parent_path(), films);
  EXPECT_EQ(PendingNewImages(), images);
  EXPECT_EQ(db->GetValue(1, "ImageCount").ToInteger(), 1);
  EXPECT_EQ(db->GetValue(1, "IsDescr").ToInteger(), 1);
  EXPECT_EQ(db->GetValue(2, "IsDescr").ToInteger(), 0);
  ASSERT_EQ(PendingDescriptions().size(), 1u);
  EXPECT_NE(ReadBytes(PendingDescriptions()[0]).find(W("Корабль находит сигнал.")), std::string::npos);
  // The category links and the view.
  EXPECT_TRUE(CatTree()->FindCategory(drama)->Contains(1, TCatElem::kRecord, false));
  // CatLabel is "1" only for a record linked to a category, and the unknown id 999 causes no
  // failure.
  EXPECT_EQ(Text(1, "CatLabel"), "1");
  EXPECT_EQ(Text(2, "CatLabel"), "0");
  EXPECT_NE(MainDataSet()->IndexOfKey(2), -1);
}

TEST_F(AddScanRecords, AddedRecordsGetEmptyFoldersKeepingFilesThePendingListsName) {
  fs::create_directories(folder / "films");
  fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", folder / "films" / "A.avi");
  // The folder of the next slot holds a file of an old record, and one that a pending list still names.
  const fs::path slotFolder = GetRecordFolder(0);
  Picture(slotFolder / "old.jpg", Qt::green);
  Picture(slotFolder / "pending.jpg", Qt::blue);
  // A file named in a pending list must survive the emptying of the folder.
  PendingImageDeletions().push_back(slotFolder / "pending.jpg");
  EXPECT_EQ(Add(Scan(), Paused(0ms)), "");
  ASSERT_EQ(result->AddedKeys, (std::vector<int>{0}));
  EXPECT_FALSE(fs::exists(slotFolder / "old.jpg"));
  EXPECT_TRUE(fs::exists(slotFolder / "pending.jpg"));
}

TEST_F(AddScanRecords, PausesFollowRowsOneFiveAndNine) {
  fs::create_directories(folder / "films");
  for (char c = 'a'; c <= 'i'; ++c) WriteBytes(folder / "films" / (std::string(1, c) + ".avi"), "x");
  std::vector<std::size_t> addedAtPause;
  TAddScanOptions options = Paused(1ms);
  // The hook stands in for the real wait and records how many keys were added when each pause
  // began.
  options.Sleep = [&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, 1ms);
    addedAtPause.push_back(result->AddedKeys.size());  // the UI thread is idle while the worker pauses
  };
  EXPECT_EQ(Add(Scan(), options), "");
  // The pauses fall after the first, fifth and ninth records, with none after the others.
  EXPECT_EQ(addedAtPause, (std::vector<std::size_t>{1, 5, 9}));
  EXPECT_EQ(result->AddedKeys.size(), 9u);
}

TEST_F(AddScanRecords, CancelStopsBetweenRecordsKeepingThoseAddedAndFreeingARunningJobEndsIt) {
  fs::create_directories(folder / "films");
  for (char c = 'a'; c <= 'f'; ++c) WriteBytes(folder / "films" / (std::string(1, c) + ".avi"), "x");
  const std::shared_ptr<TScanStore> store = Scan();
  {
    // The 10s pause holds the worker after the first record, so the Cancel lands between records.
    auto job = MakeAddScanRecordsJob(store, Paused(10s), result);
    std::optional<std::string> error;
    QObject::connect(job.get(), &TJob::Finished, [&](const std::string& e) { error = e; });
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return !result->AddedKeys.empty(); }));
    job->Cancel();  // during the long pause after the first record
    // Ending within 2000ms shows that the cancel wakes the pause instead of waiting out the 10s.
    ASSERT_TRUE(RunUntil(2000, [&] { return error.has_value(); }));
    EXPECT_EQ(*error, TJob::CancelledText());
    EXPECT_EQ(result->AddedKeys, (std::vector<int>{0}));
    // The record already added stays in the catalogue; a cancel does not undo it.
    EXPECT_EQ(db->RecordCount(), 1);
  }
  // A job freed while it pauses ends at once, adding nothing more.
  auto again = std::make_shared<TAddScanResult>();
  // A new result object keeps this run's keys apart from the first run's.
  auto job = MakeAddScanRecordsJob(store, Paused(10s), again);
  job->Start();
  ASSERT_TRUE(WaitFor([&] { return !again->AddedKeys.empty(); }));
  QElapsedTimer clock;
  clock.start();
  // Destroying the job mid-pause returns in well under the 10s pause.
  job.reset();
  EXPECT_LT(clock.elapsed(), 2000);
  // Running the event loop briefly would let any later addition show up in the check below.
  RunFor(50);
  EXPECT_EQ(again->AddedKeys.size(), 1u);
}
