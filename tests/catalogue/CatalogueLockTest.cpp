#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CatalogueLockU.h"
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
