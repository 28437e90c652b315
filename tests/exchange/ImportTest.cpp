/*
 * Tests the import of records into a catalogue, from an Excel workbook or from another saved
 * catalogue, by calling the import functions directly and, for whole runs, through the import job.
 * Most tests build catalogues on disk with the ImportTestSupport.h helpers, read a source with
 * ReadWorkbook or ReadSourceCatalogue, and append it with AppendWorkbookRows or
 * AppendCatalogueRecords. They then check fields, record folders, pending file changes and the
 * import log. The job-based tests fill a TImportRequest, share a TImportRun with the job, and wait
 * for the job to finish before reading its error, log and keys. Source folders are snapshotted
 * before each import and compared afterwards, which shows that nothing was written into them.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <fstream>
#include <map>
#include <set>

#include "CatalogueImportU.h"
#include "EventLoop.h"
#include "JobU.h"
#include "dmMainU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "ImportRulesU.h"
#include "ImportTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "WorkbookReaderU.h"

namespace fs = std::filesystem;

namespace {
// Fixture files live under the test source tree, so the tests do not depend on the working
// directory.
const fs::path kData = fs::path(KADROLIX_TEST_SOURCE_DIR) / "exchange" / "data";

// Builds the options shared by these tests, with images and descriptions copied.
TImportOptions Options() {
  TImportOptions options;
  options.Images = options.Descriptions = true;
  // The same fixed date goes to the run options and to the row options, so Date and EditDate can
  // be compared with a literal.
  options.Today = "15.12.2026";
  options.Rows.Today = "15.12.2026";
  options.Rows.GenreSeparator = ";";
  return options;
}

// Reads the named field of the record with the given key as a string, in the encoding the
// catalogue stores.
std::string Field(const TSDataBase& db, int key, const char* field) { return db.GetValue(key, field).AsString(); }

// Returns true when any logged line contains the text as a substring, so a fragment can be matched
// without the rest of the message.
bool Logged(const TImportLog& log, std::string_view text) {
  for (const std::string& line : log.All())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Runs the import job to its end and answers its failure.
std::string RunImport(const TImportRequest& request, const std::shared_ptr<TImportRun>& run) {
  // Start returns at once, and WaitFor pumps events until the job reports finished. A timeout only
  // fails the expectation, and the error text is still returned.
  auto job = MakeImportJob(request, run);
  job->Start();
  EXPECT_TRUE(WaitFor([&] { return job->IsFinished(); }));
  return job->Error();
}

// The fixture's columns: Название, Оригинал, Жанр, Номер, Год, Время, Рейтинг, Премьера, Описание.
TColumnMap FixtureMap() {
  TColumnMap map;
  // The column index is the position in this array, so column 7 (the premiere date) goes to
  // UserField1 and column 8 goes to Descr.
  const char* fields[] = {"Name", "OrigName", "Genre", "NFilm", "Year", "Time", "Rating", "UserField1", "Descr"};
  for (int c = 0; c < 9; ++c) map.Map(c, fields[c]);
  return map;
}

// A saved source catalogue: two live records with images and descriptions and one deleted record.
struct TSource {
  // Key order is a, gone, b, so the deleted record sits between the two live ones. The deleted
  // record also gets an image, which the import must leave behind.
  explicit TSource(const fs::path& folder) : file(folder / "source.kxb") {
    auto open = NewCatalogue(file);
    TSDataBase& db = *open->DataBase;
    const int a = AddRecord(db, "Первый"_w, 7);
    db.SetValue(a, "Year", Variant(std::int32_t{1999}));
    const int gone = AddRecord(db, "Удаленный"_w, 8);
    const int b = AddRecord(db, "Второй"_w, 9);
    // The record is deleted before its image is written, so its folder exists on disk while its
    // record does not.
    db.DeleteRecord(gone);
    PutImage(db.GetFileDir(), a, "000.jpg", Qt::red);
    PutImage(db.GetFileDir(), a, "001.jpg", Qt::green);
    PutImage(db.GetFileDir(), gone, "000.jpg", Qt::blue);
    PutDescription(db.GetFileDir(), a, "Описание первого"_w);
    (void)b;
    // Written to disk so that ReadSourceCatalogue can read it back from the file.
    Save(db);
  }
  // The saved catalogue's path inside the folder given to the constructor.
  fs::path file;
};
}  // namespace

// Cells with letters the code page lacks are read with '?' in their place and the rows are named before the
// import; a decomposed title is composed.
TEST(WorkbookImport, RowsWithLettersTheCodePageLacksAreNamed) {
  const TWorkbook book = ReadWorkbook(kData / "letters.xls");
  // Five grid rows: the heading and four data rows.
  ASSERT_EQ(book.Grid.size(), 5u);
  EXPECT_EQ(book.Grid[1][1], "????");
  EXPECT_EQ(book.Grid[2][0], "????");
  // Rows 3 and 4 hold only letters the code page has, and they come back whole.
  EXPECT_EQ(book.Grid[3][2], "ёжик"_w);
  EXPECT_EQ(book.Grid[4][0], "Мой ёжик"_w);
  // These are grid indices, with the heading at 0. The notice turns indices 1 and 2 into the
  // one-based sheet rows 2 and 3.
  EXPECT_EQ(book.LostLetterRows, (std::vector<int>{0, 1, 2}));
  // The heading is never imported, so its row is not named.
  EXPECT_EQ(LostLettersNotice(book), "В ячейках строк 2, 3 листа \"Фильмы\" есть знаки, которых нет в кодировке "
                                     "Windows-1251. Они заменены знаком \"?\" и так будут импортированы; исправьте "
                                     "их в таблице или в книге."_w);
  // A workbook without such letters gives an empty notice.
  EXPECT_EQ(LostLettersNotice(ReadWorkbook(kData / "import.xls")), "");
}

TEST(WorkbookImport, TheSampleWorkbookGivesItsRecords) {
  const TWorkbook book = ReadWorkbook(kData / "import.xls");
  EXPECT_EQ(book.Sheet, "Фильмы"_w);
  // Six grid rows: the heading and five data rows.
  ASSERT_EQ(book.Grid.size(), 6u);
  EXPECT_EQ(book.Grid[1][7], "25.05.1979");  // a date cell
  EXPECT_EQ(book.Grid[1][5], "02:42:00");    // a time of day
  // Cell text is formatted by kind: a date cell as dd.mm.yyyy, a time of day as hh:mm:ss, and a
  // bare day fraction as a decimal with a comma.
  EXPECT_EQ(book.Grid[2][5], "0,0625");      // a fraction of a day

  TTempFolder dir;
  auto target = NewCatalogue(dir / "t" / "target.kxb");
  // The target already holds number 1, so no imported row may take it.
  AddRecord(*target->DataBase, "Был"_w, 1);
  TImportLog log;
  std::vector<int> keys;
  // Appends the rows after the heading to the target and pushes each new key in row order.
  AppendWorkbookRows(book.Sheet, book.Grid, FixtureMap(), *target, Options(), log, keys);
  const TSDataBase& db = *target->DataBase;
  ASSERT_EQ(keys.size(), 4u);  // the row without a title is skipped
  // The skipped row is reported in the log rather than silently dropped.
  EXPECT_TRUE(Logged(log, "примечание без названия"_w));
  // Time is stored in minutes: the cell 02:42:00 gives 2*60+42 = 162, and the day fraction 0,0625
  // gives 0.0625*1440 = 90.
  struct Expected {
    const char *name, *orig, *genre;
    int film, year, time, rating;
    const char* premiere;
  } expected[] = {
      {"Сталкер", "Stalker", "драма/фантастика", 5, 1979, 162, 8, "25.05.1979"},
      {"Солярис", "", "драма", 3, 1972, 90, 7, ""},  // the free numbers: 1 is held, 5 and 2 rows bring
      {"", "Alien", "ужасы/фантастика", 4, 1979, 117, 0, ""},
      {"Зеркало", "", "", 2, 0, 108, 0, ""},
  };
  // The loop checks every field except NFilm, which is checked apart below because only two rows
  // bring their own number.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Expected& e = expected[i];
    const int key = keys[i];
    SCOPED_TRACE(e.name);
    // The expected strings are UTF-8 and are converted with codepage::FromUtf8 to match the stored
    // text.
    EXPECT_EQ(Field(db, key, "Name"), codepage::FromUtf8(e.name));
    EXPECT_EQ(Field(db, key, "OrigName"), e.orig);
    EXPECT_EQ(Field(db, key, "Genre"), codepage::FromUtf8(e.genre));
    EXPECT_EQ(db.GetValue(key, "Year").ToInteger(), e.year);
    EXPECT_EQ(db.GetValue(key, "Time").ToInteger(), e.time);
    EXPECT_EQ(db.GetValue(key, "Rating").ToInteger(), e.rating);
    EXPECT_EQ(Field(db, key, "UserField1"), e.premiere);
    // Every imported record gets the run's date in Date.
    EXPECT_EQ(Field(db, key, "Date"), "15.12.2026");
  }
  // Numbers a later row brings are not handed out before it.
  EXPECT_EQ(db.GetValue(keys[0], "NFilm").ToInteger(), 5);
  EXPECT_EQ(db.GetValue(keys[3], "NFilm").ToInteger(), 2);
  // A description comes back with a trailing CRLF. The second record had no description cell, so
  // its description is empty.
  EXPECT_EQ(GetDescriptionOf(db, keys[0]), "Зона исполняет желания.\r\n"_w);
  EXPECT_EQ(GetDescriptionOf(db, keys[1]), "");
}

// Rows without a number, before and after rows with one: the given numbers are kept and every number is
// one that no other imported row and no record holds.
TEST(WorkbookImport, RowsWithoutANumberGetOnesNoRowOrRecordHolds) {
  const TWorkbook book = ReadWorkbook(kData / "import.xls");
  // The numbers "", "0" and "x" all count as no number. They sit before, between and after rows
  // that bring 2, 1 and 5.
  const TCellGrid made = {
      {"title", "number"}, {"none 1", ""}, {"two", "2"}, {"none 2", "0"},
      {"one", "1"},        {"none 3", "x"}, {"five", "5"},
  };
  TColumnMap madeMap;
  madeMap.Map(0, "Name");
  madeMap.Map(1, "NFilm");
  struct Case {
    const char* name;
    // The grid is held by reference, so the cases must not outlive book and made.
    const TCellGrid& grid;
    TColumnMap map;
    std::vector<int> records;  // numbers the catalogue holds before
    std::map<std::string, int> given;
  } cases[] = {
      {"the sample workbook into a new catalogue", book.Grid, FixtureMap(), {}, {{"Сталкер", 5}, {"Зеркало", 2}}},
      {"made rows beside a record holding 3", made, madeMap, {3}, {{"two", 2}, {"one", 1}, {"five", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder dir;
    auto target = NewCatalogue(dir / "t" / "target.kxb");
    // Seeded with the numbers already held. A false second from insert below means a number was
    // handed out twice.
    std::set<int> numbers(c.records.begin(), c.records.end());
    // The loop bodies do not reach each other's catalogues, because each case makes a new target
    // in its own temporary folder.
    for (int n : c.records) AddRecord(*target->DataBase, "Был"_w, n);
    TImportLog log;
    std::vector<int> keys;
    AppendWorkbookRows(book.Sheet, c.grid, c.map, *target, Options(), log, keys);
    const TSDataBase& db = *target->DataBase;
    for (const int key : keys) {
      // Converted to UTF-8 so that the name can be looked up in the given map, whose keys are
      // UTF-8 literals.
      const std::string name = codepage::ToUtf8(Field(db, key, "Name"));
      const std::string orig = Field(db, key, "OrigName");
      const int number = db.GetValue(key, "NFilm").ToInteger();
      EXPECT_GT(number, 0) << name << orig;
      EXPECT_TRUE(numbers.insert(number).second) << name << orig << " got " << number << ", held already";
      // Rows missing from given are the ones without a number, and they get only the uniqueness
      // check above.
      if (const auto given = c.given.find(name); given != c.given.end()) {
        EXPECT_EQ(number, given->second) << name;
      }
    }
  }
}

TEST(WorkbookImport, ARowThatCannotBeStoredNamesItsSheetRowAndColumnAndTheLogDoesNotSayFinished) {
  const TWorkbook book = ReadWorkbook(kData / "import.xls");
  TTempFolder dir;
  auto run = std::make_shared<TImportRun>();
  // The target sits directly in dir, so its record folders are made under dir/Data.
  run->Target = NewCatalogue(dir / "target.kxb");
  // The first record's folder cannot be made: its place is taken by a file.
  fs::create_directories(dir / "Data");
  // A plain file named 0 takes the place where record 0's folder would be made.
  WriteBytes(dir / "Data" / "0", "x");
  TImportRequest request;
  request.Source = TImportSource::Workbook;
  request.SourceFile = kData / "import.xls";
  request.Sheet = book.Sheet;
  request.Grid = book.Grid;
  request.Map = FixtureMap();
  request.Options = Options();
  const std::string error = RunImport(request, run);
  EXPECT_NE(error.find("лист \"Фильмы\", строка 2, столбец I"_w), std::string::npos) << codepage::ToUtf8(error);
  TScopedOpenCatalogue scope;
  // Installs the failed run's target with its error inside a scoped open catalogue. The log must
  // then carry that error.
  InstallImportTarget(*run, error, true, "");
  EXPECT_TRUE(Logged(run->Log, error));
  EXPECT_FALSE(Logged(run->Log, "Импорт закончен"_w));
}

TEST(CatalogueImport, RecordsComeWithTheirImagesAndDescriptionsAndTheSourceStaysUntouched) {
  TTempFolder dir;
  const TSource source(dir / "src");
  const auto before = FolderSnapshot(dir / "src");
  auto target = NewCatalogue(dir / "t" / "target.kxb");
  // The target holds 7, which is the first source record's number.
  AddRecord(*target->DataBase, "Был"_w, 7);
  TImportLog log;
  const TSourceCatalogue read = ReadSourceCatalogue(source.file, log);
  std::vector<int> keys;
  AppendCatalogueRecords(read, *target, Options(), log, keys);
  const TSDataBase& db = *target->DataBase;
  // Two keys: the deleted source record is not imported.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(Logged(log, "Импорт базы (2 записей)"_w));
  EXPECT_EQ(Field(db, keys[0], "Name"), "Первый"_w);
  EXPECT_EQ(db.GetValue(keys[0], "Year").ToInteger(), 1999);
  EXPECT_EQ(db.GetValue(keys[0], "NFilm").ToInteger(), 1);  // 7 is held by the target
  // Numbers are not carried over. The second record's 9 is free in the target, yet it gets 2, the
  // next free number after 1.
  EXPECT_EQ(db.GetValue(keys[1], "NFilm").ToInteger(), 2);
  // EditDate takes the run's date.
  EXPECT_EQ(Field(db, keys[0], "EditDate"), "15.12.2026");
  TPathList images;
  ListJpegFiles(images, RecordFolderPath(db.GetFileDir(), keys[0]));
  EXPECT_EQ(images.size(), 2u);
  // The pending list of new images is exactly the files copied into the first record's folder.
  EXPECT_EQ(target->Pending.NewImages, images);
  EXPECT_EQ(db.GetValue(keys[0], "ImageCount").ToInteger(), 2);
  EXPECT_EQ(GetDescriptionOf(db, keys[0]), "Описание первого\r\n"_w);
  EXPECT_EQ(db.GetValue(keys[0], "IsDescr").ToInteger(), 1);
  EXPECT_EQ(db.GetValue(keys[1], "IsDescr").ToInteger(), 0);
  ListJpegFiles(images, RecordFolderPath(db.GetFileDir(), keys[1]));
  EXPECT_TRUE(images.empty());
  // The snapshot is unchanged, so reading and copying wrote nothing into the source folder.
  EXPECT_EQ(FolderSnapshot(dir / "src"), before);
}

// A staged description in the source's folders was never saved there (a run of the program that owns
// the source was killed, or has it open): only the saved descriptions come, also through the upgrade of an
// older source, which reads them to move their values into fields.
TEST(CatalogueImport, OnlyTheSavedDescriptionsOfTheSourceCome) {
  for (const bool outdated : {false, true}) {
    SCOPED_TRACE(outdated ? "an older source" : "a current source");
    TTempFolder dir;
    const fs::path file = dir / "src" / "source.kxb";
    {
      auto open = NewCatalogue(file);
      TSDataBase& db = *open->DataBase;
      if (outdated) {
        // With Producer missing and an older version, the source is upgraded as it is read. The
        // upgrade moves the director line of the saved description into Producer.
        db.DeleteField("Producer");
        db.SetVersion("2.5.22");
      }
      const int saved = AddRecord(db, "Первый"_w, 7);
      const int unsaved = AddRecord(db, "Второй"_w, 9);
      PutDescription(db.GetFileDir(), saved, "Сюжет.\r\nРежиссер: Иван Петров\r\n"_w);
      // Both records get a staged file, including the record that has no saved description.
      for (int key : {saved, unsaved})
        SaveTextToFile(std::string("Не сохранено.\r\nРежиссер: Другой\r\n"_w),
                       GetRecordFolderOf(db.GetFileDir(), key) / kStagedDescriptionFile);
      // Only the catalogue and the saved description are written through the normal path. The
      // staged files lie beside them.
      Save(db);
    }
    auto target = NewCatalogue(dir / "t" / "target.kxb");
    TImportLog log;
    const TSourceCatalogue read = ReadSourceCatalogue(file, log);
    std::vector<int> keys;
    AppendCatalogueRecords(read, *target, Options(), log, keys);
    const TSDataBase& db = *target->DataBase;
    ASSERT_EQ(keys.size(), 2u);
    if (outdated) {
      EXPECT_EQ(Field(db, keys[0], "Producer"), "Иван Петров"_w);
      EXPECT_EQ(GetDescriptionOf(db, keys[0]), "Сюжет.\r\n"_w);
      // The unsaved record's staged director line does not reach Producer.
      EXPECT_EQ(Field(db, keys[1], "Producer"), "");
    } else {
      // A current source is not upgraded, so its saved description keeps the director line.
      EXPECT_EQ(GetDescriptionOf(db, keys[0]), "Сюжет.\r\nРежиссер: Иван Петров\r\n"_w);
    }
    EXPECT_EQ(db.GetValue(keys[0], "IsDescr").ToInteger(), 1);
    EXPECT_EQ(GetDescriptionOf(db, keys[1]), "");
    EXPECT_EQ(db.GetValue(keys[1], "IsDescr").ToInteger(), 0);
  }
}

// Two imports in a row: every new record takes its own key and folder, with its own images, and its staged
// description is listed once, after the one the catalogue listed before.
TEST(CatalogueImport, EachRecordTakesItsOwnKeyAndFolderAndListsItsDescriptionOnce) {
  TTempFolder dir;
  const TSource source(dir / "src");
  auto target = NewCatalogue(dir / "t" / "target.kxb");
  TSDataBase& db = *target->DataBase;
  const int own = AddRecord(db, "Был"_w, 7);
  // Stages the existing record's description in the target's pending list before any import.
  SetDescriptionOf(db, std::string("Своё"_w), own, target->Pending.Descriptions);
  TImportLog log;
  const TSourceCatalogue read = ReadSourceCatalogue(source.file, log);
  std::vector<int> keys;
  AppendCatalogueRecords(read, *target, Options(), log, keys);
  // The same source is imported a second time into the same target. keys[0] and keys[2] are its
  // first record, and keys[1] and keys[3] its second.
  AppendCatalogueRecords(read, *target, Options(), log, keys);
  ASSERT_EQ(keys.size(), 4u);
  const std::set<int> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), 4u);
  // No new record reuses the key of the record that was already there.
  EXPECT_FALSE(distinct.contains(own));
  const auto staged = [&](int key) { return RecordFolderPath(db.GetFileDir(), key) / kStagedDescriptionFile; };
  // The list keeps its earlier entry first, then adds each imported description once, in import
  // order. Only the first source record has one.
  EXPECT_EQ(target->Pending.Descriptions, (TPathList{staged(own), staged(keys[0]), staged(keys[2])}));
  TPathList added;
  for (int i : {0, 2}) {
    EXPECT_EQ(GetDescriptionOf(db, keys[i]), "Описание первого\r\n"_w);
    TPathList images;
    ListJpegFiles(images, RecordFolderPath(db.GetFileDir(), keys[i]));
    EXPECT_EQ(images.size(), 2u);
    // The pending new images are the two copies' files concatenated in import order.
    added.insert(added.end(), images.begin(), images.end());
  }
  EXPECT_EQ(target->Pending.NewImages, added);
}

TEST(CatalogueImport, AnOutdatedSourceIsUpgradedInMemoryAndStaysByteIdentical) {
  TTempFolder dir;
  const fs::path file = dir / "src" / "old.kxb";
  {
    auto open = NewCatalogue(file);
    TSDataBase& db = *open->DataBase;
    // Dropping two fields and setting an older version forces an upgrade when the file is read.
    db.DeleteField("Producer");
    db.DeleteField("Actors");
    db.SetVersion("2.5.22");
    AddRecord(db, "Старый"_w, 1);
    // The second record has no folder at all, so the upgrade has to cope with a record that has
    // neither a description nor images.
    AddRecord(db, "Без папки"_w, 2);
    PutDescription(db.GetFileDir(), 0, "Сюжет.\r\nРежиссер: Иван Петров\r\n"_w);
    PutImage(db.GetFileDir(), 0, "005.jpg", Qt::red);
    Save(db);
  }
  const auto before = FolderSnapshot(dir / "src");
  TTempFolder other;
  auto target = NewCatalogue(other / "target.kxb");
  TImportLog log;
  std::vector<int> keys;
  AppendCatalogueRecords(ReadSourceCatalogue(file, log), *target, Options(), log, keys);
  // The log reports the upgrade of the imported source.
  EXPECT_TRUE(Logged(log, "Обновление структуры импортируемой базы"_w));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(Field(*target->DataBase, keys[0], "Producer"), "Иван Петров"_w);
  // The director line was moved into Producer, and only the plot stays in the description.
  EXPECT_EQ(GetDescriptionOf(*target->DataBase, keys[0]), "Сюжет.\r\n"_w);
  // The upgrade is done in memory only: the source folder's snapshot is unchanged.
  EXPECT_EQ(FolderSnapshot(dir / "src"), before);
}

// The upgrade of an older source takes the IMDB line out of a description only when the rating fields keep
// all that the line holds.
TEST(CatalogueImport, AnImdbLineHoldingMoreThanItsNumbersStaysInTheDescription) {
  TTempFolder dir;
  const fs::path file = dir / "src" / "old.kxb";
  // Besides the rating and the vote count, this line holds a Top-250 place, which the rating
  // fields cannot keep.
  const std::string kept(std::string("Сюжет.\r\nОценка IMDB: 7,5 (12 345) Топ-250 №17\r\n"_w));
  {
    auto open = NewCatalogue(file);
    TSDataBase& db = *open->DataBase;
    // Removing both rating fields and setting an older version makes the source go through the
    // upgrade.
    db.DeleteField("ImdbRating");
    db.DeleteField("ImdbVotes");
    db.SetVersion("2.5.22");
    AddRecord(db, "Лучший"_w, 1);
    AddRecord(db, "Простой"_w, 2);
    PutDescription(db.GetFileDir(), 0, kept);
    PutDescription(db.GetFileDir(), 1, "Сюжет.\r\nОценка IMDB: 6,1 (800)\r\n"_w);
    Save(db);
  }
  TTempFolder other;
  auto target = NewCatalogue(other / "target.kxb");
  TImportLog log;
  std::vector<int> keys;
  AppendCatalogueRecords(ReadSourceCatalogue(file, log), *target, Options(), log, keys);
  ASSERT_EQ(keys.size(), 2u);
  const TSDataBase& db = *target->DataBase;
  // The rating is read with a comma as the decimal mark, and the space inside "12 345" is dropped
  // for the vote count.
  EXPECT_DOUBLE_EQ(db.GetValue(keys[0], "ImdbRating").ToDouble(), 7.5);
  EXPECT_EQ(db.GetValue(keys[0], "ImdbVotes").ToInteger(), 12345);
  // Compared as UTF-8 so that a mismatch prints readably. The whole description, IMDB line
  // included, must stay.
  EXPECT_EQ(codepage::ToUtf8(GetDescriptionOf(db, keys[0])), codepage::ToUtf8(kept));
  // This line holds only a rating and a vote count, so it is moved into the fields and removed
  // from the description.
  EXPECT_DOUBLE_EQ(db.GetValue(keys[1], "ImdbRating").ToDouble(), 6.1);
  EXPECT_EQ(codepage::ToUtf8(GetDescriptionOf(db, keys[1])), "Сюжет.\r\n");
}

TEST(CatalogueImport, ARecordInAReusedSlotGetsNoneOfTheOldRecordsFiles) {
  TTempFolder dir;
  const TSource source(dir / "src");
  auto target = NewCatalogue(dir / "t" / "target.kxb");
  TSDataBase& db = *target->DataBase;
  AddRecord(db, "Остается"_w, 1);
  const int old = AddRecord(db, "Удален"_w, 2);
  db.DeleteRecord(old);
  Save(db);  // the deleted slot may be taken again
  // The files are written after the save, into the folder of the deleted slot that the import is
  // about to reuse.
  PutImage(db.GetFileDir(), old, "000.jpg", Qt::blue);
  PutImage(db.GetFileDir(), old, "003.jpg", Qt::blue);
  PutDescription(db.GetFileDir(), old, "Старое описание"_w);
  TImportLog log;
  std::vector<int> keys;
  TImportOptions options = Options();
  // With images and descriptions off, the import copies nothing, so anything left in the folder
  // could only be the old record's.
  options.Images = options.Descriptions = false;
  AppendCatalogueRecords(ReadSourceCatalogue(source.file, log), *target, options, log, keys);
  // The first imported record takes the deleted record's slot.
  ASSERT_EQ(keys.front(), old);
  // The folder must be emptied of the old images and description.
  EXPECT_EQ(FolderSnapshot(RecordFolderPath(db.GetFileDir(), old)), (std::map<std::string, std::string>{}));
  EXPECT_EQ(GetDescriptionOf(db, old), "");
}

TEST(ImportRefusals, DamagedEmptyProtectedOrMisnamedFilesGetAClearMessageAndChangeNothing) {
  TTempFolder dir;
  const std::string workbook = ReadBytes(kData / "import.xls");
  WriteBytes(dir / "empty.xls", "");
  // Keeps the first third of a valid workbook.
  WriteBytes(dir / "short.xls", workbook.substr(0, workbook.size() / 3));
  // Text in a delimited format, named as a workbook.
  WriteBytes(dir / "text.xls", "Название;Год\r\nСталкер;1979\r\n");
  const TSource source(dir / "src");
  // Workbook bytes under a catalogue's extension.
  WriteBytes(dir / "book.kxb", workbook);
  const std::string catalogue = ReadBytes(source.file);
  // A valid catalogue without its last 20 bytes.
  WriteBytes(dir / "cut.kxb", catalogue.substr(0, catalogue.size() - 20));
  WriteBytes(dir / "void.kxb", "");
  const struct {
    fs::path file;
    TImportSource kind;
    std::string_view reason;
  } cases[] = {
      {dir / "missing.xls", TImportSource::Workbook, "не найден"_w},
      {dir / "empty.xls", TImportSource::Workbook, "файл пуст"_w},
      {dir / "short.xls", TImportSource::Workbook, "не является книгой Excel (*.xls) или поврежден"_w},
      {dir / "text.xls", TImportSource::Workbook, "не является книгой Excel (*.xls) или поврежден"_w},
      {kData / "import-protected.xls", TImportSource::Workbook, "защищена паролем"_w},
      {dir / "book.kxb", TImportSource::Catalogue, "не является базой программы Kadrolix"_w},
      {dir / "void.kxb", TImportSource::Catalogue, "не является базой программы Kadrolix"_w},
      {dir / "cut.kxb", TImportSource::Catalogue, "Ошибка во время чтения базы"_w},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    auto run = std::make_shared<TImportRun>();
    run->Target = NewCatalogue(dir / "t" / "target.kxb");
    // The target starts with one record. The checks below show that a refused import leaves
    // exactly that.
    AddRecord(*run->Target->DataBase, "Был"_w, 1);
    std::string error;
    TImportRequest request;
    request.Source = c.kind;
    request.SourceFile = c.file;
    request.Map = FixtureMap();
    request.Options = Options();
    // A workbook source is refused when ReadWorkbook throws, before any job starts. A catalogue
    // source is refused inside the job, which returns the message as its error.
    if (c.kind == TImportSource::Workbook) {
      try {
        request.Grid = ReadWorkbook(c.file).Grid;
      } catch (const Exception& e) {
        error = e.Message();
      }
    } else {
      error = RunImport(request, run);
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << codepage::ToUtf8(error);
    EXPECT_EQ(run->Target->DataBase->RecordCount(), 1);
    // No pending image or description changes were recorded.
    EXPECT_TRUE(run->Target->Pending == TPendingFileChanges{});
  }
}

TEST(ImportRules, SourceAndTargetMustLieApartOnCanonicalPaths) {
  TTempFolder dir;
  fs::create_directories(dir / "a" / "Data" / "7");
  fs::create_directories(dir / "b");
  // A directory symlink to a, so paths through link lead to a's folder.
  fs::create_directory_symlink(dir / "a", dir / "link");
  const fs::path source = dir / "a" / "s.kxb";
  // The paths are compared in canonical form. The symlink, the '..' step and the trailing
  // separator all lead to the same folder a, so each call reports a clash.
  EXPECT_FALSE(FolderClashText(source, dir / "link" / "t.kxb").empty());
  EXPECT_FALSE(FolderClashText(source, dir / "b" / ".." / "a" / "t.kxb").empty());
  EXPECT_FALSE(FolderClashText(source, fs::path((dir / "a").string() + "/") / "t.kxb").empty());
  // A target inside the source's Data folder also clashes.
  EXPECT_FALSE(FolderClashText(source, dir / "a" / "Data" / "7" / "t.kxb").empty());
  // The first argument is the source. A workbook inside the target's Data folder, reached here
  // through the symlink, clashes as well.
  EXPECT_FALSE(FolderClashText(dir / "link" / "Data" / "s.xls", source).empty());
  EXPECT_TRUE(FolderClashText(source, dir / "b" / "t.kxb").empty());
  // A source in a parent folder of the target does not clash.
  EXPECT_TRUE(FolderClashText(dir / "s.xls", source).empty());
}

TEST(ImportRules, ANewTargetKeepsItsDataFolderUnlessTheUserAgreed) {
  TTempFolder dir;
  // An old record file lies in the Data folder beside where the new catalogue will be made.
  WriteBytes(dir / "Data" / "5" / "000.jpg", "old");
  TImportLog log;
  // The false argument leaves the existing Data folder and its files in place.
  MakeTargetCatalogue(dir / "new.kxb", "15.12.2026", false, log);
  EXPECT_TRUE(fs::exists(dir / "Data" / "5" / "000.jpg"));
  EXPECT_TRUE(FolderHoldsFiles(DataFolderOf(dir / "new.kxb")));
  // The true argument removes what the Data folder held.
  MakeTargetCatalogue(dir / "new.kxb", "15.12.2026", true, log);
  EXPECT_FALSE(fs::exists(dir / "Data" / "5"));
}

// The log names the source and the target as they are spelt, whatever letters their folders have.
TEST(CatalogueImport, TheLogNamesTheSourceAndTheTargetAsTheyAreSpelt) {
  TTempFolder dir;
  // The source and target folders are named in non-Cyrillic scripts, so the paths cannot be
  // written in the catalogue's code page.
  const TSource source(dir / "東京物語");
  auto run = std::make_shared<TImportRun>();
  run->Target = NewCatalogue(dir / "Ελληνικά" / "target.kxb");
  const fs::path target = run->Target->DataBase->FileName;
  TImportRequest request;
  request.Source = TImportSource::Catalogue;
  request.SourceFile = source.file;
  request.Options = Options();
  EXPECT_EQ(RunImport(request, run), "");
  const auto shown = [&](const QString& line) {
    // Each logged line is converted back to a QString and compared whole.
    for (const std::string& logged : run->Log.All())
      if (codepage::MessageToQString(logged) == line) return true;
    return false;
  };
  // The expected lines are built with codepage::PathToQString, so the path must appear as spelt on
  // disk, after three leading spaces.
  EXPECT_TRUE(shown(QString::fromUtf8("   Импорт из ") + codepage::PathToQString(source.file)));
  EXPECT_TRUE(shown(QString::fromUtf8("   Импорт в ") + codepage::PathToQString(target)));
}

// An import into the open catalogue reads ahead, on its job's thread once the records are in, what the
// window will show of them (given the catalogue and the new keys); an import into a new catalogue does not.
TEST(CatalogueImport, AnImportIntoTheOpenCatalogueReadsAheadOnTheJobsThreadWithTheNewKeys) {
  TTempFolder dir;
  const TSource source(dir / "src");
  for (const bool intoNew : {false, true}) {
    SCOPED_TRACE(intoNew ? "into a new catalogue" : "into the open one");
    auto run = std::make_shared<TImportRun>();
    TImportRequest request;
    request.Source = TImportSource::Catalogue;
    request.SourceFile = source.file;
    request.Options = Options();
    // With NewTarget set, run->Target starts empty and the job makes the catalogue.
    if (intoNew)
      request.NewTarget = dir / "new" / "target.kxb";
    else
      run->Target = NewCatalogue(dir / "t" / "target.kxb");
    int calls = 0;
    bool onJobThread = false, sawTarget = false;
    std::vector<int> given;
    std::vector<std::string> names;
    QThread* const testThread = QThread::currentThread();
    run->ReadAhead = [&](const TOpenCatalogue& target, const std::vector<int>& keys) {
      ++calls;
      // The callback records the thread it runs on, compared with the test's thread.
      onJobThread = QThread::currentThread() != testThread;
      // The callback must get the same target object the run holds, not a copy.
      sawTarget = &target == run->Target.get();
      given = keys;
      // The names are read inside the callback, so the records are already filled when it is
      // called.
      for (int key : keys) names.push_back(Field(*target.DataBase, key, "Name"));
    };
    EXPECT_EQ(RunImport(request, run), "");
    ASSERT_FALSE(run->Keys.empty());
    if (intoNew) {
      // No read-ahead happens for a new catalogue, yet the run still reports its keys.
      EXPECT_EQ(calls, 0);
      continue;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onJobThread);
    EXPECT_TRUE(sawTarget);
    EXPECT_EQ(given, run->Keys);
    ASSERT_EQ(names.size(), run->Keys.size());
    // The names seen in the callback match the ones stored after the job, key for key.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], Field(*run->Target->DataBase, run->Keys[i], "Name"));
  }
}
