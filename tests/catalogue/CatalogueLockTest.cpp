#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <set>

#include "CatalogueLockU.h"
#include "CataloguePlaceU.h"
#include "DefaultSchemaU.h"
#include "SDataBaseU.h"
#include "OpenCatalogueU.h"
#include "OtherCopy.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using TResult = TCatalogueLock::TResult;

namespace {

fs::path LockFile(const fs::path& catalogue) { return fs::path(catalogue.string() + ".lock"); }

}  // namespace

// A second process is told the catalogue is held for as long as the holder lives, however it ends.
TEST(CatalogueLock, AnotherCopyIsToldUntilTheHolderEndsOrIsKilled) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    TTempFolder temp;
    const fs::path catalogue = temp / "films.kxb";
    WriteBytes(catalogue, "catalogue");
    std::shared_ptr<TCatalogueLock> lock;
    {
      TOtherCopy first(catalogue);
      ASSERT_TRUE(first.Holds());
      EXPECT_EQ(TCatalogueLock::Take(catalogue, lock), TResult::HeldElsewhere);
      EXPECT_FALSE(lock);
      TOtherCopy third(catalogue);
      EXPECT_FALSE(third.Holds());
      third.End();
      if (killed)
        first.Kill();
      else
        first.End();
    }
    // A copy that closed took its lock file along; a killed one left it behind, free.
    EXPECT_EQ(fs::exists(LockFile(catalogue)), killed);
    ASSERT_EQ(TCatalogueLock::Take(catalogue, lock), TResult::Taken);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->Covers(catalogue));
    TOtherCopy next(catalogue);
    EXPECT_FALSE(next.Holds());
    EXPECT_EQ(ReadBytes(catalogue), "catalogue");
  }
}

// Releasing removes the lock file only when this run made it and it is still that file.
TEST(CatalogueLock, ReleaseRemovesOnlyTheLockFileItMade) {
  enum class TBefore { Nothing, LockFileStood, MadeButLinkedMeanwhile };
  const struct {
    TBefore before;
    bool fileStays;
  } cases[] = {{TBefore::Nothing, false}, {TBefore::LockFileStood, true}, {TBefore::MadeButLinkedMeanwhile, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    TTempFolder temp;
    const fs::path catalogue = temp / "films.kxb";
    WriteBytes(catalogue, "catalogue");
    WriteBytes(temp / "elsewhere.txt", "keep");
    if (c.before == TBefore::LockFileStood) WriteBytes(LockFile(catalogue), "older");
    std::shared_ptr<TCatalogueLock> lock;
    ASSERT_EQ(TCatalogueLock::Take(catalogue, lock), TResult::Taken);
    if (c.before == TBefore::MadeButLinkedMeanwhile) {
      fs::remove(LockFile(catalogue));
      fs::create_symlink(temp / "elsewhere.txt", LockFile(catalogue));
    }
    const auto held = FolderSnapshot(temp.path());
    lock.reset();
    auto expected = held;
    if (!c.fileStays) expected.erase(LockFile(catalogue).filename().string());
    expected.erase("Data.lock");  // the folder's, made by this run in every case
    EXPECT_EQ(FolderSnapshot(temp.path()), expected);
  }
}

// Where no lock file can be had, nothing is held, nothing is made and nothing a link names is touched (a
// folder the user may not write to: the next test).
TEST(CatalogueLock, NothingIsHeldWhereNoLockFileCanBeMade) {
  enum class TInPlace { Folder, LinkToAFile, DanglingLink, NoFolderYet };
  for (const TInPlace inPlace :
       {TInPlace::Folder, TInPlace::LinkToAFile, TInPlace::DanglingLink, TInPlace::NoFolderYet}) {
    SCOPED_TRACE(static_cast<int>(inPlace));
    TTempFolder temp;
    const fs::path catalogue = temp / "cat" / "films.kxb";
    WriteBytes(catalogue, "catalogue");
    WriteBytes(temp / "other.txt", "keep");
    switch (inPlace) {
      case TInPlace::NoFolderYet: fs::remove_all(catalogue.parent_path()); break;
      case TInPlace::Folder: fs::create_directories(LockFile(catalogue)); break;
      case TInPlace::LinkToAFile: fs::create_symlink(temp / "other.txt", LockFile(catalogue)); break;
      case TInPlace::DanglingLink: fs::create_symlink(temp / "missing.txt", LockFile(catalogue)); break;
    }
    const auto before = FolderSnapshot(temp.path());
    std::shared_ptr<TCatalogueLock> lock;
    EXPECT_EQ(TCatalogueLock::Take(catalogue, lock), TResult::NotPossible);
    EXPECT_FALSE(lock);
    EXPECT_EQ(FolderSnapshot(temp.path()), before);
  }
}

// A folder the user may not write to: nothing is held and nothing is made. Permissions do not bind root,
// so the lock is taken by a child that runs as an ordinary user (as root, it gives up its privileges).
TEST(CatalogueLock, NothingIsHeldInAFolderTheUserMayNotWriteTo) {
  TTempFolder temp;
  const fs::path catalogue = temp / "cat" / "films.kxb";
  WriteBytes(catalogue, "catalogue");
  ::chmod(temp.path().c_str(), 0755);
  ::chmod(catalogue.parent_path().c_str(), 0555);
  const auto before = FolderSnapshot(temp.path());
  enum : int { kNothingHeld = 0, kHeld = 1, kNoOrdinaryUser = 2, kPermissionsDoNotBind = 3, kOutOfReach = 4 };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(kNoOrdinaryUser);
    // The lock must be refused for the folder's permissions, not because the user cannot reach the folder.
    struct stat reached {};
    if (::stat(catalogue.c_str(), &reached) != 0) ::_exit(kOutOfReach);
    if (::access(catalogue.parent_path().c_str(), W_OK) == 0) ::_exit(kPermissionsDoNotBind);
    std::shared_ptr<TCatalogueLock> lock;
    const bool nothingHeld = TCatalogueLock::Take(catalogue, lock) == TResult::NotPossible && !lock;
    ::_exit(nothingHeld ? kNothingHeld : kHeld);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(catalogue.parent_path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoOrdinaryUser) GTEST_SKIP() << "root could not become the user nobody";
  if (WEXITSTATUS(status) == kOutOfReach)
    GTEST_SKIP() << "the user nobody cannot reach " << catalogue << " (a folder above it is closed to it)";
  if (WEXITSTATUS(status) == kPermissionsDoNotBind)
    GTEST_SKIP() << "the user may write to a folder without write permission (a capability)";
  EXPECT_EQ(WEXITSTATUS(status), kNothingHeld) << "the lock was taken in a read-only folder";
  EXPECT_EQ(FolderSnapshot(temp.path()), before);
}

// Every spelling of one catalogue meets one lock, and a catalogue opened again shares the lock its open
// object holds rather than being refused by it.
TEST(CatalogueLock, EverySpellingMeetsOneLockAndTheOpenCatalogueSharesIt) {
  TTempFolder temp;
  const fs::path catalogue = temp / "real" / "films.kxb";
  WriteBytes(catalogue, "catalogue");
  fs::create_directory_symlink(temp / "real", temp / "alias");
  const fs::path alias = temp / "alias" / "films.kxb";
  EXPECT_EQ(TCatalogueLock::LockFileOf(alias), LockFile(catalogue));

  std::shared_ptr<TCatalogueLock> lock;
  ASSERT_EQ(TCatalogueLock::Take(catalogue, lock), TResult::Taken);
  EXPECT_TRUE(lock->Covers(alias));
  std::shared_ptr<TCatalogueLock> second;
  EXPECT_EQ(TCatalogueLock::Take(alias, second), TResult::HeldElsewhere);

  TScopedOpenCatalogue scope;
  OpenCatalogue().FileLock = lock;
  EXPECT_EQ(LockCatalogueFile(alias, second), TResult::Taken);
  EXPECT_EQ(second, lock);
  const fs::path other = temp / "real" / "other.kxb";
  WriteBytes(other, "catalogue");
  EXPECT_EQ(LockCatalogueFile(other, second), TResult::Taken);
  ASSERT_TRUE(second);
  EXPECT_NE(second, lock);
  EXPECT_FALSE(second->Covers(catalogue));
}

// The "Data" folder is held with the catalogue: another copy meets the hold on every catalogue file of that
// folder, leaving nothing of its own there, while files of other folders are free. Catalogues of one
// folder in one run share the folder's hold.
TEST(CatalogueLock, TheDataFolderIsHeldForEveryCatalogueFileOfItsFolder) {
  TTempFolder temp;
  const fs::path films = temp / "x" / "films.kxb", copy = temp / "x" / "copy.kxb", elsewhere = temp / "y" / "films.kxb";
  for (const fs::path& file : {films, copy, elsewhere}) WriteBytes(file, "catalogue");
  {
    TOtherCopy first(films);
    ASSERT_TRUE(first.Holds());
    const auto before = FolderSnapshot(temp / "x");
    for (const fs::path& file : {copy, temp / "x" / "new.kxb"}) {
      SCOPED_TRACE(file.filename().string());
      std::shared_ptr<TCatalogueLock> lock;
      EXPECT_EQ(TCatalogueLock::Take(file, lock), TResult::HeldElsewhere);
      EXPECT_FALSE(lock);
      EXPECT_FALSE(fs::exists(LockFile(file)));
    }
    EXPECT_EQ(FolderSnapshot(temp / "x"), before);
    std::shared_ptr<TCatalogueLock> lock;
    EXPECT_EQ(TCatalogueLock::Take(elsewhere, lock), TResult::Taken);
  }
  std::shared_ptr<TCatalogueLock> first, second;
  ASSERT_EQ(TCatalogueLock::Take(films, first), TResult::Taken);
  ASSERT_EQ(TCatalogueLock::Take(copy, second), TResult::Taken);
  first.reset();
  {
    TOtherCopy other(films);
    EXPECT_FALSE(other.Holds());  // the folder is still held with the copy
  }
  second.reset();
  TOtherCopy other(films);
  EXPECT_TRUE(other.Holds());
  EXPECT_FALSE(fs::exists(LockFile(copy)));
}

// Whatever path leads to a catalogue, the hold is taken on the "Data" folder it uses: a catalogue file that
// is a link to one elsewhere uses the "Data" beside the link, and catalogue folders whose "Data" links lead
// to one folder share it. The first copy's hold is met, and nothing is made beside the folder elsewhere.
TEST(CatalogueLock, TheHoldIsOnTheDataFolderTheCatalogueUsesWhateverPathLedThere) {
  enum class TLayout { FileALink, DataLinksToOneFolder };
  for (const TLayout layout : {TLayout::FileALink, TLayout::DataLinksToOneFolder}) {
    SCOPED_TRACE(static_cast<int>(layout));
    TTempFolder temp;
    fs::path held, second;
    if (layout == TLayout::FileALink) {
      WriteBytes(temp / "other" / "X.kxb", "catalogue");
      fs::create_directories(temp / "L" / "Data");
      fs::create_symlink(temp / "other" / "X.kxb", temp / "L" / "X.kxb");
      WriteBytes(temp / "L" / "X - копия.kxb", "catalogue");
      held = temp / "L" / "X.kxb";
      second = temp / "L" / "X - копия.kxb";
    } else {
      fs::create_directories(temp / "moved" / "Data");
      for (const char* folder : {"L1", "L2"}) {
        WriteBytes(temp / folder / "films.kxb", "catalogue");
        fs::create_directory_symlink(temp / "moved" / "Data", temp / folder / "Data");
      }
      held = temp / "L1" / "films.kxb";
      second = temp / "L2" / "films.kxb";
    }
    TOtherCopy first(held);
    ASSERT_TRUE(first.Holds());
    const auto before = FolderSnapshot(temp.path());
    std::shared_ptr<TCatalogueLock> lock;
    EXPECT_EQ(TCatalogueLock::Take(second, lock), TResult::HeldElsewhere);
    EXPECT_FALSE(lock);
    EXPECT_EQ(FolderSnapshot(temp.path()), before);
    if (layout == TLayout::DataLinksToOneFolder) EXPECT_FALSE(fs::exists(temp / "moved" / "Data.lock"));
  }
}

// A catalogue file whose name is near the limit of 255 bytes still gets its lock file, under a name that
// fits and is the same for every copy: a second copy meets the first's hold.
TEST(CatalogueLock, ANameNearTheLimitIsHeldAsAnyOther) {
  for (const std::size_t bytes : {240u, 250u, 251u, 255u}) {
    for (const bool cyrillic : {true, false}) {
      std::string name;
      while (name.size() + (cyrillic ? 2 : 1) + 4 <= bytes) name += cyrillic ? "Ж" : "x";
      name.append(bytes - 4 - name.size(), 'a');
      name += ".kxb";
      SCOPED_TRACE(std::to_string(name.size()) + (cyrillic ? " bytes, Cyrillic" : " bytes, Latin"));
      ASSERT_EQ(name.size(), bytes);
      TTempFolder temp;
      const fs::path catalogue = temp / name;
      WriteBytes(catalogue, "catalogue");
      TOtherCopy first(catalogue);
      ASSERT_TRUE(first.Holds());
      std::shared_ptr<TCatalogueLock> lock;
      EXPECT_EQ(TCatalogueLock::Take(catalogue, lock), TResult::HeldElsewhere);
      EXPECT_LE(TCatalogueLock::LockFileOf(catalogue).filename().string().size(), 255u);
      EXPECT_TRUE(fs::exists(TCatalogueLock::LockFileOf(catalogue)));
    }
  }
}

namespace {

// A drive that ignores letter case (Latin letters here): a name found by any spelling.
bool CaseFoldingLookup(const fs::path& entry, struct stat& st) {
  if (::lstat(entry.c_str(), &st) == 0) return true;
  const auto lower = [](std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::error_code error;
  for (const auto& other : fs::directory_iterator(entry.parent_path(), error))
    if (lower(other.path().filename().string()) == lower(entry.filename().string()))
      return ::lstat(other.path().c_str(), &st) == 0;
  return false;
}

class TCaseFoldingDrive {
 public:
  TCaseFoldingDrive() : previous_(SetEntryLookup(CaseFoldingLookup)) {}
  ~TCaseFoldingDrive() { SetEntryLookup(previous_); }

 private:
  TEntryLookup previous_;
};

}  // namespace

// On a drive that ignores letter case, two spellings of one catalogue are one catalogue: the second meets
// the first's hold, and a save by the other spelling keeps the name the file is stored under.
TEST(CatalogueLock, AnotherSpellingOnADriveThatIgnoresCaseMeetsTheHoldAndKeepsTheName) {
  TTempFolder temp;
  const fs::path stored = temp / "D3" / "DemoDataBase.kxb";
  TSDataBase db;
  AddDefaultFields(db, stored);
  std::string failure;
  ASSERT_TRUE(db.SaveToFile(stored, &failure)) << failure;
  TCaseFoldingDrive drive;
  EXPECT_EQ(PlaceOf(temp / "d3" / "DEMODATABASE.KXB").File, fs::canonical(stored));
  std::shared_ptr<TCatalogueLock> first, second;
  ASSERT_EQ(TCatalogueLock::Take(stored, first), TResult::Taken);
  EXPECT_EQ(TCatalogueLock::Take(temp / "d3" / "DEMODATABASE.KXB", second), TResult::HeldElsewhere);
  EXPECT_TRUE(first->Covers(temp / "d3" / "demodatabase.kxb"));

  const auto before = FolderSnapshot(temp / "D3");
  ASSERT_TRUE(db.SaveToFile(temp / "D3" / "DEMODATABASE.KXB", &failure)) << failure;
  std::set<std::string> names;
  for (const auto& [name, bytes] : FolderSnapshot(temp / "D3")) names.insert(name);
  std::set<std::string> namesBefore;
  for (const auto& [name, bytes] : before) namesBefore.insert(name);
  EXPECT_EQ(names, namesBefore);
}

namespace {

// Runs Command; its first line of output, or nothing when it fails.
std::optional<std::string> Run(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (::pclose(pipe) != 0) return std::nullopt;
  std::string text = read ? line : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// An exFAT drive through its user-space driver on a loop device for as long as it lives, as a collector's
// external drive is; Why() tells what was missing where none can be had (no root, FUSE or driver here).
class TExfatDrive {
 public:
  TExfatDrive() {
    const fs::path image = temp_ / "drive.img";
    fs::create_directories(mount_);
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "mounting needs root and /dev/fuse";
      return;
    }
    WriteBytes(image, "");
    fs::resize_file(image, 16 << 20);
    if (!Run("mkfs.exfat " + image.string())) {
      why_ = "no mkfs.exfat (exfatprogs)";
      return;
    }
    const auto loop = Run("losetup -f --show " + image.string());
    if (!loop || loop->empty()) {
      why_ = "no loop device";
      return;
    }
    loop_ = *loop;
    if (!Run("mount.exfat-fuse " + loop_ + " " + mount_.string())) why_ = "no exfat-fuse";
  }
  ~TExfatDrive() {
    if (why_.empty()) Run("umount " + mount_.string());
    if (!loop_.empty()) Run("losetup -d " + loop_);
  }
  TExfatDrive(const TExfatDrive&) = delete;
  TExfatDrive& operator=(const TExfatDrive&) = delete;
  const std::string& Why() const { return why_; }
  fs::path operator/(const char* name) const { return mount_ / name; }

 private:
  TTempFolder temp_;
  fs::path mount_ = temp_ / "drive";
  std::string loop_, why_;
};

}  // namespace

// The same on a real drive that ignores letter case.
TEST(CatalogueLock, AnotherSpellingOnAnExfatDriveMeetsTheHoldAndKeepsTheName) {
  TExfatDrive drive;
  if (!drive.Why().empty()) GTEST_SKIP() << drive.Why();
  TSDataBase db;
  AddDefaultFields(db, drive / "D3/DemoDataBase.kxb");
  std::string failure;
  ASSERT_TRUE(db.SaveToFile(drive / "D3/DemoDataBase.kxb", &failure)) << failure;
  {
    TOtherCopy first(drive / "D3/DemoDataBase.kxb");
    ASSERT_TRUE(first.Holds());
    std::shared_ptr<TCatalogueLock> lock;
    EXPECT_EQ(TCatalogueLock::Take(drive / "d3/DEMODATABASE.KXB", lock), TResult::HeldElsewhere);
  }
  ASSERT_TRUE(db.SaveToFile(drive / "d3/DEMODATABASE.KXB", &failure)) << failure;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive / "D3")) names.insert(entry.path().filename().string());
  EXPECT_TRUE(names.contains("DemoDataBase.kxb")) << testing::PrintToString(names);
  EXPECT_FALSE(names.contains("DEMODATABASE.KXB")) << testing::PrintToString(names);
}
