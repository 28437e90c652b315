// Backups killed (SIGKILL) at random moments: the older archive stays whole, and no temporary file stays
// after the next backup. The backup runs in a child process, this test program started again on the
// child test below.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BackupU.h"
#include "SafeFileU.h"
#include "ChildTest.h"
#include "TempFolder.h"
#include "TestFiles.h"


namespace fs = std::filesystem;

namespace {

const char* const kChildTest = "BackupKill.DISABLED_ChildBacksUpUntilKilled";

fs::path MakeCatalogue(const fs::path& folder, int images) {
  std::mt19937 random(5);
  std::string bytes(512 << 10, '\0');
  for (int i = 0; i < images; ++i) {
    for (char& c : bytes) c = static_cast<char>(random());
    WriteBytes(folder / "Data" / std::to_string(i / 4 + 1) / ("image " + std::to_string(i % 4) + ".jpg"), bytes);
  }
  WriteBytes(folder / "Data" / "1" / "Description.txt", "text");
  WriteBytes(folder / "films.kxb", "KXB catalogue");
  return folder / "films.kxb";
}

std::vector<std::string> EntryNames(const fs::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  std::vector<std::string> names;
  if (!zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
    names.emplace_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
  zip_discard(zip);
  return names;
}

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool UnnamedFilesWork(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

double Seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts this program on the child test with the backup's paths; the child writes one byte to the pipe
// when the archive's writing has begun.
pid_t StartChild(const fs::path& catalogue, const fs::path& archive, bool named, int pipeOut) {
  return StartChildTest(kChildTest, {"KADROLIX_KILL_CATALOGUE=" + catalogue.string(),
                                     "KADROLIX_KILL_ARCHIVE=" + archive.string(),
                                     std::string("KADROLIX_KILL_NAMED=") + (named ? "1" : "0"),
                                     "KADROLIX_KILL_FD=" + std::to_string(pipeOut)});
}

}  // namespace

// The child's part: not run by itself.
TEST(BackupKill, DISABLED_ChildBacksUpUntilKilled) {
  const char* catalogue = std::getenv("KADROLIX_KILL_CATALOGUE");
  const char* archive = std::getenv("KADROLIX_KILL_ARCHIVE");
  const char* named = std::getenv("KADROLIX_KILL_NAMED");
  const char* fdText = std::getenv("KADROLIX_KILL_FD");
  ASSERT_TRUE(catalogue && archive && named && fdText);
  if (std::string(named) == "1") SetUnnamedTemporaryFilesAllowed(false);
  const int fd = std::atoi(fdText);
  bool told = false;
  TBackupProgress progress;
  progress.File = [&](const std::string&) {
    if (!told) told = ::write(fd, "s", 1) == 1;
  };
  ArchiveCatalogue(catalogue, archive, {}, progress);
}

TEST(BackupKill, AKilledBackupLeavesTheOlderArchiveWholeAndTheNextBackupNoTemporaryFile) {
  TTempFolder temp;
  const fs::path catalogue = MakeCatalogue(temp / "cat", 24);
  const fs::path out = temp / "out";
  fs::create_directories(out);
  const fs::path archive = out / "films.kxb (01.12.2026) (Kadrolix 2.5.722).zip";
  const fs::path next = out / "films.kxb (02.12.2026) (Kadrolix 2.5.722).zip";
  ArchiveCatalogue(catalogue, archive, {}, {});
  const std::vector<std::string> entries = EntryNames(archive);
  ASSERT_EQ(entries.size(), 26u);
  // How long a whole backup takes here: the kills fall within it.
  double whole = 1e9;
  for (int i = 0; i < 2; ++i) whole = std::min(whole, Seconds([&] { ArchiveCatalogue(catalogue, next, {}, {}); }));
  fs::remove(next);
  const bool unnamed = UnnamedFilesWork(out);

  std::mt19937 random(std::random_device{}());
  int namedLeftovers = 0;
  for (int round = 0; round < 8; ++round) {
    const bool named = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (named ? ", named temporary file" : ", unnamed temporary file"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = StartChild(catalogue, archive, named, fds[1]);
    ::close(fds[1]);
    ASSERT_GT(child, 0);
    pollfd started{fds[0], POLLIN, 0};
    char byte = 0;
    const bool began = ::poll(&started, 1, 120000) == 1 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    if (began) {
      std::uniform_real_distribution<double> moment(0, 0.7 * whole);
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(began) << "the child backup did not start";

    // The archive is the older one or, killed after its rename, the new one: whole either way.
    EXPECT_EQ(EntryNames(archive), entries);
    EXPECT_NO_THROW(TestArchive(archive, {}));
    const std::set<std::string> left = FileNames(out);
    if (named) {
      namedLeftovers += left.size() > 1;
    } else if (unnamed) {
      // An unnamed file takes a name only at its commit, once it is whole and on the disk, to be renamed
      // over the older archive at once: a kill between the two leaves a whole archive under that name,
      // which the next backup removes. A name on anything less is a fault.
      for (const std::string& name : left) {
        if (name == archive.filename().string()) continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(EntryNames(out / name), entries) << "an unnamed file took a name before it was whole";
        EXPECT_NO_THROW(TestArchive(out / name, {}));
      }
    }

    ArchiveCatalogue(catalogue, next, {}, {});
    EXPECT_EQ(FileNames(out), (std::set<std::string>{archive.filename().string(), next.filename().string()}));
    EXPECT_EQ(EntryNames(next), entries);
    fs::remove(next);
  }
  // Most named kills fall while the file is written; at least one must have left its file to clean up.
  EXPECT_GT(namedLeftovers, 0);
}

TEST(BackupKill, TheNextBackupRemovesOnlyTemporaryArchivesWhoseWritersAreGone) {
  TTempFolder temp;
  const fs::path catalogue = MakeCatalogue(temp / "cat", 2);
  const fs::path out = temp / "out";
  struct Case {
    const char* name;
    bool held;  // locked by a writer still alive
    bool stays;
  } cases[] = {
      {".films.kxb (01.12.2026) (Kadrolix 2.5.722).zip.tmp4242-17", false, false},
      {".old.zip.tmp1-2", false, false},
      {".live.zip.tmp77-3", true, true},
      {".notes.zip.tmp", false, true},       // not of the temporary files' form
      {".films.kxb.tmp12-5", false, true},   // a catalogue save's, not a backup's
      {"films.zip.tmp1-2", false, true},     // not hidden
      {".x.zip.tmp12-5a", false, true},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    WriteBytes(out / c.name, "partial archive");
    if (c.held) {
      const int fd = ::open((out / c.name).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  ArchiveCatalogue(catalogue, out / "backup.zip", {}, {});
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(out / c.name), c.stays) << c.name;
  }
  EXPECT_EQ(EntryNames(out / "backup.zip").size(), 4u);
  for (const int fd : held) ::close(fd);
}
