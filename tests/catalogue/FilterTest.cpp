/*
 * Tests for a filter store kept in an INI file beside a catalogue. They cover saving and loading
 * the filter tree with its condition lines, hot-key slots and active filter, what a load drops or
 * rejects, backup copies, and deletion. They also check applying a filter, with its ancestors, to
 * a data set view. The fixture builds a seven-field catalogue with seven records, one deleted, in
 * a temporary folder. Each test fills or loads a TFilter on the INI path, then checks the written
 * bytes, the Describe line of the collection, or the keys a view shows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <QString>
#include <QtGlobal>

#include <fstream>
#include <iterator>

#include "CodePageU.h"
#include "FieldFixture.h"
#include "ErrorsU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "../../fuzz/FilterIniCheck.h"
#include "CorpusReplay.h"

namespace {

using Lines = std::vector<std::string>;

// Turns a string_view, such as a _w literal, into a std::string so it can be joined with + or put
// into a list of lines.
std::string S(std::string_view text) { return std::string(text); }

// "id<parent:name[lines]|or|expanded" for every filter in collection order.
std::string Describe(const TFilter& filters) {
  std::string out;
  for (const auto& f : filters.Filters) {
    if (!out.empty()) out += " ";
    // Example: "3<0:C[Name==x;Name==y]1+" is id 3 under parent 0, text C, two conditions, logical
    // operation 1, expanded.
    out += std::to_string(f->Index) + "<" + std::to_string(f->ParentIndex) + ":" + f->Text + "[";
    // The separator goes only between lines, so a filter with no conditions shows "[]" and an
    // empty first line shows as "[;Year=>1]".
    for (std::size_t i = 0; i < f->Conditions.size(); ++i) out += (i ? ";" : "") + f->Conditions[i];
    out += "]" + std::to_string(f->LogicalOperationIndex) + (f->IsExpand ? "+" : "-");
  }
  return out;
}

// A small catalogue with the default captions of the fields the filters use; key 2 is deleted.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the services' today so that nothing here depends on the day the tests run.
    services->today = EncodeDate(2026, 12, 14);
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Genre", "Жанр"_w, "string[255]"},
                   {"Year", "Год"_w, "integer"},
                   {"Rating", "Оценка"_w, "integer"},
                   {"Time", "Время"_w, "integer"},
                   {"Serial", "Сериал"_w, "string[255]"},
                   {"Date", "Дата"_w, "date"}});
    // TFilter::FileNameOf derives the INI path from this, giving Data/Filter.ini in the same
    // folder, as the first test asserts.
    db.FileName = folder / "films.kxb";
    Add("Матрица"_w, "боевик, фантастика"_w, 1999, 9);    // 0
    Add("Брат"_w, "драма, боевик"_w, 1997, 8);            // 1
    Add("gone", "боевик"_w, 1998, 10);                     // 2, deleted
    Add("Amelie", "комедия"_w, 2001, 9);                   // 3
    Add("Терминатор"_w, "боевик"_w, 1984, 6);             // 4
    Add("Ёжик в тумане"_w, "мультфильм"_w, 1975, 10);     // 5
    Add("Сталкер"_w, "драма, фантастика"_w, 1979, 9);     // 6
    // Key 2 stays out of every view, so no expected key list below contains it.
    db.DeleteRecord(2);
  }
  // Only four fields are set; Time, Serial and Date stay empty in every record.
  void Add(std::string_view name, std::string_view genre, int year, int rating) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "Genre", Variant(genre));
    db.SetValue(key, "Year", Variant(year));
    db.SetValue(key, "Rating", Variant(rating));
  }
  std::filesystem::path IniPath() const { return folder / "Data" / "Filter.ini"; }

  TTempFolder folder;
  TScopedScriptedServices services;
  TSDataBase db;
  // The data sets in the tests are built over this pointer.
  TSDataBase* current = &db;
};

}  // namespace

TEST_F(FilterTest, SaveAndLoadRoundTrip) {
  TFilter filters(TFilter::FileNameOf(db));
  EXPECT_EQ(filters.FileName, IniPath());
  // Arguments as Describe shows them: id, text, condition lines, logical operation index, parent
  // id, expanded.
  filters.Add(1, "Боевики"_w, {S("Genre==*боевик*"_w)}, 0, 0, true);
  // A line with only spaces after the operator is written quoted; an empty line and one with no
  // operator are kept as they are.
  filters.Add(4, "Новые"_w, {"Year=>1990", "Date==  .  .    ", "", "no operator"}, 1, 1, false);
  // Text with outer spaces and inner quotes is written wrapped in one more pair of quotes.
  filters.Add(2, " \"quoted\" ", {}, 0, 4, true);
  // Slot 3 holds filter 4; the options list all ten slots, 0 to 9, with -1 for each free one.
  filters.SetFastAccess(4, 3);
  filters.SetFastAccess(2, 0);
  filters.ActiveFilterIndex = 4;
  filters.SetModified(true);
  ASSERT_TRUE(filters.Save());
  EXPECT_FALSE(filters.IsModified());

  // Sections follow collection order (1, 4, 2), not id order, with CRLF line ends and the options
  // last.
  const std::string expected =
      Crlf("[1]\nParentIndex=0\nText=") + S("Боевики"_w) +
      Crlf("\nIsExpand=1\nLogicalOperationIndex=0\nConditionsCount=1\nCondition0=Genre==*") + S("боевик"_w) +
      Crlf("*\n\n[4]\nParentIndex=1\nText=") + S("Новые"_w) +
      Crlf("\nIsExpand=0\nLogicalOperationIndex=1\nConditionsCount=4\nCondition0=Year=>1990\n"
           "Condition1=\"Date==  .  .    \"\nCondition2=\nCondition3=no operator\n\n"
           "[2]\nParentIndex=4\nText=\" \"quoted\" \"\nIsExpand=1\nLogicalOperationIndex=0\nConditionsCount=0\n\n"
           "[Options]\nActiveFilterIndex=4\nFastAccessFilterIndex_0=2\nFastAccessFilterIndex_1=-1\n"
           "FastAccessFilterIndex_2=-1\nFastAccessFilterIndex_3=4\nFastAccessFilterIndex_4=-1\n"
           "FastAccessFilterIndex_5=-1\nFastAccessFilterIndex_6=-1\nFastAccessFilterIndex_7=-1\n"
           "FastAccessFilterIndex_8=-1\nFastAccessFilterIndex_9=-1\n");
  EXPECT_EQ(ReadBytes(IniPath()), expected);

  TFilter loaded(IniPath());
  loaded.Load();
  EXPECT_EQ(Describe(loaded), Describe(filters));
  EXPECT_EQ(loaded.FastAccess, filters.FastAccess);
  EXPECT_EQ(loaded.ActiveFilterOnLoad, 4);
  // Load hands the saved active filter back through ActiveFilterOnLoad; copying it here makes the
  // options equal, so the rewrite is byte for byte the same.
  loaded.ActiveFilterIndex = loaded.ActiveFilterOnLoad;
  ASSERT_TRUE(loaded.Save());
  loaded.SaveOptions();
  EXPECT_EQ(ReadBytes(IniPath()), expected);
  // A load that dropped nothing leaves no backup copy when the file is saved over.
  EXPECT_FALSE(std::filesystem::exists(IniPath().string() + ".bak"));

  Lines links;
  // Parent links are "id=parent" and child links "parent=id"; both append to the same list, so six
  // lines result from three filters.
  loaded.GetParentLinks(links);
  loaded.GetChildLinks(links);
  EXPECT_EQ(links, (Lines{"1=0", "4=1", "2=4", "0=1", "1=4", "4=2"}));
}

// The options are written at every save of the catalogue: a file that holds them already is not written
// again, but one whose options differ, or that someone else wrote meanwhile, is.
TEST_F(FilterTest, SaveOptionsLeavesAFileAloneThatHoldsThem) {
  TFilter filters(IniPath());
  filters.Add(1, "A", {"Year=>1990"}, 0, 0, false);
  filters.SetFastAccess(1, 3);
  ASSERT_TRUE(filters.Save());
  const std::string saved = ReadBytes(IniPath());
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // Moves the file an hour into the past, so that a rewrite can be told from a file left alone by
  // its time.
  std::filesystem::last_write_time(IniPath(), old);

  TFilter loaded(IniPath());
  loaded.Load();
  loaded.ActiveFilterIndex = loaded.ActiveFilterOnLoad;
  // The options equal the file's, so the time must stay the old one.
  loaded.SaveOptions();
  EXPECT_EQ(std::filesystem::last_write_time(IniPath()), old);

  loaded.ActiveFilterIndex = 1;
  loaded.SaveOptions();
  EXPECT_NE(ReadBytes(IniPath()).find("ActiveFilterIndex=1\r\n"), std::string::npos);
  const auto written = std::filesystem::last_write_time(IniPath());
  // Nothing changed since the last write, so the file is not touched again.
  loaded.SaveOptions();
  EXPECT_EQ(std::filesystem::last_write_time(IniPath()), written);

  WriteBytes(IniPath(), saved);  // written by someone else
  // The file on disk is compared, not what this store last wrote, so the older bytes are noticed
  // and the options written again.
  loaded.SaveOptions();
  EXPECT_NE(ReadBytes(IniPath()).find("ActiveFilterIndex=1\r\n"), std::string::npos);
}

TEST_F(FilterTest, LoadLeavesOutWhatCannotBePlaced) {
  const struct {
    const char* name;
    const char* sections;
    const char* filters;
    bool convertError;
  } cases[] = {
      {"default name", "[3]\nText=A\n[5]\nText=B\n[6]\nConditionsCount=2\nCondition0=Year=>1\n", "3<0:A[]0- 5<0:B[]0- 6<0:Filter2[Year=>1]0-",
       false},
      {"orphan branch", "[1]\nText=A\n[2]\nParentIndex=9\nText=B\n[3]\nParentIndex=2\nText=C\n[4]\nParentIndex=1\nText=D\n",
       "1<0:A[]0- 4<1:D[]0-", false},
      {"ring", "[1]\nParentIndex=2\nText=A\n[2]\nParentIndex=1\nText=B\n[3]\nParentIndex=3\nText=C\n[5]\nText=E\n",
       "5<0:E[]0-", false},
      {"ids that are none", "[0]\nText=Z\n[-4]\nText=M\n[7]\nText=S\n[07]\nText=T\n", "7<0:S[]0-", false},
      {"count beyond the keys", "[1]\nText=A\nConditionsCount=2000000000\nCondition0=Year=>1\n", "1<0:A[Year=>1]0-", false},
      {"name that is no number", "[1]\nText=A\n[abc]\nText=B\n[2]\nParentIndex=1\nText=C\n", "1<0:A[]0- 2<1:C[]0-", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(IniPath(),
               Crlf(std::string("[Options]\nActiveFilterIndex=2\nFastAccessFilterIndex_1=2\nFastAccessFilterIndex_5=5\n") +
                    c.sections));
    TFilter filters(IniPath());
    std::string failure;
    try {
      filters.Load();
    } catch (const EConvertError& e) {
      failure = e.Message();
    }
    EXPECT_EQ(Describe(filters), c.filters);
    EXPECT_EQ(failure, c.convertError ? "'abc' is not a valid integer value" : "");
    EXPECT_EQ(filters.FastAccess[1], filters.Find(2) ? 2 : -1);
    EXPECT_EQ(filters.FastAccess[5], filters.Find(5) ? 5 : -1);
    EXPECT_EQ(filters.ActiveFilterOnLoad, filters.Find(2) ? 2 : -1);
  }

  // A missing file loads as an empty store with no active filter and all slots free, without an
  // exception.
  std::filesystem::remove(IniPath());
  TFilter empty(IniPath());
  empty.Load();
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.ActiveFilterOnLoad, -1);
  for (int id : empty.FastAccess) EXPECT_EQ(id, -1);
}

TEST_F(FilterTest, WhatALoadLeftOutIsKeptBeforeTheFirstSave) {
  const std::string original = Crlf("[1]\nText=A\n[2]\nParentIndex=8\nText=B\n[Options]\nActiveFilterIndex=1\n");
  WriteBytes(IniPath(), original);
  TFilter filters(IniPath());
  filters.Load();
  // Section 2 names a missing parent and is dropped from the store; saving the options keeps it in
  // the file but still copies the original to .bak first.
  filters.SaveOptions();  // keeps the dropped section, but the copy is made all the same
  const std::filesystem::path bak = folder / "Data" / "Filter.ini.bak";
  EXPECT_EQ(ReadBytes(bak), original);
  EXPECT_NE(ReadBytes(IniPath()).find("[2]"), std::string::npos);
  ASSERT_TRUE(filters.Save());
  EXPECT_EQ(ReadBytes(IniPath()).find("[2]"), std::string::npos);
  // A second save leaves the backup as the first one made it, holding the file as loaded.
  ASSERT_TRUE(filters.Save());
  EXPECT_EQ(ReadBytes(bak), original);

  // A file that cannot be read at all is never written over.
  std::filesystem::remove(IniPath());
  // A directory at the INI path makes the file unreadable, so Load throws EInOutError.
  std::filesystem::create_directories(IniPath() / "inner");
  TFilter blocked(IniPath());
  EXPECT_THROW(blocked.Load(), EInOutError);
  blocked.Add(1, "A", {}, 0, 0, false);
  blocked.SetModified(true);
  {
    // The options are a convenience and their failure stops nothing, but it leaves a line in the log.
    static std::vector<std::string> logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          logged.push_back(text.toStdString());
        });
    blocked.SaveOptions();
    // The previous handler comes back before any ASSERT can end the test with this one still
    // installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Filter options not written to " + IniPath().string()), std::string::npos) << logged[0];
  }
  std::string error;
  EXPECT_FALSE(blocked.Save(&error));
  // The failed save keeps the store marked modified, so the changes are not taken as saved.
  EXPECT_TRUE(blocked.IsModified());
  EXPECT_TRUE(std::filesystem::is_directory(IniPath() / "inner"));
  // The store shows nothing: the caller shows the message (under "Сохранение фильтров", see the life cycle).
  EXPECT_TRUE(services->messages.empty());
  // rfind at position 0 checks that the message starts with this text followed by the path.
  EXPECT_EQ(error.rfind(S("Не удалось сохранить фильтры в файл "_w) + IniPath().string(), 0), 0u);
}

TEST_F(FilterTest, DeletingKeepsTheOthersAndFreesHotKeys) {
  TFilter filters(IniPath());
  filters.Add(1, "A", {"Year=>1"}, 0, 0, false);
  filters.Add(2, "B", {"Year=<5"}, 1, 0, true);
  filters.Add(3, "C", {"Name==x", "Name==y"}, 1, 0, true);
  filters.SetFastAccess(2, 4);
  filters.SetFastAccess(3, 9);
  filters.ActiveFilterIndex = 2;
  filters.ActiveFilterOnLoad = 2;
  // Removes only filter 2 and its hot key; 77 names no filter and changes nothing.
  filters.Delete(2);
  filters.Delete(77);
  EXPECT_EQ(Describe(filters), "1<0:A[Year=>1]0- 3<0:C[Name==x;Name==y]1+");
  EXPECT_EQ(filters.FastAccessSlotOf(2), -1);
  EXPECT_EQ(filters.FastAccess[9], 3);
  // Deleting the active filter resets it to 0 and ActiveFilterOnLoad to -1.
  EXPECT_EQ(filters.ActiveFilterIndex, 0);
  EXPECT_EQ(filters.ActiveFilterOnLoad, -1);
  // NewId gives the lowest positive id not in use: 1 and 3 are taken, so 2.
  EXPECT_EQ(filters.NewId(), 2);

  // Two levels below a filter go with it, also along a ring that leads back into the branch.
  TFilter tree(IniPath());
  tree.Add(1, "top", {}, 0, 0, false);
  tree.Add(2, "child", {}, 0, 1, false);
  tree.Add(5, "grandchild", {}, 0, 2, false);
  tree.Add(6, "other", {}, 0, 0, false);
  tree.Add(7, "loop", {}, 0, 1, false);
  // Makes the ring 1 -> 7 -> 1; deleting 1 removes 2, its grandchild 5 and 7 and keeps only 6.
  tree.Find(1)->ParentIndex = 7;
  tree.SetFastAccess(5, 1);
  tree.SetFastAccess(6, 2);
  tree.ActiveFilterIndex = 5;
  tree.DeleteWithChildren(1);
  EXPECT_EQ(Describe(tree), "6<0:other[]0-");
  EXPECT_EQ(tree.FastAccess[1], -1);
  EXPECT_EQ(tree.FastAccess[2], 6);
  EXPECT_EQ(tree.ActiveFilterIndex, 0);
  EXPECT_EQ(tree.NewId(), 1);
  tree.Add(tree.NewId(), "new", {}, 0, 0, false);
  // Re-adding id 5 does not bring back the slot the deleted 5 held.
  tree.Add(5, "reused", {}, 0, 0, false);
  EXPECT_EQ(tree.NewId(), 2);
  EXPECT_EQ(tree.FastAccessSlotOf(5), -1);
}

TEST_F(FilterTest, HotKeySlots) {
  TFilter filters(IniPath());
  for (int id = 1; id <= 6; ++id) filters.Add(id, "F" + std::to_string(id), {}, 0, 0, false);
  const struct {
    int id, slot;
    int slot4, slot7;
  } cases[] = {
      {5, 4, 5, -1},   // takes slot 4 from 6, leaves slot 7
      {5, -1, 6, -1},  // the blank choice frees slot 7 only
      {9, 4, -1, 5},   // a missing filter frees the slot
      {6, 7, -1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " -> " + std::to_string(c.slot));
    filters.FastAccess.fill(-1);
    filters.FastAccess[7] = 5;
    filters.FastAccess[4] = 6;
    filters.SetFastAccess(c.id, c.slot);
    EXPECT_EQ(filters.FastAccess[4], c.slot4);
    EXPECT_EQ(filters.FastAccess[7], c.slot7);
  }
  filters.FastAccess.fill(-1);
  filters.SetFastAccess(3, 0);
  EXPECT_EQ(filters.GetFastAccessFilter(0), 3);
  EXPECT_EQ(filters.GetFastAccessName(0), "F3");
  EXPECT_EQ(filters.GetFastAccessName(1), "");
  // Slots outside 0 to 9 name no filter and are never free.
  EXPECT_EQ(filters.GetFastAccessFilter(10), -1);
  EXPECT_EQ(filters.GetFastAccessFilter(-1), -1);
  EXPECT_FALSE(filters.IsFastAccessSlotFree(0));
  EXPECT_TRUE(filters.IsFastAccessSlotFree(1));
  EXPECT_FALSE(filters.IsFastAccessSlotFree(10));
  // Filter -1 must not match the -1 that marks a free slot.
  filters.Add(-1, "odd id", {}, 0, 0, false);  // a free slot names no filter, whatever ids there are
  EXPECT_EQ(filters.GetFastAccessName(1), "");
  EXPECT_EQ(filters.GetFastAccessName(-1), "");
}

TEST_F(FilterTest, AppliedWithAncestorsToTheView) {
  TFilter filters(IniPath());
  filters.Add(1, "since 1975", {"Year=>1975"}, 0, 0, false);
  filters.Add(2, "action or drama", {S("Genre==*боевик*"_w), S("Genre==*драма*"_w), "Name==amelie"}, 1, 1, false);
  filters.Add(3, "good, old", {"Rating=>7", "Year=<1999", ""}, 0, 2, false);
  filters.Add(4, "only empty", {""}, 0, 0, false);
  TSDataSet ds{current};
  const auto keysOf = [&](int id, bool withAncestors) {
    ds.Filter().Clear();
    // No line is handed back, as every condition of these filters can be evaluated.
    EXPECT_TRUE(filters.ApplyToDataSet(id, ds, withAncestors).empty());
    ds.Refresh();
    return ds.Keys();
  };

  // Trace: year after 1975, rating over 7, year before 1999, and action, drama or amelie; Матрица
  // fails by year, Терминатор by rating and Ёжик by genre.
  EXPECT_EQ(keysOf(3, true), (std::vector<int>{1, 6}));  // Брат, Сталкер
  // The filter's own group comes first (AND, the empty line left out), then parent 2 as OR with
  // three lines, then 1.
  ASSERT_EQ(ds.Filter().GroupCount(), 3);
  EXPECT_FALSE(ds.Filter().Group(0).OrMode);
  EXPECT_EQ(ds.Filter().Group(0).Count(), 2);
  EXPECT_TRUE(ds.Filter().Group(1).OrMode);
  EXPECT_EQ(ds.Filter().Group(1).Count(), 3);
  EXPECT_EQ(ds.Filter().Group(2).Count(), 1);
  // Without ancestors only the own group applies, so Ёжик, rated 10, 1975, comes in.
  EXPECT_EQ(keysOf(3, false), (std::vector<int>{1, 5, 6}));
  EXPECT_EQ(ds.Filter().GroupCount(), 1);
  // The name line matches Amelie, so the comparison ignores case.
  EXPECT_EQ(keysOf(2, true), (std::vector<int>{0, 1, 3, 4, 6}));
  // A filter with only an empty line adds no group, so all six live records show.
  EXPECT_EQ(keysOf(4, true), (std::vector<int>{0, 1, 3, 4, 5, 6}));
  EXPECT_EQ(ds.Filter().GroupCount(), 0);
  EXPECT_EQ(keysOf(0, true).size(), 6u);
  EXPECT_EQ(keysOf(99, true).size(), 6u);

  // Lines the view cannot evaluate are left out of their group and handed back.
  filters.Add(5, "broken", {"Year", "Unknown==x", "Year=>abc", "Rating=>8", "Year=?1"}, 0, 0, false);
  ds.Filter().Clear();
  // The lines handed back are left out of the group, so only Rating over 8 applies: keys 0, 3, 5
  // and 6, with 8 itself not passing.
  EXPECT_EQ(filters.ApplyToDataSet(5, ds, true), (Lines{"Year", "Unknown==x", "Year=>abc", "Year=?1"}));
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (std::vector<int>{0, 3, 5, 6}));
}

TEST_F(FilterTest, ReadableConditions) {
  const struct {
    std::string_view line;
    std::string_view text;
  } cases[] = {
      {"Year=>1999", "Год > 1999"_w},
      {"Date=D30", "Дата за последние 30 дней"_w},
      {"Time==95", "Время = 01:35"_w},
      {"Time=<6000", "Время < 100:00"_w},
      {"Serial==s2*", "Сериал (Сезон) = 2"_w},
      {"Genre=!*драма*"_w, "Жанр <> *драма*"_w},
      {"Year==19*", "Год = 19*"_w},
      {"Year=>", "Год > "_w},
      // Shown as written:
      {"", ""},
      {"Year", "Year"},
      {"=5", "=5"},
      {"Year=", "Year="},
      {"Unknown==x", "Unknown==x"},
      {"Year=>abc", "Year=>abc"},
      {"Time==1:30", "Time==1:30"},
      {"Date=Dxx", "Date=Dxx"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConditionToText(db, c.line), c.text) << c.line;

  const Lines two = {"Year=>1999", S("Genre==*боевик*"_w)};
  // Two or more lines are each put in parentheses and joined by или or и as the OR flag says; a
  // single line stands bare.
  EXPECT_EQ(ConditionsToText(db, two, true), "(Год > 1999) или (Жанр = *боевик*)"_w);
  EXPECT_EQ(ConditionsToText(db, two, false), "(Год > 1999) и (Жанр = *боевик*)"_w);
  EXPECT_EQ(ConditionsToText(db, {"Year=>1999"}, true), "Год > 1999"_w);
  EXPECT_EQ(ConditionsToText(db, {}, true), "");
}

TEST_F(FilterTest, AParentRingIsAppliedOnceRound) {
  TFilter filters(IniPath());
  // 1 <- 2 <- 3 <- 1: a ring through the start; 4 -> 5 -> 6 -> 5: a ring above the start; 7 its own parent.
  filters.Add(1, "a", {"Year=>1970"}, 0, 3, false);
  filters.Add(2, "b", {"Year=>1980"}, 0, 1, false);
  filters.Add(3, "c", {"Year=>1990"}, 0, 2, false);
  filters.Add(4, "d", {"Rating=>5"}, 0, 5, false);
  filters.Add(5, "e", {"Rating=>6"}, 0, 6, false);
  filters.Add(6, "f", {"Rating=>7"}, 0, 5, false);
  filters.Add(7, "g", {"Rating=>8"}, 0, 7, false);
  for (int i = 0; i < 20; ++i) filters.Add(100 + i, "spare", {"Year=>0"}, 0, 0, false);
  TSDataSet ds{current};
  // The first line of each group, field name joined to value, shows the order in which the filters
  // are applied.
  const auto appliedLines = [&](int id) {
    ds.Filter().Clear();
    filters.ApplyToDataSet(id, ds, true);
    Lines lines;
    for (int g = 0; g < ds.Filter().GroupCount(); ++g) {
      RCondition c;
      ds.Filter().Group(g).Get(0, c);
      lines.push_back(c.FieldName + c.Value);
    }
    return lines;
  };
  // From 2 the walk goes to 1, then to 3, and stops before reaching 2 again.
  EXPECT_EQ(appliedLines(2), (Lines{"Year1980", "Year1970", "Year1990"}));
  // From 4 the walk stops when 5 comes up a second time.
  EXPECT_EQ(appliedLines(4), (Lines{"Rating5", "Rating6", "Rating7"}));
  EXPECT_EQ(appliedLines(7), (Lines{"Rating8"}));
  ds.Filter().Clear();
  filters.ApplyToDataSet(3, ds, true);
  ds.Refresh();
  // Years over 1990, 1980 and 1970 together leave Матрица, Брат and Amelie.
  EXPECT_EQ(ds.Keys(), (std::vector<int>{0, 1, 3}));
}

TEST_F(FilterTest, NumberedLinesWithGapsSurviveLoadAndSave) {
  const struct {
    const char* name;
    const char* section;
    const char* filters;
  } cases[] = {
      {"only the last of three", "[1]\nConditionsCount=3\nCondition2=Year=>1\n", "1<0:Filter0[Year=>1]0-"},
      {"first and last", "[1]\nConditionsCount=3\nCondition0=Year=>1\nCondition2=Rating=<9\n",
       "1<0:Filter0[Year=>1;Rating=<9]0-"},
      {"written empty", "[1]\nConditionsCount=3\nCondition1=\nCondition2=Year=>1\n", "1<0:Filter0[;Year=>1]0-"},
      {"any case, any order", "[1]\nCONDITION1=Rating=<9\nconditionscount=2\ncondition0=Year=>1\n",
       "1<0:Filter0[Year=>1;Rating=<9]0-"},
      {"beyond the count", "[1]\nConditionsCount=2\nCondition1=Year=>1\nCondition2=Rating=<9\n", "1<0:Filter0[Year=>1]0-"},
      {"numbers not written plainly", "[1]\nConditionsCount=3\nCondition01=a\nCondition+1=b\nCondition 1=c\nCondition2=d\n",
       "1<0:Filter0[d]0-"},
      {"far apart", "[1]\nConditionsCount=2000000000\nCondition1999999999=Year=>1\nCondition7=Rating=<9\n",
       "1<0:Filter0[Rating=<9;Year=>1]0-"},
      {"no count", "[1]\nCondition0=Year=>1\n", "1<0:Filter0[]0-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(IniPath(), Crlf(c.section));
    TFilter loaded(IniPath());
    loaded.Load();
    EXPECT_EQ(Describe(loaded), c.filters);
    ASSERT_TRUE(loaded.Save());
    TFilter again(IniPath());
    again.Load();
    EXPECT_EQ(Describe(again), c.filters);
  }
}

// The fuzz target's property over its regression corpus (tests/catalogue/data/filter-corpus).
TEST(FilterFuzzCorpus, EveryFileLoadsWithinTheRulesAndSavesTheSame) {
  TScopedScriptedServices services;
  TTempFolder scratch;
  ReplayCorpus("catalogue/data/filter-corpus",
               [&](const std::string& bytes) { return filter_check::CheckFilterIni(bytes, scratch.path()); });
  // No file in the corpus led to a message being shown.
  EXPECT_TRUE(services->messages.empty());
}

// A Filter.ini in UTF-8 reads as its text; a letter Windows-1251 lacks is told and the file kept aside
// before it is written back.
TEST_F(FilterTest, AFileInUtf8ReadsAsItsTextAndALostLetterIsToldAndKept) {
  const std::string original = "[1]\nText=Ärger Комедии\n";
  WriteBytes(IniPath(), original);
  TFilter filters(IniPath());
  try {
    // The notice is thrown, yet the filter is loaded, as the count below shows.
    filters.Load();
    // Reached only when Load throws nothing.
    ADD_FAILURE() << "no notice";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("UTF-8"), std::string::npos) << codepage::ToUtf8(e.Message());
  }
  ASSERT_EQ(filters.Count(), 1);
  ASSERT_TRUE(filters.Save());
  EXPECT_EQ(ReadBytes(folder / "Data" / "Filter.ini.bak"), original);
  // The letter Windows-1251 lacks is written as a question mark, while the Cyrillic word keeps its
  // letters.
  EXPECT_NE(ReadBytes(IniPath()).find("Text=?rger " + std::string("Комедии"_w)), std::string::npos);
}
