/*
 * Exercises ArchiveCatalogue, which writes a stored zip of a catalogue file and its Data folder,
 * and TestArchive, which checks such an archive and throws an Exception naming what is broken.
 * MakeCatalogue and BackedUpBytes build a small catalogue and back it up. Entries and Names read
 * an archive back through libzip, while the byte helpers scan for zip signatures to find an
 * entry's local header, central record and data. Damage cases change those bytes at fixed header
 * offsets and compare TestArchive's message, read through Message, with LibzipVerdict; in both, an
 * empty string means the archive is whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../fuzz/BackupArchiveCheck.h"
#include "BackupU.h"
#include "CodePageU.h"
#include "CorpusReplay.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "ZipBytes.h"

namespace fs = std::filesystem;

namespace {

// A small catalogue: the file, its tree files, two record folders with images, descriptions (one still
// staged), the thumbnail cache of a file manager and programs that a backup leaves out.
fs::path MakeCatalogue(const fs::path& folder) {
  // The explicit length 13 keeps the zero byte after "KXB"; built from the literal alone, the
  // string would end there.
  const fs::path file = folder / "films.kxb";
  WriteBytes(file, std::string("KXB\0catalogue", 13));
  WriteBytes(folder / "Data" / "Categories.ini", "[Categories]\r\n");
  WriteBytes(folder / "Data" / "Filter.ini", "[Filter]\r\n");
  // The data is 3005 bytes (3000 bytes of 0xFF and "jpeg1"); the case that cuts an entry out of
  // the middle relies on that length.
  WriteBytes(folder / "Data" / "1" / "cover.jpg", std::string(3000, '\xFF') + "jpeg1");
  WriteBytes(folder / "Data" / "1" / "Description.txt", "text one");
  // Description.tmp is archived even with both options set (see the bare list), unlike
  // Description.txt.
  WriteBytes(folder / "Data" / "1" / "Description.tmp", "unsaved edit");
  // Thumbs.db, tool.exe and lib.DLL never reach the archive, whatever the options.
  WriteBytes(folder / "Data" / "1" / "Thumbs.db", "cache");
  // The Cyrillic name checks the UTF-8 flag, and the trailing "jpeg2" is the marker the one-byte
  // corruption case searches for in the archive's raw bytes.
  WriteBytes(folder / "Data" / "2" / "Кадр 1.JPG", std::string(5000, '\x11') + "jpeg2");
  WriteBytes(folder / "Data" / "tool.exe", "MZ");
  WriteBytes(folder / "Data" / "lib.DLL", "MZ");
  return file;
}

// One archive entry as libzip reports it: its name and compression method, compared member by
// member.
struct TEntry {
  std::string name;
  int method;
  bool operator==(const TEntry&) const = default;
};

std::vector<TEntry> Entries(const fs::path& archive) {
  int error = 0;
  // Opened without consistency checks, so an archive whose central directory is readable still
  // lists its entries.
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  // EXPECT rather than ASSERT, since this function returns a value; a failed open yields an empty
  // list.
  EXPECT_NE(zip, nullptr) << archive;
  std::vector<TEntry> entries;
  if (!zip) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    // comp_method is what lets callers check that every entry is stored, not compressed.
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
  // Reads the raw bytes rather than asking libzip, because the flag bits are what unzip sees.
  const std::string bytes = ReadBytes(archive);
  std::map<std::string, unsigned> flags;
  // Little-endian 16-bit field at a byte offset, read as unsigned bytes so values of 0x80 and
  // above do not sign-extend.
  const auto u16 = [&](std::size_t at) {
    return unsigned(static_cast<unsigned char>(bytes[at])) | unsigned(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  // Each search resumes 4 bytes past the last signature found, so the same record is not matched
  // twice.
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    // A central record's name length is at offset 28, its flags at offset 8, and its name starts
    // at offset 46.
    const unsigned nameLength = u16(at + 28);
    flags[bytes.substr(at + 46, nameLength)] = u16(at + 8);
  }
  return flags;
}

// Only Exception is caught, so any other exception still fails the test; no exception yields "".
std::string Message(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

// Both runs write to the same path, the second over the first's archive.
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
    // The progress callbacks come in the order file name, percent, cancel query, and this case
    // leaves the cancel query empty.
    ArchiveCatalogue(file, archive, c.options,
                     {[&](const std::string& name) { reported.push_back(name); },
                      [&](int percent) { percents.push_back(percent); }, {}});
    EXPECT_EQ(Names(archive), c.names);
    // Files are reported in exactly the order they are written: the catalogue first, then the Data
    // entries.
    EXPECT_EQ(reported, c.names);
    ASSERT_FALSE(percents.empty());
    // Percentages may repeat but never go down, and the last one is 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    // Every entry is stored (ZIP_CM_STORE), so file bytes appear in the archive verbatim.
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
  // Paths are single-quoted for the shell, since the temporary folder's name may hold spaces.
  const std::string command = "unzip -qq '" + archive.string() + "' -d '" + restored.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::map<std::string, std::string> expected = FolderSnapshot(temp / "cat");
  // The expected tree is the source tree minus the three files that are always excluded.
  for (const char* left : {"Data/1/Thumbs.db", "Data/tool.exe", "Data/lib.DLL"}) expected.erase(left);
  EXPECT_EQ(FolderSnapshot(restored), expected);
}

// Each entry keeps its file's own permissions (a Unix mode in the external attributes), and unzip gives
// them back, not libzip's default 0666 that left every restored file writable by every user.
TEST(Backup, EntriesKeepTheirFilesModesAndUnzipRestoresThem) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const std::map<std::string, unsigned> modes = {{"films.kxb", 0644},
                                                 {"Data/Categories.ini", 0600},
                                                 {"Data/1/cover.jpg", 0640},
                                                 {"Data/1/Description.txt", 0444},
                                                 {"Data/2/Кадр 1.JPG", 0755}};
  // Each mode differs, so an entry that took another file's mode would be caught.
  for (const auto& [name, mode] : modes) fs::permissions(temp / "cat" / name, static_cast<fs::perms>(mode));
  const fs::path archive = temp / "backup.zip";
  ArchiveCatalogue(file, archive, {}, {});

  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The external attributes hold a Unix st_mode in their high 16 bits when the creating system
    // is ZIP_OPSYS_UNIX.
    ASSERT_EQ(zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &system, &attributes), 0);
    struct stat source {};
    // lstat, so the mode compared is the file's own and not that of anything a link points to.
    ASSERT_EQ(::lstat((temp / "cat" / name).c_str(), &source), 0) << name;
    EXPECT_EQ(system, ZIP_OPSYS_UNIX) << name;
    // Only the regular-file type and the nine permission bits are expected; for example 0755
    // stores as 0100755.
    EXPECT_EQ(attributes >> 16, S_IFREG | (source.st_mode & 0777)) << name;
    if (modes.count(name)) EXPECT_EQ(source.st_mode & 0777, modes.at(name)) << name;
  }
  zip_discard(zip);

  // unzip applies the stored modes as they are, whatever the umask of the process that runs it.
  const fs::path restored = temp / "restored";
  // With umask 000 nothing is masked off, so the restored modes come only from the archive.
  const std::string command = "umask 000 && unzip -qq '" + archive.string() + "' -d '" + restored.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const auto& [name, mode] : modes)
    EXPECT_EQ(static_cast<unsigned>(fs::status(restored / name).permissions()), mode) << name;
}

TEST(Backup, TestArchiveCatchesOneCorruptedByte) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const fs::path archive = temp / "backup.zip";
  ArchiveCatalogue(file, archive, {}, {});
  std::string bytes = ReadBytes(archive);
  // Entries are stored, so the marker "jpeg2" appears as it is in the archive's bytes.
  const std::size_t at = bytes.find("jpeg2");
  ASSERT_NE(at, std::string::npos);
  // Changing 'j' to 'J' alters only the data, so the CRC check of that one entry fails and its
  // name is reported.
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
  // An older archive with known bytes: after each failure it must be the only file in out and
  // unchanged.
  WriteBytes(archive, "older archive");
  struct Case {
    const char* what;
    std::function<TBackupProgress(bool& stop)> progress;
    std::string message;
  } cases[] = {
      {"cancel after the first file",
       [](bool& stop) {
         // Cancellation is asked for once cover.jpg is reported; the cancel query then returns
         // true and ArchiveCatalogue throws TJob::CancelledText().
         return TBackupProgress{[&stop](const std::string& name) { stop = stop || name == "Data/1/cover.jpg"; },
                                {}, [&stop] { return stop; }};
       },
       TJob::CancelledText()},
      {"a file gone while the archive is written",
       [&](bool&) {
         return TBackupProgress{[&](const std::string& name) {
                                  // Description.txt is reported before Кадр 1.JPG is read, so that
                                  // file is removed while the archive is written, and the error
                                  // names it.
                                  if (name == "Data/1/Description.txt") fs::remove(temp / "cat" / "Data" / "2" / "Кадр 1.JPG");
                                },
                                {}, {}};
       },
       codepage::FromUtf8("Возникла ошибка во время обработки файла Data/2/Кадр 1.JPG")},
  };
  for (const Case& c : cases) {
    // The stop flag is fresh for each case and reaches the callbacks by reference through the
    // progress factory.
    bool stop = false;
    EXPECT_EQ(Message([&] { ArchiveCatalogue(file, archive, {}, c.progress(stop)); }), c.message) << c.what;
    // No partial archive and no temporary file remain beside the older archive.
    EXPECT_EQ(FolderSnapshot(out), (std::map<std::string, std::string>{{"backup.zip", "older archive"}})) << c.what;
  }
}

TEST(Backup, WalkTakesNoLinkNoSpecialFileAndNoArchiveOfItsOwnFolder) {
  TTempFolder temp;
  const fs::path file = MakeCatalogue(temp / "cat");
  const fs::path data = temp / "cat" / "Data";
  WriteBytes(temp / "outside" / "secret.txt", "not of this catalogue");
  // A link to a folder outside the catalogue, a link to a file, and a FIFO: none of the three is
  // archived.
  fs::create_directory_symlink(temp / "outside", data / "linked folder");
  fs::create_symlink(temp / "outside" / "secret.txt", data / "1" / "linked.txt");
  ASSERT_EQ(mkfifo((data / "1" / "pipe").c_str(), 0600), 0);
  // Backups kept inside the data folder: the one being written and an earlier one beside it.
  const fs::path archive = data / "Backups" / "films.kxb (14.12.2026).zip";
  WriteBytes(data / "Backups" / "films.kxb (01.12.2026).zip", "earlier backup");
  WriteBytes(data / "Backups" / "notes.txt", "kept");

  ArchiveCatalogue(file, archive, {}, {});
  // Neither zip in Data/Backups is archived, while notes.txt beside them is.
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"films.kxb", "Data/1/Description.tmp", "Data/1/Description.txt",
                                                      "Data/1/cover.jpg", "Data/2/Кадр 1.JPG", "Data/Backups/notes.txt",
                                                      "Data/Categories.ini", "Data/Filter.ini"}));
  // A second run does not take the first archive either.
  ArchiveCatalogue(file, archive, {}, {});
  // The rerun replaces the archive, and the first run's archive inside Data is still not taken, so
  // the count stays 8.
  EXPECT_EQ(Names(archive).size(), 8u);
}

TEST(Backup, ArchiveNames) {
  EXPECT_EQ(DefaultArchiveName(fs::path("/home/u/films.kxb"), "13.12.2026"), "films.kxb (13.12.2026) (Kadrolix 2.5.722)");
  // A catalogue named near the file system's limit: the archive's name still fits, cut between letters.
  std::string letters;
  // 118 two-byte letters make 236 bytes; with ".kxb" and the 32-byte suffix, 272 bytes are too
  // many for one name.
  for (int i = 0; i < 118; ++i) letters += "Ж";
  const std::string proposed = DefaultArchiveName(fs::path("/home/u") / (letters + ".kxb"), "13.12.2026");
  // The 4 bytes allowed for are the ".zip" added later; 255 is the length limit of one name.
  EXPECT_LE(proposed.size() + 4, 255u);
  EXPECT_EQ(proposed.substr(proposed.size() - 32), " (13.12.2026) (Kadrolix 2.5.722)");
  // What is left of the catalogue name is a leading part of the letters, and ".kxb" is cut off
  // with the rest.
  EXPECT_EQ(letters.rfind(proposed.substr(0, proposed.size() - 32), 0), 0u) << proposed;
  // Every byte before the 32-byte suffix belongs to a two-byte letter, so an odd length would mean
  // a split letter.
  EXPECT_EQ(proposed.size() % 2, 0u);  // no letter split
  // ".zip" is added unless the name already ends in lower-case ".zip"; ".ZIP" still gets it.
  const std::pair<const char*, const char*> cases[] = {
      {"/b/backup.zip", "/b/backup.zip"},
      {"/b/backup.ZIP", "/b/backup.ZIP.zip"},
      {"/b/films.kxb (13.12.2026) (Kadrolix 2.5.722)", "/b/films.kxb (13.12.2026) (Kadrolix 2.5.722).zip"},
  };
  for (const auto& [typed, archive] : cases) EXPECT_EQ(ArchivePathOf(typed), fs::path(archive)) << typed;
  const TBackupOptions both{true, true};
  // .exe and .dll match in any case, a name ending in Thumbs.db counts, and with both options .jpg
  // in any case and Description.txt are excluded.
  for (const char* name : {"a.EXE", "x.dll", "Thumbs.db", "old_Thumbs.db", "c.Jpg", "Description.txt"})
    EXPECT_TRUE(IsExcludedFromBackup(name, both)) << name;
  // Only the .jpg extension is excluded, not .jpeg, and a bare "exe" with no dot is kept.
  for (const char* name : {"Description.tmp", "a.jpeg", "Filter.ini", "exe"})
    EXPECT_FALSE(IsExcludedFromBackup(name, both)) << name;
  EXPECT_FALSE(IsExcludedFromBackup("c.jpg", {}));
  EXPECT_FALSE(IsExcludedFromBackup("Description.txt", {}));
}

namespace {

using backup_archive_check::LibzipVerdict;

// The message TestArchive gives for a damaged entry, built from that entry's name.
std::string EntryFailure(const std::string& name) { return FileFailureText(name); }

// Places in an archive's bytes: an entry's local header, its central record and its data.
std::size_t LocalAt(const std::string& bytes, const std::string& name) {
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4))
    if (bytes.compare(at + 30, name.size(), name) == 0) return at;
  // Reports the failure and returns 0, so the case still runs on the byte at offset 0.
  ADD_FAILURE() << "no local header of " << name;
  return 0;
}
// A central record has a 46-byte fixed part, with the name from offset 46.
std::size_t CentralAt(const std::string& bytes, const std::string& name) {
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
    if (bytes.compare(at + 46, name.size(), name) == 0) return at;
  ADD_FAILURE() << "no central record of " << name;
  return 0;
}
unsigned U16At(const std::string& bytes, std::size_t at) {
  return unsigned(static_cast<unsigned char>(bytes[at])) | unsigned(static_cast<unsigned char>(bytes[at + 1])) << 8;
}
std::size_t DataAt(const std::string& bytes, const std::string& name) {
  const std::size_t local = LocalAt(bytes, name);
  // An entry's data follows the 30-byte header, the name (length at offset 26) and the extra field
  // (length at offset 28).
  return local + 30 + U16At(bytes, local + 26) + U16At(bytes, local + 28);
}
// XOR with 0x20 flips one bit, so the byte always changes.
void Flip(std::string& bytes, std::size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x20); }

// The small catalogue with an empty file and an image of several read blocks, backed up.
std::string BackedUpBytes(const TTempFolder& temp) {
  const fs::path file = MakeCatalogue(temp / "cat");
  WriteBytes(temp / "cat" / "Data" / "1" / "empty.txt", "");
  // 700 KiB of seeded random bytes: the same archive on every run, with no long runs of one value.
  std::string big(700 << 10, '\0');
  std::mt19937 random(11);
  for (char& c : big) c = static_cast<char>(random());
  WriteBytes(temp / "cat" / "Data" / "3" / "big.jpg", big);
  ArchiveCatalogue(file, temp / "backup.zip", {}, {});
  return ReadBytes(temp / "backup.zip");
}

}  // namespace

// Every kind of damage is reported as libzip alone reported it: the archive when its structure is broken,
// else the first entry whose bytes do not give its CRC.
TEST(Backup, TestArchiveReportsEachDamageAsLibzipAlone) {
  TTempFolder temp;
  const std::string whole = BackedUpBytes(temp);
  // The message used whenever the archive's structure is broken, naming the archive file rather
  // than an entry.
  const std::string archiveFailure = FileFailureText("backup.zip");
  const std::string big = "Data/3/big.jpg", cover = "Data/1/cover.jpg", empty = "Data/1/empty.txt";
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    std::string message;
  } cases[] = {
      {"whole", [](std::string b) { return b; }, ""},
      {"a byte of the first entry",
       [](std::string b) { return Flip(b, DataAt(b, "films.kxb")), b; }, EntryFailure("films.kxb")},
      {"the last byte of the last entry",
       [](std::string b) { return Flip(b, DataAt(b, "Data/Filter.ini") + 9), b; }, EntryFailure("Data/Filter.ini")},
      {"a byte in the second block of a large entry",
       [&](std::string b) { return Flip(b, DataAt(b, big) + 300000), b; }, EntryFailure(big)},
      {"the last byte of a large entry",
       [&](std::string b) { return Flip(b, DataAt(b, big) + (700 << 10) - 1), b; }, EntryFailure(big)},
      {"bytes of two entries: the first is reported",
       [&](std::string b) { return Flip(b, DataAt(b, big) + 5), Flip(b, DataAt(b, cover) + 7), b; },
       EntryFailure(cover)},
      {"the CRC in an entry's central record",
       [&](std::string b) { return Flip(b, CentralAt(b, cover) + 16), b; }, archiveFailure},
      {"the CRC in an entry's local header", [&](std::string b) { return Flip(b, LocalAt(b, cover) + 14), b; },
       archiveFailure},
      {"the CRC in both headers of an entry",
       [&](std::string b) { return Flip(b, LocalAt(b, cover) + 14), Flip(b, CentralAt(b, cover) + 16), b; },
       EntryFailure(cover)},
      // libzip takes an empty entry for whole whatever its CRC, and so does the test.
      {"a CRC other than 0 for an empty entry",
       [&](std::string b) { return Flip(b, LocalAt(b, empty) + 14), Flip(b, CentralAt(b, empty) + 16), b; }, ""},
      {"the size in both headers of an entry one less",
       [&](std::string b) {
         // Compressed size at local 18 and central 20, uncompressed size at local 22 and central
         // 24; all four change together, so the headers still agree.
         for (std::size_t at : {LocalAt(b, cover) + 18, LocalAt(b, cover) + 22, CentralAt(b, cover) + 20,
                                CentralAt(b, cover) + 24})
           b[at] = static_cast<char>(b[at] - 1);
         return b;
       },
       EntryFailure(cover)},
      {"the size in both headers of an entry one more",
       [&](std::string b) {
         for (std::size_t at : {LocalAt(b, cover) + 18, LocalAt(b, cover) + 22, CentralAt(b, cover) + 20,
                                CentralAt(b, cover) + 24})
           b[at] = static_cast<char>(b[at] + 1);
         return b;
       },
       EntryFailure(cover)},
      {"an entry's local header lost", [&](std::string b) { return b[LocalAt(b, cover)] = 'X', b; }, archiveFailure},
      {"an entry's local name changed", [&](std::string b) { return Flip(b, LocalAt(b, cover) + 31), b; },
       archiveFailure},
      {"an entry's local extra field longer",
       [&](std::string b) { return b[LocalAt(b, cover) + 28] = 4, b; }, archiveFailure},
      {"an entry cut out of the middle",
       [&](std::string b) { return b.erase(LocalAt(b, cover), DataAt(b, cover) + 3000 + 5 - LocalAt(b, cover)), b; },
       archiveFailure},
      {"an entry missing from the central directory's count",
       [](std::string b) {
         // The end-of-central-directory record holds this disk's entry count at offset 8 and the
         // total count at offset 10; both drop by one.
         const std::size_t end = b.rfind("PK\x05\x06");
         b[end + 8] = static_cast<char>(b[end + 8] - 1);
         b[end + 10] = static_cast<char>(b[end + 10] - 1);
         return b;
       },
       archiveFailure},
      {"cut in the middle", [](std::string b) { return b.substr(0, b.size() / 2); }, archiveFailure},
      {"cut before the central directory",
       [](std::string b) { return b.substr(0, b.find("PK\x01\x02")); }, archiveFailure},
      {"the last byte cut", [](std::string b) { return b.substr(0, b.size() - 1); }, archiveFailure},
      {"a byte after the end", [](std::string b) { return b + "x"; }, archiveFailure},
      {"empty", [](std::string) { return std::string(); }, archiveFailure},
      {"not an archive", [](std::string) { return std::string(4000, 'x'); }, archiveFailure},
  };
  const fs::path archive = temp / "backup.zip";
  for (const Case& c : cases) {
    // Each case starts from the undamaged bytes, since damage takes its argument by value.
    WriteBytes(archive, c.damage(whole));
    EXPECT_EQ(Message([&] { TestArchive(archive, {}); }), c.message) << c.what;
    EXPECT_EQ(LibzipVerdict(archive), c.message) << c.what;
  }
  fs::remove(archive);
  // A file that does not exist is reported like a broken archive.
  EXPECT_EQ(Message([&] { TestArchive(archive, {}); }), archiveFailure) << "no file";
}

// Archives that other programs write: compressed entries, which libzip reads, and zip64 records.
TEST(Backup, TestArchiveChecksDeflatedAndZip64Archives) {
  TTempFolder temp;
  // The image is long and repetitive, so its deflated form is much shorter than the stored one.
  const std::string kxb(3000, 'k'), jpeg = std::string(90000, '\x11') + "jpeg";
  const std::vector<TZipBytesEntry> entries = {
      {"films.kxb", kxb}, {"Data/1/cover.jpg", jpeg, ZIP_CM_DEFLATE}, {"Data/2/a.txt", "a text"}};
  const fs::path archive = temp / "other.zip";
  WriteZipWithLibzip(archive, entries);
  const std::string deflated = ReadBytes(archive);
  // The archive is written again, with zip64 records, before its bytes are read.
  WriteBytes(archive, Zip64Bytes(entries));  // all stored
  const std::string zip64 = ReadBytes(archive);
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"deflated", deflated, ""},
      {"a byte of the deflated entry", deflated, EntryFailure("Data/1/cover.jpg")},
      {"zip64", zip64, ""},
      {"a byte of a zip64 entry", zip64, EntryFailure("Data/1/cover.jpg")},
  };
  // Taken by reference, so the flip below changes the case's own copy of the bytes.
  for (Case& c : cases) {
    // In the deflated archive the flip hits compressed data, which must still be caught through
    // the CRC of the inflated bytes.
    if (!c.message.empty()) Flip(c.bytes, DataAt(c.bytes, "Data/1/cover.jpg") + 2);
    WriteBytes(archive, c.bytes);
    EXPECT_EQ(Message([&] { TestArchive(archive, {}); }), c.message) << c.what;
    EXPECT_EQ(LibzipVerdict(archive), c.message) << c.what;
  }
}

// Random damage anywhere, in the headers and the directory most: the verdict is always libzip's.
TEST(Backup, TestArchiveAgreesWithLibzipOnRandomDamage) {
  TTempFolder temp;
  const std::string whole = BackedUpBytes(temp);
  std::vector<std::size_t> headers;
  for (std::size_t at = whole.find("PK\x03\x04"); at != std::string::npos; at = whole.find("PK\x03\x04", at + 4))
    headers.push_back(at);
  // Everything from the first central record to the end of the file: the central directory and its
  // end record.
  const std::size_t directory = whole.find("PK\x01\x02");
  const fs::path archive = temp / "backup.zip";
  std::mt19937 random(19);
  int verdicts[3] = {};
  for (int round = 0; round < 300; ++round) {
    std::string bytes = whole;
    // One to three changes per round, each placed at random, within 48 bytes after a local header,
    // or in the directory.
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      std::size_t at = 0;
      switch (random() % 3) {
        case 0:
          at = random() % bytes.size();
          break;
        case 1:
          at = headers[random() % headers.size()] + random() % 48;
          break;
        default:
          at = directory + random() % (bytes.size() - directory);
      }
      // A random value may equal the old byte, so some rounds leave the archive unchanged.
      bytes[at] = static_cast<char>(random());
    }
    WriteBytes(archive, bytes);
    const std::string verdict = LibzipVerdict(archive);
    // ASSERT stops at the first disagreement and names its round, for replay with the fixed seed
    // 19.
    ASSERT_EQ(Message([&] { TestArchive(archive, {}); }), verdict) << "round " << round;
    // Index 0 counts whole verdicts, 1 archive failures and 2 entry failures.
    ++verdicts[verdict.empty() ? 0 : verdict == FileFailureText("backup.zip") ? 1 : 2];
  }
  // Each verdict came: whole (damage in what no check reads), the archive, an entry.
  for (int count : verdicts) EXPECT_GE(count, 5) << verdicts[0] << " whole, " << verdicts[1] << " archive, " << verdicts[2] << " entry";
}

// The fuzz target's property over its regression corpus (tests/exchange/data/archive-corpus).
TEST(BackupArchiveFuzzCorpus, EveryFileIsTestedAsLibzipAloneTestsIt) {
  TTempFolder dir;
  // CheckArchive is run on each corpus file's bytes, with the temporary folder as its working
  // place.
  ReplayCorpus("exchange/data/archive-corpus",
               [&](const std::string& bytes) { return backup_archive_check::CheckArchive(bytes, dir.path()); });
}
