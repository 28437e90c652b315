#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "Failures.h"
#include "RenameCalls.h"
#include "SafeFileU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

unsigned FileMode(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The names in a folder, so that a temporary file left behind shows up by name.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Makes the writers of its lifetime take named temporary files, as on a file system without O_TMPFILE.
class TNamedTemporaryFiles {
 public:
  explicit TNamedTemporaryFiles(bool named = true) { SetUnnamedTemporaryFilesAllowed(!named); }
  ~TNamedTemporaryFiles() { SetUnnamedTemporaryFilesAllowed(true); }
};

// Whether a writer in this folder gets an unnamed file: the file system decides.
bool UnnamedFilesWorkIn(const fs::path& folder) {
  TAtomicFile probe(folder / "probe");
  return probe.IsUnnamed();
}

std::string WriteRefusal(const fs::path& file) {
  return std::string("Не удалось записать файл \""_w) + file.string() + "\": " + std::string("нет прав на запись"_w) +
         ".";
}

}  // namespace

TEST(SafeFile, ReplacedFileKeepsItsModeUnlessItMustBeOwnerOnly) {
  const struct {
    std::optional<unsigned> oldMode;  // none: no file before
    bool ownerOnly;
    unsigned mode;
  } cases[] = {
      {0640, false, 0640}, {0604, false, 0604}, {0644, true, 0600}, {std::nullopt, true, 0600},
  };
  for (const bool named : {false, true}) {
    const TNamedTemporaryFiles mode(named);
    for (const auto& c : cases) {
      TTempFolder temp;
      const fs::path file = temp / "Config.ini";
      if (c.oldMode) {
        WriteBytes(file, "old");
        ::chmod(file.c_str(), *c.oldMode);
      }
      WriteFileAtomically(file, "new", c.ownerOnly);
      EXPECT_EQ(ReadBytes(file), "new");
      EXPECT_EQ(FileMode(file), c.mode) << c.oldMode.value_or(0) << " " << c.ownerOnly << " named " << named;
      EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Config.ini"});
    }
  }
}

TEST(SafeFile, LinkIsFollowedOrReplacedAsAsked) {
  TTempFolder temp;
  WriteBytes(temp / "outside" / "target.ini", "outside");
  fs::create_directories(temp / "inside");
  fs::create_symlink(temp / "outside" / "target.ini", temp / "inside" / "link.ini");

  // Followed: the file the link names gets the content, the link stays, nothing is left beside either.
  WriteFileAtomically(temp / "inside" / "link.ini", "followed", false, TAtomicFile::kFollowLink);
  EXPECT_TRUE(fs::is_symlink(temp / "inside" / "link.ini"));
  EXPECT_EQ(ReadBytes(temp / "outside" / "target.ini"), "followed");
  EXPECT_EQ(Names(temp / "outside"), std::set<std::string>{"target.ini"});

  // Replaced: a plain file takes the link's place and nothing outside the folder is written.
  WriteFileAtomically(temp / "inside" / "link.ini", "replaced", false, TAtomicFile::kReplaceLink);
  EXPECT_FALSE(fs::is_symlink(temp / "inside" / "link.ini"));
  EXPECT_EQ(ReadBytes(temp / "inside" / "link.ini"), "replaced");
  EXPECT_EQ(ReadBytes(temp / "outside" / "target.ini"), "followed");
  EXPECT_EQ(Names(temp / "inside"), std::set<std::string>{"link.ini"});
}

// A new file is made only where nothing stands: a file or a link there (even one to nowhere) is refused
// and left as it was, and nothing is written through the link.
TEST(SafeFile, ANewFileIsMadeOnlyWhereNothingStands) {
  TTempFolder temp;
  WriteNewFile(temp / "new.html", "made");
  EXPECT_EQ(ReadBytes(temp / "new.html"), "made");
  WriteBytes(temp / "standing.html", "old");
  fs::create_symlink(temp / "outside.html", temp / "dangling.html");
  fs::create_symlink(temp / "standing.html", temp / "link.html");
  for (const char* name : {"standing.html", "dangling.html", "link.html", "new.html"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(WriteNewFile(temp / name, "written over"), EInOutError);
  }
  EXPECT_EQ(ReadBytes(temp / "standing.html"), "old");
  EXPECT_EQ(ReadBytes(temp / "new.html"), "made");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "outside.html")));
  EXPECT_TRUE(fs::is_symlink(temp / "dangling.html"));
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"new.html", "standing.html", "dangling.html", "link.html"}));
}

TEST(SafeFile, FailureLeavesTheOldFileAndNoTemporaryFile) {
  TTempFolder temp;
  const fs::path file = temp / "Filter.ini";
  WriteBytes(file, "old");
  {
    TAtomicFile unfinished(file);
    unfinished.Write("new, never committed");
  }
  EXPECT_EQ(ReadBytes(file), "old");
  EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Filter.ini"});

  // The rename fails: a folder took the target's place while the file was written.
  const fs::path taken = temp / "Categories.ini";
  {
    TAtomicFile atomic(taken);
    atomic.Write("new");
    fs::create_directories(taken / "inside");
    EXPECT_NE(FailureText([&] { atomic.Commit(); }).find(std::string("Не удалось записать файл"_w)), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"Categories.ini", "Filter.ini"}));

  // A folder at the target, or a folder that does not exist, fails before anything is written.
  EXPECT_THROW(TAtomicFile{taken}, EInOutError);
  EXPECT_THROW(WriteFileAtomically(temp / "missing" / "x.ini", "x"), EInOutError);
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"Categories.ini", "Filter.ini"}));
}

TEST(SafeFile, ReadWholeFileReadsEveryByteAndFailsClearly) {
  TTempFolder temp;
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteBytes(temp / "big.bin", bytes);
  EXPECT_EQ(ReadWholeFile(temp / "big.bin"), bytes);
  WriteBytes(temp / "empty", "");
  EXPECT_EQ(ReadWholeFile(temp / "empty"), "");

  // A missing file, a folder and a pipe (which must not hang the read) give the same clear failure.
  fs::create_directories(temp / "folder.ini");
  ASSERT_EQ(::mkfifo((temp / "pipe.ini").c_str(), 0600), 0);
  for (const char* name : {"missing.ini", "folder.ini", "pipe.ini"})
    EXPECT_EQ(FailureText([&] { ReadWholeFile(temp / name); }),
              std::string("Не удалось прочитать файл \""_w) + (temp / name).string() + "\".")
        << name;
}

// An older copy holds what an earlier failed load could not take in (the user's settings): a second copy
// never writes over it but takes the first free name.
TEST(SafeFile, BackupCopyIsMadeBesideTheFileAndKeepsAnOlderOne) {
  TTempFolder temp;
  const fs::path file = temp / "Config.ini";
  EXPECT_EQ(BackupCopyName(file), temp / "Config.ini.bak");
  EXPECT_EQ(KeepBackupCopy(file), fs::path());  // no file, no copy
  EXPECT_FALSE(fs::exists(BackupCopyName(file)));

  WriteBytes(file, "first");
  EXPECT_EQ(KeepBackupCopy(file, true), BackupCopyName(file));
  EXPECT_EQ(ReadBytes(BackupCopyName(file)), "first");
  EXPECT_EQ(FileMode(BackupCopyName(file)), 0600u);
  WriteBytes(file, "second");
  WriteBytes(temp / "Config.ini.2.bak", "user's own");
  EXPECT_EQ(KeepBackupCopy(file, true), temp / "Config.ini.3.bak");
  EXPECT_EQ(ReadBytes(BackupCopyName(file)), "first");
  EXPECT_EQ(ReadBytes(temp / "Config.ini.2.bak"), "user's own");
  EXPECT_EQ(ReadBytes(temp / "Config.ini.3.bak"), "second");
  EXPECT_EQ(ReadBytes(file), "second");

  // A file that cannot be read makes no copy and says so.
  fs::remove(file);
  fs::create_directories(file);
  EXPECT_THROW(KeepBackupCopy(file), EInOutError);
  EXPECT_FALSE(fs::exists(temp / "Config.ini.4.bak"));
}

// A writer killed in the middle of a save leaves at most a temporary file that nobody holds, and the
// next save of the same file removes it. With an unnamed file nothing is left at all.
TEST(SafeFile, KilledWriterLeavesNothingAfterTheNextSave) {
  for (const bool named : {false, true}) {
    const TNamedTemporaryFiles mode(named);
    TTempFolder temp;
    const fs::path file = temp / "Catalogue.kxb";
    WriteBytes(file, "old");
    const bool unnamed = !named && UnnamedFilesWorkIn(temp.path());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        TAtomicFile writer(file);
        writer.Write(std::string(1 << 20, 'x'));
        if (::write(ready[1], "w", 1) == 1)
          for (;;) ::pause();
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "named " << named;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(ReadBytes(file), "old");
    if (unnamed)
      EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Catalogue.kxb"});
    else
      EXPECT_EQ(Names(temp.path()).size(), 2u);  // the killed writer's file, as large as what it wrote

    WriteFileAtomically(file, "new");
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Catalogue.kxb"}) << "named " << named;
  }
}

// Only files named as this target's temporary files and held by nobody are removed; a writer that is
// still at work keeps its file and can still commit it.
TEST(SafeFile, StaleTemporaryFilesGoAndLiveOnesStay) {
  const TNamedTemporaryFiles mode;
  TTempFolder temp;
  const fs::path file = temp / "Catalogue.kxb";
  WriteBytes(file, "old");
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {".Catalogue.kxb.tmp4194303-12345", true},  // a writer whose process is gone
      {".Catalogue.kxb.tmp1-2", true},
      {".Catalogue.kxb.tmp-notes", false},  // the user's own files of similar names
      {".Catalogue.kxb.tmp12", false},
      {".Catalogue.kxb.tmp12-", false},
      {".Catalogue.kxb.tmp12-3x", false},
      {"Catalogue.kxb.tmp12-3", false},
      {".Catalogue.kxb.bak.tmp12-3", false},  // another file's
      {".Other.ini.tmp12-3", false},
  };
  TAtomicFile live(file);
  live.Write("live");
  const std::set<std::string> withLive = Names(temp.path());

  for (const auto& c : cases) WriteBytes(temp / c.name, "left over");
  fs::create_directories(temp / ".Catalogue.kxb.tmp5-5");  // no file: stays
  EXPECT_EQ(RemoveStaleTemporaryFiles(file), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(temp / c.name), !c.removed) << c.name;

  // Every save does the same before it writes.
  for (const auto& c : cases) WriteBytes(temp / c.name, "left over");
  WriteFileAtomically(file, "new");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(temp / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(temp / ".Catalogue.kxb.tmp5-5"));
  EXPECT_EQ(ReadBytes(file), "new");

  // The live writer's file survived both clean-ups and becomes the file.
  std::set<std::string> now = Names(temp.path());
  for (const auto& c : cases) now.erase(c.name);
  now.erase(".Catalogue.kxb.tmp5-5");
  EXPECT_EQ(now, withLive);
  live.Commit();
  EXPECT_EQ(ReadBytes(file), "live");
  EXPECT_EQ(RemoveStaleTemporaryFiles(file), 0);
}

// Where unnamed files work the content has no name in the folder until it is committed; the named
// fallback shows a hidden file of the target's pattern. Both end with the target alone.
TEST(SafeFile, UnnamedFileWhereAllowedNamedFileOtherwise) {
  for (const bool named : {false, true}) {
    const TNamedTemporaryFiles mode(named);
    TTempFolder temp;
    const fs::path file = temp / "Filter.ini";
    WriteBytes(file, "old");
    TAtomicFile atomic(file);
    atomic.Write("new");
    const std::set<std::string> during = Names(temp.path());
    if (named) {
      EXPECT_FALSE(atomic.IsUnnamed());
      ASSERT_EQ(during.size(), 2u);
      EXPECT_EQ(during.begin()->rfind(".Filter.ini.tmp" + std::to_string(::getpid()) + "-", 0), 0u) << *during.begin();
    } else if (atomic.IsUnnamed()) {
      EXPECT_EQ(during, std::set<std::string>{"Filter.ini"});
    }
    atomic.Commit();
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Filter.ini"});
  }
}

// A file its owner marked read-only (or that this process may not write) is refused as writing over it
// would be, and stays as it was. The owner's mark counts for root too, whom permissions do not bind.
TEST(SafeFile, TargetThatIsNotWritableIsRefusedAndKept) {
  const struct {
    unsigned mode;
    bool refused;
  } cases[] = {{0444, true}, {0400, true}, {0464, true}, {0066, true}, {0644, false}, {0600, false}};
  for (const bool named : {false, true}) {
    const TNamedTemporaryFiles fallback(named);
    for (const auto& c : cases) {
      TTempFolder temp;
      const fs::path file = temp / "Catalogue.kxb";
      WriteBytes(file, "old");
      ::chmod(file.c_str(), c.mode);
      const std::string failure = FailureText([&] { WriteFileAtomically(file, "new"); });
      if (c.refused) {
        EXPECT_EQ(failure, WriteRefusal(file)) << std::oct << c.mode;
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(ReadBytes(file), "old") << std::oct << c.mode;
        ::chmod(file.c_str(), c.mode);
      } else {
        EXPECT_EQ(failure, "(no failure)") << std::oct << c.mode;
        EXPECT_EQ(ReadBytes(file), "new") << std::oct << c.mode;
      }
      EXPECT_EQ(FileMode(file), c.mode);
      EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Catalogue.kxb"});
    }

    TTempFolder temp;
    WriteBytes(temp / "outside" / "locked.ini", "locked");
    ::chmod((temp / "outside" / "locked.ini").c_str(), 0444);
    fs::create_directories(temp / "inside");
    const fs::path link = temp / "inside" / "link.ini";
    fs::create_symlink(temp / "outside" / "locked.ini", link);
    // A followed link reaches the read-only file and is refused; a link that is replaced itself is not.
    EXPECT_EQ(FailureText([&] { WriteFileAtomically(link, "x", false, TAtomicFile::kFollowLink); }),
              WriteRefusal(link));
    WriteFileAtomically(link, "replaced", false, TAtomicFile::kReplaceLink);
    EXPECT_EQ(ReadBytes(link), "replaced");
    EXPECT_EQ(ReadBytes(temp / "outside" / "locked.ini"), "locked");

    // Marked read-only while the new content was written: the commit is refused and nothing is left.
    const fs::path file = temp / "Categories.ini";
    WriteBytes(file, "old");
    {
      TAtomicFile atomic(file);
      atomic.Write("new");
      ::chmod(file.c_str(), 0444);
      EXPECT_EQ(FailureText([&] { atomic.Commit(); }), WriteRefusal(file));
    }
    EXPECT_EQ(ReadBytes(file), "old");
    EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"Categories.ini", "inside", "outside"}));
  }
}

// Within a TDeferredSync the files its thread writes skip their own syncs and still replace their targets
// whole by one rename: the old content stays until the commit, a refused commit leaves it, nothing is left
// beside it. Other threads, and writers made after it ends, sync as before.
TEST(SafeFile, DeferredSyncStillReplacesFilesWholeAndReportsFailures) {
  for (const bool named : {false, true}) {
    const TNamedTemporaryFiles mode(named);
    TTempFolder temp;
    const fs::path file = temp / "index.html";
    WriteBytes(file, "old");
    // A dead writer's named file goes with the next named write, bulk or not.
    if (named) WriteBytes(temp / ".index.html.tmp4194303-1", "left over");
    {
      TDeferredSync sync(temp.path());
      {
        TAtomicFile atomic(file);
        EXPECT_FALSE(atomic.SyncsOnCommit());
        atomic.Write("new");
        EXPECT_EQ(ReadBytes(file), "old");
        atomic.Commit();
      }
      EXPECT_EQ(ReadBytes(file), "new");
      {
        TAtomicFile atomic(file);
        atomic.Write("newer");
        ::chmod(file.c_str(), 0444);
        EXPECT_EQ(FailureText([&] { atomic.Commit(); }), WriteRefusal(file));
      }
      ::chmod(file.c_str(), 0644);
      EXPECT_EQ(ReadBytes(file), "new");
      bool otherThreadSyncs = false;
      std::thread([&] { otherThreadSyncs = TAtomicFile(temp / "other.ini").SyncsOnCommit(); }).join();
      EXPECT_TRUE(otherThreadSyncs);
      EXPECT_EQ(FailureText([&] { sync.Finish(); }), "(no failure)");
    }
    EXPECT_TRUE(TAtomicFile(temp / "later.ini").SyncsOnCommit());
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"index.html"}) << "named " << named;
  }
}

// The one sync at the end is reported as a write failure, naming the folder, when it cannot be made.
TEST(SafeFile, DeferredSyncReportsASyncThatCannotBeMade) {
  TTempFolder temp;
  for (const auto when : {TDeferredSync::kAtFinish, TDeferredSync::kAlong}) {
    TDeferredSync sync(temp / "missing", when);
    EXPECT_EQ(FailureText([&] { sync.Finish(); }), std::string("Не удалось записать файлы в папке \""_w) +
                                                       (temp / "missing").string() + std::string("\" на диск: "_w) +
                                                       std::string("папка не существует"_w) + ".");
  }
}

// Syncing along the way, files are still written whole; the syncs stop at Finish, or with the owner when
// the writer gives up before it.
TEST(SafeFile, DeferredSyncAlongTheWayEndsWithFinishOrItsOwner) {
  TTempFolder temp;
  for (const bool finished : {true, false}) {
    const fs::path folder = temp / (finished ? "finished" : "given up");
    fs::create_directories(folder);
    TDeferredSync sync(folder, TDeferredSync::kAlong);
    for (int i = 0; i < 50; ++i) {
      WriteFileAtomically(folder / (std::to_string(i) + ".html"), "card " + std::to_string(i));
      WriteNewFile(folder / (std::to_string(i) + ".jpg"), "image " + std::to_string(i));
    }
    if (finished) {
      EXPECT_NO_THROW(sync.Finish());
    }
    EXPECT_EQ(ReadBytes(folder / "49.html"), "card 49");
    EXPECT_EQ(ReadBytes(folder / "49.jpg"), "image 49");
    EXPECT_EQ(Names(folder).size(), 100u);
  }
}

// MakeFolders ends as create_directories does, on each kind of place: made, already there, parents
// missing, a file in the way, a file where a parent should be.
TEST(SafeFile, MakeFoldersEndsAsCreateDirectoriesDoes) {
  const char* const names[] = {"new", "there", "a/b/c", "file", "file/below", "there/../new2"};
  // Per name: whether it failed, and whether a folder stands there afterwards.
  const auto run = [&](bool ours) {
    TTempFolder temp;
    fs::create_directories(temp / "there");
    WriteBytes(temp / "file", "x");
    std::vector<std::pair<bool, bool>> results;
    for (const char* name : names) {
      std::error_code error, ignored;
      if (ours)
        MakeFolders(temp / name, error);
      else
        fs::create_directories(temp / name, error);
      results.emplace_back(static_cast<bool>(error), fs::is_directory(temp / name, ignored));
    }
    return results;
  };
  const auto ours = run(true);
  EXPECT_EQ(ours, run(false));
  EXPECT_EQ(ours[0], std::make_pair(false, true));  // made
  EXPECT_EQ(ours[2], std::make_pair(false, true));  // with its parents
  EXPECT_EQ(ours[3], std::make_pair(true, false));  // a file stands there
}

namespace {

// A file name of exactly Bytes bytes ending in ".kxb": two-byte Cyrillic letters (an ASCII one to make an odd
// count) or ASCII letters before it.
std::string NameOfLength(std::size_t bytes, bool cyrillic) {
  std::string name;
  while (name.size() + 4 < bytes) name += cyrillic && name.size() + 6 <= bytes ? "Ж" : "a";
  return name + ".kxb";
}

}  // namespace

// Whatever the length of the file's own name, up to the file system's limit, it is written over, its copy is
// kept beside it, and a dead writer's temporary file of it is found and removed: every name made beside it
// fits the limit and is the same for every run.
TEST(SafeFile, NamesMadeBesideAFileFitTheLimitWhateverItsLength) {
  const struct {
    std::size_t bytes;
    bool cyrillic;
  } cases[] = {{240, true}, {250, true}, {254, true}, {255, true}, {240, false}, {254, false}, {255, false}};
  for (const bool named : {false, true}) {
    const TNamedTemporaryFiles mode(named);
    for (const auto& c : cases) {
      TTempFolder temp;
      const std::size_t limit = NameMaxOf(temp.path());
      const fs::path file = temp / NameOfLength(c.bytes, c.cyrillic);
      SCOPED_TRACE(file.filename().string() + (named ? " named" : ""));
      ASSERT_EQ(file.filename().string().size(), c.bytes);
      if (c.bytes > limit) GTEST_SKIP() << "names of this file system end at " << limit << " bytes";
      WriteFileAtomically(file, "first");
      WriteFileAtomically(file, "second");  // over a file that stands: a temporary name beside it
      EXPECT_EQ(ReadBytes(file), "second");
      EXPECT_EQ(Names(temp.path()), std::set<std::string>{file.filename().string()});

      const fs::path copy = KeepBackupCopy(file);
      EXPECT_EQ(copy, BackupCopyName(file));
      EXPECT_LE(copy.filename().string().size(), limit);
      EXPECT_EQ(ReadBytes(copy), "second");
      const fs::path second = KeepBackupCopy(file);
      EXPECT_NE(second, copy);
      EXPECT_LE(second.filename().string().size(), limit);

      // The writer's own temporary name while it writes, and one of the same form left by a writer now gone.
      TAtomicFile live(file);
      live.Write("live");
      std::set<std::string> during = Names(temp.path());
      for (const fs::path& standing : {file, copy, second}) during.erase(standing.filename().string());
      if (live.IsUnnamed()) {
        EXPECT_TRUE(during.empty());
        continue;
      }
      ASSERT_EQ(during.size(), 1u);
      const std::string own = *during.begin();
      EXPECT_LE(own.size(), limit);
      EXPECT_TRUE(IsTemporaryFileName(own, ".kxb")) << own;
      const std::string dead = own.substr(0, own.rfind(".tmp") + 4) + "4194303-1";
      WriteBytes(temp / dead, "left over");
      EXPECT_EQ(RemoveStaleTemporaryFiles(file), 1);
      EXPECT_FALSE(fs::exists(temp / dead));
      live.Commit();
      EXPECT_EQ(ReadBytes(file), "live");
    }
  }
}

// Where the file system renames only by replacing and has no hard links (a user-space driver of FAT or
// exFAT, a network share), a rename still never replaces what stands; an answer of another kind fails.
TEST(SafeFile, RenameNoReplaceNeverReplacesWhereTheFileSystemLacksTheWays) {
  const struct {
    int link;  // what the missing hard link answers
    bool renames;
  } cases[] = {{EPERM, true}, {EOPNOTSUPP, true}, {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    TTempFolder temp;
    WriteBytes(temp / "000.jpg", "first");
    WriteBytes(temp / "001.jpg", "second");
    bool replaced = false, renamed = false;
    int refusal = 0;
    {
      const TScopedRenameCalls without(EINVAL, c.link);
      replaced = RenameNoReplace(temp / "000.jpg", temp / "001.jpg");
      refusal = errno;
      renamed = RenameNoReplace(temp / "000.jpg", temp / "ren0.jpg");
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(refusal, c.renames ? EEXIST : c.link);
    EXPECT_EQ(renamed, c.renames);
    EXPECT_EQ(ReadBytes(temp / "001.jpg"), "second");
    EXPECT_EQ(ReadBytes(temp / (c.renames ? "ren0.jpg" : "000.jpg")), "first");
    EXPECT_EQ(Names(temp.path()).size(), 2u);
  }
}
