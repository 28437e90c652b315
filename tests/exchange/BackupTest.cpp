#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BackupU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A small catalogue: the file, its tree files, two record folders with images, descriptions (one still
// staged), the thumbnail cache of a file manager and programs that a backup leaves out.
fs::path MakeCatalogue(const fs::path& folder) {
  const fs::path file = folder / "films.kxb";
  WriteBytes(file, std::string("KXB\0catalogue", 13));
  WriteBytes(folder / "Data" / "Categories.ini", "[Categories]\r\n");
  WriteBytes(folder / "Data" / "Filter.ini", "[Filter]\r\n");
  WriteBytes(folder / "Data" / "1" / "cover.jpg", std::string(3000, '\xFF') + "jpeg1");
  WriteBytes(folder / "Data" / "1" / "Description.txt", "text one");
  WriteBytes(folder / "Data" / "1" / "Description.tmp", "unsaved edit");
  WriteBytes(folder / "Data" / "1" / "Thumbs.db", "cache");
  WriteBytes(folder / "Data" / "2" / "Кадр 1.JPG", std::string(5000, '\x11') + "jpeg2");
  WriteBytes(folder / "Data" / "tool.exe", "MZ");
  WriteBytes(folder / "Data" / "lib.DLL", "MZ");
  return file;
}

struct TEntry {
  std::string name;
  int method;
  bool operator==(const TEntry&) const = default;
};

std::vector<TEntry> Entries(const fs::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr) << archive;
  std::vector<TEntry> entries;
  if (!zip) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    entries.push_back({stat.name, stat.comp_method});
  }
  zip_discard(zip);
  return entries;
}

std::vector<std::string> Names(const fs::path& archive) {
  std::vector<std::string> names;
  for (const TEntry& entry : Entries(archive)) names.push_back(entry.name);
  return names;
}

// The general-purpose flags of each central directory record, by entry name.
std::map<std::string, unsigned> CentralFlags(const fs::path& archive) {
  const std::string bytes = ReadBytes(archive);
  std::map<std::string, unsigned> flags;
  const auto u16 = [&](std::size_t at) {
    return unsigned(static_cast<unsigned char>(bytes[at])) | unsigned(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    const unsigned nameLength = u16(at + 28);
    flags[bytes.substr(at + 46, nameLength)] = u16(at + 8);
  }
  return flags;
}

std::string Message(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(Backup, ArchiveStoresTheCatalogueAndItsDataWithoutWhatIsExcluded) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const std::vector<std::string> all = {"films.kxb",       "Data/1/Description.tmp", "Data/1/Description.txt",
                                        "Data/1/cover.jpg", "Data/2/Кадр 1.JPG",      "Data/Categories.ini",
                                        "Data/Filter.ini"};
  const std::vector<std::string> bare = {"films.kxb", "Data/1/Description.tmp", "Data/Categories.ini",
                                         "Data/Filter.ini"};
  struct Case {
    TBackupOptions options;
    std::vector<std::string> names;
  } cases[] = {{{false, false}, all}, {{true, true}, bare}};
  for (const Case& c : cases) {
    const fs::path archive = temp / "out" / "backup.zip";
    fs::create_directories(archive.parent_path());
    std::vector<std::string> reported;
    std::vector<int> percents;
    ArchiveCatalogue(file, archive, c.options,
                     {[&](const std::string& name) { reported.push_back(name); },
                      [&](int percent) { percents.push_back(percent); }, {}});
    EXPECT_EQ(Names(archive), c.names);
    EXPECT_EQ(reported, c.names);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    for (const TEntry& entry : Entries(archive)) EXPECT_EQ(entry.method, ZIP_CM_STORE) << entry.name;
    EXPECT_NO_THROW(TestArchive(archive, {}));
  }
}

TEST(Backup, SystemUnzipRestoresEveryFileByteForByteUnderItsUtf8Name) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const fs::path archive = temp / "backup.zip";
  ArchiveCatalogue(file, archive, {}, {});
  // The Cyrillic name carries the UTF-8 flag (bit 11) in the central directory.
  EXPECT_EQ(CentralFlags(archive).at("Data/2/Кадр 1.JPG") & 0x800u, 0x800u);

  const fs::path restored = temp / "restored";
  const std::string command = "unzip -qq '" + archive.string() + "' -d '" + restored.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::map<std::string, std::string> expected = FolderSnapshot(temp / "cat");
  for (const char* left : {"Data/1/Thumbs.db", "Data/tool.exe", "Data/lib.DLL"}) expected.erase(left);
  EXPECT_EQ(FolderSnapshot(restored), expected);
}

TEST(Backup, TestArchiveCatchesOneCorruptedByte) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const fs::path archive = temp / "backup.zip";
  ArchiveCatalogue(file, archive, {}, {});
  std::string bytes = ReadBytes(archive);
  const std::size_t at = bytes.find("jpeg2");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'J';
  WriteBytes(archive, bytes);
  EXPECT_EQ(Message([&] { TestArchive(archive, {}); }),
            codepage::FromUtf8("Возникла ошибка во время обработки файла Data/2/Кадр 1.JPG"));
}

TEST(Backup, FailureOrCancelLeavesNoNewArchiveAndTheOlderOneWhole) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const fs::path out = temp / "out";
  const fs::path archive = out / "backup.zip";
  WriteBytes(archive, "older archive");
  struct Case {
    const char* what;
    std::function<TBackupProgress(bool& stop)> progress;
    std::string message;
  } cases[] = {
      {"cancel after the first file",
       [](bool& stop) {
         return TBackupProgress{[&stop](const std::string& name) { stop = stop || name == "Data/1/cover.jpg"; },
                                {}, [&stop] { return stop; }};
       },
       TJob::CancelledText()},
      {"a file gone while the archive is written",
       [&](bool&) {
         return TBackupProgress{[&](const std::string& name) {
                                  if (name == "Data/1/Description.txt") fs::remove(temp / "cat" / "Data" / "2" / "Кадр 1.JPG");
                                },
                                {}, {}};
       },
       codepage::FromUtf8("Возникла ошибка во время обработки файла Data/2/Кадр 1.JPG")},
  };
  for (const Case& c : cases) {
    bool stop = false;
    EXPECT_EQ(Message([&] { ArchiveCatalogue(file, archive, {}, c.progress(stop)); }), c.message) << c.what;
    EXPECT_EQ(FolderSnapshot(out), (std::map<std::string, std::string>{{"backup.zip", "older archive"}})) << c.what;
  }
}

TEST(Backup, WalkTakesNoLinkNoSpecialFileAndNoArchiveOfItsOwnFolder) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const fs::path data = temp / "cat" / "Data";
  WriteBytes(temp / "outside" / "secret.txt", "not of this catalogue");
  fs::create_directory_symlink(temp / "outside", data / "linked folder");
  fs::create_symlink(temp / "outside" / "secret.txt", data / "1" / "linked.txt");
  ASSERT_EQ(mkfifo((data / "1" / "pipe").c_str(), 0600), 0);
  // Backups kept inside the data folder: the one being written and an earlier one beside it.
  const fs::path archive = data / "Backups" / "films.kxb (14.12.2026).zip";
  WriteBytes(data / "Backups" / "films.kxb (01.12.2026).zip", "earlier backup");
  WriteBytes(data / "Backups" / "notes.txt", "kept");

  ArchiveCatalogue(file, archive, {}, {});
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"films.kxb", "Data/1/Description.tmp", "Data/1/Description.txt",
                                                      "Data/1/cover.jpg", "Data/2/Кадр 1.JPG", "Data/Backups/notes.txt",
                                                      "Data/Categories.ini", "Data/Filter.ini"}));
  // A second run does not take the first archive either.
  ArchiveCatalogue(file, archive, {}, {});
  EXPECT_EQ(Names(archive).size(), 8u);
}

TEST(Backup, ArchiveNames) {
  EXPECT_EQ(DefaultArchiveName(fs::path("/home/u/films.kxb"), "13.12.2026"), "films.kxb (13.12.2026) (Kadrolix 2.5.722)");
  const std::pair<const char*, const char*> cases[] = {
      {"/b/backup.zip", "/b/backup.zip"},
      {"/b/backup.ZIP", "/b/backup.ZIP.zip"},
      {"/b/films.kxb (13.12.2026) (Kadrolix 2.5.722)", "/b/films.kxb (13.12.2026) (Kadrolix 2.5.722).zip"},
  };
  for (const auto& [typed, archive] : cases) EXPECT_EQ(ArchivePathOf(typed), fs::path(archive)) << typed;
  const TBackupOptions both{true, true};
  for (const char* name : {"a.EXE", "x.dll", "Thumbs.db", "old_Thumbs.db", "c.Jpg", "Description.txt"})
    EXPECT_TRUE(IsExcludedFromBackup(name, both)) << name;
  for (const char* name : {"Description.tmp", "a.jpeg", "Filter.ini", "exe"})
    EXPECT_FALSE(IsExcludedFromBackup(name, both)) << name;
  EXPECT_FALSE(IsExcludedFromBackup("c.jpg", {}));
  EXPECT_FALSE(IsExcludedFromBackup("Description.txt", {}));
}
