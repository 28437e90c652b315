/*
 * Tests filter condition lines and the filter editing session. A line is a field name, '=', a
 * one-character operator and a value, as in "Year=>1999". BuildConditionLine checks a typed value
 * against the field's type and writes such a line. SplitConditionLine splits it at the first '='.
 * ConditionEditValue and ConditionCellsOf turn a line back into what the dialog and the grid show.
 * TFilterSession works on a TFilter store directly: a new filter is added when the session starts
 * and removed on destruction unless Apply ran, while an edit changes the store only on Apply.
 */
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "FieldFixture.h"
#include "FilterLinesU.h"
#include "FilterSessionU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"

namespace {

// S copies a string view into a std::string for the places where a literal has to become an
// element of a string vector.
std::string S(std::string_view text) { return std::string(text); }
std::string U(std::string_view text) { return codepage::ToUtf8(text); }
std::string Cp(const char* utf8) { return codepage::FromUtf8(utf8); }

// A catalogue with a field of every kind the conditions treat apart; key 1 is deleted.
class FilterLinesTest : public ::testing::Test {
 protected:
  // The fields cover each kind the conditions handle differently: text, integer, running time,
  // serial, date, double. AudioCodec and CatLabel are there so the field list can be seen to leave
  // them out.
  void SetUp() override {
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Genre", "Жанр"_w, "string[255]"},
                   {"Year", "Год"_w, "integer"},
                   {"Time", "Время"_w, "integer"},
                   {"Serial", "Сериал"_w, "string[255]"},
                   {"Date", "Дата"_w, "date"},
                   {"ImdbRating", "IMDB рейтинг"_w, "double"},
                   {"AudioCodec", "Аудио"_w, "string[1000]"},
                   {"CatLabel", "Категория"_w, "string[255]"},
                   {"actors", "актеры"_w, "string[500]"}});
    // Two records, keys 0 and 1. Key 1 gets a Genre before it is deleted, so the prefill test can
    // show that a deleted record offers nothing.
    for (int i = 0; i < 2; ++i) db.AppendRecord();
    db.SetValue(0, "Genre", Variant("Боевик"_w));
    db.SetValue(0, "Time", Variant(90));
    // The Serial value starts with "s2", which the prefill shows as season "2".
    db.SetValue(0, "Serial", Variant("s2t24e1-3e5"));
    db.SetValue(0, "Year", Variant(1999));
    db.SetValue(0, "Date", Variant("05.05.2007"));
    db.SetValue(1, "Genre", Variant("gone"));
    db.DeleteRecord(1);
  }

  TScopedScriptedServices services;
  TSDataBase db;
  // The pointer that TSDataSet and TdsFilter are built from.
  TSDataBase* current = &db;
};

const std::string kNotInteger = "Неверно введено значение. Оно должно быть целочисленным.";
// Used only for the 'D' operator, whose message differs from kNotInteger in its last word.
const std::string kNotDays = "Неверно введено значение. Оно должно быть целочисленным числом.";
const std::string kNotDate = "Неверно введено значение. Дата имеет формат DD.MM.YYYY";
const std::string kNotTime = "Неверно введено значение. Время вводится в часах и минутах через двоеточие, например 1:30.";
const std::string kNotNumber = "Неверно введено значение. Оно должно быть числом, например 7,5.";

}  // namespace

// Each row: field, operator, typed value (UTF-8) -> the stored line, or the message (UTF-8) when refused.
TEST_F(FilterLinesTest, ValidationAndLineBuilding) {
  // Worked values from the table. Time "1:30" is 90 minutes, and " 100:05 " is 100*60+5 = 6005.
  // Serial "2" becomes the pattern "s2*". Date "5.5.07" and "1-2-20" are completed to four-digit
  // years and two-digit day and month. A blank '<' date becomes the blank mask, while a blank '='
  // date stays empty. The 11-digit Year is refused like text.
  const struct {
    const char* field;
    char op;
    const char* typed;
    const char* line;     // nullptr when refused
    std::string message;  // when refused
  } cases[] = {
      // Text: lower case, "ё" as "е", trimmed, patterns kept.
      {"Genre", '=', "*Боевик*", "Genre==*боевик*", ""},
      {"Genre", '!', "  Ёжик в тумане  ", "Genre=!ежик в тумане", ""},
      {"Genre", '<', "", "Genre=<", ""},
      {"Genre", '=', "a\nb", nullptr, "Значение не может содержать переводы строк и управляющие символы."},
      // Integer: "=" and "!" need an integer or a pattern; "<" and ">" an integer; blank is 0.
      {"Year", '=', "abc", nullptr, kNotInteger},
      {"Year", '!', "abc", nullptr, kNotInteger},
      {"Year", '=', "19*", "Year==19*", ""},
      {"Year", '!', "?99?", "Year=!?99?", ""},
      {"Year", '<', "19*", nullptr, kNotInteger},
      {"Year", '<', "abc", nullptr, kNotInteger},
      {"Year", '>', " 1999 ", "Year=>1999", ""},
      {"Year", '<', "", "Year=<", ""},
      {"Year", '=', "99999999999", nullptr, kNotInteger},
      {"Year", 'D', "3", nullptr, "Отбор за последние дни возможен только для поля с датой."},
      // Time: a running time for every operator, "=" included; stored as minutes.
      {"Time", '=', "1:30", "Time==90", ""},
      {"Time", '>', " 100:05 ", "Time=>6005", ""},
      {"Time", '=', "", "Time==0", ""},
      {"Time", '=', "abc", nullptr, kNotTime},
      {"Time", '=', "1:3*", nullptr, kNotTime},
      {"Time", '<', "90", nullptr, kNotTime},
      // Serial: a season number for every operator, "=" included.
      {"Serial", '=', "2", "Serial==s2*", ""},
      {"Serial", '=', " 12 ", "Serial==s12*", ""},
      {"Serial", '=', "", "Serial==", ""},
      {"Serial", '=', "x", nullptr, kNotInteger},
      {"Serial", '=', "2*", nullptr, kNotInteger},
      // Dates: "dd.mm.yyyy"; blank is the empty date; "D" takes days.
      {"Date", '<', "", "Date=<  .  .    ", ""},
      {"Date", '=', "", "Date==", ""},
      {"Date", '>', "1.2.2020", "Date=>01.02.2020", ""},
      {"Date", '=', "5.5.07", "Date==05.05.2007", ""},
      {"Date", '!', " 31.12.1999 ", "Date=!31.12.1999", ""},
      {"Date", '=', "*.2020", "Date==*.2020", ""},
      {"Date", '<', "1/2/2020", "Date=<01.02.2020", ""},
      {"Date", '<', "1-2-20", "Date=<01.02.2020", ""},
      {"Date", '<', "1.2", nullptr, kNotDate},
      {"Date", '<', "0.0.0", nullptr, kNotDate},
      {"Date", '<', "31.02.2020", nullptr, kNotDate},
      {"Date", '=', "2020", nullptr, kNotDate},
      {"Date", '>', "*.2020", nullptr, kNotDate},
      {"Date", 'D', "30", "Date=D30", ""},
      {"Date", 'D', " 7 ", "Date=D7", ""},
      {"Date", 'D', "abc", nullptr, kNotDays},
      {"Date", 'D', "-3", nullptr, kNotDays},
      {"Date", 'D', "", nullptr, kNotDays},
      // Double: a number; with "=" or "!" a pattern too.
      {"ImdbRating", '>', "7,5", "ImdbRating=>7,5", ""},
      {"ImdbRating", '<', "7.5", "ImdbRating=<7.5", ""},
      {"ImdbRating", '=', "7*", "ImdbRating==7*", ""},
      {"ImdbRating", '=', "x", nullptr, kNotNumber},
      {"ImdbRating", '>', "7*", nullptr, kNotNumber},
      // Field and operator.
      {"Nope", '=', "1", nullptr, "Поле \"Nope\" отсутствует в базе. Выберите другое поле."},
      {"", '=', "1", nullptr, "Поле \"\" отсутствует в базе. Выберите другое поле."},
      {"Year", 'X', "1", nullptr, "Выберите операцию сравнения."},
  };
  for (const auto& c : cases) {
    // The marker shows that a refused value leaves the output line unwritten.
    std::string line = "untouched";
    const std::string message = BuildConditionLine(db, c.field, c.op, Cp(c.typed), line);
    // Printed with any failure so that the failing row can be found.
    const std::string where = std::string(c.field) + " " + c.op + " [" + c.typed + "]";
    if (c.line) {
      EXPECT_EQ(U(message), "") << where;
      EXPECT_EQ(U(line), c.line) << where;
    } else {
      EXPECT_EQ(U(message), c.message) << where;
      EXPECT_EQ(line, "untouched") << where;
    }
  }
}

// Whatever the dialog builds, the view can evaluate: every accepted line goes into a filter group.
TEST_F(FilterLinesTest, EveryBuiltLineIsAcceptedByTheView) {
  // Each input is tried with all five operators. Combinations the builder refuses are skipped, and
  // only accepted lines go to the filter.
  const struct {
    const char* field;
    const char* typed;
  } inputs[] = {{"Genre", "*Боевик*"}, {"Genre", ""},   {"Year", "19*"},     {"Year", ""},      {"Year", "-5"},
                {"Time", "1:30"},      {"Time", ""},   {"Serial", "2"},     {"Serial", ""},    {"Date", ""},
                {"Date", "1.2.2020"},  {"Date", "30"}, {"ImdbRating", "7,5"}, {"ImdbRating", ""}, {"actors", "x?"}};
  int built = 0;
  for (const auto& in : inputs) {
    for (const char op : {'=', '!', '<', '>', 'D'}) {
      std::string line;
      if (!BuildConditionLine(db, in.field, op, Cp(in.typed), line).empty()) continue;
      ++built;
      // A new filter for each line, so a group count of 1 means this very line made a group.
      TdsFilter filter(current);
      EXPECT_NO_THROW(filter.AddGroup({line}, false)) << U(line);
      EXPECT_EQ(filter.GroupCount(), 1) << U(line);
    }
  }
  // Guards against the loop passing because nearly every combination was refused.
  EXPECT_GT(built, 40);
}

// A stored line shows again as it was typed, and OK on what is shown builds the line again (a text value
// comes back as a "*...*" pattern).
TEST_F(FilterLinesTest, StoredLinesShowForEditingAndRebuild) {
  // Text values always come back wrapped in '*', so a plain "Genre==боевик" rebuilds as
  // "*боевик*". Minutes are shown as hours:minutes with two-digit hours: 90 is "01:30" and 6000 is
  // "100:00". Serial's "s12*" shows as its season, "12".
  const struct {
    const char* line;
    const char* shown;
    const char* rebuilt;
  } cases[] = {
      {"Genre==*боевик*", "*боевик*", "Genre==*боевик*"},
      {"Genre==боевик", "*боевик*", "Genre==*боевик*"},
      {"Genre=!*боевик", "*боевик*", "Genre=!*боевик*"},
      {"actors==x", "*x*", "actors==*x*"},
      {"Serial==s2*", "2", "Serial==s2*"},
      {"Serial==s12*", "12", "Serial==s12*"},
      {"Time=>90", "01:30", "Time=>90"},
      {"Time==6000", "100:00", "Time==6000"},
      {"Year=>1999", "1999", "Year=>1999"},
      {"Date=D30", "30", "Date=D30"},
      {"Date=<01.02.2020", "01.02.2020", "Date=<01.02.2020"},
  };
  for (const auto& c : cases) {
    TConditionParts parts;
    ASSERT_TRUE(SplitConditionLine(Cp(c.line), parts)) << c.line;
    const std::string shown = ConditionEditValue(db, parts.Field, parts.Value);
    EXPECT_EQ(U(shown), c.shown) << c.line;
    std::string rebuilt;
    EXPECT_EQ(U(BuildConditionLine(db, parts.Field, parts.Op, shown, rebuilt)), "") << c.line;
    EXPECT_EQ(U(rebuilt), c.rebuilt);
  }
  // An empty value stays empty; a Time value that is no number is shown as it is.
  EXPECT_EQ(ConditionEditValue(db, "Genre", ""), "");
  // An empty Time value shows as zero time. A value that is no number is passed through as it is.
  EXPECT_EQ(ConditionEditValue(db, "Time", ""), "00:00");
  EXPECT_EQ(ConditionEditValue(db, "Time", "abc"), "abc");
  EXPECT_EQ(ConditionEditValue(db, "Genre", "*"), "*");
  EXPECT_EQ(ConditionEditValue(db, "Nope", "x"), "x");
}

// The grid's three cells, and lines that cannot be read shown without a failure.
TEST_F(FilterLinesTest, GridCellsOfLines) {
  // '!' is shown as "<>". '=' and 'D' are both shown as "=". A line that cannot be split puts the
  // whole text in the field cell and leaves the other two empty. An unknown field keeps its name.
  const struct {
    const char* line;
    TConditionCells cells;  // UTF-8
  } cases[] = {
      {"Year=>1999", {"Год", ">", "1999"}},
      {"Year=<1999", {"Год", "<", "1999"}},
      {"Year=!1999", {"Год", "<>", "1999"}},
      {"Date=D30", {"Дата", "=", "30"}},
      {"Genre==*боевик*", {"Жанр", "=", "*боевик*"}},
      {"Serial==s2*", {"Сериал (Сезон)", "=", "2"}},
      {"Serial==s", {"Сериал (Сезон)", "=", ""}},
      {"Time==90", {"Время", "=", "01:30"}},
      {"Time==abc", {"Время", "=", "abc"}},
      {"Nope=<5", {"Nope", "<", "5"}},
      {"no operator", {"no operator", "", ""}},
      {"Year=", {"Year=", "", ""}},
      {"==5", {"==5", "", ""}},
      {"", {"", "", ""}},
  };
  for (const auto& c : cases) {
    const TConditionCells cells = ConditionCellsOf(db, Cp(c.line));
    EXPECT_EQ(U(cells.Field), c.cells.Field) << c.line;
    EXPECT_EQ(cells.Operation, c.cells.Operation) << c.line;
    EXPECT_EQ(U(cells.Value), c.cells.Value) << c.line;
  }
}

TEST_F(FilterLinesTest, SplitsLinesAtTheFirstEquals) {
  // The value is everything after the operator, so "Genre===x=y" keeps "=x=y". Even when the split
  // fails, the parts are filled as far as they go: "Year=" still yields the field Year.
  const struct {
    const char* line;
    bool ok;
    TConditionParts parts;
  } cases[] = {
      {"Year=>1999", true, {"Year", '>', "1999"}},
      {"Genre===x=y", true, {"Genre", '=', "=x=y"}},
      {"Date=D", true, {"Date", 'D', ""}},
      {"Year=", false, {"Year", '=', ""}},
      {"=<5", false, {"", '<', "5"}},
      {"plain", false, {"plain", '=', ""}},
  };
  for (const auto& c : cases) {
    TConditionParts parts;
    EXPECT_EQ(SplitConditionLine(c.line, parts), c.ok) << c.line;
    EXPECT_EQ(parts, c.parts) << c.line;
  }
}

TEST_F(FilterLinesTest, FieldListLeavesOutAudioAndCategoryAndSortsByCaption) {
  std::vector<std::string> shown;
  // Each entry is written as caption/name so that both order and content are checked at once.
  for (const TFilterField& f : FilterFieldList(db)) shown.push_back(U(f.Caption) + "/" + f.Name);
  // Letter case is ignored ("актеры" among the capitals); Latin captions come first by their codes.
  const std::vector<std::string> expected = {"IMDB рейтинг/ImdbRating", "актеры/actors", "Время/Time",
                                             "Год/Year",                "Дата/Date",     "Жанр/Genre",
                                             "Название/Name",           "Сериал (Сезон)/Serial"};
  EXPECT_EQ(shown, expected);
  // The filter caption of Serial adds the season to the field caption. An unknown field falls back
  // to its own name.
  EXPECT_EQ(U(FilterFieldCaption(db, "Serial")), "Сериал (Сезон)");
  EXPECT_EQ(FilterFieldCaption(db, "Nope"), "Nope");
}

TEST_F(FilterLinesTest, FieldKindsDecideWhatTheDialogOffers) {
  // For each field, whether it takes text patterns, whether the dialog offers the extended choice,
  // and whether it offers the last-days operator.
  const struct {
    const char* field;
    bool pattern, extended, lastDays;
  } cases[] = {
      {"Genre", true, true, false},    {"Serial", false, false, false}, {"AudioCodec", true, false, false},
      {"Year", false, false, false},   {"Date", false, false, true},    {"ImdbRating", false, true, false},
      {"Nope", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPatternTextField(db, c.field), c.pattern) << c.field;
    EXPECT_EQ(OffersExtendedChoice(db, c.field), c.extended) << c.field;
    EXPECT_EQ(OffersLastDays(db, c.field), c.lastDays) << c.field;
  }
}

// Picking a field offers the selected record's value as it would be typed.
TEST_F(FilterLinesTest, PrefillFromTheSelectedRecord) {
  // Genre is wrapped in '*' with its case kept. Time 90 shows as "01:30". An empty Name, the
  // deleted key 1, the missing key 7, key -1 and an unknown field all give an empty value.
  const struct {
    const char* field;
    int key;
    const char* value;
  } cases[] = {
      {"Genre", 0, "*Боевик*"}, {"Time", 0, "01:30"}, {"Serial", 0, "2"},  {"Year", 0, "1999"},
      {"Date", 0, "05.05.2007"}, {"Name", 0, ""},      {"Genre", 1, ""},   {"Genre", 7, ""},
      {"Genre", -1, ""},        {"Nope", 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U(ConditionPrefillValue(db, c.field, c.key)), c.value) << c.field << " " << c.key;
  // OK on the prefilled genre stores the pattern in lower case.
  std::string line;
  // The prefilled value goes through the same validation, which lower-cases the text pattern.
  ASSERT_EQ(BuildConditionLine(db, "Genre", '=', ConditionPrefillValue(db, "Genre", 0), line), "");
  EXPECT_EQ(U(line), "Genre==*боевик*");
}

// ---- The editing session ------------------------------------------------------------------------------

class FilterSessionTest : public FilterLinesTest {
 protected:
  void SetUp() override {
    FilterLinesTest::SetUp();
    // Fill adds filter 1 (root, logical 1, expanded) and filter 2 (child of 1, logical 0,
    // collapsed), and gives slot 3 to filter 1.
    Fill(filters);
  }
  static void Fill(TFilter& store) {
    store.Add(1, "Боевики"_w, {S("Genre==*боевик*"_w)}, 1, 0, true);
    store.Add(2, "Новые"_w, {"Year=>1999"}, 0, 1, false);
    store.SetFastAccess(1, 3);
  }
  std::string Describe() const { return Describe(filters); }
  // Each filter is written as index<parent:text[conditions;]logical, followed by '+' when expanded
  // and '-' when not, and then "#slot=filter" for every taken fast-access slot. Example:
  // "1<0:Боевики[Genre==*боевик*;]1+ #3=1".
  static std::string Describe(const TFilter& filters) {
    std::string out;
    for (const auto& f : filters.Filters) {
      out += std::to_string(f->Index) + "<" + std::to_string(f->ParentIndex) + ":" + U(f->Text) + "[";
      for (const std::string& line : f->Conditions) out += U(line) + ";";
      out += "]" + std::to_string(f->LogicalOperationIndex) + (f->IsExpand ? "+ " : "- ");
    }
    for (int slot = 0; slot < TFilter::kFastAccessCount; ++slot)
      if (!filters.IsFastAccessSlotFree(slot)) out += "#" + std::to_string(slot) + "=" + std::to_string(filters.GetFastAccessFilter(slot));
    return out;
  }

  TTempFolder folder;
  TFilter filters{folder / "Data" / "Filter.ini"};
};

TEST_F(FilterSessionTest, NewFilterIsTakenAwayWhenNotApplied) {
  const std::string before = Describe();
  {
    // For a new filter the id argument is the parent. The new filter takes index 3, the one after
    // the two seeded filters.
    TFilterSession session(filters, false, 2);
    EXPECT_EQ(session.FilterId(), 3);
    EXPECT_NE(Describe(), before) << "the new filter stands at once";
    EXPECT_NE(filters.Find(3), nullptr);
    EXPECT_EQ(filters.Find(3)->ParentIndex, 2);
    // Working values change without Apply, so the closing brace must take filter 3 away again.
    session.Conditions.push_back("Year=>2000");
  }
  EXPECT_EQ(Describe(), before);
}

TEST_F(FilterSessionTest, ApplyWritesTheWorkingValues) {
  const struct {
    bool isEdit;
    int id;
    std::vector<const char*> conditions;
    const char* name;
    int logical, slot;
    // Row 1: a new root filter with no name is stored as "3<0:[]0+". Row 2: slot 3 moves from
    // filter 1 to the new filter. Row 3: the blank slot -1 frees filter 1's slot. Row 4: slot 5 is
    // added while slot 3 stays with filter 1.
    std::string expected;
  } cases[] = {
      // A new filter with no condition is kept; it restricts nothing.
      {false, 0, {}, "", 0, -1, "1<0:Боевики[Genre==*боевик*;]1+ 2<1:Новые[Year=>1999;]0- 3<0:[]0+ #3=1"},
      // A new child taking slot 3 from filter 1.
      {false, 1, {"Year=>2000"}, "Год > 2000", 1, 3,
       "1<0:Боевики[Genre==*боевик*;]1+ 2<1:Новые[Year=>1999;]0- 3<1:Год > 2000[Year=>2000;]1+ #3=3"},
      // Editing: the blank hot key frees the filter's slot; the name is taken as typed, even empty.
      {true, 1, {"Year=<1990", "Genre==*драма*"}, "", 0, -1,
       "1<0:[Year=<1990;Genre==*драма*;]0+ 2<1:Новые[Year=>1999;]0- "},
      {true, 2, {}, "Все", 1, 5, "1<0:Боевики[Genre==*боевик*;]1+ 2<1:Все[]1- #3=1#5=2"},
  };
  for (const auto& c : cases) {
    // A new store for each row, filled the same way, so that one row's Apply cannot change what
    // the next row starts from.
    TFilter store(folder / "Data" / "Filter.ini");
    Fill(store);
    {
      TFilterSession session(store, c.isEdit, c.id);
      // Cleared first because an edit session starts from the filter's own conditions.
      session.Conditions.clear();
      for (const char* line : c.conditions) session.Conditions.push_back(Cp(line));
      session.Name = Cp(c.name);
      session.LogicalOperationIndex = c.logical;
      session.FastAccessSlot = c.slot;
      session.Apply();
      EXPECT_TRUE(session.Applied());
    }
    EXPECT_EQ(Describe(store), c.expected) << c.isEdit << " " << c.id;
  }
}

TEST_F(FilterSessionTest, EditStartsFromTheFilterAndCancelKeepsIt) {
  const std::string before = Describe();
  {
    TFilterSession session(filters, true, 1);
    EXPECT_EQ(U(session.Name), "Боевики");
    EXPECT_EQ(session.Conditions, std::vector<std::string>{S("Genre==*боевик*"_w)});
    EXPECT_EQ(session.LogicalOperationIndex, 1);
    EXPECT_EQ(session.FastAccessSlot, 3);
    session.Conditions.clear();
    session.Name = "x";
  }
  EXPECT_EQ(Describe(), before);
  // An id with no filter makes the constructor throw, and the store is left unchanged.
  EXPECT_THROW(TFilterSession(filters, true, 9), Exception);
  EXPECT_EQ(Describe(), before);
}

TEST_F(FilterSessionTest, HotKeyWarningNamesTheOtherFilter) {
  const struct {
    int slot, filterId;
    const char* warning;
  } cases[] = {
      {3, 2, "Этот индекс уже занят фильтром \"Боевики\".\r\nЕсли продолжить, хоткей будет переназначен."},
      {3, 1, ""},   // its own slot
      {4, 2, ""},   // a free slot
      {-1, 2, ""},  // the blank item
      {10, 2, ""},
      {7, 2, ""},  // a slot naming a filter that is gone
  };
  // Slot 7 is pointed at filter 9, which does not exist, so the warning for that slot has no
  // filter to name.
  filters.FastAccess[7] = 9;
  for (const auto& c : cases) EXPECT_EQ(U(FastAccessWarning(filters, c.slot, c.filterId)), c.warning) << c.slot;
}
