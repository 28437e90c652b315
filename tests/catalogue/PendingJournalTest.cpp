// The journal of pending file changes without a kill: what a run reads as a record's description, and what
// the next run does with a journal that a run left, by the save's mark against the catalogue file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CodePageU.h"
#include "PendingJournalU.h"
#include "RecordDeletionU.h"
#include "RecordFolderU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

fs::path Record(const TTempFolder& dir, int key, const char* name) { return RecordFolderPath(dir.path(), key) / name; }

std::string Mark(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return "M\t" + std::to_string(std::uint64_t(st.st_dev)) + "\t" + std::to_string(std::uint64_t(st.st_ino)) + "\n";
}

}  // namespace

// A staged text left on disk by a run that ended, or staged by another copy of the program, is no record's
// description; the one this run staged is, until it is committed.
TEST(PendingJournal, OnlyATextThisRunStagedIsReadBeforeTheSavedDescription) {
  TTempFolder dir;
  WriteBytes(Record(dir, 3, "Description.txt"), "Saved\r\n");
  WriteBytes(Record(dir, 3, "Description.tmp"), "Left by a killed run\r\n");
  EXPECT_EQ(GetDescriptionOf(dir.path(), 3), "Saved\r\n");

  TPathList staged;
  SetDescriptionOf(dir.path(), "Edited here", 3, staged);
  EXPECT_EQ(GetDescriptionOf(dir.path(), 3), "Edited here\r\n");
  CommitDescriptions(staged);
  EXPECT_EQ(ReadBytes(Record(dir, 3, "Description.txt")), "Edited here\r\n");
  WriteBytes(Record(dir, 3, "Description.tmp"), "Another copy's edit\r\n");
  EXPECT_EQ(GetDescriptionOf(dir.path(), 3), "Edited here\r\n");
}

// A journal left behind: without the save's mark, or with a mark of a file that never replaced the catalogue,
// the run's changes are taken back (renames undone, created files deleted); with the mark of the catalogue
// file that stands, the save's changes are carried out and what no save listed is deleted.
TEST(PendingJournal, ALeftJournalIsRolledBackOrCarriedOutByTheMark) {
  struct Case {
    const char* name;
    int mark;  // 0 none, 1 of the catalogue file, 2 of another file
    bool forward;
  } cases[] = {{"edits, no save", 0, false}, {"save cut before the replace", 2, false}, {"save cut after it", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder dir;
    const fs::path catalogue = dir / "Films.kxb";
    WriteBytes(catalogue, "the catalogue");
    WriteBytes(dir / "other", "a file that did not replace it");
    // Record 1 had 000 and 001, swapped by the run (through temporary names); a new image 002 and a staged
    // description were added, the cover of record 2 removed, the category file written aside.
    WriteBytes(Record(dir, 1, "000.jpg"), "second");
    WriteBytes(Record(dir, 1, "001.jpg"), "first");
    WriteBytes(Record(dir, 1, "002.jpg"), "new");
    WriteBytes(Record(dir, 1, "Thumbnails/002.jpg"), "new thumb");
    WriteBytes(Record(dir, 1, "Description.txt"), "Saved\r\n");
    WriteBytes(Record(dir, 1, "Description.tmp"), "Edited\r\n");
    WriteBytes(Record(dir, 2, "000.jpg"), "cover 2");
    WriteBytes(Record(dir, 4, "000.jpg"), "kept: not the run's");
    WriteBytes(dir / "Data/Categories.ini", "old categories");
    WriteBytes(dir / "Data/Categories.ini.saving", "new categories");
    std::string journal =
        "N\tData/1/002.jpg\nN\tData/1/Description.tmp\n"
        "R\tData/1/000.jpg\tData/1/ren0.jpg\nR\tData/1/001.jpg\tData/1/ren1.jpg\n"
        "R\tData/1/ren1.jpg\tData/1/000.jpg\nR\tData/1/ren0.jpg\tData/1/001.jpg\n"
        "N\tData/Categories.ini.saving\n";
    if (c.mark) {
      journal += "KN\tData/1/002.jpg\nKS\tData/1/Description.tmp\nKD\tData/2/000.jpg\n"
                 "F\tData/Categories.ini.saving\tData/Categories.ini\n" +
                 Mark(c.mark == 1 ? catalogue : dir / "other");
    }
    journal += "N\tData/4/000";  // cut by the kill: not a line
    WriteBytes(dir / "Data" / kJournalFileName, journal);

    std::string report;
    const auto opened = TPendingJournal::Open(dir.path(), catalogue, report);
    EXPECT_TRUE(report.starts_with(c.forward ? "Предыдущее сохранение было прервано"_w : "Предыдущ"_w)) << report;
    EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
    EXPECT_EQ(ReadBytes(Record(dir, 4, "000.jpg")), "kept: not the run's");
    EXPECT_FALSE(fs::exists(Record(dir, 1, "Description.tmp")));
    EXPECT_FALSE(fs::exists(dir / "Data/Categories.ini.saving"));
    if (c.forward) {
      EXPECT_EQ(ReadBytes(Record(dir, 1, "000.jpg")), "second");
      EXPECT_EQ(ReadBytes(Record(dir, 1, "001.jpg")), "first");
      EXPECT_EQ(ReadBytes(Record(dir, 1, "002.jpg")), "new");
      EXPECT_EQ(ReadBytes(Record(dir, 1, "Description.txt")), "Edited\r\n");
      EXPECT_FALSE(fs::exists(Record(dir, 2, "000.jpg")));
      EXPECT_EQ(ReadBytes(dir / "Data/Categories.ini"), "new categories");
    } else {
      EXPECT_EQ(ReadBytes(Record(dir, 1, "000.jpg")), "first");
      EXPECT_EQ(ReadBytes(Record(dir, 1, "001.jpg")), "second");
      EXPECT_FALSE(fs::exists(Record(dir, 1, "002.jpg")));
      EXPECT_FALSE(fs::exists(Record(dir, 1, "Thumbnails/002.jpg")));
      EXPECT_EQ(ReadBytes(Record(dir, 1, "Description.txt")), "Saved\r\n");
      EXPECT_EQ(ReadBytes(Record(dir, 2, "000.jpg")), "cover 2");
      EXPECT_EQ(ReadBytes(dir / "Data/Categories.ini"), "old categories");
    }
  }
}

// A catalogue that another copy holds is read without a journal: nothing of the holder's is noted or read.
TEST(PendingJournal, NothingIsNotedForACatalogueWithoutAJournal) {
  TTempFolder dir;
  TPathList staged;
  SetDescriptionOf(dir.path(), "Text", 5, staged);
  EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
  std::string report;
  {
    const auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    SetDescriptionOf(dir.path(), "Text", 6, staged);
    EXPECT_EQ(ReadBytes(dir / "Data" / kJournalFileName), "N\tData/6/Description.tmp\n");
    EXPECT_EQ(journal->RollBack(), "");
    EXPECT_FALSE(fs::exists(Record(dir, 6, "Description.tmp")));
    EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
  }
  RollbackDescriptions(staged);
}

// A deletion taken back leaves nothing beside the catalogue: its staged files are gone and so are their lines,
// while a line noted before it stays with its file.
TEST(PendingJournal, ADeletionTakenBackTakesItsLinesBackToo) {
  TTempFolder dir;
  std::string report;
  const auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
  const fs::path file = dir / "Data" / kJournalFileName;
  for (const bool earlierEdit : {false, true}) {
    SCOPED_TRACE(earlierEdit ? "a description staged before" : "nothing staged before");
    TPathList staged;
    if (earlierEdit) SetDescriptionOf(dir.path(), "Edited", 2, staged);
    const std::string before = fs::exists(file) ? ReadBytes(file) : std::string("(none)");
    TRecordDeletionInput input;
    input.CatalogueDir = dir.path();
    input.Keys = {1, 2, 3};
    TRecordDeletionOutcome outcome;
    StageRecordDeletions(input, outcome, nullptr);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(UndoRecordDeletions(outcome), "");
    EXPECT_EQ(fs::exists(file) ? ReadBytes(file) : std::string("(none)"), before);
    EXPECT_FALSE(fs::exists(Record(dir, 1, "Description.tmp")));
    if (earlierEdit) {
      EXPECT_EQ(ReadBytes(Record(dir, 2, "Description.tmp")), "Edited\r\n");
      RollbackDescriptions(staged);
      EXPECT_EQ(journal->RollBack(), "");
    }
  }
}

// An image this run claimed and gave up leaves no line, and a line that went stale all the same (the file
// deleted behind the journal's back) goes when a rename puts another file under its name: neither a close
// without saving nor the next opening after a kill takes a saved image that came to stand there.
TEST(PendingJournal, ALineOfAFileGoneAgainTakesNoFileThatComesToStandUnderItsName) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the next opening after a kill" : "a close without saving");
    TTempFolder dir;
    for (const char* name : {"000.jpg", "001.jpg", "003.jpg"}) WriteBytes(Record(dir, 1, name), name);
    std::string report;
    auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    const fs::path journalFile = dir / "Data" / kJournalFileName;

    const fs::path given = ClaimFreeImageFileName(dir.path(), 1);
    ASSERT_EQ(given, Record(dir, 1, "002.jpg"));
    DiscardClaimedImage(given);
    EXPECT_FALSE(fs::exists(journalFile));  // the only line went with the image

    const fs::path stale = ClaimFreeImageFileName(dir.path(), 1);
    ASSERT_EQ(stale, Record(dir, 1, "002.jpg"));
    fs::remove(stale);
    // The images renumbered and the order saved: 003 takes the free number 002.
    TPendingFileChanges pending;
    TPathList files{Record(dir, 1, "000.jpg"), Record(dir, 1, "001.jpg"), Record(dir, 1, "003.jpg")};
    RenumberRecordImages(dir.path(), 1, files, pending);
    ASSERT_EQ(ReadBytes(Record(dir, 1, "002.jpg")), "003.jpg");
    EXPECT_EQ(journal->AfterSave(pending, {}, true), "");

    if (killed) {
      journal.reset();
      journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    } else {
      EXPECT_EQ(journal->RollBack(), "");
    }
    EXPECT_EQ(ReadBytes(Record(dir, 1, "002.jpg")), "003.jpg");
    EXPECT_EQ(ReadBytes(Record(dir, 1, "000.jpg")), "000.jpg");
    EXPECT_FALSE(fs::exists(journalFile));
  }
}
