#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "Failures.h"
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

}  // namespace

TEST(SafeFile, ReplacedFileKeepsItsModeUnlessItMustBeOwnerOnly) {
  const struct {
    std::optional<unsigned> oldMode;  // none: no file before
    bool ownerOnly;
    unsigned mode;
  } cases[] = {
      {0640, false, 0640}, {0604, false, 0604}, {0644, true, 0600}, {std::nullopt, true, 0600},
  };
  for (const auto& c : cases) {
    TTempFolder temp;
    const fs::path file = temp / "Config.ini";
    if (c.oldMode) {
      WriteBytes(file, "old");
      ::chmod(file.c_str(), *c.oldMode);
    }
    WriteFileAtomically(file, "new", c.ownerOnly);
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(FileMode(file), c.mode) << c.oldMode.value_or(0) << " " << c.ownerOnly;
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"Config.ini"});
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

TEST(SafeFile, BackupCopyIsMadeBesideTheFileAndReplacesAnOlderOne) {
  TTempFolder temp;
  const fs::path file = temp / "Config.ini";
  EXPECT_EQ(BackupCopyName(file), temp / "Config.ini.bak");
  KeepBackupCopy(file);  // no file, no copy
  EXPECT_FALSE(fs::exists(BackupCopyName(file)));

  WriteBytes(file, "first");
  KeepBackupCopy(file, true);
  EXPECT_EQ(ReadBytes(BackupCopyName(file)), "first");
  EXPECT_EQ(FileMode(BackupCopyName(file)), 0600u);
  WriteBytes(file, "second");
  KeepBackupCopy(file, true);
  EXPECT_EQ(ReadBytes(BackupCopyName(file)), "second");
  EXPECT_EQ(ReadBytes(file), "second");

  // A file that cannot be read makes no copy and says so.
  fs::remove(file);
  fs::create_directories(file);
  EXPECT_THROW(KeepBackupCopy(file), EInOutError);
  EXPECT_EQ(ReadBytes(BackupCopyName(file)), "second");
}
