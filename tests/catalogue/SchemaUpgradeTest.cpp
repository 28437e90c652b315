/*
 * Tests the schema upgrade of old catalogues, first through the text rules that pull credits, the
 * IMDB line and the frame size out of descriptions, then through whole catalogues built at several
 * old versions and passed to UpgradeDatabase. The SchemaUpgrade fixture gives each test a scoped
 * open catalogue, scripted services, a temporary folder and an empty TSDataBase, and its Upgrade
 * helper runs the open mode against the open catalogue's pending lists and modified flag. The
 * checks cover the resulting schema through ExpectCurrentSchema, the moved values, the staged
 * description files, the renumbered images and the progress reports. Other tests check that
 * read-only mode and a handed catalogue leave the program's open catalogue alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ImageProcU.h"
#include "PictureFixtures.h"
#include "RecordFolderU.h"
#include "SchemaUpgradeU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

// ---- The text rules -----------------------------------------------------------------------------------

TEST(UpgradeTextRules, CreditsAreCutOutOfTheDescription) {
  // Each case is an input description, the three credit values expected out of it, and the text
  // expected to remain. The cases pin down that labels match in any case and with Ё, that the
  // misspelt and plural forms count, that an empty label line is dropped, that a country fills
  // ProducedBy only when no "Выпущено" line gives it, and that text before a label on the same
  // line is kept.
  const struct {
    std::string_view text;
    std::string_view actors, producer, producedBy, rest;
  } cases[] = {
      {"Сюжет.\r\nРежиссер:\r\nРежиссеры: Иван Петров\r\n"_w, "", "Иван Петров"_w, "", "Сюжет."_w},
      {"в ролях: А, Б\r\nСюжет\r\n"_w, "А, Б"_w, "", "", "Сюжет"_w},
      {"Сюжет\r\nРЕЖИССЁР: Ёлкин\r\nСТРАНА: СССР"_w, "", "Ёлкин"_w, "СССР"_w, "Сюжет"_w},
      {"Режисер: Опечатка\r\n"_w, "", "Опечатка"_w, "", ""},
      {"Выпущено: Мосфильм\r\nСтрана: СССР\r\n"_w, "", "", "Мосфильм"_w, "Страна: СССР"_w},
      {"Фильм. Режиссер: Икс\r\n  Дальше  \r\n"_w, "", "Икс"_w, "", "Фильм. Дальше"_w},
      {"  Только сюжет\r\n\r\n"_w, "", "", "", "Только сюжет"_w},
      {"", "", "", "", ""},
  };
  // The texts are held in the catalogue's code page, so the trace converts them to UTF-8 to make
  // failure messages readable.
  for (const auto& c : cases) {
    SCOPED_TRACE(codepage::ToUtf8(c.text));
    // A copy is needed because CutCreditsFromText removes the lines it takes from the string it is
    // given.
    std::string text(c.text);
    const TCredits credits = CutCreditsFromText(text);
    EXPECT_EQ(credits.Actors, c.actors);
    EXPECT_EQ(credits.Producer, c.producer);
    EXPECT_EQ(credits.ProducedBy, c.producedBy);
    EXPECT_EQ(text, c.rest);
  }
}

// The three limits are field widths. A twenty-character actor list is longer than 10, so it is
// still returned in Actors while its line stays in the text. "Икс" fits, so its line is cut.
TEST(UpgradeTextRules, AValueTooLongForItsFieldStaysInTheDescription) {
  std::string text(std::string("Сюжет\r\nВ ролях: Очень длинный список\r\nРежиссер: Икс\r\n"_w));
  const TCredits credits = CutCreditsFromText(text, 10, 10, 10);
  EXPECT_EQ(credits.Actors, "Очень длинный список"_w);
  EXPECT_EQ(credits.Producer, "Икс"_w);
  EXPECT_EQ(text, "Сюжет\r\nВ ролях: Очень длинный список"_w);
}

TEST(UpgradeTextRules, ImdbLine) {
  // found is true whenever the label is present, even when the line stays. Spaces and no-break
  // spaces are dropped from the votes text. The line is cut only when the rating and votes are the
  // only things on it; trailing spaces after them do not count.
  const struct {
    std::string_view text;
    bool found;
    std::string_view rating, votes, rest;
  } cases[] = {
      {"Сюжет\r\nОценка IMDB: 7,9 (12 345)\r\nЕщё\r\n"_w, true, "7,9", "12345", "Сюжет\r\nЕщё"_w},
      {"Оценка IMDB: 8.1 (0)"_w, true, "8.1", "0", ""},
      // A value that is no number keeps the line where it stands, as it was.
      {"Оценка IMDB: 8.1"_w, true, "8.1", "", "Оценка IMDB: 8.1"_w},
      {"Сюжет Оценка IMDB: 6 (1\u00A0000 голосов"_w, true, "6", "1000голосов"_w,
       "Сюжет Оценка IMDB: 6 (1\u00A0000 голосов"_w},
      {"Оценка IMDB: 7.9/10 (12,345)\r\n"_w, true, "7.9/10", "12,345", "Оценка IMDB: 7.9/10 (12,345)\r\n"_w},
      // More than the two numbers on the line, or a rating the file keeps shorter: the line stays whole.
      {"Оценка IMDB: 7,5 (12 345) Топ-250 №17\r\nЕщё"_w, true, "7,5", "12345",
       "Оценка IMDB: 7,5 (12 345) Топ-250 №17\r\nЕщё"_w},
      {"Оценка IMDB: 7,123456789 (10)"_w, true, "7,123456789", "10", "Оценка IMDB: 7,123456789 (10)"_w},
      {"Оценка IMDB: 7,50 (10) \r\nЕщё"_w, true, "7,50", "10", "Ещё"_w},
      {"Оценка IMDB: 123,4567 (10)"_w, true, "123,4567", "10", "Оценка IMDB: 123,4567 (10)"_w},
      {"Сюжет без оценки\r\n"_w, false, "", "", "Сюжет без оценки\r\n"_w},
  };
  // rating and votes start empty, so an empty expectation shows that nothing was written to them.
  for (const auto& c : cases) {
    SCOPED_TRACE(codepage::ToUtf8(c.text));
    std::string text(c.text), rating, votes;
    EXPECT_EQ(CutImdbFromText(text, rating, votes), c.found);
    EXPECT_EQ(rating, c.rating);
    EXPECT_EQ(votes, c.votes);
    EXPECT_EQ(text, c.rest);
  }
}

// The separator can be a Latin or Cyrillic x in either case, with or without spaces. A missing
// width reads as 0, and text with no numbers leaves both outputs at their starting -1.
TEST(UpgradeTextRules, Resolution) {
  const struct {
    std::string_view text;
    int width, height;
  } cases[] = {
      {"720 x 576", 720, 576},   {"640X480", 640, 480}, {"1280х720"_w, 1280, 720}, {"1920Х1080"_w, 1920, 1080},
      {"x576", 0, 576},          {"abc", -1, -1},       {"", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(codepage::ToUtf8(c.text));
    int height = -1, width = -1;
    // ParseResolution takes the height before the width, which is the reverse of the order in the
    // case table.
    ParseResolution(c.text, height, width);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// ---- Whole catalogues ---------------------------------------------------------------------------------

struct TOldField {
  // name and type are passed to AddField as they stand, and name also serves as the caption.
  const char* name;
  const char* type;
};

// The fields of a catalogue from before 2.5.22: narrower texts, the dropped label fields and the combined
// frame size.
const TOldField kOldestFields[] = {
    {"IsDescr", "integer"},        {"ImageCount", "integer"},     {"NFilm", "integer"},
    {"Name", "string[255]"},       {"OrigName", "string[255]"},   {"Date", "date"},
    {"Genre", "string[255]"},      {"Medium", "string[100]"},     {"Size", "integer"},
    {"Quality", "string[100]"},    {"Time", "integer"},           {"Rating", "integer"},
    {"Debtor", "string[100]"},     {"Year", "integer"},           {"Lang", "string[100]"},
    {"NDisc", "integer"},          {"Group", "string[100]"},      {"Serial", "string[255]"},
    {"VideoCodec", "string[50]"},  {"AudioCodec", "string[255]"}, {"AudioTracks", "integer"},
    {"Subtitles", "string[100]"},  {"Label", "string[50]"},       {"Category", "string[50]"},
    {"Resolution", "string[20]"},
};

// A catalogue of the current fields without those named.
void AddCurrentFieldsExcept(TSDataBase& db, std::initializer_list<std::string_view> missing) {
  // Name, caption and type are taken from DefaultSchema, so the only thing that makes a catalogue
  // outdated is which fields are missing.
  for (const TDefaultField& field : DefaultSchema)
    if (std::find(missing.begin(), missing.end(), field.Name) == missing.end())
      db.AddField(field.Name, field.Caption, 1, field.FieldType);
}

// Every file under a folder with its bytes, and every folder.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Keys are paths relative to root, and a folder is stored with a trailing slash and empty
  // contents. Comparing two snapshots therefore catches any file or folder that is added, removed
  // or changed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      files[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// The field count must match exactly, so a dropped field left behind also fails. An ASSERT inside
// the loop ends only this helper, not the test that calls it.
void ExpectCurrentSchema(const TSDataBase& db) {
  EXPECT_EQ(db.FieldCount(), static_cast<int>(DefaultSchema.size()));
  for (const TDefaultField& field : DefaultSchema) {
    SCOPED_TRACE(field.Name);
    ASSERT_TRUE(db.FieldExists(field.Name));
    EXPECT_EQ(db.FieldInfoByName(field.Name).GetFieldType(), field.FieldType);
  }
  EXPECT_EQ(db.Version, "2.5.722");
  EXPECT_FALSE(IsDataBaseOutdatedOf(db));
}

// The two colours are far apart, so CloseTo can still tell them apart after JPEG compression.
const QColor kRed(220, 0, 0), kBlue(0, 0, 220);

// A file that is missing or unreadable gives false, so this also checks that the image exists.
bool HasColour(const fs::path& file, QColor colour) {
  QImage picture;
  return LoadImageFile(file, picture) && CloseTo(PixelAt(picture, picture.width() / 2, picture.height() / 2), colour);
}

// Members are built in declaration order, so the open catalogue and services are in place before
// the database is used.
class SchemaUpgrade : public ::testing::Test {
 protected:
  // The oldest catalogue: eleven live records around a deleted slot; record 0 has credits, the IMDB
  // rating and the frame size in its description and fields, and two images under old numbers.
  void MakeOldest(const fs::path& file) {
    // FileName is set first because the record folders are placed under GetFileDir, which depends
    // on it.
    db.FileName = file;
    db.SetVersion("2.5.10");
    for (const TOldField& field : kOldestFields) db.AddField(field.name, field.name, 1, field.type);
    // Twelve slots with slot 5 deleted leave eleven live records, the total that every progress
    // report must carry.
    for (int i = 0; i < 12; ++i) db.AppendRecord();
    db.DeleteRecord(5);
    db.SetValue(0, "Name", "Фильм"_w);
    db.SetValue(0, "Label", "метка"_w);
    // Record 0 uses a plain Latin x. Record 1 uses the Cyrillic х with spaces, so both spellings
    // go through the upgrade.
    db.SetValue(0, "Resolution", "640x480");
    db.SetValue(1, "Resolution", "720 х 576"_w);
    const fs::path dir = db.GetFileDir();
    fs::create_directories(RecordFolderPath(dir, 0));
    SaveTextToFile(std::string("Сюжет фильма.\r\nВ ролях: Актёр Один, Актёр Два\r\nРежиссер: Постановщик\r\n"
                               "Выпущено: Студия\r\nОценка IMDB: 7,9 (12 345)\r\nКонец."_w),
                   RecordFolderPath(dir, 0) / "Description.txt");
    // Images are numbered 001 and 005, leaving a gap that renumbering to 000 and 001 has to close.
    SaveBitmapAsJpeg(SolidPicture(60, 40, kRed), RecordFolderPath(dir, 0) / "001.jpg");
    SaveBitmapAsJpeg(SolidPicture(60, 40, kBlue), RecordFolderPath(dir, 0) / "005.jpg");
    // A deleted record's folder is left alone.
    fs::create_directories(RecordFolderPath(dir, 5));
    SaveTextToFile(std::string("В ролях: Никто"_w), RecordFolderPath(dir, 5) / "Description.txt");
  }

  // The open mode on the open catalogue's pending lists and modified flag.
  static TUpgradeResult Upgrade(TSDataBase& d) {
    // The open mode reports its staged files and the modified flag through the global open
    // catalogue, which is what the later checks on PendingDescriptions and DataBaseModified read.
    return UpgradeDatabase(d, TUpgradeMode::Open, CurrentImageSettings(), &OpenCatalogue().Pending, &DataBaseModified());
  }

  TScopedOpenCatalogue state;
  TScopedScriptedServices services;
  TTempFolder temp;
  TSDataBase db;
};

TEST_F(SchemaUpgrade, OldestCatalogueGetsTheCurrentSchemaWithItsValuesMoved) {
  MakeOldest(temp / "old.kxb");
  std::vector<std::array<int, 3>> progress;
  // The callback records each report, so the order and counts can be compared after the run.
  db.Progress = [&](int message, int done, int total) { progress.push_back({message, done, total}); };

  const TUpgradeResult result = Upgrade(db);
  EXPECT_TRUE(result.Changed);
  // In open mode the leftover description goes to a staged file rather than into the result;
  // compare the read-only test, where it comes back in Descriptions.
  EXPECT_TRUE(result.Descriptions.empty());
  EXPECT_TRUE(DataBaseModified());
  ExpectCurrentSchema(db);
  EXPECT_FALSE(db.FieldExists("Label"));
  EXPECT_FALSE(db.FieldExists("Resolution"));

  EXPECT_EQ(db.GetValue(0, "Actors").AsString(), "Актёр Один, Актёр Два"_w);
  EXPECT_EQ(db.GetValue(0, "Producer").AsString(), "Постановщик"_w);
  EXPECT_EQ(db.GetValue(0, "ProducedBy").AsString(), "Студия"_w);
  EXPECT_DOUBLE_EQ(db.GetValue(0, "ImdbRating").ToDouble(), 7.9);
  EXPECT_EQ(db.GetValue(0, "ImdbVotes").ToInteger(), 12345);
  EXPECT_EQ(db.GetValue(0, "FrameWidth").ToInteger(), 640);
  EXPECT_EQ(db.GetValue(0, "FrameHeight").ToInteger(), 480);
  EXPECT_EQ(db.GetValue(1, "FrameWidth").ToInteger(), 720);
  EXPECT_EQ(db.GetValue(1, "FrameHeight").ToInteger(), 576);
  EXPECT_EQ(db.GetValue(0, "Name").AsString(), "Фильм"_w);

  // The description left over is staged; the saved one stays until the catalogue is saved.
  const fs::path folder = RecordFolderPath(db.GetFileDir(), 0);
  // Credits and the IMDB line are gone, and the staged text ends with CRLF, unlike the string
  // returned in read-only mode.
  EXPECT_EQ(LoadTextFromFile(folder / "Description.tmp"), "Сюжет фильма.\r\nКонец.\r\n"_w);
  EXPECT_NE(std::find(PendingDescriptions().begin(), PendingDescriptions().end(), folder / "Description.tmp"),
            PendingDescriptions().end());
  EXPECT_TRUE(fs::exists(folder / "Description.txt"));
  EXPECT_FALSE(fs::exists(RecordFolderPath(db.GetFileDir(), 5) / "Description.tmp"));
  // Record 3 never had a folder, and reading its description must not create one.
  EXPECT_FALSE(fs::exists(RecordFolderPath(db.GetFileDir(), 3)));  // reading makes no folder

  // Images renumbered from 000 in name order, with new thumbnails.
  EXPECT_TRUE(HasColour(folder / "000.jpg", kRed));
  EXPECT_TRUE(HasColour(folder / "001.jpg", kBlue));
  EXPECT_FALSE(fs::exists(folder / "005.jpg"));
  EXPECT_TRUE(HasColour(folder / "Thumbnails" / "000.jpg", kRed));
  EXPECT_TRUE(HasColour(folder / "Thumbnails" / "001.jpg", kBlue));

  // Credits and IMDB every tenth record, frame sizes and images every record; eleven live records.
  std::vector<int> handled;
  for (const auto& [message, done, total] : progress) {
    EXPECT_EQ(message, WM_DBUPDATEPROGRESS);
    EXPECT_EQ(total, 11);
    handled.push_back(done);
  }
  // With eleven live records, each pass that reports every tenth record reports once, at 10, and
  // each pass over every record reports 1 to 11. This gives 10, then 1..11 twice, then 10.
  std::vector<int> expected{10};
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= 11; ++i) expected.push_back(i);
  expected.push_back(10);
  EXPECT_EQ(handled, expected);

  // Saved and read back, nothing is outdated and the moved values stay.
  ASSERT_TRUE(db.SaveToFile(db.FileName, nullptr));
  TSDataBase reread;
  ASSERT_TRUE(reread.LoadFromFile(db.FileName, nullptr));
  ExpectCurrentSchema(reread);
  EXPECT_EQ(reread.GetValue(0, "Producer").AsString(), "Постановщик"_w);
}

// The upgrade job is handed a catalogue taken out of its place and runs on its own thread: the moves are
// staged in that object's pending lists and mark that object modified; the program's open catalogue, on
// the UI thread, sees nothing of it.
TEST_F(SchemaUpgrade, AHandedCatalogueIsUpgradedOnAWorkerWithItsOwnPendingListsAndFlag) {
  MakeOldest(temp / "old.kxb");
  std::string error;
  ASSERT_TRUE(db.SaveToFile(db.FileName, &error)) << error;
  auto handed = std::make_unique<TOpenCatalogue>();
  handed->DataBase = std::make_unique<TSDataBase>();
  // The handed catalogue owns a separate TSDataBase read from the saved file, unlike db, which
  // stays unsaved in memory.
  ASSERT_TRUE(handed->DataBase->LoadFromFile(db.FileName, &error)) << error;
  TImageSettValues image;
  // A small thumbnail size is set so the thumbnail width check after the upgrade shows these
  // settings were used instead of the current ones.
  image.ThumbnailWidth = 40;
  image.ThumbnailHeight = 30;

  TUpgradeResult result;
  // This overload takes the whole TOpenCatalogue, which holds its own pending lists and flag.
  // Joining before any check makes sure the worker's writes are complete.
  std::thread worker([&] { result = UpgradeDatabase(*handed, image); });
  worker.join();

  EXPECT_TRUE(result.Changed);
  EXPECT_TRUE(handed->Modified);
  ExpectCurrentSchema(*handed->DataBase);
  const fs::path folder = RecordFolderPath(handed->DataBase->GetFileDir(), 0);
  EXPECT_EQ(handed->Pending.Descriptions, TPathList{folder / "Description.tmp"});
  EXPECT_EQ(LoadTextFromFile(folder / "Description.tmp"), "Сюжет фильма.\r\nКонец.\r\n"_w);
  QImage thumb;
  ASSERT_TRUE(LoadImageFile(folder / "Thumbnails" / "000.jpg", thumb));
  EXPECT_LE(thumb.width(), 40);
  // The global flag, global pending list and main database stay untouched by the worker's run.
  EXPECT_FALSE(DataBaseModified());
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_FALSE(MainDataBase());
  // Without the pending lists and the flag the open mode refuses to start.
  EXPECT_THROW(UpgradeDatabase(db, TUpgradeMode::Open, image), std::invalid_argument);
}

TEST_F(SchemaUpgrade, From2522OnlyTheImdbRatingMoves) {
  db.FileName = temp / "c.kxb";
  db.SetVersion("2.5.22");
  AddCurrentFieldsExcept(db, {"ImdbRating", "ImdbVotes"});
  // AudioCodec gets the type it had in the oldest field list. ExpectCurrentSchema then demands the
  // type the default schema names.
  db.Field(db.FieldIndex("AudioCodec")).SetFieldType("string[255]");
  const int key = db.AppendRecord();
  const fs::path folder = RecordFolderPath(db.GetFileDir(), key);
  fs::create_directories(folder);
  SaveTextToFile(std::string("В ролях: Остаются\r\nОценка IMDB: 7,9 (12 345)\r\n"_w), folder / "Description.txt");
  // Image 003 keeps its number, which shows that images are not renumbered from this version.
  SaveBitmapAsJpeg(SolidPicture(60, 40, kRed), folder / "003.jpg");

  Upgrade(db);
  ExpectCurrentSchema(db);
  EXPECT_DOUBLE_EQ(db.GetValue(key, "ImdbRating").ToDouble(), 7.9);
  EXPECT_EQ(db.GetValue(key, "ImdbVotes").ToInteger(), 12345);
  EXPECT_EQ(db.GetValue(key, "Actors").AsString(), "");
  // Only the IMDB line leaves the description; the actor line and its value stay where they were.
  EXPECT_EQ(GetDescriptionOf(db.GetFileDir(), key), "В ролях: Остаются\r\n"_w);
  EXPECT_TRUE(fs::exists(folder / "003.jpg"));
  EXPECT_FALSE(fs::exists(folder / "000.jpg"));
  EXPECT_TRUE(DataBaseModified());
}

// The IMDB line leaves the description only when its two values are all it holds and both are stored as
// read; a value that is no number is not stored as 0, and its line stays in the description as it was.
TEST_F(SchemaUpgrade, AnImdbLineThatDoesNotReadAsNumbersStaysInTheDescription) {
  // Each case is the value part of an IMDB line, the rating and votes expected to be stored, and
  // whether the line is cut. A value that does not read fully is stored as 0.
  const struct {
    const char* line;
    double rating;
    int votes;
    bool cut;
  } cases[] = {
      {"7,9 (12 345)", 7.9, 12345, true},
      {"7.9/10 (12,345)", 0, 0, false},
      {"6 (1 000 голосов)", 6, 0, false},
      {"8,2 (1,234,567)", 8.2, 0, false},
      {"7,5 (12 345) Топ-250 №17", 7.5, 12345, false},
      {"7,123456789 (10)", 7.123456789, 10, false},
  };
  // Each case gets one record, so keys 0 to 5 follow the case order, which the checking loop
  // relies on.
  db.FileName = temp / "c.kxb";
  db.SetVersion("2.5.22");
  AddCurrentFieldsExcept(db, {"ImdbRating", "ImdbVotes"});
  std::vector<std::string> descriptions;
  for (const auto& c : cases) {
    const int key = db.AppendRecord();
    // The case lines are plain UTF-8 literals, so they are converted to the code page before being
    // joined to the code-page text around them.
    descriptions.push_back(std::string("Сюжет.\r\nОценка IMDB: "_w) + codepage::FromUtf8(c.line) + "\r\n" +
                           std::string("Конец.\r\n"_w));
    fs::create_directories(RecordFolderPath(db.GetFileDir(), key));
    SaveTextToFile(descriptions.back(), RecordFolderPath(db.GetFileDir(), key) / "Description.txt");
  }

  Upgrade(db);
  for (int key = 0; key < static_cast<int>(std::size(cases)); ++key) {
    const auto& c = cases[key];
    SCOPED_TRACE(c.line);
    EXPECT_DOUBLE_EQ(db.GetValue(key, "ImdbRating").ToDouble(), c.rating);
    EXPECT_EQ(db.GetValue(key, "ImdbVotes").ToInteger(), c.votes);
    EXPECT_EQ(codepage::ToUtf8(GetDescriptionOf(db.GetFileDir(), key)),
              c.cut ? "Сюжет.\r\nКонец.\r\n" : codepage::ToUtf8(descriptions[key]));
  }
  // Only the first case has its line cut, so only one description is staged.
  EXPECT_EQ(PendingDescriptions().size(), 1u);  // only the description that lost its line is rewritten
  EXPECT_TRUE(DataBaseModified());
}

// From 2.5.546 the only change is the missing field. The snapshot, taken after the files are
// written, must match byte for byte afterwards.
TEST_F(SchemaUpgrade, From2546TheLaterFieldsAreAddedAndNoFileIsTouched) {
  db.FileName = temp / "c.kxb";
  db.SetVersion("2.5.546");
  AddCurrentFieldsExcept(db, {"EditDate"});
  const int key = db.AppendRecord();
  const fs::path folder = RecordFolderPath(db.GetFileDir(), key);
  fs::create_directories(folder);
  SaveTextToFile(std::string("Режиссер: Остаётся\r\nОценка IMDB: 5 (10)\r\n"_w), folder / "Description.txt");
  SaveBitmapAsJpeg(SolidPicture(60, 40, kRed), folder / "002.jpg");
  const auto before = Snapshot(temp.path());

  Upgrade(db);
  ExpectCurrentSchema(db);
  // Producer stays empty because descriptions are not read from this version on.
  EXPECT_EQ(db.GetValue(key, "Producer").AsString(), "");
  EXPECT_EQ(Snapshot(temp.path()), before);
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_TRUE(DataBaseModified());
}

// The version is the current one, so only the missing CatLabel makes the catalogue outdated.
TEST_F(SchemaUpgrade, AMissingCategoryLabelIsAddedWithoutMovingValues) {
  db.FileName = temp / "c.kxb";
  AddCurrentFieldsExcept(db, {"CatLabel"});
  db.SetVersion("2.5.722");
  const int key = db.AppendRecord();
  fs::create_directories(RecordFolderPath(db.GetFileDir(), key));
  SaveTextToFile(std::string("В ролях: Остаются"_w), RecordFolderPath(db.GetFileDir(), key) / "Description.txt");
  ASSERT_TRUE(IsDataBaseOutdatedOf(db));

  EXPECT_TRUE(Upgrade(db).Changed);
  const TdbFieldInfo& added = db.FieldInfoByName("CatLabel");
  EXPECT_EQ(added.GetCaption(), "Категория"_w);
  EXPECT_EQ(added.GetFieldType(), "string[255]");
  EXPECT_FALSE(IsDataBaseOutdatedOf(db));
  EXPECT_EQ(db.GetValue(key, "Actors").AsString(), "");
  EXPECT_TRUE(PendingDescriptions().empty());
}

// A version that sorts after 2.5.546 yet lacks the rating fields: they are added, so that the catalogue is
// not offered the upgrade again at its next opening; its descriptions are not read for the rating.
TEST_F(SchemaUpgrade, MissingRatingFieldsAreAddedWhateverTheVersion) {
  // Each round has its own open catalogue, folder and database, so the pending list and flag
  // checked in one round are not carried over from the other.
  for (const char* version : {"2.5.600", "2.5.7"}) {
    SCOPED_TRACE(version);
    TScopedOpenCatalogue fresh;
    TTempFolder folder;
    TSDataBase old;
    old.FileName = folder / "c.kxb";
    AddCurrentFieldsExcept(old, {"ImdbRating", "ImdbVotes"});
    old.SetVersion(version);
    const int key = old.AppendRecord();
    fs::create_directories(RecordFolderPath(old.GetFileDir(), key));
    SaveTextToFile(std::string("Оценка IMDB: 5 (10)"_w), RecordFolderPath(old.GetFileDir(), key) / "Description.txt");
    ASSERT_TRUE(IsDataBaseOutdatedOf(old));

    EXPECT_TRUE(Upgrade(old).Changed);
    ExpectCurrentSchema(old);
    // Votes stay 0 although the description holds an IMDB line, which shows it was not read.
    EXPECT_EQ(old.GetValue(key, "ImdbVotes").ToInteger(), 0);
    EXPECT_TRUE(PendingDescriptions().empty());
  }
}

// Only the version is old: no field changes, yet the new version and the renumbered images must reach the
// file with the next save, so the catalogue counts as modified.
TEST_F(SchemaUpgrade, AnOldVersionAloneMarksTheCatalogueModified) {
  // AddDefaultFields is given the file path, so the catalogue has a place for its record folders.
  AddDefaultFields(db, temp / "c.kxb");
  db.SetVersion("2.5.1");
  const int key = db.AppendRecord();
  fs::create_directories(RecordFolderPath(db.GetFileDir(), key));
  SaveBitmapAsJpeg(SolidPicture(60, 40, kRed), RecordFolderPath(db.GetFileDir(), key) / "004.jpg");
  ASSERT_TRUE(IsDataBaseOutdatedOf(db));
  // Changed must be true even though no field differs, because the version and the renumbering of
  // 004.jpg still have to be saved.
  EXPECT_TRUE(Upgrade(db).Changed);
  EXPECT_TRUE(DataBaseModified());
  ExpectCurrentSchema(db);
  EXPECT_TRUE(fs::exists(RecordFolderPath(db.GetFileDir(), key) / "000.jpg"));
}

// A catalogue built from the default fields is already current, so neither the result nor the flag
// may report a change.
TEST_F(SchemaUpgrade, ACurrentCatalogueIsLeftAsItIs) {
  AddDefaultFields(db, temp / "c.kxb");
  db.AppendRecord();
  const TUpgradeResult result = Upgrade(db);
  EXPECT_FALSE(result.Changed);
  EXPECT_FALSE(DataBaseModified());
}

// Resolution is added on top of the full current field set, so no field is missing and only the
// combined value is old. The record with a width already set keeps its own values and gets no
// height from the combined value; the record with none gets both parsed.
TEST_F(SchemaUpgrade, ACombinedFrameSizeIsKeptEvenWhenNoFieldWasAdded) {
  db.FileName = temp / "c.kxb";
  AddCurrentFieldsExcept(db, {});
  db.AddField("Resolution", "Resolution", 1, "string[20]");
  const int filled = db.AppendRecord(), empty = db.AppendRecord();
  db.SetValue(filled, "FrameWidth", 1920);
  db.SetValue(filled, "Resolution", "640x480");
  db.SetValue(empty, "Resolution", "640x480");
  Upgrade(db);
  EXPECT_FALSE(db.FieldExists("Resolution"));
  EXPECT_EQ(db.GetValue(filled, "FrameWidth").ToInteger(), 1920);
  EXPECT_EQ(db.GetValue(filled, "FrameHeight").ToInteger(), 0);
  EXPECT_EQ(db.GetValue(empty, "FrameWidth").ToInteger(), 640);
  EXPECT_EQ(db.GetValue(empty, "FrameHeight").ToInteger(), 480);
}

// Import reads another catalogue: it is upgraded in memory and its folder stays exactly as it was.
TEST_F(SchemaUpgrade, ReadOnlyModeLeavesTheSourceFolderByteIdentical) {
  // The catalogue is saved before the snapshot, so the snapshot holds the saved file together with
  // the description and images.
  fs::create_directories(temp / "source");
  MakeOldest(temp / "source" / "old.kxb");
  ASSERT_TRUE(db.SaveToFile(db.FileName, nullptr));
  TSDataBase source;
  ASSERT_TRUE(source.LoadFromFile(db.FileName, nullptr));
  const auto before = Snapshot(temp / "source");

  // Both values of the global flag are tried, to show that read-only mode leaves it exactly as it
  // found it.
  for (const bool modified : {false, true}) {
    SCOPED_TRACE(modified);
    TSDataBase copy;
    ASSERT_TRUE(copy.LoadFromFile(db.FileName, nullptr));
    DataBaseModified() = modified;
    // Read-only mode is given no pending lists and no flag, and must still produce the full
    // upgrade in memory.
    const TUpgradeResult result = UpgradeDatabase(copy, TUpgradeMode::ReadOnly, CurrentImageSettings());
    EXPECT_TRUE(result.Changed);
    EXPECT_EQ(DataBaseModified(), modified);
    ExpectCurrentSchema(copy);
    EXPECT_EQ(copy.GetValue(0, "Producer").AsString(), "Постановщик"_w);
    EXPECT_EQ(copy.GetValue(0, "ImdbVotes").ToInteger(), 12345);
    EXPECT_EQ(copy.GetValue(0, "FrameWidth").ToInteger(), 640);
    // The leftover description comes back in the result instead of being written, and without the
    // trailing CRLF the staged file has.
    ASSERT_EQ(result.Descriptions.size(), 1u);
    EXPECT_EQ(result.Descriptions.at(0), "Сюжет фильма.\r\nКонец."_w);
    EXPECT_TRUE(PendingDescriptions().empty());
    EXPECT_TRUE(PendingNewImages().empty());
    EXPECT_EQ(Snapshot(temp / "source"), before);
  }
}

}  // namespace
