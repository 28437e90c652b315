// The demo catalogue tool, run as the build runs it, into temporary folders: the catalogue it makes opens
// as the program opens one and every record is complete; a second run replaces the first exactly; bad
// sources and foreign output folders are refused with a clear message and touch nothing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "QtBytes.h"
#include "CatalogueLockU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ImageProcU.h"
#include "IntegerListU.h"
#include "RecordFolderU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

// The tool and its source come from build definitions, so the test runs the same files the build
// uses.
const fs::path kTool = KADROLIX_DEMO_TOOL;
const fs::path kSource = KADROLIX_DEMO_SOURCE;

// ExitCode -1 means the tool did not end normally within the wait, so no code was read.
struct TRun {
  int ExitCode = -1;
  std::string Errors;  // stderr, UTF-8
};

TRun RunTool(const QStringList& arguments) {
  QProcess process;
  process.start(codepage::PathToQString(kTool), arguments);
  TRun run;
  // A timeout or a crash returns run untouched, with ExitCode -1 and Errors empty.
  if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.ExitCode = process.exitCode();
  run.Errors = BytesOf(process.readAllStandardError());
  return run;
}

TRun RunTool(const fs::path& source, const fs::path& output) {
  // The tool takes the source file first and the output folder second.
  return RunTool({codepage::PathToQString(source), codepage::PathToQString(output)});
}

// The number of films in a source: its [Film] headers.
int FilmCount(const std::string& source) {
  int count = 0;
  // Searching for "\n[Film]" misses a header on the very first line. Resuming at at + 1 keeps one
  // header from being found twice.
  for (std::size_t at = source.find("\n[Film]"); at != std::string::npos; at = source.find("\n[Film]", at + 1))
    ++count;
  return count;
}

// Every file below the folder with its bytes.
std::map<fs::path, std::string> FolderContent(const fs::path& folder) {
  std::map<fs::path, std::string> content;
  // Keys are relative to the folder, so snapshots of two runs in the same folder compare equal
  // when the bytes match.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) content[fs::relative(entry.path(), folder)] = ReadBytes(entry.path());
  return content;
}

// Each test gets a scoped open-catalogue state, scripted services that catch messages, and its own
// temporary folder.
class DemoCatalogue : public ::testing::Test {
 protected:
  TScopedOpenCatalogue state;
  TScopedScriptedServices services;
  TTempFolder temp;
};

TEST_F(DemoCatalogue, OpensAsTheProgramOpensItWithEveryRecordComplete) {
  const fs::path folder = temp / "DemoDatabase";
  const TRun run = RunTool(kSource, folder);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;

  // The database is created empty, loaded, and its category tree rebuilt, in the order the program
  // opens a catalogue.
  CreateEmptyDataBase();
  ASSERT_TRUE(MainDataBase()->LoadFromFile(folder / "DemoDataBase.kxb", nullptr));
  ASSERT_NO_THROW(RecreateCatTree());
  const TSDataBase& db = *MainDataBase();

  // The fields of a new catalogue of this version: the program offers no upgrade.
  ASSERT_EQ(db.FieldCount(), static_cast<int>(DefaultSchema.size()));
  for (int i = 0; i < db.FieldCount(); ++i) {
    EXPECT_EQ(db.Field(i).GetName(), DefaultSchema[i].Name);
    EXPECT_EQ(db.Field(i).GetCaption(), DefaultSchema[i].Caption);
    EXPECT_EQ(db.Field(i).GetFieldType(), DefaultSchema[i].FieldType);
  }
  EXPECT_FALSE(IsDataBaseOutdatedOf(db));
  EXPECT_EQ(db.Signature, kCatalogueSignature);
  EXPECT_TRUE(IsValidDateText(db.CreationDate)) << db.CreationDate;

  const int films = FilmCount(ReadBytes(kSource));
  ASSERT_GE(films, 12);
  // Records and slots both equal the source's film count, so the catalogue has no deleted slots.
  ASSERT_EQ(db.RecordCount(), films);
  ASSERT_EQ(db.SlotCount(), films);

  std::set<std::string> names;
  std::set<int> numbers;
  for (int key = 0; key < db.SlotCount(); ++key) {
    SCOPED_TRACE(codepage::ToUtf8(db.GetValue(key, "Name").AsString()));
    ASSERT_FALSE(db.IsDeleted(key));
    for (const char* field : {"Name", "OrigName", "Genre", "Producer", "ProducedBy", "Actors", "Medium", "Quality",
                              "Lang", "VideoCodec", "AudioCodec", "VideoContainer", "Group"})
      EXPECT_FALSE(db.IsEmptyValue(key, field)) << field;
    for (const char* field : {"Time", "Size", "NDisc", "Rating", "FrameWidth", "FrameHeight", "VideoBitrate",
                              "AudioTracks"})
      EXPECT_GT(db.GetValue(key, field).ToInteger(), 0) << field;
    // The audio is a track list of AudioTracks items, as the record window reads and writes it.
    const std::string audio = db.GetValue(key, "AudioCodec").AsString();
    TTextList tracks;
    UnpackTrackList(audio, static_cast<int>(db.GetValue(key, "AudioTracks").ToInteger()), tracks);
    // The stored audio must equal what PackTrackList makes of its unpacked tracks, which is the
    // form the record window writes.
    EXPECT_EQ(PackTrackList(tracks), audio);
    for (const std::string& track : tracks) EXPECT_TRUE(track.starts_with("ac=")) << codepage::ToUtf8(track);
    const int year = db.GetValue(key, "Year").ToInteger();
    EXPECT_TRUE(year >= 1895 && year < 1930) << year;
    EXPECT_TRUE(IsValidDateText(db.GetValue(key, "Date").AsString()));
    EXPECT_TRUE(IsValidDateText(db.GetValue(key, "EditDate").AsString()));
    // Titles and film numbers are unique. Together with the smallest being 1 and the largest the
    // film count, the numbers run exactly from 1 to the count.
    EXPECT_TRUE(names.insert(db.GetValue(key, "Name").AsString()).second) << "repeated title";
    EXPECT_TRUE(numbers.insert(db.GetValue(key, "NFilm").ToInteger()).second) << "repeated film number";

    // The cover and its thumbnail as the record window stores them, and the grid cover made from them.
    TPathList images;
    GetRecordImagesOf(db, images, key);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(db.GetValue(key, "ImageCount").ToInteger(), static_cast<int>(images.size()));
    EXPECT_EQ(images.front().filename(), "000.jpg");
    QImage cover, thumbnail;
    ASSERT_TRUE(LoadJpegFile(images.front(), cover));
    // The cover is upright, taller than wide, and its thumbnail's longer side is
    // kDefaultThumbnailSide.
    EXPECT_GT(cover.height(), cover.width());
    ASSERT_TRUE(LoadJpegFile(GetThumbnailFileName(images.front()), thumbnail));
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), kDefaultThumbnailSide);
    // The grid cover is built from the stored images into the GridCovers cache at kCoverSide
    // square.
    UpdateCoverThumbnail(*MainDataBase(), GridCovers(), key);
    EXPECT_EQ(GridCovers().Get(key).size(), QSize(kCoverSide, kCoverSide));

    // A saved description of one line, nothing staged.
    const std::string description = GetDescriptionOf(db, key);
    EXPECT_EQ(db.GetValue(key, "IsDescr").ToInteger(), 1);
    EXPECT_GT(description.size(), 20u);
    // The only "\r\n" sits at the very end, so the description is one line ending in CRLF.
    EXPECT_EQ(description.find("\r\n"), description.size() - 2) << "one line";
    EXPECT_TRUE(fs::exists(GetRecordFolderOf(db, key) / kDescriptionFile));
    EXPECT_FALSE(fs::exists(GetRecordFolderOf(db, key) / kStagedDescriptionFile));

    // CatLabel holds "1" exactly when the category tree files the record, and "0" otherwise.
    EXPECT_EQ(db.GetValue(key, "CatLabel").AsString(), CatTree()->IsRecordCategorized(key) ? "1" : "0");
  }
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), films);

  // Categories with names, some nested, every one holding records or categories, every record filed.
  TCatList categories;
  CatTree()->GetAllCategories(categories);
  ASSERT_GE(categories.Count(), 2);
  bool nested = false;
  for (const TCatElem* category : categories) {
    EXPECT_FALSE(category->Name.empty());
    EXPECT_FALSE(category->Children().IsEmpty()) << codepage::ToUtf8(category->Name);
    // A category counts as nested when its parent is anything but the tree's root.
    nested = nested || category->Parent() != &CatTree()->Root();
  }
  EXPECT_TRUE(nested);
  for (int key = 0; key < db.SlotCount(); ++key) EXPECT_TRUE(CatTree()->IsRecordCategorized(key)) << key;
}

TEST_F(DemoCatalogue, RunAgainReplacesTheFormerCatalogueByTheSameFiles) {
  const fs::path folder = temp / "DemoDatabase";
  ASSERT_EQ(RunTool(kSource, folder).ExitCode, 0);
  // The first run's bytes are the reference for the second run.
  const auto first = FolderContent(folder);
  // What an older source left behind: a record folder the new catalogue has no record for; and the lock
  // files a run of the program leaves.
  WriteBytes(folder / "Data" / "99" / "000.jpg", "old");
  WriteBytes(folder / "DemoDataBase.kxb.lock", "");
  WriteBytes(folder / "Data.lock", "");

  const TRun run = RunTool(kSource, folder);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  // The second run must give the same bytes as the first and drop the leftover record folder and
  // both lock files.
  EXPECT_EQ(FolderContent(folder), first);
  EXPECT_FALSE(fs::exists(folder / "Data" / "99"));

  // While a copy of the program has it open, it is left as it is and the run says why.
  {
    std::shared_ptr<TCatalogueLock> open;
    // While the lock is held, the tool must exit with 1, explain why, and leave even the planted
    // file alone.
    ASSERT_EQ(TCatalogueLock::Take(folder / "DemoDataBase.kxb", open), TCatalogueLock::TResult::Taken);
    WriteBytes(folder / "Data" / "99" / "000.jpg", "old");
    const TRun held = RunTool(kSource, folder);
    EXPECT_EQ(held.ExitCode, 1);
    EXPECT_NE(held.Errors.find("открыта в программе"), std::string::npos) << held.Errors;
    EXPECT_EQ(ReadBytes(folder / "Data" / "99" / "000.jpg"), "old");
  }
  // The planted folder is removed by hand, because the refused run kept it.
  fs::remove_all(folder / "Data" / "99");
  // Nothing of the work folder is left beside it, and the folder is made like any other.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
  fs::create_directory(temp / "plain");
  // The output folder gets the same permissions as a folder made by create_directory.
  EXPECT_EQ(fs::status(folder).permissions(), fs::status(temp / "plain").permissions());
}

TEST_F(DemoCatalogue, DefaultsFilmValuesAndCategoryPathsMakeTheRecords) {
  // Defaults give Medium, Subtitles and Time. The first film overrides Time and empties Subtitles.
  // Its categories name one path twice, with and without blanks around the slash, plus a second
  // path. The third film has no categories.
  const std::string source =
      "[Catalogue]\nCreationDate = 2.3.2024\n"
      "[Defaults]\nMedium = DVD\nSubtitles = Русские\nTime = 90\n"
      "[Film]\nName = Первый\nYear = 1920\nProducer = А\nDescription = Д\nColour = #102030\n"
      "Premiere = 4.3.1920\nTime = 75\nSubtitles =\nCategories = Жанры/Драмы; Жанры / Драмы ;Другое\n"
      "[Film]\nName = Второй\nYear = 1921\nProducer = Б\nDescription = Д\nColour = teal\n"
      "Categories = Жанры/Драмы\n"
      "[Film]\nName = Третий\nYear = 1922\nProducer = В\nDescription = Д\nColour = #fff\n";
  WriteBytes(temp / "films.ini", source);
  const fs::path folder = temp / "DemoDatabase";
  const TRun run = RunTool(temp / "films.ini", folder);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;

  CreateEmptyDataBase();
  ASSERT_TRUE(MainDataBase()->LoadFromFile(folder / "DemoDataBase.kxb", nullptr));
  ASSERT_NO_THROW(RecreateCatTree());
  const TSDataBase& db = *MainDataBase();
  ASSERT_EQ(db.RecordCount(), 3);
  // The creation date is rewritten with a two-digit day and month.
  EXPECT_EQ(db.CreationDate, "02.03.2024");
  // Records in file order, numbered from 1; a film's value wins over the default, also an empty one.
  EXPECT_EQ(db.GetValue(0, "Name").AsString(), "Первый"_w);
  EXPECT_EQ(db.GetValue(2, "NFilm").ToInteger(), 3);
  EXPECT_EQ(db.GetValue(0, "Time").ToInteger(), 75);
  EXPECT_EQ(db.GetValue(1, "Time").ToInteger(), 90);
  EXPECT_EQ(db.GetValue(0, "Subtitles").AsString(), "");
  EXPECT_EQ(db.GetValue(1, "Subtitles").AsString(), "Русские"_w);
  EXPECT_EQ(db.GetValue(2, "Medium").AsString(), "DVD");
  EXPECT_EQ(db.GetValue(0, "Premiere").AsString(), "04.03.1920");
  // A film without Premiere gets kBlankDate.
  EXPECT_EQ(db.GetValue(1, "Premiere").AsString(), TSDataBase::kBlankDate);

  // One category per path, whatever the blanks; a film without categories is marked as such.
  TCatList all;
  CatTree()->GetAllCategories(all);
  // Three categories result: the parent, its nested child at index 1, and the other one.
  ASSERT_EQ(all.Count(), 3);
  const TCatElem* dramas = all.Get(1);
  EXPECT_EQ(dramas->GetPath(), "Жанры/Драмы"_w);
  TIntegerList keys;
  CatTree()->GetCategoryRecordKeys(dramas->Id, keys, false);
  EXPECT_EQ(keys.Count(), 2) << "a path named twice links the film once";
  EXPECT_EQ(db.GetValue(0, "CatLabel").AsString(), "1");
  EXPECT_EQ(db.GetValue(2, "CatLabel").AsString(), "0");
}

TEST_F(DemoCatalogue, BadSourceIsRefusedWithItsLineAndLeavesTheCatalogueAlone) {
  const std::string film =
      "[Film]\nName = Фильм\nYear = 1925\nProducer = Режиссёр\nDescription = Одна строка.\nColour = #336699\n";
  const fs::path folder = temp / "DemoDatabase";
  WriteBytes(temp / "good.ini", film);
  // The good film alone must succeed, so any failure below comes only from what each case adds.
  ASSERT_EQ(RunTool(temp / "good.ini", folder).ExitCode, 0) << "the film of the cases is valid by itself";
  const auto before = FolderContent(folder);

  struct TCase {
    const char* What;
    std::string Source;
    const char* Message;  // UTF-8
  };
  const TCase cases[] = {
      {"unknown key", film + "Nmae = Х\n", "строка 7: неизвестный ключ Nmae"},
      {"derived field", film + "ImageCount = 3\n", "неизвестный ключ ImageCount"},
      {"repeated key", film + "Year = 1926\n", "строка 7: ключ Year задан повторно"},
      {"unknown section", "[Films]\n" + film, "строка 1: неизвестный или повторный раздел [Films]"},
      {"second catalogue section", "[Catalogue]\n[Catalogue]\n" + film, "строка 2"},
      {"line without a value", film + "Genre\n", "строка 7: строка без знака \"=\""},
      {"value before any section", "Name = Х\n" + film, "строка 1: значение вне раздела"},
      {"text outside the code page", film + "Genre = 日本\n", "строка 7: знаки вне кодовой страницы"},
      {"not an integer", film + "Time = полтора часа\n", "строка 7: Time: не целое число полтора часа"},
      {"impossible date", film + "Premiere = 31.02.1925\n", "строка 7: Premiere: не дата"},
      {"text over the capacity", film + "Debtor = " + std::string(101, 'x') + "\n",
       "строка 7: Debtor: текст длиннее 100"},
      {"missing description", "[Film]\nName = Фильм\nYear = 1925\nProducer = Р\nColour = #336699\n",
       "строка 1: у фильма не задан ключ Description"},
      {"no colour", "[Film]\nName = Фильм\nYear = 1925\nProducer = Р\nDescription = Д\nColour = красный\n",
       "строка 6: Colour: не цвет"},
      {"empty category level", film + "Categories = Жанры//Комедии\n", "строка 7: пустое имя категории"},
      {"no film", "[Defaults]\nMedium = DVD\n", "нет ни одного раздела [Film]"},
      {"bad default", "[Defaults]\nTime = 1:15\n" + film, "строка 2: Time: не целое число 1:15"},
      {"bad catalogue date", "[Catalogue]\nCreationDate = вчера\n" + film, "строка 2: CreationDate: не дата"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(temp / "bad.ini", c.Source);
    const TRun run = RunTool(temp / "bad.ini", folder);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("bad.ini"), std::string::npos) << run.Errors;
    // A refused source must exit with 1, name the file and its line, and leave the folder as the
    // good run made it.
    EXPECT_EQ(FolderContent(folder), before);
  }
  // No work folder of a failed run is left behind.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.insert(entry.path().filename().string());
  // Only the output folder and the two sources remain, so no failed run left a work folder behind.
  EXPECT_EQ(left, (std::set<std::string>{"DemoDatabase", "bad.ini", "good.ini"}));
}

TEST_F(DemoCatalogue, OutputThatIsNoDemoCatalogueAndBadCommandLinesAreRefused) {
  const fs::path foreign = temp / "Films";
  WriteBytes(foreign / "notes.txt", "mine");
  TRun run = RunTool(kSource, foreign);
  EXPECT_EQ(run.ExitCode, 1);
  // A folder with a file that is not part of a demo catalogue is refused, and the file stays
  // untouched.
  EXPECT_NE(run.Errors.find("есть посторонний файл"), std::string::npos) << run.Errors;
  EXPECT_EQ(ReadBytes(foreign / "notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(foreign / "DemoDataBase.kxb"));

  WriteBytes(temp / "file", "x");
  run = RunTool(kSource, temp / "file");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Errors.find("это не папка"), std::string::npos) << run.Errors;
  EXPECT_EQ(ReadBytes(temp / "file"), "x");

  run = RunTool(temp / "missing.ini", temp / "out");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Errors.find("Не удалось прочитать файл"), std::string::npos) << run.Errors;
  // A source that cannot be read is refused before the output folder is created.
  EXPECT_FALSE(fs::exists(temp / "out"));

  run = RunTool(QStringList{codepage::PathToQString(kSource)});
  // A single argument is a bad command line: exit code 2, with usage text naming the tool.
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Errors.find("make_demo_catalogue"), std::string::npos) << run.Errors;
}

}  // namespace
