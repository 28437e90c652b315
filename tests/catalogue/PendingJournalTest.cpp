// The journal of pending file changes without a kill: what a run reads as a record's description, and what
// the next run does with a journal that a run left, by the save's mark against the catalogue file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../../fuzz/PendingJournalCheck.h"
#include "CodePageU.h"
#include "CorpusReplay.h"
#include "ErrorsU.h"
#include "FullDisk.h"
#include "PendingJournalU.h"
#include "RecordDeletionU.h"
#include "RecordFolderU.h"
#include "RenameCalls.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

fs::path Record(const TTempFolder& dir, int key, const char* name) { return RecordFolderPath(dir.path(), key) / name; }

std::string Mark(const fs::path& file) { return "M\t" + CatalogueFileIdentity(file) + "\n"; }
std::string Begun(const fs::path& file) { return "B\t" + CatalogueFileIdentity(file) + "\n"; }
// The identity by which runs of earlier versions named a catalogue file: its size and SHA-256.
std::string EarlierIdentity(const fs::path& file) {
  const std::string bytes = ReadBytes(file);
  return std::to_string(bytes.size()) + "\tsha256:" +
         QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Makes a folder refuse new names, renames and removals in it, as a full or read-only disk would (the
// immutable flag where the system grants it, else no write permission), for as long as it lives.
class TLockedFolder {
 public:
  explicit TLockedFolder(const fs::path& folder) : folder_(folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    if (!immutable_) ::chmod(folder.c_str(), 0555);
    const fs::path probe = folder / "probe";
    const int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    locked_ = made < 0;
    if (made >= 0) {
      ::close(made);
      ::unlink(probe.c_str());
    }
  }
  ~TLockedFolder() {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (immutable_ && fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
    ::chmod(folder_.c_str(), 0755);
  }
  TLockedFolder(const TLockedFolder&) = delete;
  TLockedFolder& operator=(const TLockedFolder&) = delete;
  bool Locked() const { return locked_; }

 private:
  fs::path folder_;
  bool immutable_ = false, locked_ = false;
};

// The folder's files and their bytes, the journal and what it was set aside as left out.
std::map<std::string, std::string> FilesBesideTheJournal(const fs::path& dir) {
  std::map<std::string, std::string> files = FolderSnapshot(dir);
  std::erase_if(files, [](const auto& entry) { return entry.first.find(kJournalFileName) != std::string::npos; });
  return files;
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
// file that stands, the save's changes are carried out and what no save listed is deleted. A "Data" that is a
// link to a folder elsewhere (moved to another disk) is where the catalogue lives: the same is done there. A
// journal of an earlier version, which named the files by SHA-256, is judged alike.
TEST(PendingJournal, ALeftJournalIsRolledBackOrCarriedOutByTheMark) {
  struct Case {
    const char* name;
    int mark;  // 0 none, 1 of the catalogue file, 2 of another file
    bool forward;
  } cases[] = {{"edits, no save", 0, false}, {"save cut before the replace", 2, false}, {"save cut after it", 1, true}};
  for (const auto& [c, earlier] : {std::pair{cases[0], false}, {cases[1], false}, {cases[2], false},
                                   {cases[0], true}, {cases[1], true}, {cases[2], true}}) {
    const auto identity = earlier ? EarlierIdentity : CatalogueFileIdentity;
    std::string plainReport;
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (linked ? ", Data a link" : "") + (earlier ? ", SHA-256" : ""));
      TTempFolder dir, elsewhere;
      if (linked) {
        fs::create_directories(elsewhere / "Data");
        fs::create_directory_symlink(elsewhere / "Data", dir / "Data");
      }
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
      std::string journal = "B\t" + identity(catalogue) + "\n" +
                            "N\tData/1/002.jpg\nN\tData/1/Description.tmp\n"
                            "R\tData/1/000.jpg\tData/1/ren0.jpg\nR\tData/1/001.jpg\tData/1/ren1.jpg\n"
                            "R\tData/1/ren1.jpg\tData/1/000.jpg\nR\tData/1/ren0.jpg\tData/1/001.jpg\n"
                            "N\tData/Categories.ini.saving\n";
      if (c.mark) {
        journal +=
            "KN\tData/1/002.jpg\nKS\tData/1/Description.tmp\nKD\tData/2/000.jpg\n"
            "F\tData/Categories.ini.saving\tData/Categories.ini\nM\t" + identity(c.mark == 1 ? catalogue : dir / "other") + "\n";
      }
      journal += "N\tData/4/000";  // cut by the kill: not a line
      WriteBytes(dir / "Data" / kJournalFileName, journal);

      std::string report;
      const auto opened = TPendingJournal::Open(dir.path(), catalogue, report);
      EXPECT_TRUE(report.starts_with(c.forward ? "Предыдущее сохранение было прервано"_w : "Предыдущ"_w)) << report;
      if (linked)
        EXPECT_EQ(report, plainReport);
      else
        plainReport = report;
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
      EXPECT_TRUE(fs::is_symlink(dir / "Data") == linked);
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
    EXPECT_EQ(ReadBytes(dir / "Data" / kJournalFileName),
              Begun(dir / "Films.kxb") + "P\tData/6\nN\tData/6/Description.tmp\n");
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
  // Records 1 and 3 have saved descriptions for the deletion to stage.
  WriteBytes(Record(dir, 1, "Description.txt"), "About 1\r\n");
  WriteBytes(Record(dir, 3, "Description.txt"), "About 3\r\n");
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

// A journal is outside input: only the names the program notes are acted on, and never through a link. A
// link in "Data" to a folder outside, a record folder or thumbnail folder that is a link, a file the program
// never notes: all stay as they were, whether the journal is rolled back or its save carried out, and so do
// they when a run's own roll-back meets a record folder that became a link. The records whose folders are
// links are named, the journal stays for a later run, and nothing is told as done.
TEST(PendingJournal, AJournalTouchesOnlyTheProgramsOwnNamesAndNothingThroughALink) {
  for (const bool forward : {false, true}) {
    SCOPED_TRACE(forward ? "the save carried out" : "rolled back");
    TTempFolder temp;
    const fs::path dir = temp / "catalogue", victim = temp / "victim", catalogue = dir / "Films.kxb";
    WriteBytes(catalogue, "the catalogue");
    for (const char* name : {"holiday.jpg", "Thumbnails/holiday.jpg", "tax-2024.pdf", "000.jpg", "Description.tmp"})
      WriteBytes(victim / name, name);
    fs::create_directories(dir / "Data/6");
    fs::create_directory_symlink(victim, dir / "Data/Old");
    fs::create_directory_symlink(victim, dir / "Data/5");
    fs::create_directory_symlink(victim, dir / "Data/6/Thumbnails");
    WriteBytes(dir / "Data/6/000.jpg", "saved cover 6");
    WriteBytes(dir / "Data/1/Description.txt", "Saved\r\n");
    WriteBytes(dir / "Data/1/000.jpg", "cover 1");
    const auto victimBefore = FolderSnapshot(victim);
    const auto before = FilesBesideTheJournal(dir);
    std::string journal = Begun(catalogue) +
                          "N\tData/Old/holiday.jpg\nN\tData/Old/tax-2024.pdf\nN\tData/5/000.jpg\n"
                          "N\tData/5/Description.tmp\nN\tData/6/000.jpg\nN\tData/1/Description.txt\n"
                          "R\tData/1/001.jpg\tData/Old/000.jpg\nN\tData/1/../../../victim/000.jpg\n";
    if (forward)
      journal += "KD\tData/Old/holiday.jpg\nKS\tData/5/Description.tmp\nKD\tData/6/000.jpg\n"
                 "F\tData/Old/tax-2024.pdf\tData/Categories.ini\n" + Mark(catalogue);
    WriteBytes(dir / "Data" / kJournalFileName, journal);

    std::string report;
    TPendingJournal::Open(dir, catalogue, report).reset();
    EXPECT_EQ(FolderSnapshot(victim), victimBefore) << testing::PrintToString(SnapshotChanges(victimBefore, FolderSnapshot(victim)));
    EXPECT_EQ(FilesBesideTheJournal(dir), before)
        << testing::PrintToString(SnapshotChanges(before, FilesBesideTheJournal(dir)));
    EXPECT_NE(report.find("пропущены"_w), std::string::npos) << report;
    EXPECT_NE(report.find("Файлы записей 5, 6 оставлены как есть"_w), std::string::npos) << report;
    for (const std::string_view success : {"изменения сохранены"_w, "изменения отменены"_w})
      EXPECT_EQ(report.find(success), std::string::npos) << report;
    EXPECT_EQ(ReadBytes(dir / "Data" / kJournalFileName), journal);
  }

  TTempFolder temp;
  const fs::path dir = temp / "catalogue", victim = temp / "victim";
  WriteBytes(dir / "Films.kxb", "the catalogue");
  WriteBytes(victim / "000.jpg", "outside");
  WriteBytes(victim / "Thumbnails/000.jpg", "outside thumbnail");
  std::string report;
  const auto journal = TPendingJournal::Open(dir, dir / "Films.kxb", report);
  const fs::path image = ClaimFreeImageFileName(dir, 8);
  ASSERT_EQ(image, dir / "Data/8/000.jpg");
  fs::remove_all(dir / "Data/8");
  fs::create_directory_symlink(victim, dir / "Data/8");
  EXPECT_EQ(journal->RollBack(), "Файлы записи 8 оставлены как есть: её папка в Data — символическая ссылка."_w);
  EXPECT_EQ(ReadBytes(victim / "000.jpg"), "outside");
  EXPECT_EQ(ReadBytes(victim / "Thumbnails/000.jpg"), "outside thumbnail");
}

// The changes dropped at the close, when record folders became links to folders elsewhere after the run
// created files in them: nothing there is deleted or renamed back, the records are named as a recovery names
// them, and the files of a record whose folder is its own are taken back.
TEST(PendingJournal, DroppedChangesLeaveRecordFoldersThatAreLinksAndNameThem) {
  TTempFolder temp;
  const fs::path dir = temp / "catalogue", elsewhere = temp / "elsewhere", catalogue = dir / "Films.kxb";
  WriteBytes(catalogue, "the catalogue");
  for (const char* key : {"4", "5", "6"}) {
    WriteBytes(dir / "Data" / key / "Description.txt", "Saved\r\n");
    WriteBytes(dir / "Data" / key / "001.jpg", "saved image");
  }
  const auto own = FolderSnapshot(dir / "Data/4");
  std::string report;
  const auto journal = TPendingJournal::Open(dir, catalogue, report);
  ASSERT_TRUE(journal);
  TPendingFileChanges pending;
  for (const int key : {4, 5, 6}) {
    SetDescriptionOf(dir, "Edited", key, pending.Descriptions);
    const fs::path image = ClaimFreeImageFileName(dir, key);
    ASSERT_FALSE(image.empty());
    WriteBytes(image, "new image");
    pending.NewImages.push_back(image);
    TPathList images = {RecordFolderPath(dir, key) / "001.jpg", image};
    RenumberRecordImages(dir, key, images, pending);
  }
  for (const char* key : {"5", "6"}) {
    fs::create_directories(elsewhere);
    fs::rename(dir / "Data" / key, elsewhere / key);
    fs::create_directory_symlink(elsewhere / key, dir / "Data" / key);
  }
  const auto before = FolderSnapshot(elsewhere);
  const std::string left("Файлы записей 5, 6 оставлены как есть: их папки в Data — символические ссылки."_w);

  EXPECT_EQ(FinishFileChanges(pending, false), left);
  EXPECT_EQ(journal->RollBack(), left);
  EXPECT_EQ(FolderSnapshot(elsewhere), before) << testing::PrintToString(SnapshotChanges(before, FolderSnapshot(elsewhere)));
  EXPECT_EQ(FolderSnapshot(dir / "Data/4"), own);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Data" / kJournalFileName)));
}

// A save cut after its new catalogue file took the old one's place and before its file changes, then the
// folder copied (other device and inode numbers): the copy opens as the finished save.
TEST(PendingJournal, ASaveCutAfterItsReplaceIsFinishedInACopiedFolder) {
  TTempFolder temp;
  const fs::path dir = temp / "first", copy = temp / "copy";
  WriteBytes(dir / "Films.kxb", "the old catalogue");
  WriteBytes(dir / "Data/7/Description.txt", "Old\r\n");
  {
    std::string report;
    const auto journal = TPendingJournal::Open(dir, dir / "Films.kxb", report);
    TPendingFileChanges commit;
    SetDescriptionOf(dir, "New", 7, commit.Descriptions);
    const fs::path fresh = dir / "Films.kxb.new";
    WriteBytes(fresh, "the new catalogue");
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    journal->MarkCommitted(commit, {}, fd);
    ::close(fd);
    fs::rename(fresh, dir / "Films.kxb");
    for (const fs::path& staged : commit.Descriptions) ForgetStaged(staged);
  }
  fs::copy(dir, copy, fs::copy_options::recursive);
  std::string report;
  TPendingJournal::Open(copy, copy / "Films.kxb", report).reset();
  EXPECT_EQ(report, "Предыдущее сохранение было прервано: оно доведено до конца, изменения сохранены."_w);
  EXPECT_EQ(ReadBytes(copy / "Data/7/Description.txt"), "New\r\n");
  EXPECT_FALSE(fs::exists(copy / "Data/7/Description.tmp"));
}

// A journal whose catalogue file no longer stands (a line left by a run whose catalogue a copy without a
// journal saved afterwards, or a journal of an older version that named none) deletes and renames nothing:
// it is set aside under a name of its own, and the user is told once.
TEST(PendingJournal, AJournalOfAnotherCatalogueFileIsSetAsideWithEveryFileKept) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "a journal of an older version" : "the catalogue saved since by another copy");
    TTempFolder dir;
    const fs::path catalogue = dir / "Films.kxb";
    WriteBytes(dir / "begun", "the catalogue the journal was begun for");
    WriteBytes(catalogue, "the catalogue saved since");
    WriteBytes(Record(dir, 5, "000.jpg"), "cover");
    WriteBytes(Record(dir, 5, "Thumbnails/000.jpg"), "thumbnail");
    WriteBytes(Record(dir, 5, "001.jpg"), "second");
    WriteBytes(Record(dir, 5, "Description.txt"), "Saved\r\n");
    WriteBytes(Record(dir, 5, "Description.tmp"), "Staged by the copy that saved\r\n");
    WriteBytes(dir / "Data/Categories.ini", "categories");
    const std::string lines = "N\tData/5/000.jpg\nN\tData/5/Description.tmp\nR\tData/5/002.jpg\tData/5/001.jpg\n";
    const std::string journal = older ? lines : Begun(dir / "begun") + lines;
    WriteBytes(dir / "Data" / kJournalFileName, journal);
    const auto before = FilesBesideTheJournal(dir.path());

    std::string report;
    TPendingJournal::Open(dir.path(), catalogue, report).reset();
    EXPECT_EQ(FilesBesideTheJournal(dir.path()), before)
        << testing::PrintToString(SnapshotChanges(before, FilesBesideTheJournal(dir.path())));
    EXPECT_NE(report.find("не относится к этой базе"_w), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
    const fs::path kept = dir / "Data" / (std::string(kJournalFileName) + ".kept");
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(ReadBytes(kept), journal);
    TPendingJournal::Open(dir.path(), catalogue, report).reset();
    EXPECT_EQ(report, "");
  }
}

// A save carried out whose journal cannot be rewritten (a full disk, a failing folder) reports that, and a
// later kill does not carry the save out again over an edit made after it: the edit is taken back.
TEST(PendingJournal, ASaveCarriedOutIsNotCarriedOutAgainWhenItsJournalCouldNotBeRewritten) {
  TTempFolder dir;
  const fs::path catalogue = dir / "Films.kxb";
  WriteBytes(catalogue, "the old catalogue");
  WriteBytes(Record(dir, 7, "Description.txt"), "Old\r\n");
  TPathList later;
  {
    std::string report;
    const auto journal = TPendingJournal::Open(dir.path(), catalogue, report);
    TPendingFileChanges commit;
    SetDescriptionOf(dir.path(), "Saved", 7, commit.Descriptions);
    const fs::path fresh = dir / "Films.kxb.new";
    WriteBytes(fresh, "the new catalogue");
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    journal->MarkCommitted(commit, {}, fd);
    ::close(fd);
    fs::rename(fresh, catalogue);
    EXPECT_EQ(CarryOutSave(commit, {}), "");
    {
      TLockedFolder locked(dir / "Data");
      if (!locked.Locked()) GTEST_SKIP() << "no folder can be made to refuse changes here";
      EXPECT_NE(journal->AfterSave(commit, {}, true), "");
    }
    SetDescriptionOf(dir.path(), "Later, never saved", 7, later);
  }
  for (const fs::path& staged : later) ForgetStaged(staged);
  std::string report;
  TPendingJournal::Open(dir.path(), catalogue, report).reset();
  EXPECT_EQ(report, "Предыдущая работа с базой была прервана: несохранённые изменения отменены."_w);
  EXPECT_EQ(ReadBytes(Record(dir, 7, "Description.txt")), "Saved\r\n");
  EXPECT_FALSE(fs::exists(Record(dir, 7, "Description.tmp")));
  EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
}

// Where the files cannot be changed (a read-only folder), the recovery says that the interrupted changes
// could not be taken back and were left; the files and the journal stay for a run that can.
TEST(PendingJournal, ARecoveryThatCannotUndoSaysTheChangesWereLeft) {
  TTempFolder dir;
  const fs::path catalogue = dir / "Films.kxb";
  WriteBytes(catalogue, "the catalogue");
  WriteBytes(Record(dir, 5, "001.jpg"), "new image");
  WriteBytes(Record(dir, 5, "Description.tmp"), "Staged\r\n");
  const std::string journal = Begun(catalogue) + "N\tData/5/001.jpg\nN\tData/5/Description.tmp\n";
  WriteBytes(dir / "Data" / kJournalFileName, journal);
  std::string report;
  {
    TLockedFolder data(dir / "Data"), record(Record(dir, 5, ""));
    if (!data.Locked() || !record.Locked()) GTEST_SKIP() << "no folder can be made to refuse changes here";
    EXPECT_EQ(TPendingJournal::Open(dir.path(), catalogue, report), nullptr);
  }
  EXPECT_TRUE(report.starts_with(
      "Предыдущая работа с базой была прервана: прерванные изменения не удалось отменить, они оставлены как есть."_w))
      << report;
  EXPECT_EQ(report.find("отменены."_w), std::string::npos) << report;
  EXPECT_EQ(ReadBytes(Record(dir, 5, "001.jpg")), "new image");
  EXPECT_EQ(ReadBytes(Record(dir, 5, "Description.tmp")), "Staged\r\n");
  EXPECT_EQ(ReadBytes(dir / "Data" / kJournalFileName), journal);
}

// The fuzz target's property over its regression corpus (tests/catalogue/data/journal-corpus).
TEST(PendingJournalFuzzCorpus, NoJournalActsOutsideDataOrOnAFileItNeverNames) {
  TTempFolder scratch;
  ReplayCorpus("catalogue/data/journal-corpus",
               [&](const std::string& bytes) { return journal_check::CheckRecovery(bytes, scratch.path()); });
}

// A save reads the names of its files in a job and ends with them later: a file created in between is not
// among them and stays this run's own, while the saved one is the catalogue's.
TEST(PendingJournal, ASaveEndedWithNamesReadAheadKeepsTheFilesCreatedSince) {
  TTempFolder dir;
  std::string report;
  auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
  const fs::path saved = ClaimFreeImageFileName(dir.path(), 1);
  WriteBytes(saved, "saved");
  TPendingFileChanges pending;
  pending.NewImages = {saved};
  const std::set<std::string> names = journal->SavedNames(pending, {});
  const fs::path since = ClaimFreeImageFileName(dir.path(), 1);
  WriteBytes(since, "since");
  ASSERT_NE(saved, since);
  EXPECT_EQ(journal->AfterSave(names, {}), "");
  EXPECT_EQ(journal->RollBack(), "");
  EXPECT_EQ(ReadBytes(saved), "saved");
  EXPECT_FALSE(fs::exists(since));
  EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
}

// On a drive without a no-replace rename and without hard links the images are renumbered all the same, and
// the journal notes exactly the renames made: a roll-back puts every image back. A rename that fails leaves
// no line behind, so no roll-back ever moves a file for it.
TEST(PendingJournal, TheJournalNotesOnlyTheRenamesMade) {
  const struct {
    int rename, link;  // what the drive answers
    bool renumbers;
  } cases[] = {{EINVAL, EPERM, true}, {EIO, 0, false}, {EINVAL, EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rename) + " " + std::to_string(c.link));
    TTempFolder dir;
    for (const char* name : {"000.jpg", "001.jpg"}) WriteBytes(Record(dir, 1, name), name);
    const std::map<std::string, std::string> before = FilesBesideTheJournal(dir.path());
    std::string report;
    auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    const fs::path journalFile = dir / "Data" / kJournalFileName;
    TPendingFileChanges pending;
    TPathList files{Record(dir, 1, "001.jpg"), Record(dir, 1, "000.jpg")};
    bool renumbered = true;
    {
      const TScopedRenameCalls drive(c.rename, c.link);
      try {
        RenumberRecordImages(dir.path(), 1, files, pending);
      } catch (const Exception&) {
        renumbered = false;
      }
    }
    EXPECT_EQ(renumbered, c.renumbers);
    if (c.renumbers) {
      EXPECT_EQ(ReadBytes(Record(dir, 1, "000.jpg")), "001.jpg");
      EXPECT_EQ(ReadBytes(Record(dir, 1, "001.jpg")), "000.jpg");
      EXPECT_EQ(ReadBytes(journalFile).substr(ReadBytes(journalFile).find('\n') + 1),
                "R\tData/1/001.jpg\tData/1/ren0.jpg\nR\tData/1/000.jpg\tData/1/ren1.jpg\n"
                "R\tData/1/ren0.jpg\tData/1/000.jpg\nR\tData/1/ren1.jpg\tData/1/001.jpg\n");
    } else {
      EXPECT_FALSE(fs::exists(journalFile)) << ReadBytes(journalFile);
    }
    EXPECT_EQ(journal->RollBack(), "");
    EXPECT_EQ(FilesBesideTheJournal(dir.path()), before);
    EXPECT_FALSE(fs::exists(journalFile));
  }
}

// A run that finds no journal left does not hash the catalogue file on the thread that opens it: a thread of
// its own does, from the file as it was opened, at once or, asked to wait (an open whose load would share
// the processor with it), not before HashAhead; asked to wait and never started, the first line hashes. The
// run's first line names the file as opened even when a save has put another in its place since. A journal
// left that names a change is compared with the file at the opening.
TEST(PendingJournal, TheFileAsOpenedIsHashedOffTheOpeningThreadUnlessAJournalWasLeft) {
  TTempFolder dir;
  const fs::path catalogue = dir / "Films.kxb", asOpened = dir / "as opened";
  WriteBytes(catalogue, std::string(3 << 20, 'a') + "the catalogue as opened");
  fs::copy_file(catalogue, asOpened);
  const std::string opened = Begun(asOpened);
  std::mutex mutex;
  std::condition_variable hashed;
  std::vector<std::thread::id> hashers;
  SetIdentityHashObserver([&] {
    const std::lock_guard guard(mutex);
    hashers.push_back(std::this_thread::get_id());
    hashed.notify_all();
  });
  const auto hashedHere = [&] {
    const std::lock_guard guard(mutex);
    return std::count(hashers.begin(), hashers.end(), std::this_thread::get_id());
  };
  const auto hashedAnywhere = [&] {
    const std::lock_guard guard(mutex);
    return hashers.size();
  };
  using THashAhead = TPendingJournal::THashAhead;
  const struct {
    const char* name;
    bool left;
    THashAhead ahead;
    bool started;         // HashAhead is called before the first line
    bool firstLineHashes;  // on the thread that writes it
  } cases[] = {
      {"no journal left", false, THashAhead::Now, false, false},
      {"no journal left, hashed later", false, THashAhead::Later, true, false},
      {"no journal left, never started", false, THashAhead::Later, false, true},
      {"a journal left", true, THashAhead::Now, false, false},
      {"a journal left, hashed later", true, THashAhead::Later, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.left) WriteBytes(dir / "Data" / kJournalFileName, opened + "N\tData/3/001.jpg\n");
    std::string report;
    const auto journal = TPendingJournal::Open(dir.path(), catalogue, report, c.ahead);
    EXPECT_EQ(hashedHere(), c.left ? 1 : 0);
    if (c.ahead == THashAhead::Later) EXPECT_EQ(hashedAnywhere(), c.left ? 1u : 0u);
    if (c.started) {
      journal->HashAhead();
      if (!c.left) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(hashed.wait_for(lock, std::chrono::seconds(60), [&] { return !hashers.empty(); }));
        EXPECT_NE(hashers.front(), std::this_thread::get_id());
      }
    }
    WriteBytes(dir / "Films.kxb.new", "a saved catalogue");
    fs::rename(dir / "Films.kxb.new", catalogue);
    journal->NoteNew(dir / "Data/3/000.jpg");
    EXPECT_EQ(ReadBytes(dir / "Data" / kJournalFileName),
              opened + "P\tData/3\nP\tData/3/Thumbnails\nN\tData/3/000.jpg\n");
    EXPECT_EQ(hashedHere(), (c.left || c.firstLineHashes) ? 1 : 0);
    EXPECT_EQ(hashedAnywhere(), 1u);
    EXPECT_EQ(journal->RollBack(), "");
    fs::copy_file(asOpened, catalogue, fs::copy_options::overwrite_existing);
    const std::lock_guard guard(mutex);
    hashers.clear();
  }
  SetIdentityHashObserver({});
}

// A save cut after its replace whose file changes cannot be carried out now (the disk full) leaves its journal
// as it was, and the run gets no journal of its own that could write over it; the next opening, with room on
// the disk, carries the save out.
TEST(PendingJournal, AJournalThatCouldNotBeCarriedOutStaysForALaterRun) {
  TTempFolder dir;
  const fs::path catalogue = dir / "Films.kxb", journalFile = dir / "Data" / kJournalFileName;
  WriteBytes(dir / "before", "the catalogue before the save");
  WriteBytes(catalogue, "the catalogue the save wrote");
  WriteBytes(Record(dir, 7, "Description.txt"), "Old\r\n");
  WriteBytes(Record(dir, 7, "Description.tmp"), "Saved\r\n");
  const std::string journal =
      Begun(dir / "before") + "N\tData/7/Description.tmp\nKS\tData/7/Description.tmp\n" + Mark(catalogue);
  WriteBytes(journalFile, journal);

  std::string report;
  {
    TFullDiskFor full(Record(dir, 7, "Description.txt"));
    EXPECT_EQ(TPendingJournal::Open(dir.path(), catalogue, report), nullptr);
  }
  EXPECT_TRUE(report.starts_with(
      "Предыдущее сохранение было прервано: его не удалось довести до конца, изменения оставлены как есть."_w))
      << report;
  EXPECT_NE(report.find("нет места на диске"_w), std::string::npos) << report;
  EXPECT_EQ(ReadBytes(journalFile), journal);
  EXPECT_EQ(TPendingJournal::Of(dir.path()), nullptr);

  const auto next = TPendingJournal::Open(dir.path(), catalogue, report);
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(report, "Предыдущее сохранение было прервано: оно доведено до конца, изменения сохранены."_w);
  EXPECT_EQ(ReadBytes(Record(dir, 7, "Description.txt")), "Saved\r\n");
  EXPECT_FALSE(fs::exists(Record(dir, 7, "Description.tmp")));
  EXPECT_FALSE(fs::exists(journalFile));
}

// The unsaved changes taken back, at the close and at the next opening after a kill, take back the record
// folders the run made for its files (and their thumbnail folders) once those files are gone, and nothing
// else: a folder that stood before, a folder that holds a file the run never noted, a link in a folder's
// place and what it leads to all stay as they are.
TEST(PendingJournal, TakingChangesBackRemovesTheEmptyFoldersTheRunMade) {
  const struct {
    const char* name;
    bool image;         // an image with its thumbnail, else a staged description
    bool stood;         // the record folder stood before the run, empty
    const char* other;  // a file put in the folder that the run did not note
    bool linked;        // the folder replaced by a link to a folder elsewhere after the run made it
    bool stays;         // the record folder stays
  } cases[] = {
      {"an image in a new folder", true, false, nullptr, false, false},
      {"a description in a new folder", false, false, nullptr, false, false},
      {"an image in a folder that stood, empty", true, true, nullptr, false, true},
      {"a description in a folder that stood, empty", false, true, nullptr, false, true},
      {"a new folder that holds a file the run did not note", true, false, "notes.txt", false, true},
      {"a new thumbnail folder that holds such a file", true, false, "Thumbnails/notes.txt", false, true},
      {"a link in the new folder's place", true, false, nullptr, true, true},
  };
  for (const auto& c : cases) {
    for (const bool killed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (killed ? ", the next opening after a kill" : ", a close without saving"));
      TTempFolder temp;
      const fs::path dir = temp / "catalogue", victim = temp / "victim", folder = RecordFolderPath(dir, 3);
      WriteBytes(dir / "Films.kxb", "the catalogue");
      fs::create_directories(victim / "Thumbnails");
      WriteBytes(victim / "holiday.jpg", "outside");
      if (c.stood) fs::create_directories(folder);
      std::string report;
      auto journal = TPendingJournal::Open(dir, dir / "Films.kxb", report);
      ASSERT_TRUE(journal);
      fs::path file;
      if (c.image) {
        file = ClaimFreeImageFileName(dir, 3);
        ASSERT_FALSE(file.empty());
        WriteBytes(file, "new image");
        WriteBytes(GetThumbnailFolderOf(dir, 3) / file.filename(), "new thumbnail");
      } else {
        TPathList staged;
        SetDescriptionOf(dir, "Text", 3, staged);
        ASSERT_EQ(staged.size(), 1u);
        file = staged.front();
        ForgetStaged(file);
      }
      ASSERT_TRUE(fs::is_regular_file(file));
      if (c.other) WriteBytes(folder / c.other, "not the run's");
      if (c.linked) {
        fs::remove_all(folder);
        fs::create_directory_symlink(victim, folder);
      }
      const auto outside = FolderSnapshot(victim);
      if (killed) {
        journal.reset();
        journal = TPendingJournal::Open(dir, dir / "Films.kxb", report);
        if (!c.linked) {
          EXPECT_EQ(report, "Предыдущая работа с базой была прервана: несохранённые изменения отменены."_w);
        }
      } else {
        const std::string failure = journal->RollBack();
        if (!c.linked) {
          EXPECT_EQ(failure, "");
        }
      }
      EXPECT_EQ(FolderSnapshot(victim), outside);
      EXPECT_EQ(fs::exists(fs::symlink_status(folder)), c.stays);
      if (c.linked) {
        EXPECT_TRUE(fs::is_symlink(folder));
        continue;
      }
      EXPECT_FALSE(fs::exists(file));
      EXPECT_FALSE(fs::exists(GetThumbnailFileName(file)));
      if (c.other) {
        EXPECT_EQ(ReadBytes(folder / c.other), "not the run's");
      }
      const bool thumbnailsStay = c.other && std::string(c.other).starts_with("Thumbnails");
      EXPECT_EQ(fs::exists(folder / kThumbnailFolderName), thumbnailsStay);
      EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
    }
  }
}

// A save keeps the folders its files lie in, and the journal goes with their lines; what a later roll-back
// takes back is only what was made since: an image and the folder made for it.
TEST(PendingJournal, ASaveKeepsItsFoldersAndALaterRollBackTakesOnlyTheFoldersMadeSince) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the next opening after a kill" : "a close without saving");
    TTempFolder dir;
    WriteBytes(dir / "Films.kxb", "the catalogue");
    std::string report;
    auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    TPendingFileChanges pending;
    const fs::path saved = ClaimFreeImageFileName(dir.path(), 1);
    WriteBytes(saved, "saved");
    WriteBytes(GetThumbnailFolderOf(dir.path(), 1) / saved.filename(), "saved thumbnail");
    SetDescriptionOf(dir.path(), "Text", 2, pending.Descriptions);
    pending.NewImages = {saved};
    EXPECT_EQ(CarryOutSave(pending, {}), "");
    EXPECT_EQ(journal->AfterSave(pending, {}, true), "");
    EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
    for (const fs::path& staged : pending.Descriptions) ForgetStaged(staged);

    const fs::path since = ClaimFreeImageFileName(dir.path(), 1), elsewhere = ClaimFreeImageFileName(dir.path(), 4);
    for (const fs::path& image : {since, elsewhere}) {
      WriteBytes(image, "since");
      WriteBytes(GetThumbnailFileName(image), "thumbnail since");
    }
    if (killed) {
      journal.reset();
      journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    } else {
      EXPECT_EQ(journal->RollBack(), "");
    }
    EXPECT_EQ(ReadBytes(saved), "saved");
    EXPECT_EQ(ReadBytes(GetThumbnailFileName(saved)), "saved thumbnail");
    EXPECT_EQ(ReadBytes(Record(dir, 2, "Description.txt")), "Text\r\n");
    EXPECT_FALSE(fs::exists(since));
    EXPECT_FALSE(fs::exists(RecordFolderPath(dir.path(), 4)));
    EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
  }
}

// A journal left on disk is outside input: its folder lines act only on record folders and their thumbnail
// folders, only when they are empty real folders; another name is passed over and the journal set aside.
TEST(PendingJournal, AFolderLineOfALeftJournalRemovesOnlyAnEmptyRecordFolder) {
  const struct {
    const char* line;
    const char* folder;  // made empty before the opening
    bool removed;
    bool refused;
  } cases[] = {
      {"P\tData/12", "Data/12", true, false},
      {"P\tData/12/Thumbnails", "Data/12/Thumbnails", true, false},
      {"P\tData/Old", "Data/Old", false, true},
      {"P\tData/012", "Data/012", false, true},
      {"P\tData/12/Other", "Data/12/Other", false, true},
      {"P\tData/12/../../Kept", "Kept", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TTempFolder dir;
    WriteBytes(dir / "Films.kxb", "the catalogue");
    fs::create_directories(dir / c.folder);
    WriteBytes(dir / "Data" / kJournalFileName, Begun(dir / "Films.kxb") + c.line + "\n");
    std::string report;
    TPendingJournal::Open(dir.path(), dir / "Films.kxb", report).reset();
    EXPECT_EQ(fs::exists(dir / c.folder), !c.removed);
    EXPECT_EQ(report.find("пропущены"_w) != std::string::npos, c.refused) << report;
  }
}

// A step taken back whole that removed the folder it made for its file leaves no line of that folder: the
// journal goes with the file's line. A folder that still stands keeps its line for the roll-back.
TEST(PendingJournal, AStepTakenBackWholeLeavesNoLineOfTheFolderItRemoved) {
  for (const bool folderRemoved : {true, false}) {
    SCOPED_TRACE(folderRemoved ? "the folder removed by the step" : "the folder left standing");
    TTempFolder dir;
    std::string report;
    const auto journal = TPendingJournal::Open(dir.path(), dir / "Films.kxb", report);
    TPathList staged;
    SetDescriptionOf(dir.path(), "Text", 9, staged);
    ASSERT_EQ(staged.size(), 1u);
    fs::remove(staged.front());
    if (folderRemoved) fs::remove(RecordFolderPath(dir.path(), 9));
    EXPECT_EQ(ForgetPendingFiles(dir.path(), staged), "");
    ForgetStaged(staged.front());
    const fs::path journalFile = dir / "Data" / kJournalFileName;
    EXPECT_EQ(fs::exists(journalFile), !folderRemoved);
    EXPECT_EQ(journal->RollBack(), "");
    EXPECT_FALSE(fs::exists(RecordFolderPath(dir.path(), 9)));
    EXPECT_FALSE(fs::exists(journalFile));
  }
}
