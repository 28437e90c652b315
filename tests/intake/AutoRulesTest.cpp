// The auto-fill window's rules over a scan store: duplicate removal, film numbers, the duplicate-title
// question, the disc number, the check marks and the status-bar texts.
#include <gtest/gtest.h>

#include <QImage>

#include "AutoRulesU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "SDataBaseU.h"
#include "ScanEntriesU.h"
#include "ScanStoreU.h"

namespace {

std::string W(std::string_view utf8) { return codepage::FromUtf8(utf8); }

// Holds the seven fields one scan row carries in these tests; Fill writes them under the database
// field names.
struct TRow {
  const char* name;
  int time, size;
  const char* video;
  const char* audio;
  int height, width;
};

// A scan store holding the rows, in key order, with its view refreshed.
void Fill(TScanStore& store, const std::vector<TRow>& rows) {
  TSDataBase& db = store.ScanDataBase();
  for (const TRow& r : rows) {
    // A new store gives keys from 0 in append order, and the tests rely on that numbering.
    const int key = store.AppendScanRecord();
    db.SetValue(key, "Name", Variant(W(r.name)));
    db.SetValue(key, "Time", Variant(static_cast<std::int32_t>(r.time)));
    db.SetValue(key, "Size", Variant(static_cast<std::int32_t>(r.size)));
    db.SetValue(key, "VideoCodec", Variant(r.video));
    db.SetValue(key, "AudioCodec", Variant(r.audio));
    db.SetValue(key, "FrameHeight", Variant(static_cast<std::int32_t>(r.height)));
    db.SetValue(key, "FrameWidth", Variant(static_cast<std::int32_t>(r.width)));
  }
  // The refresh makes the new rows visible in the view.
  store.RefreshView();
}

}  // namespace

TEST(AutoRules, RemoveDuplicatesKeepsTheFirstOfEqualRowsAndRowsThatDifferInAnyField) {
  const TRow base{"Фильм", 90, 700, "XVID", "MP3", 480, 640};
  // Keys 0 to 2 are identical rows.
  std::vector<TRow> rows{base, base, base};  // three identical: the first stays
  const std::vector<TRow> differing{
      {"фильм", 90, 700, "XVID", "MP3", 480, 640},  // the name compared with case
      {"Фильм", 91, 700, "XVID", "MP3", 480, 640}, {"Фильм", 90, 701, "XVID", "MP3", 480, 640},
      {"Фильм", 90, 700, "DIVX", "MP3", 480, 640}, {"Фильм", 90, 700, "XVID", "AC3", 480, 640},
      {"Фильм", 90, 700, "XVID", "MP3", 576, 640}, {"Фильм", 90, 700, "XVID", "MP3", 480, 720},
  };
  rows.insert(rows.end(), differing.begin(), differing.end());
  // This becomes key 10, an exact copy of key 3.
  rows.push_back(differing[0]);  // a duplicate of a later row goes too
  TScanStore store;
  Fill(store, rows);
  // Keys 1 and 2 repeat key 0 and key 10 repeats key 3. Keys 3 to 9 each differ from base in one
  // field, the name counting case, so all of them stay.
  EXPECT_EQ(RemoveDuplicates(store), (std::vector<int>{1, 2, 10}));
  EXPECT_EQ(store.ScanDataSet().Keys(), (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 9}));
  // The trailing entry of key 10 is removed while the freed entries 1 and 2 stay, so 11 entries
  // shrink to 10.
  EXPECT_EQ(store.ScanDB().arrScan.size(), 10u);  // the freed side entries of the middle stay empty slots
  // A second pass finds nothing left to remove.
  EXPECT_EQ(RemoveDuplicates(store), (std::vector<int>{}));
}

TEST(AutoRules, NumberScanFilmsGivesConsecutiveFreeNumbersAgainAfterEachChange) {
  TSDataBase catalogue;
  AddDefaultFields(catalogue, {});
  // Keys 0 to 3 get the numbers 1, 2, 4 and 7.
  for (int number : {1, 2, 4, 7}) catalogue.SetValue(catalogue.AppendRecord(), "NFilm", Variant(static_cast<std::int32_t>(number)));
  catalogue.DeleteRecord(3);  // a deleted record's number is free
  TScanStore store;
  Fill(store, {{"a", 0, 0, "", "", 0, 0}, {"b", 0, 0, "", "", 0, 0}, {"c", 0, 0, "", "", 0, 0}});
  auto numbers = [&] {
    std::vector<int> n;
    for (int key : store.ScanDataSet().Keys()) n.push_back(store.ScanDataBase().GetValue(key, "NFilm").ToInteger());
    return n;
  };
  NumberScanFilms(store, &catalogue);
  // The free numbers are 3, 5, 6 and then 7 upward, so rows a, b and c take 3, 5 and 6.
  EXPECT_EQ(numbers(), (std::vector<int>{3, 5, 6}));
  // A second scan without clearing: all results are numbered again from the lowest free number.
  Fill(store, {{"d", 0, 0, "", "", 0, 0}});
  // Key 0 (a) goes and d is added at key 3, so the view holds b, c and d.
  store.DeleteScanRecord(0);
  store.RefreshView();
  NumberScanFilms(store, &catalogue);
  // The numbering restarts from the lowest free number each time instead of continuing from 7.
  EXPECT_EQ(numbers(), (std::vector<int>{3, 5, 6}));
}

TEST(AutoRules, DuplicateTitlesAreUncheckedUnlessTheUserKeepsThem) {
  TSDataBase catalogue;
  AddDefaultFields(catalogue, {});
  catalogue.SetValue(catalogue.AppendRecord(), "Name", Variant(W("Чужой")));
  TScanStore store;
  // Rows 0 and 2 repeat the catalogue's title, and row 1 does not.
  Fill(store, {{"Чужой", 0, 0, "", "", 0, 0}, {"Другой", 0, 0, "", "", 0, 0}, {"Чужой", 0, 0, "", "", 0, 0}});
  std::vector<std::string> questions;
  // The first question (row 0) is answered no, which unchecks it; the second (row 2) is answered
  // yes, which keeps it.
  std::vector<bool> answers{false, true};
  AskAboutDuplicates(store, catalogue, [&](const std::string& question) {
    questions.push_back(question);
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_NE(questions[0].find(W("Чужой")), std::string::npos);
  EXPECT_EQ(CollectCheckedKeys(store), (std::vector<int>{1, 2}));
  // Unchecked results are not asked about again.
  AskAboutDuplicates(store, catalogue, [&](const std::string&) { return false; });
  EXPECT_EQ(CollectCheckedKeys(store), (std::vector<int>{1}));
}

TEST(AutoRules, DiscNumberReadsBlankFreeIntegersOnly) {
  // This text is shown when a value is refused, and shown stays empty when a value is accepted.
  const std::string message = W("Неверное значение поля \"Номера диска\".\n\rВнесите исправления и попробуйте снова.");
  // Blanks are dropped before reading, so " 1 2 " reads as 12 and empty or blank text reads as 0.
  // Signs, letters, commas and values past 30000 are refused, including one too large for an int.
  const struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"", 0}, {"   ", 0}, {"12", 12}, {" 1 2 ", 12}, {"0", 0}, {"30000", 30000},
               // The up-down's range is 0 to 30000.
               {"-3", std::nullopt}, {"- 1", std::nullopt}, {"30001", std::nullopt},
               {"abc", std::nullopt}, {"12a", std::nullopt}, {"99999999999", std::nullopt}, {"1,5", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string shown;
    EXPECT_EQ(ValidateDiscNumber(c.text, shown), c.value);
    EXPECT_EQ(shown, c.value ? "" : message);
  }
}

TEST(AutoRules, CheckMarksAndStatusTextsFollowTheLiveRows) {
  TScanStore store;
  // The sizes are 700, 2048 and 100, a total of 2848 MB, which is 2848 / 1024 = 2,78 GB with a
  // comma as the decimal sign.
  Fill(store, {{"a", 0, 700, "", "", 0, 0}, {"b", 0, 2048, "", "", 0, 0}, {"c", 0, 100, "", "", 0, 0}});
  EXPECT_EQ(TotalRowsText(store), W("Всего: 3"));
  EXPECT_EQ(CheckedSizeText(store), W("Размер: 2,78 ГБ / 2,78 ГБ "));
  // Unchecking row 1 leaves 700 + 100 = 800 MB checked.
  ToggleRowCheck(store, 1);
  EXPECT_EQ(CountCheckedRows(store), 2);
  EXPECT_EQ(CheckedSizeText(store), W("Размер: 800 МБ / 2,78 ГБ "));
  // After the toggle only key 1 was unchecked, so inverting leaves only key 1 checked.
  ChangeChecks(store, TCheckChange::Invert);
  EXPECT_EQ(CollectCheckedKeys(store), (std::vector<int>{1}));
  ChangeChecks(store, TCheckChange::UncheckAll);
  EXPECT_EQ(CheckedSizeText(store), W("Размер: 0 МБ / 2,78 ГБ "));
  ChangeChecks(store, TCheckChange::CheckAll);
  EXPECT_EQ(CountCheckedRows(store), 3);
  store.ScanDataBase().SetValue(0, "OrigName", Variant("Alien"));
  store.ScanDataBase().SetValue(0, "Name", Variant(W("  Чужой ")));
  // The name is trimmed of its blanks, and the original name is passed through unchanged.
  EXPECT_EQ(ScanTitleOf(store, 0).Name, W("Чужой"));
  EXPECT_EQ(ScanTitleOf(store, 0).OrigName, "Alien");
  // A key that is not in the store gives an empty name and does not throw.
  EXPECT_EQ(ScanTitleOf(store, 7).Name, "");
}

TEST(AutoRules, ScanStoreEntriesServeTheRowsAndSideEntriesOfTheView) {
  TScanStore store;
  Fill(store, {{"a", 0, 0, "", "", 0, 0}, {"b", 0, 0, "", "", 0, 0}, {"c", 0, 0, "", "", 0, 0}});
  // With key 1 gone, view row 1 is key 2.
  store.DeleteScanRecord(1);
  store.RefreshView();
  TScanStoreEntries entries(store);
  EXPECT_EQ(entries.RowCount(), 2);
  EXPECT_EQ(entries.MoveToRow(1), 2);
  EXPECT_EQ(entries.CurrentRow(), 1);
  // A row past the end throws and leaves the current row where it was.
  EXPECT_THROW(entries.MoveToRow(2), std::exception);
  EXPECT_EQ(entries.CurrentRow(), 1);
  // The entry written by key 2 lands in the store's side entry for that key.
  entries.WriteEntry(2, {"/x/c.jpg"}, "text", {5});
  TPathList images;
  std::string description;
  std::vector<int> categories;
  entries.ReadEntry(2, images, description, categories);
  EXPECT_EQ(images, (TPathList{"/x/c.jpg"}));
  EXPECT_EQ(description, "text");
  EXPECT_EQ(categories, (std::vector<int>{5}));
  EXPECT_EQ(store.ScanDB().Entry(2).Description, "text");
}

TEST(AutoRules, StatusPicturesTakeTurnsAsTheRecordsGoBy) {
  // The scan pictures change every three records over three pictures (01 for 1 to 3, 02 for 4 to
  // 6, 03 for 7 to 9) and return to 01 at 10.
  const std::vector<std::string> scan = {"SCANSEARCH_01", "SCANSEARCH_01", "SCANSEARCH_01", "SCANSEARCH_02",
                                         "SCANSEARCH_02", "SCANSEARCH_02", "SCANSEARCH_03", "SCANSEARCH_03",
                                         "SCANSEARCH_03", "SCANSEARCH_01"};
  // The adding pictures change every four records over two pictures (01 for 1 to 4, 02 for 5 to 8)
  // and return to 01 at 9.
  const std::vector<std::string> add = {"DBUPDATE_01", "DBUPDATE_01", "DBUPDATE_01", "DBUPDATE_01", "DBUPDATE_02",
                                        "DBUPDATE_02", "DBUPDATE_02", "DBUPDATE_02", "DBUPDATE_01", "DBUPDATE_01"};
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ScanStatusPicture(n), scan[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(AddStatusPicture(n), add[static_cast<std::size_t>(n - 1)]);
  }
  // Every name is one of the program's pictures.
  for (const std::string& name : {ScanStatusPicture(4), ScanStatusPicture(7), AddStatusPicture(1), AddStatusPicture(5)})
    EXPECT_FALSE(QImage(":/images/" + QString::fromLatin1(name.c_str())).isNull()) << name;
}

TEST(AutoRules, PathListOffersTheLastFolderThenTheDiscsAndRemovableVolumes) {
  const std::vector<TVolume> volumes = {
      {"/", "ext4", "/dev/sda1"},
      {"/home", "ext4", "/dev/sda2"},
      {"/media/user/DVD_VIDEO", "udf", "/dev/sr0"},
      {"/mnt/disc", "iso9660", "/dev/loop3"},
      {"/run/media/user/STICK", "vfat", "/dev/sdb1"},
      {"/srv/cd", "auto", "/dev/sr1"},
      {"/media/films", "ext4", "/dev/sdc1"},
      {"/proc", "proc", "proc"},
  };
  // From this list the root, /home and /proc are left out, the last folder heads the list, and the
  // other volumes keep their order.
  EXPECT_EQ(ScanPathChoices("/home/user/films", volumes),
            (QStringList{"/home/user/films", "/media/user/DVD_VIDEO", "/mnt/disc", "/run/media/user/STICK", "/srv/cd",
                         "/media/films"}));
  // The last folder is not offered twice, written with or without its trailing slash.
  EXPECT_EQ(ScanPathChoices("/mnt/disc/", volumes).count("/mnt/disc"), 0);
  // The last folder is offered exactly as typed, with its trailing slash.
  EXPECT_EQ(ScanPathChoices("/mnt/disc/", volumes).front(), "/mnt/disc/");
  // An empty last folder leaves only the qualifying volumes, and with none of them the list is
  // empty.
  EXPECT_EQ(ScanPathChoices("", {volumes[0], volumes[2]}), QStringList{"/media/user/DVD_VIDEO"});
  EXPECT_TRUE(ScanPathChoices("", {volumes[0]}).isEmpty());
}
