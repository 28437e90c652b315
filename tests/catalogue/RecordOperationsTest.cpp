#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "CodePageU.h"
#include "FieldFixture.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "PictureFixtures.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "dmMainU.h"
#include "Failures.h"

namespace fs = std::filesystem;

namespace {

// A small open catalogue: records 0..5 with slot 2 and slot 4 deleted.
class RecordOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    services->today = EncodeDate(2025, 6, 1);
    CreateNewDataBase(temp / "c.kxb");
    for (int i = 0; i < 6; ++i) db().AppendRecord();
    const struct {
      const char* name;
      std::string_view orig;
      int nfilm, size, time, year;
    } rows[] = {
        {"Матрица", "The Matrix", 1, 700, 136, 1999}, {"", "Alien", 2, 1400, 117, 1979},
        {"Удалённая", "", 3, 5000, 500, 2000},        {"Сталкер", "", 4, 2100, 163, 0},
        {"Удалённая 2", "", 7, 9000, 900, 2001},      {"Сталкер", "Stalker", 0, 300, 90, 1979},
    };
    for (int key = 0; key < 6; ++key) {
      db().SetValue(key, "Name", codepage::FromUtf8(rows[key].name));
      db().SetValue(key, "OrigName", rows[key].orig);
      db().SetValue(key, "NFilm", rows[key].nfilm);
      db().SetValue(key, "Size", rows[key].size);
      db().SetValue(key, "Time", rows[key].time);
      db().SetValue(key, "Year", rows[key].year);
    }
    db().DeleteRecord(2);
    db().DeleteRecord(4);
  }

  static TSDataBase& db() { return *MainDataBase(); }
  // The two as the windows call them: with the settings of the run and the open catalogue's parts.
  static bool Refresh(int key) {
    return RefreshRecordInDataSet(db(), *MainDataSet(), key, Settings && Settings->Main.IsUseCatFilter,
                                  Settings && Settings->Main.IsCatFilterByChildElements, CatTree().get());
  }
  static void Duplicate(int source, int target) {
    TDuplicateOptions options;
    if (Settings) options.NewFilmNumber = Settings->Main.IsGenerateNewFilmNumberOnRecordDublicate;
    options.Image = CurrentImageSettings();
    DuplicateRecord(db(), source, target, options, OpenCatalogue().Pending, CatTree().get());
  }

  TScopedOpenCatalogue state;
  TScopedScriptedServices services;
  TTempFolder temp;
};

TEST_F(RecordOperations, NextFreeNumberFillsTheFirstGap) {
  const struct {
    std::vector<int> live;
    std::vector<std::string> reserved;
    int expected;
  } cases[] = {
      {{1, 2, 4}, {}, 3},
      {{1, 2, 3}, {}, 4},
      {{}, {}, 1},
      {{0, -5}, {}, 1},
      {{1, 2}, {"3", "5"}, 4},
      {{1, 2}, {"abc", "-3", "0", "", "3x"}, 3},  // not positive decimal numbers: ignored
      {{2000000000}, {}, 1},
      {{2, 3}, {"1"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.live.size() << " live, " << c.reserved.size() << " reserved");
    TSDataBase numbers;
    numbers.AddField("NFilm", "n", 1, "integer");
    // A deleted record's number never counts.
    numbers.SetValue(numbers.AppendRecord(), "NFilm", 3);
    numbers.DeleteRecord(0);
    for (int value : c.live) numbers.SetValue(numbers.AppendRecord(), "NFilm", value);
    EXPECT_EQ(NextFreeNumberOf(numbers, "NFilm", c.reserved), c.expected);
  }
}

TEST_F(RecordOperations, NextFreeNumberOnTheOpenCatalogue) {
  // Live film numbers 1, 2, 4, 0; the deleted ones (3, 7) are free again.
  EXPECT_EQ(NextFreeNumber("NFilm"), 3);
  EXPECT_EQ(NextFreeNumberExcept("NFilm", {"3"}), 5);
  EXPECT_EQ(NextFreeNumber("NDisc"), 1);
  CloseDataBase();
  EXPECT_EQ(FailureText([] { NextFreeNumber("NFilm"); }), "Нельзя сгенерировать номер диска, т.к. база не создана."_w);
}

TEST_F(RecordOperations, DuplicateTitles) {
  const std::string nameText =
      std::string("В базе найдена запись с таким же названием, как добавляемая \"Сталкер\".\r\nВсе равно добавить эту запись?"_w);
  const std::string origText = std::string(
      "В базе найдена запись с таким же оригинальным названием, как добавляемая \"Alien\".\r\nВсе равно добавить эту запись?"_w);
  const struct {
    std::string_view name, orig;
    int except;
    bool found;
    std::string message;
  } cases[] = {
      {"Сталкер"_w, "", -1, true, nameText},
      {"Сталкер"_w, "", 3, true, nameText},  // record 5 has it as well
      {"", "Alien", -1, true, origText},
      {"", "Alien", 1, false, ""},
      {"сталкер"_w, "alien", -1, false, ""},  // letter case counts
      {"Удалённая"_w, "", -1, false, ""},     // deleted records are not looked at
      {"", "", -1, false, ""},
      {"Матриц"_w, "The Matrix ", -1, false, ""},  // whole text only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(codepage::ToUtf8(c.name) + "/" + std::string(c.orig));
    std::string message;
    EXPECT_EQ(FindDuplicateTitleExcept(db(), c.name, c.orig, c.except, message), c.found);
    EXPECT_EQ(message, c.message);
  }
  std::string message;
  EXPECT_TRUE(FindDuplicateTitle(db(), "", "Alien", message));
}

TEST_F(RecordOperations, TotalsCountLiveRecordsAndViewRows) {
  EXPECT_EQ(GetTotalSize(&db()), 700 + 1400 + 2100 + 300);
  EXPECT_EQ(GetTotalTime(&db()), 136 + 117 + 163 + 90);
  EXPECT_EQ(GetTotalSize(nullptr), 0);

  MainDataSet()->Filter().AddGroup({"Year=>1978"}, false);
  MainDataSet()->Refresh();
  ASSERT_EQ(MainDataSet()->Keys(), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(GetDataSetSize(MainDataSet().get()), 700 + 1400 + 300);
  EXPECT_EQ(GetDataSetTime(MainDataSet().get()), 136 + 117 + 90);
  EXPECT_EQ(GetDataSetSize(nullptr), 0);
  EXPECT_EQ(GetRowsSize(*MainDataSet(), ListOf({2, 0, -1, 3, 99})), 300 + 700);
  EXPECT_EQ(GetRowsTime(*MainDataSet(), ListOf({1})), 117);
}

// The sums at once agree with the sums row by row, whatever the view holds: every record, a filtered part
// in another order, a key on two rows, a deleted one, nothing; walked in key order or row by row.
TEST_F(RecordOperations, ViewTotalsAgreeWithTheSeparateSums) {
  TSDataSet& view = *MainDataSet();
  const auto check = [&](const char* name, std::int64_t size) {
    SCOPED_TRACE(name);
    TIntegerList everyRow;
    for (int row = 0; row < view.Count(); ++row) everyRow.Add(row);
    const TViewTotals totals = GetViewTotals(view);
    EXPECT_EQ(totals.Size, GetRowsSize(view, everyRow));
    EXPECT_EQ(totals.Time, GetRowsTime(view, everyRow));
    EXPECT_EQ(GetDataSetSize(&view), totals.Size);
    EXPECT_EQ(GetDataSetTime(&view), totals.Time);
    EXPECT_EQ(totals.Size, size);
  };
  view.Refresh();
  check("every record", 700 + 1400 + 2100 + 300);
  view.Filter().AddGroup({"Year=>1978"}, false);
  view.Refresh();
  view.Sort("Name", "Name", true);
  check("filtered and sorted", 700 + 1400 + 300);
  view.AddKey(2);                   // the deleted record
  view.SetCount(view.Count() + 1);  // key 0 on a second row
  check("a deleted key and a key twice", 700 + 1400 + 300 + 700);
  view.Clear();
  check("an empty view", 0);
  // Few rows of many slots are summed row by row.
  for (int i = 0; i < 60; ++i) db().AppendRecord();
  view.AddKey(3);
  view.AddKey(0);
  view.SetCount(view.Count() + 1);
  check("a few rows of many", 2100 + 700 + 700);
}

// The view's sums come from compact copies of the two columns that follow the database between calls.
// After every step of the table they equal the plain sum over the view's keys (each live record's values
// as ToInteger reads them, a key on two rows counted twice), and the sums of GetKeysTotals: with edits,
// deletes and undeletes behind a view that was not refreshed, values missing, texts and doubles in the
// columns, fields added and removed, records appended, far slots, another catalogue behind the reference.
TEST(ViewTotals, FollowEveryChangeAndEqualThePlainSum) {
  auto first = std::make_unique<TSDataBase>();
  TSDataBase* current = first.get();
  TSDataSet view(current);
  std::unique_ptr<TSDataBase> second;
  const auto db = [&]() -> TSDataBase& { return *current; };
  const auto fill = [&](TSDataBase& base, int records) {
    for (int i = 0; i < records; ++i) {
      const int key = base.AppendRecord();
      if (base.FieldExists("Size")) base.SetValue(key, "Size", 100 + key * 7 % 1000);
      if (base.FieldExists("Time")) base.SetValue(key, "Time", key % 180);
    }
  };
  const auto plainSum = [&](std::string_view field) {
    const int column = db().FieldIndex(field);
    std::int64_t sum = 0;
    for (const int key : view.Keys())
      if (column >= 0 && !db().IsDeleted(key)) sum += db().ValueRef(key, column).ToInteger();
    return sum;
  };
  const struct {
    const char* name;
    std::function<void()> step;
  } steps[] = {
      {"no fields, no records", [] {}},
      {"fields, no records",
       [&] {
         db().AddField("Name", "", 1, "string[40]");
         db().AddField("Size", "", 1, "integer");
         db().AddField("Time", "", 1, "integer");
         view.Refresh();
       }},
      {"every record of three pages",
       [&] {
         fill(db(), 2500);
         view.Refresh();
       }},
      {"sorted", [&] { view.Sort("Size", "Name", true); }},
      {"values edited behind the view",
       [&] {
         for (const int key : {0, 5, 1024, 2047, 2499}) db().SetValue(key, "Size", -key);
         db().SetValue(7, "Time", 2000000000);
         db().SetValue(8, "Time", 2000000000);
       }},
      {"records deleted behind the view",
       [&] {
         db().DeleteRecord(5);
         db().DeleteRecord(1500);
       }},
      {"a record marked deleted with its values kept", [&] { db().SetDeleted(9, true); }},
      {"and marked live again", [&] { db().SetDeleted(9, false); }},
      {"refreshed after the deletes", [&] { view.Refresh(); }},
      {"a key on two rows, a deleted key, keys outside the slots",
       [&] {
         view.SetCount(view.Count() + 2);  // key 0 twice more
         view.AddKey(5);
         view.AddKey(2500);
         view.AddKey(1 << 20);
         view.AddKey(-3);
       }},
      {"a search's part of the records",
       [&] {
         view.Filter().AddGroup({"Time=<30"}, false);
         view.Refresh();
       }},
      {"records appended",
       [&] {
         fill(db(), 30);
         view.Refresh();
       }},
      {"a deleted slot reused",
       [&] {
         db().MarkDeletedSlotsReusable();
         fill(db(), 1);
         view.Refresh();
       }},
      {"a far slot made live",
       [&] {
         db().SetSlotCount(200000);
         db().SetDeleted(150000, false);
         db().SetValue(150000, "Size", 77);
         view.AddKey(150000);
         view.AddKey(190000);  // never written: deleted
       }},
      {"a text and an empty value in the columns",
       [&] {
         db().DeleteField("Time");
         db().AddField("Time", "", 1, "string[20]");
         db().SetValue(1, "Time", " 42 ");
         db().SetValue(2, "Time", "4,5");
         db().SetValue(3, "Time", std::string("12a"));
       }},
      {"doubles in the columns",
       [&] {
         db().DeleteField("Size");
         db().AddField("Size", "", 1, "double");
         db().SetValue(1, "Size", 12.0);
         db().SetValue(2, "Size", 12.5);
         db().SetValue(3, "Size", -3e9);
       }},
      {"one column missing", [&] { db().DeleteField("Time"); }},
      {"both columns missing", [&] { db().DeleteField("Size"); }},
      {"another catalogue behind the reference",
       [&] {
         second = std::make_unique<TSDataBase>();
         second->AddField("Time", "", 1, "integer");
         second->AddField("Size", "", 1, "integer");
         fill(*second, 40);
         current = second.get();
         view.Filter().Clear();
         view.Refresh();
       }},
      {"the first again, cleared",
       [&] {
         current = first.get();
         first->Clear();
         view.Refresh();
       }},
      {"no catalogue", [&] { current = nullptr; }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    const TViewTotals totals = GetViewTotals(view);
    if (!current) {
      EXPECT_EQ(totals.Size, 0);
      EXPECT_EQ(totals.Time, 0);
      continue;
    }
    EXPECT_EQ(totals.Size, plainSum("Size"));
    EXPECT_EQ(totals.Time, plainSum("Time"));
    const TViewTotals byKeys = GetKeysTotals(db(), view.Keys());
    EXPECT_EQ(totals.Size, byKeys.Size);
    EXPECT_EQ(totals.Time, byKeys.Time);
  }
}

TEST_F(RecordOperations, SetFieldOfRecords) {
  SetFieldOfRecords(db(), ListOf({0, 2, 3, 99}), "Time", "1:45");
  EXPECT_EQ(db().GetValue(0, "Time").ToInteger(), 105);
  EXPECT_EQ(db().GetValue(3, "Time").ToInteger(), 105);
  EXPECT_EQ(db().GetValue(0, "EditDate").AsString(), "01.06.2025");
  EXPECT_EQ(db().GetValue(1, "EditDate").AsString(), "  .  .    ");  // not listed
  EXPECT_NE(db().GetValue(2, "EditDate").AsString(), "01.06.2025");  // deleted

  SetFieldOfRecords(db(), ListOf({0, 1}), "NDisc", " 12 ");
  EXPECT_EQ(db().GetValue(1, "NDisc").ToInteger(), 12);
  SetFieldOfRecords(db(), ListOf({0}), "NDisc", "12a");
  EXPECT_EQ(db().GetValue(0, "NDisc").ToInteger(), 0);
  SetFieldOfRecords(db(), ListOf({0, 1}), "Genre", "Драма"_w);
  EXPECT_EQ(db().GetValue(1, "Genre").AsString(), "Драма"_w);
  SetFieldOfRecords(db(), ListOf({0}), "ImdbRating", "7,5");
  EXPECT_DOUBLE_EQ(db().GetValue(0, "ImdbRating").ToDouble(), 7.5);

  // Bad input changes nothing.
  services->today = EncodeDate(2025, 6, 2);
  EXPECT_THROW(SetFieldOfRecords(db(), ListOf({0, 1}), "Time", "1:xx"), EConvertError);
  EXPECT_THROW(SetFieldOfRecords(db(), ListOf({0, 1}), "NoSuchField", "1"), Exception);
  EXPECT_THROW(SetFieldOfRecords(db(), ListOf({0, 1}), "Key", "1"), Exception);
  EXPECT_EQ(db().GetValue(0, "Time").ToInteger(), 105);
  EXPECT_EQ(db().GetValue(1, "Time").ToInteger(), 117);
  EXPECT_EQ(db().GetValue(0, "EditDate").AsString(), "01.06.2025");
}

TEST_F(RecordOperations, CopyRecordFieldsGoesByNameAndType) {
  TSDataBase other;
  other.AddField("Year", "y", 1, "integer");
  other.AddField("NFilm", "n", 1, "string[255]");  // another type: skipped
  other.AddField("Extra", "e", 1, "string[10]");
  other.AddField("Name", "n", 1, "string[255]");
  const int key = other.AppendRecord();
  other.SetValue(key, "Extra", "keep");
  other.SetValue(key, "NFilm", "keep");
  CopyRecordFields(db(), 0, other, key);
  EXPECT_EQ(other.GetValue(key, "Year").ToInteger(), 1999);
  EXPECT_EQ(other.GetValue(key, "Name").AsString(), "Матрица"_w);
  EXPECT_EQ(other.GetValue(key, "NFilm").AsString(), "keep");
  EXPECT_EQ(other.GetValue(key, "Extra").AsString(), "keep");

  other.SetValue(key, "Year", 1950);
  const int back = db().AppendRecord();
  CopyRecordFields(other, key, db(), back);
  EXPECT_EQ(db().GetValue(back, "Year").ToInteger(), 1950);
  EXPECT_EQ(db().GetValue(back, "NFilm").ToInteger(), 0);
}

TEST_F(RecordOperations, Titles) {
  EXPECT_EQ(GetRecordTitle(db(), 0), "Матрица (The Matrix) (1999)"_w);
  EXPECT_EQ(GetRecordTitle(db(), 1), "Alien (1979)");
  EXPECT_EQ(GetRecordTitle(db(), 3), "Сталкер"_w);
  EXPECT_EQ(GetRecordTitle(db(), 2), "");
  db().SetValue(3, "Name", "  Что? Где: Когда/Зачем\\Почему *x* <b>|\"q\"!  "_w);
  EXPECT_EQ(GetRecordFileTitle(db(), 3), "Что. Где. Когда; Зачем; Почему . x.  b; 'q'."_w);
  db().SetValue(3, "Name", "*");
  EXPECT_EQ(GetRecordFileTitle(db(), 3), "_");
}

TEST(TitleFieldsChanged, NamesTheFieldsOfTheTitle) {
  const struct {
    std::vector<std::string> fields;
    bool changed;
  } cases[] = {
      {{}, true},  // no field named: anything may have changed
      {{"Name"}, true},
      {{"OrigName"}, true},
      {{"Size", "Year"}, true},
      {{"Size", "Time", "Producer"}, false},
      {{"name"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleFieldsChanged(c.fields), c.changed) << c.fields.size();
}

TEST(SafeFileName, CharactersAndLength) {
  const struct {
    std::string_view text;
    std::size_t maxBytes;
    std::string_view expected;
  } cases[] = {
      {"a?b!c", 255, "a.b.c"},
      {"\"x\"", 255, "'x'"},
      {"<a>", 255, "a"},
      {"a*b", 255, "a. b"},
      {"a|b/c", 255, "a; b; c"},
      {"a\tb\x7F" "c", 255, "abc"},
      {"..", 255, "__"},
      {"?", 255, "_"},
      {"Ёж"_w, 4, "Ёж"_w},    // two bytes each in UTF-8
      {"Ёжик"_w, 5, "Ёж"_w},  // never half a letter
      {"a№b"_w, 4, "a№"_w},   // "№" takes three bytes
      {"a№b"_w, 3, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(codepage::ToUtf8(c.text));
    EXPECT_EQ(MakeSafeFileName(c.text, c.maxBytes), c.expected);
  }
  // A long Russian title fits the file system's 255 bytes per name.
  const std::string longTitle(300, "я"_w[0]);
  const std::string cut = MakeSafeFileName(longTitle);
  EXPECT_EQ(cut.size(), 127u);
  EXPECT_EQ(codepage::ToUtf8(cut).size(), 254u);
}

// A name as the file system spells it keeps its letters of any alphabet; only the characters a file name
// may not hold are replaced, and a cut never splits a character.
TEST(SafeFileName, NativeNamesKeepLettersOfAnyAlphabet) {
  const struct {
    std::string name;
    std::size_t maxBytes;
    std::string expected;
  } cases[] = {
      {"Ärger список", 255, "Ärger список"}, {"Ω?*|<x>\"", 255, "Ω.. ; x'"}, {"...", 255, "___"},
      {"aÄb", 2, "a"}, {"aÄb", 3, "aÄ"}, {"tab\tname", 255, "tabname"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeSafeNativeFileName(c.name, c.maxBytes), c.expected) << c.name;
}

TEST(RemoveStringsTest, CaseInsensitiveKeepingOrder) {
  std::vector<std::string> list{std::string("Драма"_w), std::string("комедия"_w), std::string("Ужасы"_w),
                                std::string("драма"_w)};
  RemoveStrings(list, {std::string("ДРАМА"_w), "x"});
  EXPECT_EQ(list, (std::vector<std::string>{std::string("комедия"_w), std::string("Ужасы"_w)}));
}

TEST_F(RecordOperations, RefreshRecordInDataSetKeepsCategoryMembership) {
  TScopedSettings settings(temp.path());
  MainDataSet()->Filter().AddGroup({"Year=>1978"}, false);
  MainDataSet()->Refresh();
  db().SetValue(3, "Year", 2001);
  EXPECT_TRUE(Refresh(3));
  EXPECT_EQ(MainDataSet()->IndexOfKey(3), 3);
  EXPECT_TRUE(Refresh(3));  // no second row
  EXPECT_EQ(MainDataSet()->Count(), 4);

  // Hidden by the filter: the row goes, the record stays in its category.
  db().SetValue(3, "Year", 1900);
  EXPECT_FALSE(Refresh(3));
  EXPECT_EQ(MainDataSet()->IndexOfKey(3), -1);
  ASSERT_EQ(MainDataSet()->CategoryMask.size(), 6u);
  EXPECT_EQ(MainDataSet()->CategoryMask[3], 1);
  MainDataSet()->Filter().Clear();
  MainDataSet()->Refresh();
  EXPECT_NE(MainDataSet()->IndexOfKey(3), -1);

  // With the category filter on, the active category decides.
  settings->Main.IsUseCatFilter = true;
  TCatElem* category = CatTree()->AddCategory("Избранное"_w, &CatTree()->Root(), true, nullptr, 0);
  CatTree()->AddRecordToCategory(category->Id, 1);
  CatTree()->ActiveCategoryId = category->Id;
  EXPECT_FALSE(Refresh(3));
  EXPECT_EQ(MainDataSet()->CategoryMask[3], 0);
  EXPECT_EQ(MainDataSet()->IndexOfKey(3), -1);
  EXPECT_TRUE(Refresh(1));
  EXPECT_FALSE(Refresh(2));  // deleted
}

// Refreshing one record decides about that record alone: the records the mask does not reach (an empty
// mask, or one made before records were appended) keep passing it.
TEST_F(RecordOperations, RefreshingOneRecordLeavesTheOthersInTheView) {
  TScopedSettings settings(temp.path());
  TCatElem* favourites = CatTree()->AddCategory("Избранное"_w, &CatTree()->Root(), true, nullptr, 0);
  CatTree()->AddRecordToCategory(favourites->Id, 1);
  const std::vector<std::uint8_t> allSix(6, 1), favouritesOnly{0, 1, 0, 0, 0, 0};
  // Beyond the masks below, as an import into the current category leaves it.
  const int appended = db().AppendRecord();
  CatTree()->AddRecordToCategory(favourites->Id, appended);
  const struct {
    const char* name;
    bool useCatFilter;
    int activeCategory;
    std::vector<std::uint8_t> mask;
    bool shown;  // record 3 after its refresh
    std::vector<int> rows;
  } cases[] = {
      {"option off, mask never set", false, 0, {}, true, {0, 1, 3, 5, appended}},
      {"option off, mask made before the append", false, 0, allSix, true, {0, 1, 3, 5, appended}},
      {"option on, the category's mask made before the append", true, favourites->Id, favouritesOnly, false,
       {1, appended}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->Main.IsUseCatFilter = c.useCatFilter;
    CatTree()->ActiveCategoryId = c.activeCategory;
    MainDataSet()->CategoryMask = c.mask;
    MainDataSet()->Refresh();
    ASSERT_EQ(MainDataSet()->Keys(), c.rows);
    db().SetValue(3, "Year", 2002);
    EXPECT_EQ(Refresh(3), c.shown);
    MainDataSet()->Refresh();
    EXPECT_EQ(MainDataSet()->Keys(), c.rows);
  }
}

// Refreshing a record decides its category membership as the category click's mask did: record 3, linked
// only in a subcategory of the active one, is in the view exactly when nested categories count.
TEST_F(RecordOperations, RefreshCountsNestedCategoriesAsTheMaskDoes) {
  TScopedSettings settings(temp.path());
  settings->Main.IsUseCatFilter = true;
  TCatElem* drama = CatTree()->AddCategory("Драма"_w, &CatTree()->Root(), true, nullptr, 0);
  TCatElem* old = CatTree()->AddCategory("Старое"_w, drama, false, nullptr, 0);
  CatTree()->AddRecordToCategory(drama->Id, 1);
  CatTree()->AddRecordToCategory(old->Id, 3);
  CatTree()->ActiveCategoryId = drama->Id;
  const struct {
    const char* name;
    bool byChildren;
    std::vector<int> rows;
  } cases[] = {{"nested categories counted", true, {1, 3}}, {"the category alone", false, {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->Main.IsCatFilterByChildElements = c.byChildren;
    TIntegerList members;  // the mask as a category click builds it
    CatTree()->GetCategoryRecordKeys(drama->Id, members, c.byChildren);
    MainDataSet()->SetCategoryKeys(members);
    MainDataSet()->Refresh();
    ASSERT_EQ(MainDataSet()->Keys(), c.rows);
    for (const int key : {0, 1, 3, 5})
      EXPECT_EQ(Refresh(key), std::find(c.rows.begin(), c.rows.end(), key) != c.rows.end()) << "record " << key;
    MainDataSet()->Refresh();
    EXPECT_EQ(MainDataSet()->Keys(), c.rows);
  }
}

// ---- Duplicating records and new records on used slots ------------------------------------------------

const QColor kRed(220, 0, 0), kGreen(0, 200, 0), kBlue(0, 0, 220);

bool HasColour(const fs::path& file, QColor colour) {
  QImage picture;
  return LoadImageFile(file, picture) && CloseTo(PixelAt(picture, picture.width() / 2, picture.height() / 2), colour);
}

class RecordFolders : public RecordOperations {
 protected:
  fs::path Place(int key, const char* name, QColor colour) {
    const fs::path image = GetRecordFolder(key) / name;
    SaveBitmapAsJpeg(SolidPicture(60, 40, colour), image);
    fs::path thumb;
    MakeThumbnailFromFile(MainCatalogueDir(), key, image, thumb, 64, 64);
    return image;
  }
  std::vector<std::string> Names(int key) {
    TPathList images;
    GetRecordImages(images, key);
    std::vector<std::string> names;
    for (const auto& image : images) names.push_back(image.filename().string());
    return names;
  }
};

TEST_F(RecordFolders, DuplicateCopiesValuesImagesDescriptionAndCategories) {
  TScopedSettings settings(temp.path());
  Place(0, "000.jpg", kRed);
  const fs::path queued = Place(0, "001.jpg", kGreen);
  Place(0, "002.jpg", kBlue);
  PendingImageDeletions().push_back(queued);
  db().SetValue(0, "ImageCount", 3);
  SetDescription(std::string("Описание"_w), 0);
  ASSERT_TRUE(CatTree());
  TCatElem* drama = CatTree()->AddCategory("Драма"_w, &CatTree()->Root(), true, nullptr, 0);
  TCatElem* old = CatTree()->AddCategory("Старое"_w, drama, true, nullptr, 0);
  TCatElem* other = CatTree()->AddCategory("Другое"_w, &CatTree()->Root(), true, nullptr, 0);
  CatTree()->AddRecordToCategory(drama->Id, 0);
  CatTree()->AddRecordToCategory(old->Id, 0);
  CatTree()->AddRecordToCategory(other->Id, 1);

  const int copy = db().AppendRecord();
  ASSERT_EQ(copy, 6);  // deleted slots are not reused before the next save
  Duplicate(0, copy);
  EXPECT_EQ(db().GetValue(copy, "Name").AsString(), "Матрица"_w);
  EXPECT_EQ(db().GetValue(copy, "NFilm").ToInteger(), 3);
  EXPECT_EQ(db().GetValue(copy, "ImageCount").ToInteger(), 2);
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"000.jpg", "001.jpg"}));
  EXPECT_TRUE(HasColour(GetRecordFolder(copy) / "000.jpg", kRed));
  EXPECT_TRUE(HasColour(GetRecordFolder(copy) / "001.jpg", kBlue));
  EXPECT_TRUE(fs::exists(GetRecordFolder(copy) / "Thumbnails" / "001.jpg"));
  EXPECT_EQ(PendingNewImages(), (TPathList{GetRecordFolder(copy) / "000.jpg", GetRecordFolder(copy) / "001.jpg"}));
  EXPECT_EQ(GetDescription(copy), "Описание\r\n"_w);
  TIntegerList ids;
  CatTree()->GetRecordCategoryIds(copy, ids);
  EXPECT_EQ(ids.Values(), (std::vector<std::int32_t>{drama->Id, old->Id}));
  EXPECT_EQ(db().GetValue(copy, "CatLabel").AsString(), "1");

  // Without a new film number the copy keeps the source's.
  settings->Main.IsGenerateNewFilmNumberOnRecordDublicate = false;
  const int second = db().AppendRecord();
  Duplicate(0, second);
  EXPECT_EQ(db().GetValue(second, "NFilm").ToInteger(), 1);

  // Onto itself or a deleted slot nothing happens.
  Duplicate(0, 0);
  Duplicate(0, 2);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"000.jpg", "001.jpg", "002.jpg"}));
  EXPECT_TRUE(db().IsDeleted(2));
}

// A record deleted with its images: new records never see its files, and the pending changes of the
// deleted record are still undone or made final as they should be.
TEST_F(RecordFolders, NewRecordsOnUsedSlotsStartWithEmptyFolders) {
  // Record 5 has images and a description; it is deleted and its images queued for deletion.
  const fs::path old0 = Place(5, "000.jpg", kRed), old1 = Place(5, "001.jpg", kGreen);
  SaveTextToFile(std::string("Старое"_w), GetRecordFolder(5) / "Description.txt");
  db().DeleteRecord(5);
  PendingImageDeletions().push_back(old0);
  PendingImageDeletions().push_back(old1);
  // Slot 2 was deleted before the last load/save but its folder was never emptied.
  ASSERT_TRUE(db().SaveToFile(db().FileName, nullptr));
  const fs::path stale = Place(2, "000.jpg", kBlue);
  SaveTextToFile(std::string("Чужое"_w), GetRecordFolder(2) / "Description.txt");
  // A late download for the deleted slot, listed as new.
  const fs::path late = Place(2, "007.jpg", kGreen);
  PendingNewImages().push_back(late);

  const int appended = AppendRecordWithFolder(db(), OpenCatalogue().Pending);
  ASSERT_EQ(appended, 2);
  EXPECT_EQ(Names(appended), std::vector<std::string>{"007.jpg"});  // only what a pending list names
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(stale)));
  EXPECT_TRUE(fs::exists(GetThumbnailFileName(late)));
  EXPECT_EQ(GetDescription(appended), "");

  const int copy = db().AppendRecord();
  ASSERT_EQ(copy, 4);
  fs::create_directories(GetRecordFolder(copy));
  SaveTextToFile(std::string("Чужое"_w), GetRecordFolder(copy) / "Description.txt");
  Duplicate(0, copy);
  EXPECT_FALSE(fs::exists(GetRecordFolder(copy) / "Description.txt"));
  EXPECT_EQ(GetDescription(copy), "");
  EXPECT_TRUE(Names(copy).empty());

  // Dropping the changes: the deleted record's files are all still there, the late download is gone.
  {
    const auto newImages = PendingNewImages();
    const auto deletions = PendingImageDeletions();
    const auto descriptions = PendingDescriptions();
    DataBaseModified() = false;
    FinishPendingFileChanges();
    EXPECT_TRUE(fs::exists(old0));
    EXPECT_TRUE(fs::exists(old1));
    EXPECT_EQ(LoadTextFromFile(GetRecordFolder(5) / "Description.txt"), "Старое\r\n"_w);
    EXPECT_FALSE(fs::exists(late));
    EXPECT_FALSE(fs::exists(GetRecordFolder(copy) / "Description.txt"));
    PendingNewImages() = newImages;
    PendingImageDeletions() = deletions;
    PendingDescriptions() = descriptions;
  }
  // Saving instead: the queued images go, nothing else of record 5 is touched.
  Place(2, "007.jpg", kGreen);
  DataBaseModified() = true;
  FinishPendingFileChanges();
  EXPECT_FALSE(fs::exists(old0));
  EXPECT_FALSE(fs::exists(old1));
  EXPECT_TRUE(fs::exists(GetRecordFolder(5) / "Description.txt"));
  EXPECT_TRUE(fs::exists(late));
}

}  // namespace
