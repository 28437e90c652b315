// Deleting records in two steps without a window: the files the job stages and how it ends (taken, put back,
// cancelled, failing), over records with and without images, descriptions, a staged edit or a folder.
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "EventLoop.h"
#include "RecordDeletionU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Records 0..5 of a catalogue in Folder: 0 has two images and a description, 1 no folder, 2 a saved and a
// staged description (an edit not saved yet), 3 a saved description only, 4 a staged description that is a
// link, 5 an empty folder.
class RecordDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDefaultFields(db, folder / "Films.kxb");
    for (int i = 0; i < 6; ++i) db.SetValue(db.AppendRecord(), "Name", "Film " + std::to_string(i));
    WriteBytes(File(0, "000.jpg"), "jpeg 0");
    WriteBytes(File(0, "001.jpg"), "jpeg 1");
    WriteBytes(File(0, "Description.txt"), "About 0\r\n");
    WriteBytes(File(2, "Description.txt"), "Saved 2\r\n");
    WriteBytes(File(2, "Description.tmp"), "Edited 2\r\n");
    pending.Descriptions.push_back(RecordFolderPath(folder.path(), 2) / "Description.tmp");
    WriteBytes(File(3, "Description.txt"), "About 3\r\n");
    WriteBytes(folder / "elsewhere.txt", "not a description");
    fs::create_symlink(folder / "elsewhere.txt", File(4, "Description.tmp"));
    fs::create_directories(RecordFolderPath(folder.path(), 5));
    view.Refresh();
  }
  fs::path File(int key, const char* name) const {
    const fs::path file = RecordFolderPath(folder.path(), key) / name;
    fs::create_directories(file.parent_path());
    return file;
  }

  TTempFolder folder;
  TSDataBase db;
  TSDataBase* current = &db;
  TSDataSet view{current};
  TPendingFileChanges pending;
  TCoverCache covers;
};

}  // namespace

TEST_F(RecordDeletion, TakenTheRecordsGoAndTheirFilesAreListedOnce) {
  const std::vector<int> keys = {0, 1, 2, 3, 4, 5};
  const TRecordDeletionInput input = RecordDeletionInputOf(db, {0, 1, 2, 0, 3, 4, 5});
  EXPECT_EQ(input.Keys, keys);  // each once
  TRecordDeletionOutcome outcome;
  StageRecordDeletions(input, outcome);
  ASSERT_TRUE(RecordDeletionStillApplies(input, &db));
  std::vector<int> unlinked;
  TakeRecordDeletions(outcome, db, &view, pending, covers, [&](const std::vector<int>& k) { unlinked = k; });

  // A record without a description, saved or staged, gets no staged file, and no folder is made for it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(RecordFolderPath(folder.path(), 1))));
  EXPECT_TRUE(fs::is_empty(RecordFolderPath(folder.path(), 5)));
  for (int key : keys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(db.IsDeleted(key));
    // The record shows no description now; the saved one stays until the save.
    EXPECT_EQ(GetDescriptionOf(folder.path(), key), "");
    if (key != 1 && key != 5) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File(key, "Description.tmp"))));
  }
  EXPECT_TRUE(view.IsEmpty());
  EXPECT_EQ(unlinked, keys);
  EXPECT_EQ(ReadBytes(File(0, "Description.txt")), "About 0\r\n");
  EXPECT_EQ(ReadBytes(folder / "elsewhere.txt"), "not a description");
  EXPECT_EQ(pending.ImageDeletions, (TPathList{File(0, "000.jpg"), File(0, "001.jpg")}));
  // Records 0, 2, 3 and 4, each once: record 2's staged file was listed already.
  ASSERT_EQ(pending.Descriptions.size(), 4u);
  for (const fs::path& staged : pending.Descriptions) EXPECT_EQ(staged.filename(), "Description.tmp");

  // The save deletes the saved descriptions and leaves no staged file.
  EXPECT_EQ(FinishFileChanges(pending, true), "");
  for (int key : keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(fs::exists(fs::symlink_status(RecordFolderPath(folder.path(), key) / "Description.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(RecordFolderPath(folder.path(), key) / "Description.tmp")));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(RecordFolderPath(folder.path(), 1))));
}

// However the job ends without its result taken, the folders are as they were: put back after it was done,
// cancelled before it began, failing on a later record (a record folder that is a file), or a result that
// no longer applies to the catalogue.
TEST_F(RecordDeletion, NotTakenEveryFileIsAsItWas) {
  WriteBytes(folder / "Data" / "6", "a file where the folder of record 6 belongs");
  db.AppendRecord();
  const auto before = FolderSnapshot(folder.path());
  enum class TEnd { Undone, Cancelled, Failed, NotTaken };
  const struct {
    const char* name;
    TEnd end;
  } cases[] = {{"put back", TEnd::Undone},
               {"cancelled", TEnd::Cancelled},
               {"failing", TEnd::Failed},
               {"no longer applies", TEnd::NotTaken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> keys = {0, 1, 2, 3, 4, 5};
    if (c.end == TEnd::Failed) keys.push_back(6);
    TRecordDeletionInput input = RecordDeletionInputOf(db, keys);
    switch (c.end) {
      case TEnd::Undone: {
        TRecordDeletionOutcome outcome;
        StageRecordDeletions(input, outcome);
        EXPECT_NE(FolderSnapshot(folder.path()), before);
        EXPECT_EQ(UndoRecordDeletions(outcome), "");
        EXPECT_TRUE(outcome.Records.empty());
        break;
      }
      case TEnd::Failed: {
        TRecordDeletionOutcome outcome;
        try {
          StageRecordDeletions(input, outcome);
          ADD_FAILURE() << "no failure";
        } catch (const std::exception& failure) {
          EXPECT_NE(codepage::ToUtf8(failure.what()).find("Не удалось создать директорию"), std::string::npos);
        }
        EXPECT_TRUE(outcome.Records.empty());
        break;
      }
      case TEnd::Cancelled:
      case TEnd::NotTaken: {
        bool took = false;
        std::string error;
        {
          TRecordDeletionJob job(input, [&](TRecordDeletionOutcome&) {
            took = RecordDeletionStillApplies(input, &db);
            return took;
          });
          QObject::connect(&job.Job(), &TJob::Finished, [&](const std::string& e) { error = e; });
          if (c.end == TEnd::Cancelled) job.Job().Cancel();
          else db.DeleteRecord(3);  // gone meanwhile
          job.Job().Start();
          ASSERT_TRUE(WaitFor([&] { return job.Job().IsFinished(); }));
        }
        EXPECT_FALSE(took);
        EXPECT_EQ(error, c.end == TEnd::Cancelled ? TJob::CancelledText() : "");
        if (c.end == TEnd::NotTaken) db.SetDeleted(3, false);
        break;
      }
    }
    for (int key = 0; key < 6; ++key) EXPECT_FALSE(db.IsDeleted(key)) << key;
    EXPECT_EQ(FolderSnapshot(folder.path()), before);
  }
}
