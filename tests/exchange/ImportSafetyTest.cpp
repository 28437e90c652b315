// Outside input at the import: workbook cells out of range, film numbers near the largest one, and links
// in a source catalogue's record folders.
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <limits>

#include "CatalogueImportU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "ImportRowsU.h"
#include "ImportTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "WorkbookReaderU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxInt = std::numeric_limits<int>::max();

bool Logged(const TImportLog& log, std::string_view text) {
  for (const std::string& line : log.All())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(ImportRows, TimeCellsBeyondTheFieldAreRefusedAndTheLargestFitStays) {
  const struct {
    const char* cell;
    int minutes;  // -1: refused
  } cases[] = {
      {"99999999:00", -1},        {"35791394:08", -1},       {"35791394:07:30", -1},
      {"35791394:07", kMaxInt},   {"2147483647", kMaxInt},   {"2147483648", -1},
      {"99999999999999999999", -1}, {"-99999999999", 0},   {"9999999,5", -1},
      {"1491309,0", -1},          {"1491308,08", kMaxInt - 12}, {"0,5", 720},
      {"1:30", 90},               {"x:30", 0},               {"1:75", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    if (c.minutes >= 0) {
      EXPECT_EQ(TimeCellMinutes(c.cell), c.minutes);
      continue;
    }
    try {
      TimeCellMinutes(c.cell);
      ADD_FAILURE() << "not refused";
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.cell), std::string::npos) << e.what();
    }
  }
}

TEST(WorkbookImport, ATimeCellOutOfRangeStopsTheImportAtItsSheetRowAndColumn) {
  TTempFolder dir;
  auto target = NewCatalogue(dir / "target.kxb");
  const TCellGrid grid = {{std::string("Название"_w), std::string("Время"_w)},
                          {std::string("Первый"_w), "1:30"},
                          {std::string("Второй"_w), "99999999:00"},
                          {std::string("Третий"_w), "2:00"}};
  TColumnMap map;
  map.Map(0, "Name");
  map.Map(1, "Time");
  TImportOptions options;
  options.Today = options.Rows.Today = "15.12.2026";
  TImportLog log;
  std::vector<int> keys;
  try {
    AppendWorkbookRows("Лист1"_w, grid, map, *target, options, log, keys);
    ADD_FAILURE() << "the row was stored";
  } catch (const Exception& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("лист \"Лист1\", строка 3, столбец B"_w), std::string::npos) << codepage::ToUtf8(message);
    EXPECT_NE(message.find("99999999:00"), std::string::npos) << codepage::ToUtf8(message);
  }
  // The record before it stays as it was stored.
  ASSERT_GE(keys.size(), 1u);
  EXPECT_EQ(target->DataBase->GetValue(keys[0], "Time").ToInteger(), 90);
}

namespace {
// The bytes the C library has handed out and not taken back: the in-use chunks of every arena and the
// blocks mapped on their own.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
}  // namespace

TEST(ImportRows, FreeNumbersCostFollowsTheRecordsNotTheLargestNumber) {
  TTempFolder dir;
  auto open = NewCatalogue(dir / "a.kxb");
  TSDataBase& db = *open->DataBase;
  for (int film : {kMaxInt, kMaxInt - 1, 2, 1, 1 << 30}) AddRecord(db, "x", film);
  const std::size_t heapBefore = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  TFreeNumbers numbers(db, "NFilm");
  numbers.Take(kMaxInt - 2);
  numbers.Take(4);
  for (int i = 0; i < 1000; ++i) numbers.Take(kMaxInt - 1000 + i);
  EXPECT_EQ(numbers.Next(), 3);
  EXPECT_EQ(numbers.Next(), 5);
  numbers.Take(6);
  numbers.Take(5);  // given already: no change
  EXPECT_EQ(numbers.Next(), 7);
  // The finder keeps about a thousand numbers: tens of kilobytes. A bit per number up to the largest
  // would be 256 MiB, and take seconds to clear.
  const std::size_t heapNow = HeapInUse();
  EXPECT_LT(heapNow > heapBefore ? heapNow - heapBefore : 0, std::size_t{4} << 20);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 1.0);
}

namespace {

TImportOptions AllFiles() {
  TImportOptions options;
  options.Images = options.Descriptions = true;
  options.Today = options.Rows.Today = "15.12.2026";
  return options;
}

struct TImported {
  std::vector<int> keys;
  TImportLog log;
};

void ImportInto(TOpenCatalogue& target, const fs::path& sourceFile, TImported& result) {
  const TSourceCatalogue source = ReadSourceCatalogue(sourceFile, result.log);
  AppendCatalogueRecords(source, target, AllFiles(), result.log, result.keys);
}

int ImagesOf(const TSDataBase& db, int key) {
  TPathList images;
  ListJpegFiles(images, RecordFolderPath(db.GetFileDir(), key));
  return static_cast<int>(images.size());
}

}  // namespace

TEST(CatalogueImport, LinksInTheSourcesRecordFoldersAreSkippedWithALogLine) {
  TTempFolder dir;
  // Pictures and a text outside the source, which links in its record folders point at.
  PutImage(dir / "outside", 0, "000.jpg", Qt::red);
  PutDescription(dir / "outside", 0, "Чужой текст"_w);
  const fs::path outside = RecordFolderPath(dir / "outside", 0);

  const fs::path sourceFile = dir / "src" / "source.kxb";
  auto open = NewCatalogue(sourceFile);
  TSDataBase& src = *open->DataBase;
  const int linkedFolder = AddRecord(src, "Папка-ссылка"_w, 1);
  const int linkedFiles = AddRecord(src, "Файлы-ссылки"_w, 2);
  Save(src);
  fs::create_directories(RecordFolderPath(src.GetFileDir(), linkedFolder).parent_path());
  fs::create_directory_symlink(outside, RecordFolderPath(src.GetFileDir(), linkedFolder));
  PutImage(src.GetFileDir(), linkedFiles, "001.jpg", Qt::green);  // its own picture comes along
  const fs::path own = RecordFolderPath(src.GetFileDir(), linkedFiles);
  fs::create_symlink(outside / "000.jpg", own / "000.jpg");
  fs::create_symlink(outside / kDescriptionFile, own / kDescriptionFile);

  auto target = NewCatalogue(dir / "t" / "target.kxb");
  TImported done;
  ImportInto(*target, sourceFile, done);
  const TSDataBase& db = *target->DataBase;
  ASSERT_EQ(done.keys.size(), 2u);
  EXPECT_EQ(ImagesOf(db, done.keys[0]), 0);
  EXPECT_EQ(db.GetValue(done.keys[0], "ImageCount").ToInteger(), 0);
  EXPECT_EQ(GetDescriptionOf(db, done.keys[0]), "");
  EXPECT_EQ(db.GetValue(done.keys[0], "IsDescr").ToInteger(), 0);
  EXPECT_EQ(ImagesOf(db, done.keys[1]), 1);
  EXPECT_EQ(db.GetValue(done.keys[1], "ImageCount").ToInteger(), 1);
  EXPECT_EQ(GetDescriptionOf(db, done.keys[1]), "");
  for (const fs::path& skipped : {RecordFolderPath(src.GetFileDir(), linkedFolder), own / "000.jpg", own / kDescriptionFile})
    EXPECT_TRUE(Logged(done.log, codepage::PathText(skipped))) << skipped;
}

TEST(CatalogueImport, ASourceWhoseDataFolderIsALinkBringsItsValuesOnly) {
  TTempFolder dir;
  PutImage(dir / "outside", 0, "000.jpg", Qt::red);
  PutDescription(dir / "outside", 0, "Чужой текст"_w);
  const fs::path sourceFile = dir / "src" / "source.kxb";
  auto open = NewCatalogue(sourceFile);
  AddRecord(*open->DataBase, "Первый"_w, 1);
  Save(*open->DataBase);
  fs::remove_all(dir / "src" / "Data");
  fs::create_directory_symlink(dir / "outside" / "Data", dir / "src" / "Data");

  auto target = NewCatalogue(dir / "t" / "target.kxb");
  TImported done;
  ImportInto(*target, sourceFile, done);
  ASSERT_EQ(done.keys.size(), 1u);
  EXPECT_EQ(target->DataBase->GetValue(done.keys[0], "Name").AsString(), "Первый"_w);
  EXPECT_EQ(ImagesOf(*target->DataBase, done.keys[0]), 0);
  EXPECT_EQ(GetDescriptionOf(*target->DataBase, done.keys[0]), "");
  EXPECT_TRUE(Logged(done.log, codepage::PathText(dir / "src" / "Data")));
}

TEST(ImportRefusals, AWorkbookWhoseStringOverrunsItsRecordIsRefusedCleanly) {
  // The sample workbook with its first shared string claiming 65,535 characters: the kind of string whose
  // conversion made the system's reader run past its buffer. Whatever the reader makes of it, the import
  // refuses the file with a message that names it, and reads no grid.
  std::string workbook = ReadBytes(fs::path(KADROLIX_TEST_SOURCE_DIR) / "exchange" / "data" / "import.xls");
  const std::size_t sst = workbook.find(std::string("\xFC\x00", 2));
  ASSERT_NE(sst, std::string::npos);
  ASSERT_EQ(workbook.compare(sst + 4, 4, std::string("\x14\x00\x00\x00", 4)), 0) << "not the shared strings";
  workbook[sst + 12] = '\xFF';
  workbook[sst + 13] = '\xFF';
  TTempFolder dir;
  WriteBytes(dir / "damaged.xls", workbook);
  try {
    const TWorkbook book = ReadWorkbook(dir / "damaged.xls");
    ADD_FAILURE() << "read " << book.Grid.size() << " rows";
  } catch (const Exception& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("Не удалось считать информацию из файла"_w), std::string::npos) << codepage::ToUtf8(message);
    EXPECT_NE(message.find("damaged.xls"), std::string::npos) << codepage::ToUtf8(message);
    EXPECT_NE(message.find("поврежден"_w), std::string::npos) << codepage::ToUtf8(message);
  }
}
