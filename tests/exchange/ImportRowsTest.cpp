#include <gtest/gtest.h>

#include "CodePageU.h"
#include "ColumnMapU.h"
#include "ImportRowsU.h"
#include "ImportTestSupport.h"
#include "TempFolder.h"

TEST(ColumnMap, AFieldAndAColumnEachHoldOneMapping) {
  TColumnMap map;
  map.Map(0, "Name");
  map.Map(2, "Year");
  map.Map(1, "Name");  // taken from column 0
  EXPECT_EQ(map.ColumnOf("Name"), 1);
  EXPECT_FALSE(map.IsColumnMapped(0));
  map.Map(2, "Genre");  // column 2 gives Year up
  EXPECT_FALSE(map.IsMapped("Year"));
  EXPECT_EQ(map.FieldOfColumn(2), "Genre");
  map.Map(2, "");
  EXPECT_FALSE(map.IsColumnMapped(2));
  const TCellGrid grid = {{"a", "b"}, {"c"}};
  EXPECT_EQ(map.GetCell(grid, "Name", 0), "b");
  EXPECT_EQ(map.GetCell(grid, "Name", 1), "");  // short row
  EXPECT_EQ(map.GetCell(grid, "Name", 5), "");
  EXPECT_EQ(map.GetCell(grid, "Year", 0), "");
}

TEST(ColumnMap, DeletingAColumnMovesLaterColumnsWithTheirData) {
  TCellGrid grid = {{"0", "1", "2", "3", "4"}, {"a", "b", "c", "d", "e"}};
  TColumnMap map;
  const char* fields[] = {"Name", "OrigName", "Year", "Genre", "Time"};
  for (int c = 0; c < 5; ++c) map.Map(c, fields[c]);
  DeleteGridColumn(grid, map, 1);
  EXPECT_FALSE(map.IsMapped("OrigName"));
  EXPECT_EQ(map.GetCell(grid, "Name", 1), "a");
  EXPECT_EQ(map.GetCell(grid, "Year", 1), "c");
  EXPECT_EQ(map.GetCell(grid, "Genre", 1), "d");
  EXPECT_EQ(map.GetCell(grid, "Time", 1), "e");
  EXPECT_EQ(map.ColumnOf("Time"), 3);
}

TEST(ImportRows, ColumnsLookedUpOnceGiveWhatTheMapAndTheCatalogueGive) {
  TTempFolder dir;
  auto open = NewCatalogue(dir / "a.kxb");
  TSDataBase& db = *open->DataBase;
  for (const char* gone : {"Quality", "AudioTracks", "IsDescr"}) db.DeleteField(gone);
  // Columns out of order, one past every row, one mapped and then taken back.
  TColumnMap map;
  map.Map(3, "Name");
  map.Map(0, "Genre");
  map.Map(1, "Quality");
  map.Map(7, "Time");
  map.Map(2, "Descr");
  map.Map(2, "");
  map.Map(4, "AddToDescr2");
  const TCellGrid grid = {{"h0", "h1", "h2", "h3", "h4"}, {"a", "b", "c", "d", "e"}, {"short"}, {}};
  const TRowColumns columns(db, map);
  for (int field = 0; field < TRowColumns::kCount; ++field) {
    const auto f = static_cast<TRowColumns::TField>(field);
    const std::string_view name = TRowColumns::NameOf(f);
    EXPECT_EQ(columns.IsMapped(f), map.IsMapped(name)) << name;
    EXPECT_EQ(columns.FieldColumn(f), db.FieldIndex(name)) << name;
    for (int row = -1; row <= static_cast<int>(grid.size()); ++row) {
      const std::string& cell = columns.Cell(grid, f, row);
      const std::string& mapped = map.GetCell(grid, name, row);
      EXPECT_EQ(cell, mapped) << name << " " << row;
      if (!mapped.empty()) {
        EXPECT_EQ(&cell, &mapped) << name << " " << row;
      }
    }
  }
  using F = TRowColumns;
  const std::pair<F::TField, const char*> names[] = {
      {F::Name, "Name"},           {F::NFilm, "NFilm"}, {F::Time, "Time"},           {F::AudioTracks, "AudioTracks"},
      {F::Date, "Date"},           {F::UserField6, "UserField6"}, {F::AddToDescr3, "AddToDescr3"},
      {F::IsDescr, "IsDescr"}};
  for (const auto& [field, name] : names) EXPECT_EQ(F::NameOf(field), name);
}

TEST(ImportRows, CellRules) {
  const struct {
    const char* cell;
    int minutes;
  } times[] = {{"0,0625", 90}, {"90", 90}, {"01:30:00", 90}, {"1:30", 90}, {"2:42:00", 162},
               {"0:00:40", 1},  {"1:75", 0},  {"абв", 0},      {"", 0},
               // A negative time in any form is no running time.
               {"-5", 0},       {" -90 ", 0}, {"-0,0625", 0},  {"-1:30", 0},  {"0", 0}};
  for (const auto& t : times) EXPECT_EQ(TimeCellMinutes(t.cell), t.minutes) << t.cell;
  const struct {
    const char* cell;
    int rating;
  } ratings[] = {{"85", 8}, {"7", 7}, {"10", 10}, {"100", 10}, {"150", 0}, {"-3", 0}, {"x", 0}};
  for (const auto& r : ratings) EXPECT_EQ(RatingCellValue(r.cell), r.rating) << r.cell;
  EXPECT_EQ(SeparatedCell("драма;комедия"_w, ";"), "драма/комедия"_w);
  EXPECT_EQ(SeparatedCell("драма, комедия"_w, " "), "драма, комедия"_w);
}

TEST(ImportRows, FreeNumbersSkipHeldAndGivenOnes) {
  TTempFolder dir;
  auto open = NewCatalogue(dir / "a.kxb");
  TSDataBase& db = *open->DataBase;
  for (int film : {1, 2, 4, 0, -5}) AddRecord(db, "x", film);
  db.DeleteRecord(AddRecord(db, "deleted", 3));
  TFreeNumbers numbers(db, "NFilm");
  EXPECT_EQ(numbers.Next(), 3);
  numbers.Take(5);
  EXPECT_EQ(numbers.Next(), 6);
  EXPECT_EQ(numbers.Next(), 7);
}

TEST(ImportRows, ARowBecomesARecord) {
  TTempFolder dir;
  auto open = NewCatalogue(dir / "a.kxb");
  TSDataBase& db = *open->DataBase;
  AddRecord(db, "held", 1);
  const TCellGrid grid = {
      {"title", "genre", "n", "rating", "descr", "extra", "codec", "ch"},
      {std::string("Фильм"_w), std::string("драма;комедия"_w), "", "85", std::string(" Сюжет. "_w), std::string("Иван"_w), "AC3", "6"},
  };
  TColumnMap map;
  const char* fields[] = {"Name", "Genre", "NFilm", "Rating", "Descr", "AddToDescr2", "AudioCodec", "AudioChannels"};
  for (int c = 0; c < 8; ++c) map.Map(c, fields[c]);
  TRowOptions options;
  options.GenreSeparator = ";";
  options.DescriptionPrefixes[1] = "Режиссер: "_w;
  options.Today = "15.12.2026";
  TFreeNumbers numbers(db, "NFilm");
  const int key = db.AppendRecord();
  ImportRow(db, key, grid, map, 1, options, numbers, open->Pending.Descriptions);
  EXPECT_EQ(db.GetValue(key, "Name").AsString(), "Фильм"_w);
  EXPECT_EQ(db.GetValue(key, "Genre").AsString(), "драма/комедия"_w);
  EXPECT_EQ(db.GetValue(key, "NFilm").ToInteger(), 2);
  EXPECT_EQ(db.GetValue(key, "Rating").ToInteger(), 8);
  EXPECT_EQ(db.GetValue(key, "Date").AsString(), "15.12.2026");
  EXPECT_EQ(db.GetValue(key, "AudioTracks").ToInteger(), 1);
  EXPECT_NE(db.GetValue(key, "AudioCodec").AsString().find("AC3"), std::string::npos);
  EXPECT_EQ(GetDescriptionOf(db, key), "Сюжет.\r\n\r\nРежиссер: Иван\r\n"_w);
}
