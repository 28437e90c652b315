// A run killed (SIGKILL) while it edits a catalogue or saves it: the next run that opens the catalogue for
// writing finds every file of it as last saved or as the save wrote it, whole, and a further "Ok" and save
// keeps it so; so does a run that opens a copy of the folder taken after the kill (other inode numbers). The edits and the save run in a child process, this test program started again on the child
// test below; the save takes the steps of the program's save road in their order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CatalogueLockU.h"
#include "ChildTest.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "IntegerListU.h"
#include "PendingJournalU.h"
#include "PictureFixtures.h"
#include "RecordDeletionU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"


namespace fs = std::filesystem;

namespace {

const char* const kChildTest = "PendingJournalKill.DISABLED_ChildEditsAndSaves";
constexpr int kRecords = 24;
constexpr int kEdited = 7;       // its description is changed
constexpr int kReplaced = 5;     // an image added, its cover removed
constexpr int kHeld = 6;         // its cover held for a download that never comes
constexpr int kFirstDeleted = 10, kDeleted = 6;

fs::path CatalogueFile(const fs::path& dir) { return dir / "Films.kxb"; }

// The saved catalogue the runs start from: every record with a cover and a description, two categories.
void MakeSavedCatalogue(const fs::path& dir, const fs::path& picture) {
  TSDataBase db;
  AddDefaultFields(db, CatalogueFile(dir));
  TCatTree tree(&db);
  TIntegerList drama, comedy;
  for (int i = 0; i < kRecords; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", "Film " + std::to_string(i));
    ASSERT_FALSE(AddRecordImageFileOf(dir, key, picture, false, TImageSettValues()).empty());
    db.SetValue(key, "ImageCount", 1);
    SaveTextToFile("About film " + std::to_string(i), RecordFolderPath(dir, key) / kDescriptionFile);
    (i % 2 ? drama : comedy).Add(key);
  }
  tree.AddCategory("Drama", &tree.Root(), false, &drama, 0);
  tree.AddCategory("Comedy", &tree.Root(), false, &comedy, 0);
  std::string failure;
  ASSERT_TRUE(db.SaveToFile(CatalogueFile(dir), &failure)) << failure;
  ASSERT_TRUE(tree.Save(&failure)) << failure;
}

// The save in the order of the program's save road: the category file aside, the journal's mark just before
// the catalogue file is replaced, the file changes carried out, the category file, the journal cut down.
void Save(TPendingJournal& journal, TSDataBase& db, TCatTree& tree, TPendingFileChanges& pending) {
  const TPendingFileChanges commit = ChangesToCommit(pending);
  std::vector<TAsideFile> aside;
  if (tree.IsModified()) aside.push_back({AsideFileOf(tree.GetFileName()), tree.GetFileName(), tree.FileText()});
  WriteAsideFiles(aside, &journal);
  std::string failure;
  ASSERT_TRUE(db.WriteToFile(db.FileName, &failure, {}, [&](int fd) { journal.MarkCommitted(commit, aside, fd); }))
      << failure;
  EXPECT_EQ(CarryOutSave(commit, {}), "");
  if (tree.IsModified()) {
    ASSERT_TRUE(tree.Save(&failure)) << failure;
  }
  EXPECT_EQ(journal.AfterSave(commit, aside, true), "");
  for (TPathList* list : {&pending.ImageDeletions, &pending.NewImages, &pending.Descriptions,
                          &pending.DescriptionDeletions})
    std::erase_if(*list, [&](const fs::path& file) {
      for (const TPathList* done : {&commit.ImageDeletions, &commit.NewImages, &commit.Descriptions,
                                    &commit.DescriptionDeletions})
        if (std::find(done->begin(), done->end(), file) != done->end()) return true;
      return false;
    });
}

// A run that has the catalogue open for writing, as the program's load road opens it.
struct TRun {
  explicit TRun(const fs::path& dir) : dir(dir) {
    EXPECT_EQ(TCatalogueLock::Take(CatalogueFile(dir), lock), TCatalogueLock::TResult::Taken);
    journal = TPendingJournal::Open(dir, CatalogueFile(dir), recovered);
    std::string failure;
    EXPECT_TRUE(db.LoadFromFile(CatalogueFile(dir), &failure)) << failure;
    tree.Load();
  }
  fs::path dir;
  std::shared_ptr<TCatalogueLock> lock;
  std::shared_ptr<TPendingJournal> journal;
  std::string recovered;
  TSDataBase db;
  TCatTree tree{&db};
  TPendingFileChanges pending;
};

// Every edit of a user's session: a description changed, records deleted, an image added and the cover
// removed (the record window renumbers its images), a cover held for a download, a new record with an
// image and a description, a category added.
void Edit(TRun& run, const fs::path& picture, const std::function<void()>& begun) {
  const fs::path& dir = run.dir;
  if (begun) begun();
  SetDescriptionOf(dir, "NEWDESC of film 7", kEdited, run.pending.Descriptions);
  run.db.SetValue(kEdited, "Name", "Film 7 edited");

  std::vector<int> keys;
  for (int key = kFirstDeleted; key < kFirstDeleted + kDeleted; ++key) keys.push_back(key);
  TRecordDeletionOutcome outcome;
  StageRecordDeletions(RecordDeletionInputOf(run.db, keys), outcome);
  TCoverCache covers;
  TakeRecordDeletions(outcome, run.db, nullptr, run.pending, covers,
                      [&](const std::vector<int>& gone) {
                        for (int key : gone) run.tree.RemoveRecordEverywhere(key);
                      });

  const fs::path added = AddRecordImageFileOf(dir, kReplaced, picture, false, TImageSettValues());
  ASSERT_FALSE(added.empty());
  TPathList images{added};
  RenumberRecordImages(dir, kReplaced, images, run.pending);
  run.pending.NewImages.push_back(images.front());
  run.pending.ImageDeletions.push_back(RecordFolderPath(dir, kReplaced) / "000.jpg");
  run.db.SetValue(kReplaced, "ImageCount", 1);

  const TPathList held{RecordFolderPath(dir, kHeld) / "000.jpg"};
  HoldForReplacement(run.pending, NewReplacementId(), kHeld, held);

  const int fresh = AppendRecordWithFolder(run.db, run.pending);
  run.db.SetValue(fresh, "Name", "A new film");
  const fs::path image = AddRecordImageFileOf(dir, fresh, picture, false, TImageSettValues());
  ASSERT_FALSE(image.empty());
  run.pending.NewImages.push_back(image);
  run.db.SetValue(fresh, "ImageCount", 1);
  SetDescriptionOf(dir, "The new film's description", fresh, run.pending.Descriptions);

  TIntegerList linked;
  linked.Add(fresh);
  linked.Add(kEdited);
  run.tree.AddCategory("New ones", &run.tree.Root(), false, &linked, 0);
  run.tree.SetModified(true);
}

// Whether a name is the temporary file of a replacement written whole (".<name>.tmp<pid>-<number>" beside
// its file), which a kill between its naming and its rename leaves: the catalogue's, the category or filter
// file's, or the journal's. The next write of that file removes it; until then it is no part of the state.
bool IsReplacementInProgress(const std::string& name) {
  const std::string file = fs::path(name).filename().string();
  const std::size_t tmp = file.rfind(".tmp");
  return file.starts_with(".") && tmp != std::string::npos && tmp > 1 &&
         file.find_first_not_of("0123456789-", tmp + 4) == std::string::npos;
}

// The files of the catalogue's folder by relative path with their bytes; folders (which any reader of a
// record folder makes) and the lock file left out. Such temporary files are left out and counted in
// Temporary when it is given.
std::map<std::string, std::string> Files(const fs::path& dir, int* temporary = nullptr) {
  std::map<std::string, std::string> files, snapshot = FolderSnapshot(dir);
  // A "Data" that is a link to a folder elsewhere is the catalogue's own: its files count as the folder's.
  if (fs::is_symlink(dir / "Data")) {
    snapshot.erase(fs::relative(dir / "Data", dir).string());  // the link, named as the snapshot names it
    for (const auto& [name, bytes] : FolderSnapshot(fs::canonical(dir / "Data"))) snapshot["Data/" + name] = bytes;
  }
  for (const auto& [name, bytes] : snapshot) {
    if (bytes == "folder" || name.ends_with(".lock")) continue;
    if (temporary && IsReplacementInProgress(name)) {
      ++*temporary;
      continue;
    }
    files[name] = bytes;
  }
  return files;
}

// The folders below the catalogue's "Data" (a "Data" that is a link followed), by relative path.
std::set<std::string> Folders(const fs::path& dir) {
  std::set<std::string> folders;
  for (const auto& [name, bytes] : FolderSnapshot(fs::canonical(dir / "Data")))
    if (bytes == "folder") folders.insert(name);
  return folders;
}

// A copy of a catalogue folder, links followed. DataLinked: the copy's "Data" is a link to a folder beside
// it, as a collector who moved it to another disk has it.
void Copy(const fs::path& from, const fs::path& to, bool dataLinked = false) {
  const fs::path data = to.string() + ".Data";
  fs::remove_all(to);
  fs::remove_all(data);
  fs::copy(from, to, fs::copy_options::recursive);
  if (!dataLinked) return;
  fs::rename(to / "Data", data);
  fs::create_directory_symlink(data, to / "Data");
}

pid_t StartChild(const fs::path& dir, const fs::path& picture, bool save, int pipeOut) {
  return StartChildTest(kChildTest, {"KADROLIX_KILL_DIR=" + dir.string(), "KADROLIX_KILL_PICTURE=" + picture.string(),
                                     std::string("KADROLIX_KILL_SAVE=") + (save ? "1" : "0"),
                                     "KADROLIX_KILL_FD=" + std::to_string(pipeOut)});
}

// Waits for the child's byte on the pipe; false when none comes.
bool Await(int fd, char want) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  while (::poll(&ready, 1, 120000) == 1 && ::read(fd, &byte, 1) == 1)
    if (byte == want) return true;
  return false;
}

// The kills stand for a process's death, not a power cut: a folder in memory, where the system has one,
// keeps the many flushes of a hundred sessions cheap (else the system's temporary folder).
fs::path MemoryFolder() {
  std::error_code error;
  return fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::path();
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The child's part: not run by itself. It tells the parent by one byte when its edits begin ('b'), when its
// save begins ('s') and when it is done ('d'); without a save it waits to be killed.
TEST(PendingJournalKill, DISABLED_ChildEditsAndSaves) {
  const char* dir = std::getenv("KADROLIX_KILL_DIR");
  const char* picture = std::getenv("KADROLIX_KILL_PICTURE");
  const char* save = std::getenv("KADROLIX_KILL_SAVE");
  const char* fdText = std::getenv("KADROLIX_KILL_FD");
  ASSERT_TRUE(dir && picture && save && fdText);
  const int fd = std::atoi(fdText);
  const auto tell = [fd](char byte) { ASSERT_EQ(::write(fd, &byte, 1), 1); };
  TRun run(dir);
  Edit(run, picture, [&] { tell('b'); });
  if (std::string(save) != "1") {
    tell('e');
    for (;;) ::pause();
  }
  tell('s');
  Save(*run.journal, run.db, run.tree, run.pending);
  tell('d');
}

// With the catalogue's "Data" a plain folder, and a link to a folder elsewhere.
class PendingJournalKillAt : public testing::TestWithParam<bool> {};

TEST_P(PendingJournalKillAt, AfterAKillDuringEditsOrASaveTheCatalogueIsWholeOldOrWholeNew) {
  const bool dataLinked = GetParam();
  TTempFolder temp(MemoryFolder());
  const fs::path picture = temp / "picture.jpg";
  SavePicture(PhotoLikePicture(160, 120), picture, "JPEG");
  const fs::path saved = temp / "saved";
  MakeSavedCatalogue(saved, picture);
  if (HasFatalFailure()) return;
  const std::map<std::string, std::string> oldState = Files(saved);
  const std::set<std::string> oldFolders = Folders(saved);

  // The whole session once without a kill: the new state, and how long the edits and the save take here.
  const fs::path work = temp / "work";
  double editSpan = 0, saveSpan = 0;
  {
    Copy(saved, work, dataLinked);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = StartChild(work, picture, true, fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(Await(fds[0], 'b'));
    const double begun = Now();
    ASSERT_TRUE(Await(fds[0], 's'));
    const double saving = Now();
    ASSERT_TRUE(Await(fds[0], 'd'));
    editSpan = saving - begun;
    saveSpan = Now() - saving;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::map<std::string, std::string> newState = Files(work);
  ASSERT_NE(oldState, newState);
  // What a save wrote differs in each kind of file: the guard that the states tell every edit apart.
  for (const char* changed : {"Films.kxb", "Data/Categories.ini", "Data/7/Description.txt", "Data/5/000.jpg"})
    ASSERT_TRUE(!oldState.contains(changed) || !newState.contains(changed) ||
                oldState.at(changed) != newState.at(changed))
        << changed;

  const char* seedText = std::getenv("KADROLIX_KILL_SEED");
  const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
  std::mt19937 random(seed);
  std::map<std::string, int> counts;
  constexpr int kKills = 105;
  for (int round = 0; round < kKills; ++round) {
    const bool save = round % 3 != 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                 (save ? ", killed while saving" : ", killed while editing"));
    Copy(saved, work, dataLinked);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = StartChild(work, picture, save, fds[1]);
    ::close(fds[1]);
    const bool began = Await(fds[0], save ? 's' : 'b');
    if (began) {
      // Spread over the save (a little past its end), or over the edits and the wait after them.
      std::uniform_real_distribution<double> moment(0, 1.2 * (save ? saveSpan : editSpan));
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    }
    ::kill(child, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(began) << "the child did not begin";

    // A copy of the folder as the kill left it (a backup, a move to another disk) opens whole too.
    const fs::path copy = temp / "copy";
    Copy(work, copy);
    {
      TRun copied(copy);
      int temporary = 0;
      const std::map<std::string, std::string> found = Files(copy, &temporary);
      const std::string copyState = found == oldState ? "old" : found == newState ? "new" : "other";
      EXPECT_NE(copyState, "other") << "the copy, from the old state: "
                                    << ::testing::PrintToString(SnapshotChanges(oldState, found))
                                    << "\nfrom the new state: "
                                    << ::testing::PrintToString(SnapshotChanges(newState, found));
      EXPECT_FALSE(fs::exists(copy / "Data" / kJournalFileName));
      ++counts["copy " + copyState];
    }

    std::string state, recovered;
    {
      TRun next(work);
      recovered = next.recovered;
      int temporary = 0;
      const std::map<std::string, std::string> found = Files(work, &temporary);
      counts["temporary file left"] += temporary;
      state = found == oldState ? "old" : found == newState ? "new" : "other";
      EXPECT_NE(state, "other") << "from the old state: " << ::testing::PrintToString(SnapshotChanges(oldState, found))
                                << "\nfrom the new state: "
                                << ::testing::PrintToString(SnapshotChanges(newState, found));
      // Taken back whole: the folders the run made for the new record's files are gone too.
      if (state == "old") {
        EXPECT_EQ(Folders(work), oldFolders);
      }
      EXPECT_FALSE(fs::exists(work / "Data" / kJournalFileName));
      // "Ok" without a change on the edited and on a deleted record, and a save: nothing changes.
      for (int key : {kEdited, kFirstDeleted}) {
        if (next.db.IsDeleted(key)) continue;
        SetDescriptionOf(work, GetDescriptionOf(work, key), key, next.pending.Descriptions);
      }
      Save(*next.journal, next.db, next.tree, next.pending);
    }
    int temporaryAfter = 0;
    const std::map<std::string, std::string> after = Files(work, &temporaryAfter);
    counts["temporary file left after a further save"] += temporaryAfter;
    const auto& expected = state == "new" ? newState : oldState;
    EXPECT_TRUE(after == expected) << "after a further save: "
                                   << ::testing::PrintToString(SnapshotChanges(expected, after));
    ++counts[state];
    ++counts[recovered.empty() ? "nothing to recover" : "recovered"];
  }
  std::string summary;
  for (const auto& [what, count] : counts) summary += " " + what + ": " + std::to_string(count) + ";";
  std::printf("[ kills    ] seed %u, %d kills (edit span %.1f ms, save span %.1f ms):%s\n", seed, kKills,
              editSpan * 1000, saveSpan * 1000, summary.c_str());
  EXPECT_EQ(counts["other"], 0);
  EXPECT_GT(counts["old"], 0);
  EXPECT_GT(counts["new"], 0);
}

INSTANTIATE_TEST_SUITE_P(Data, PendingJournalKillAt, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "ALink" : "AFolder"; });
