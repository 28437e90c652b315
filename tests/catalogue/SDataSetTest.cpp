#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>

#include "CodePageU.h"
#include "FieldFixture.h"
#include "ErrorsU.h"
#include "IntegerListU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "Failures.h"

namespace {
using Keys = std::vector<int>;

std::string S(std::string_view text) { return std::string(text); }

// Five live records and one deleted slot (key 3); scripted today is 14.12.2026.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services->today = EncodeDate(2026, 12, 14);
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Year", "Год"_w, "integer"},
                   {"Rating", "Рейтинг"_w, "double"},
                   {"Date", "Дата"_w, "date"},
                   {"Memo", "Прочее"_w, "memo"}});
    Add("Матрица"_w, 1999, "8,5", "15.03.2020", "x1");
    Add("Ёжик в тумане"_w, 1975, "9", "01.12.2026", "");
    Add("Alien", 1979, "7.25", "10.12.2026", "");
    Add("gone", 2000, "1", "01.01.2001", "");
    Add("Брат"_w, 1997, "8", "  .  .    ", "");
    Add("Film [2001]", 2001, "0", "14.12.2026", "ax");
    db.DeleteRecord(3);
  }
  void Add(std::string_view name, int year, const char* rating, const char* date, const char* memo) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "Year", Variant(year));
    db.SetValue(key, "Rating", Variant(rating));
    db.SetValue(key, "Date", Variant(date));
    db.SetValue(key, "Memo", Variant(memo));
  }

  TScopedScriptedServices services;
  TSDataBase db;
  TSDataBase* current = &db;
  TSDataSet ds{current};
};
}  // namespace

TEST(DataSetRoutines, CompareDateTextsAndLowerCaseNoYo) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"31.01.2021", "01.02.2020", 1},  {"01.02.2020", "02.01.2020", 1}, {"15.03.2020", "15.03.2020", 0},
      {"  .  .    ", "01.01.0001", -1}, {"", "  .  .    ", 0},            {"1.1.2020", "01.01.2020", -1},
      {"01.01.2020x", "01.01.2020", 1}, {"01-01-2020", "01.01.2020", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareDateTexts(c.a, c.b), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(CompareDateTexts(c.b, c.a), -c.expected) << c.b << " " << c.a;
  }
  EXPECT_EQ(LowerCaseNoYo("ЁЖИК и Ёлка, Matrix"_w), S("ежик и елка, matrix"_w));
}

TEST_F(DataSetTest, ConditionsAgainstRecords) {
  struct TGroup {
    std::vector<std::string> lines;
    bool orMode;
  };
  const struct {
    std::vector<TGroup> groups;
    Keys expected;
  } cases[] = {
      // Text fields: whole-value equality without regard to case, masks, sets, ё read as е.
      {{{{S("Name==матрица"_w)}, false}}, {0}},
      {{{{S("Name==МАТР*"_w)}, false}}, {0}},
      {{{{S("Name==*туман*"_w)}, false}}, {1}},
      {{{{S("Name==ежик*"_w)}, false}}, {1}},
      {{{{S("Name==ёжик*"_w)}, false}}, {}},
      {{{{S("Name==?рат"_w)}, false}}, {4}},
      {{{{S("Name==[бм]*"_w)}, false}}, {0, 4}},
      {{{{S("Name==[!бм]*"_w)}, false}}, {1, 2, 5}},
      {{{{S("Name==[а-в]*"_w)}, false}}, {4}},
      {{{{S("Name==[её]жик*"_w)}, false}}, {1}},
      {{{{S("Name==[ё]жик*"_w)}, false}}, {}},  // record texts hold no "ё" to match
      {{{{S("Name==[!ё]жик*"_w)}, false}}, {1}},
      {{{{S("Name==film [2001]")}, false}}, {}},  // a bracket opens a set even without "*" or "?"
      {{{{S("Name==film [[]2001]")}, false}}, {5}},
      {{{{S("Name==film [2001*")}, false}}, {5}},  // an unclosed bracket is a plain character
      {{{{S("Name=!*а*"_w)}, false}}, {2, 5}},
      {{{{S("Name=<в"_w)}, false}}, {2, 4, 5}},
      {{{{S("Name=>м"_w)}, false}}, {0}},
      {{{{S("Name==")}, false}}, {}},
      {{{{S("Memo==*x*")}, false}}, {0, 5}},
      {{{{S("Memo==x1")}, false}}, {0}},
      // Integer fields, the key included; a wildcard value is a mask over the number's text.
      {{{{S("Year==1999")}, false}}, {0}},
      {{{{S("Year=!1999")}, false}}, {1, 2, 4, 5}},
      {{{{S("Year=<1980")}, false}}, {1, 2}},
      {{{{S("Year=>1997")}, false}}, {0, 5}},
      {{{{S("Year==19*")}, false}}, {0, 1, 2, 4}},
      {{{{S("Year=!19?9")}, false}}, {1, 4, 5}},
      {{{{S("Year== 1999 ")}, false}}, {0}},
      {{{{S("Key=>3")}, false}}, {4, 5}},
      // Double fields: either separator; an unreadable value reads as 0.
      {{{{S("Rating==7.25")}, false}}, {2}},
      {{{{S("Rating==7,25")}, false}}, {2}},
      {{{{S("Rating=>8")}, false}}, {0, 1}},
      {{{{S("Rating=<8,5")}, false}}, {2, 4, 5}},
      {{{{S("Rating=!9")}, false}}, {0, 2, 4, 5}},
      {{{{S("Rating==abc")}, false}}, {5}},
      {{{{S("Rating==8*")}, false}}, {0, 4}},
      // Date fields: calendar order, the blank date first; "D" keeps the dates after today minus N.
      {{{{S("Date==15.03.2020")}, false}}, {0}},
      {{{{S("Date==*.12.2026")}, false}}, {1, 2, 5}},
      {{{{S("Date=<10.12.2026")}, false}}, {0, 1, 4}},
      {{{{S("Date=>10.12.2026")}, false}}, {5}},
      {{{{S("Date==")}, false}}, {4}},
      {{{{S("Date=D7")}, false}}, {2, 5}},
      {{{{S("Date=D13")}, false}}, {2, 5}},  // the day N days ago itself does not pass
      {{{{S("Date=D14")}, false}}, {1, 2, 5}},
      {{{{S("Date=D0")}, false}}, {}},
      {{{{S("Date=Dxyz")}, false}}, {}},
      {{{{S("Date=D-1000000000")}, false}}, {}},
      {{{{S("Date=D1000000000")}, false}}, {0, 1, 2, 5}},
      // Groups: or and and, empty ones, several groups all of which must match.
      {{{{S("Year==1999"), S("Year==1975")}, true}}, {0, 1}},
      {{{{S("Year=>1990"), S("Rating=>8")}, false}}, {0}},
      {{{{}, true}}, {}},
      {{{{}, false}}, {0, 1, 2, 4, 5}},
      {{{{S("Year==1999"), S("Year==1975"), S("Year==2001")}, true}, {{S("Name==*а*"_w)}, false}}, {0, 1}},
      {{{{S("Year=>1990")}, false}, {{}, true}}, {}},
  };
  for (const auto& c : cases) {
    ds.Filter().Clear();
    std::string shown;
    for (const TGroup& g : c.groups) {
      ds.Filter().AddGroup(g.lines, g.orMode);
      for (const std::string& line : g.lines) shown += codepage::ToUtf8(line) + (g.orMode ? " | " : " & ");
      shown += "; ";
    }
    ds.Refresh();
    EXPECT_EQ(ds.Keys(), c.expected) << shown;
    for (int key = -1; key <= db.SlotCount(); ++key)
      EXPECT_EQ(ds.Accepts(key), std::count(c.expected.begin(), c.expected.end(), key) == 1) << shown << key;
  }
  // Switched off, the filter keeps nothing out.
  ds.FilterEnabled = false;
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 1, 2, 4, 5}));
}

TEST_F(DataSetTest, ConditionLinesThatCannotBeBuiltAreRefused) {
  ds.Filter().AddGroup({"Year=>1990"}, false);
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"Year==abc", S("Ошибка в условии фильтра: значение \"abc\" поля Year не является целым числом."_w)},
      {"Year=<19*", S("Ошибка в условии фильтра: значение \"19*\" поля Year не является целым числом."_w)},
      {"Key==1.5", S("Ошибка в условии фильтра: значение \"1.5\" поля Key не является целым числом."_w)},
      {"Name=~x", S("Не удалось разобрать условие фильтра \"Name=~x\": неизвестная операция \"~\"."_w)},
      {"Name=dx", S("Не удалось разобрать условие фильтра \"Name=dx\": неизвестная операция \"d\"."_w)},
      {"Year=D7",
       S("Не удалось разобрать условие фильтра \"Year=D7\": отбор за последние дни возможен только для поля с датой, а "
         "поле Year имеет тип integer."_w)},
      {"Name", S("Не удалось разобрать условие фильтра \"Name\": нет знака \"=\" после имени поля."_w)},
      {"Name=", S("Не удалось разобрать условие фильтра \"Name=\": нет знака операции."_w)},
      {"Nope==x", S("Не найдено поле с именем Nope в базе данных"_w)},
  };
  for (const auto& c : cases) {
    // A good line before the bad one does not leave half a group behind.
    EXPECT_EQ(FailureText([&] { ds.Filter().AddGroup({"Name==*", c.line}, false); }), c.message) << c.line;
    EXPECT_EQ(ds.Filter().GroupCount(), 1) << c.line;
  }
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 4, 5}));

  TConditions group(current);
  EXPECT_EQ(FailureText([&] { group.Add("Year", 4, "1"); }),
            S("Ошибка в условии фильтра: неизвестная операция сравнения 4 для поля Year."_w));
  group.Add("Name", kOpEqual, "a?c");
  RCondition c;
  group.Get(0, c);
  EXPECT_EQ(c.FieldType, "string[255]");
  EXPECT_TRUE(c.HasWildcard);
  EXPECT_EQ(FailureText([&] { group.Get(1, c); }), S("Не удалось найти условие фильтрации с индексом 1"_w));
  EXPECT_EQ(FailureText([&] { group.Get(-1, c); }), S("Не удалось найти условие фильтрации с индексом -1"_w));
}

TEST_F(DataSetTest, AFilterOnAFieldDeletedSinceFailsTheRefreshAndKeepsTheRows) {
  ds.Filter().AddGroup({"Memo==x1"}, false);
  ds.Refresh();
  ASSERT_EQ(ds.Keys(), (Keys{0}));
  db.DeleteField("Memo");
  EXPECT_EQ(FailureText([&] { ds.Refresh(); }), S("Не найдено поле с именем Memo в базе данных"_w));
  EXPECT_EQ(ds.Keys(), (Keys{0}));
  ds.Filter().Clear();
  ds.Refresh();
  EXPECT_EQ(ds.Count(), 5);
}

TEST(DataSetSort, TwoFieldsWithTiesBothWays) {
  TSDataBase db;
  db.AddField("Genre", "", 1, "string[20]");
  db.AddField("Year", "", 1, "integer");
  db.AddField("Rating", "", 1, "double");
  db.AddField("Date", "", 1, "date");
  db.AddField("Memo", "", 1, "memo");
  const struct {
    const char* genre;
    int year;
    double rating;
    const char* date;
    Variant memo;
  } rows[] = {
      {"b", 2000, 10, "01.02.2020", Variant(10)},      // 0
      {"a", 2001, 9.5, "31.01.2021", Variant(9)},      // 1
      {"b", 1999, -1, "  .  .    ", Variant(2.5)},     // 2
      {"a", 2001, 9.5, "15.06.2019", Variant(-3)},     // 3: equal to 1 in Genre, Year and Rating
      {"Б", 2000, 0, "01.02.2020", Variant(100)},      // 4: "Б" (0xC1) comes after Latin, before "а"
      {"а", 1998, -0.0, "", Variant(0)},               // 5: Cyrillic а
  };
  for (const auto& r : rows) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Genre", Variant(codepage::FromUtf8(r.genre)));
    db.SetValue(key, "Year", Variant(r.year));
    db.SetValue(key, "Rating", Variant(r.rating));
    db.SetValue(key, "Date", Variant(r.date));
    db.SetValueAt(key, 4, r.memo);
  }
  TSDataBase* current = &db;
  TSDataSet ds(current);
  const struct {
    const char* field1;
    const char* field2;
    Keys ascending;
  } cases[] = {
      {"Genre", "Year", {1, 3, 2, 0, 4, 5}},  {"Year", "Genre", {5, 2, 0, 4, 1, 3}},
      {"Genre", "Genre", {1, 3, 0, 2, 4, 5}}, {"Rating", "Year", {2, 5, 4, 1, 3, 0}},
      {"Date", "Genre", {2, 5, 3, 0, 4, 1}},  {"Memo", "Genre", {3, 5, 2, 1, 0, 4}},
  };
  for (const auto& c : cases) {
    ds.Refresh();
    ds.Sort(c.field1, c.field2, false);
    EXPECT_EQ(ds.Keys(), c.ascending) << c.field1 << "," << c.field2;
    ds.Sort(c.field1, c.field2, true);
    EXPECT_EQ(ds.Keys(), Keys(c.ascending.rbegin(), c.ascending.rend())) << c.field1 << "," << c.field2;
  }
  // A field the database lacks ("Key" included) leaves the order as it is.
  ds.Sort("Year", "Genre", false);
  for (const char* missing : {"Key", "Nope"}) {
    ds.Sort(missing, "Year", true);
    ds.Sort("Year", missing, true);
    EXPECT_EQ(ds.Keys(), (Keys{5, 2, 0, 4, 1, 3})) << missing;
  }
  // A text among the numbers of a type kept as given: that field sorts by text.
  db.SetValueAt(0, 4, Variant("abc"));
  ds.Sort("Memo", "Year", false);
  EXPECT_EQ(ds.Keys(), (Keys{3, 5, 4, 2, 1, 0}));
  // Rows holding keys outside the slots sort as empty values and nothing fails.
  ds.Clear();
  ds.AddKey(1);
  ds.AddKey(99);
  ds.AddKey(-5);
  ds.Sort("Year", "Genre", false);
  EXPECT_EQ(ds.Keys(), (Keys{-5, 99, 1}));
}

// Texts that begin alike for eight bytes, sixteen or more, of lengths around those, with high (Cyrillic)
// bytes and repeats: the order is the bytes' order, a prefix first, then the key, by one field or two,
// both ways.
TEST(DataSetSort, TextsThatBeginAlikeSortByTheirBytes) {
  TSDataBase db;
  db.AddField("Name", "", 1, "string[255]");
  db.AddField("Other", "", 1, "string[255]");
  const std::string stems[] = {"abcdefgh", "abcdefghijklmnop", codepage::FromUtf8("абвгдежзийклмноп")};
  const std::string tails[] = {"", "a", "b", "ab", "\xff", "zz", "abcdefghijk", "abcdefghijl", codepage::FromUtf8("я")};
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& stem : stems)
    for (const std::string& tail : tails)
      for (int copy = 0; copy < 2; ++copy) {
        const std::string other = stems[(values.size() * 7) % 3] + tails[(values.size() * 5) % 9];
        values.emplace_back(stem.substr(0, stem.size() - copy * (stem.size() > 8 ? 1 : 0)) + tail, other);
      }
  for (const auto& [name, other] : values) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "Other", Variant(other));
  }
  TSDataBase* current = &db;
  TSDataSet ds(current);
  for (const char* second : {"Name", "Other"}) {
    Keys expected(values.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    std::sort(expected.begin(), expected.end(), [&](int a, int b) {
      const std::string& sa = values[a].first;
      const std::string& sb = values[b].first;
      if (const int c = sa.compare(sb); c != 0) return c < 0;
      if (const int c = values[a].second.compare(values[b].second); c != 0 && std::string(second) == "Other") return c < 0;
      return a < b;
    });
    ds.Refresh();
    ds.Sort("Name", second, false);
    EXPECT_EQ(ds.Keys(), expected) << second;
    ds.Sort("Name", second, true);
    EXPECT_EQ(ds.Keys(), Keys(expected.rbegin(), expected.rend())) << second;
  }
}

TEST(DataSetSort, SortingAgainInTheSameOrderFollowsEveryChange) {
  // The same order asked twice is not worked out twice, but any change of a value or of the rows between
  // the two must still show in the second.
  TSDataBase db;
  db.AddField("Year", "", 1, "integer");
  for (int year : {2003, 2001, 2002}) db.SetValue(db.AppendRecord(), "Year", Variant(year));
  TSDataBase* current = &db;
  TSDataSet ds(current);
  ds.Refresh();
  ds.Sort("Year", "Year", false);
  ASSERT_EQ(ds.Keys(), (Keys{1, 2, 0}));
  db.SetValue(0, "Year", Variant(1990));
  ds.Sort("Year", "Year", false);
  EXPECT_EQ(ds.Keys(), (Keys{0, 1, 2}));
  ds.AddKey(db.AppendRecord());  // year 0
  ds.Sort("Year", "Year", false);
  EXPECT_EQ(ds.Keys(), (Keys{3, 0, 1, 2}));
  ds.RemoveKey(3);
  ds.AddKey(3);
  ds.Sort("Year", "Year", false);
  EXPECT_EQ(ds.Keys(), (Keys{3, 0, 1, 2}));
  // Another catalogue loaded into the same engine outdates the order too.
  TSDataBase other;
  other.AddField("Year", "", 1, "integer");
  for (int year : {5, 4, 3, 2}) other.SetValue(other.AppendRecord(), "Year", Variant(year));
  std::string bytes, error;
  ASSERT_TRUE(other.SaveToMemory(bytes, &error)) << error;
  ASSERT_TRUE(db.LoadFromMemory(bytes, &error)) << error;
  ds.Sort("Year", "Year", false);
  EXPECT_EQ(ds.Keys(), (Keys{3, 2, 1, 0}));
}

// The same pseudo-random picks on every run: a number below n.
class TSeededPicks {
 public:
  explicit TSeededPicks(std::uint32_t seed) : seed_(seed) {}
  std::size_t operator()(std::size_t n) {
    seed_ = seed_ * 1664525u + 1013904223u;
    return (seed_ >> 8) % n;
  }

 private:
  std::uint32_t seed_;
};

// The order the sort must give, worked out value by value: numbers as numbers, dates in calendar order,
// texts by unsigned byte value with a prefix first, a type kept as given by number when every row's value
// is one; then the second field; then the key.
Keys ReferenceOrder(const TSDataBase& db, Keys keys, const std::string& field1, const std::string& field2) {
  const auto kindOf = [&](int column) {
    const TFieldKind kind = db.Field(column).Kind();
    if (kind != TFieldKind::Other && kind != TFieldKind::BadString) return kind;
    return std::all_of(keys.begin(), keys.end(), [&](int k) {
      const Variant& v = db.ValueRef(k, column);
      return v.IsInteger() || v.IsDouble();
    }) ? TFieldKind::Double : TFieldKind::String;
  };
  const int c1 = db.FieldIndex(field1), c2 = db.FieldIndex(field2);
  const TFieldKind kind1 = kindOf(c1), kind2 = kindOf(c2);
  const auto compare = [&](int column, int a, int b) {
    const TFieldKind kind = column == c1 ? kind1 : kind2;
    const Variant x = db.ValueRef(a, column), y = db.ValueRef(b, column);
    Variant::TTextBuffer bx, by;
    switch (kind) {
      case TFieldKind::Integer: return x.ToInteger() < y.ToInteger() ? -1 : x.ToInteger() > y.ToInteger();
      case TFieldKind::Double: return x.ToDouble() < y.ToDouble() ? -1 : x.ToDouble() > y.ToDouble() ? 1 : 0;
      case TFieldKind::Date: return CompareDateTexts(x.IsEmpty() ? "" : x.Text(bx), y.IsEmpty() ? "" : y.Text(by));
      default: {
        const std::string_view t = x.IsEmpty() ? "" : x.Text(bx), u = y.IsEmpty() ? "" : y.Text(by);
        const int c = t.compare(u);
        return c < 0 ? -1 : c > 0;
      }
    }
  };
  std::sort(keys.begin(), keys.end(), [&](int a, int b) {
    int c = compare(c1, a, b);
    if (c == 0) c = compare(c2, a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return keys;
}

TEST(DataSetSort, KeptSortKeysFollowEveryChangeAndGiveTheSameOrder) {
  TSDataBase db;
  db.AddField("Name", "", 1, "string[40]");
  db.AddField("Year", "", 1, "integer");
  db.AddField("Date", "", 1, "date");
  db.AddField("Memo", "", 1, "memo");
  // Texts that share their first eight bytes or are prefixes of each other, with bytes above 127 and a
  // zero byte; dates with characters after the tenth; a type kept as given holding numbers.
  const std::vector<std::string> names = {"Prefixed", "Prefixed title", "Prefixed titl", "Prefix", "",
                                          std::string("Pre\0fix", 7), codepage::FromUtf8("Ёжик"),
                                          codepage::FromUtf8("ёжик в тумане"), "prefixed", "Prefixed title!"};
  const std::vector<std::string> dates = {"01.02.2020", "01.02.2020x", "  .  .    ", "31.12.1999", "01.02.2020 b"};
  TSeededPicks next(7);
  const auto fill = [&](int key) {
    db.SetValue(key, "Name", Variant(names[next(names.size())]));
    db.SetValue(key, "Year", Variant(1990 + static_cast<int>(next(4))));
    db.SetValue(key, "Date", Variant(dates[next(dates.size())]));
    db.SetValue(key, "Memo", next(2) ? Variant(static_cast<int>(next(5))) : Variant(0.5 * next(5)));
  };
  for (int i = 0; i < 300; ++i) fill(db.AppendRecord());
  TSDataBase* current = &db;
  TSDataSet ds(current);
  const std::vector<std::pair<std::string, std::string>> orders = {
      {"Name", "Year"}, {"Year", "Name"}, {"Date", "Name"}, {"Memo", "Date"}, {"Name", "Name"}, {"Date", "Memo"}};
  const auto check = [&](const char* when) {
    for (const auto& [field1, field2] : orders) {
      ds.Refresh();
      const Keys expected = ReferenceOrder(db, ds.Keys(), field1, field2);
      ds.Sort(field1, field2, false);
      EXPECT_EQ(ds.Keys(), expected) << when << ": " << field1 << "," << field2;
      ds.Sort(field1, field2, true);
      EXPECT_EQ(ds.Keys(), Keys(expected.rbegin(), expected.rend())) << when << ": " << field1 << "," << field2;
    }
  };
  check("first");
  // Values change, records come and go, a text goes into the type kept as given: the kept keys follow.
  for (int i = 0; i < 40; ++i) fill(static_cast<int>(next(300)));
  for (int i = 0; i < 20; ++i) fill(db.AppendRecord());
  db.DeleteRecord(5);
  db.DeleteRecord(17);
  check("after changes");
  db.SetValue(3, "Memo", Variant("text"));
  check("with a text among the numbers");
  db.AddField("Extra", "", 1, "integer");
  db.SetValue(8, "Name", Variant(std::string("Prefixed title?")));
  check("after a new field");
}

// A view narrowed after a sort of every record (a search after the catalogue opened) takes its order from
// that sort: the same order a sort of its own gives, also once values changed or when the narrower view
// compares a column another way (numbers only).
TEST(DataSetSort, ANarrowerViewGetsTheOrderItsOwnSortGives) {
  TSDataBase db;
  db.AddField("Name", "", 1, "string[40]");
  db.AddField("Year", "", 1, "integer");
  db.AddField("Memo", "", 1, "memo");
  const std::vector<std::string> names = {"Prefixed", "Prefixed title", "Prefix", "", codepage::FromUtf8("Ёжик"),
                                          "prefixed", "Prefixed title!"};
  TSeededPicks next(11);
  for (int i = 0; i < 400; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(names[next(names.size())]));
    db.SetValue(key, "Year", Variant(1990 + static_cast<int>(next(4))));
    // Every third record holds a text in Memo, the others numbers.
    db.SetValue(key, "Memo", key % 3 == 0 ? Variant(std::string("t") + std::to_string(next(5))) : Variant(static_cast<int>(next(5))));
  }
  db.DeleteRecord(7);
  TSDataBase* current = &db;
  TSDataSet ds(current);
  const auto narrowTo = [&](int step) {
    ds.CategoryMask.assign(static_cast<std::size_t>(db.SlotCount()), 0);
    for (int key = 1; key < db.SlotCount(); key += step) ds.CategoryMask[key] = 1;
  };
  const std::vector<std::pair<std::string, std::string>> orders = {{"Name", "Year"}, {"Year", "Name"}, {"Memo", "Name"}, {"Name", "Name"}};
  for (const auto& order : orders)
    for (const bool descending : {false, true}) {
      const std::string& field1 = order.first;
      const std::string& field2 = order.second;
      SCOPED_TRACE(field1 + "," + field2 + (descending ? " down" : " up"));
      const auto expectOwnOrder = [&](const char* when) {
        Keys expected = ReferenceOrder(db, ds.Keys(), field1, field2);
        if (descending) std::reverse(expected.begin(), expected.end());
        ds.Sort(field1, field2, descending);
        EXPECT_EQ(ds.Keys(), expected) << when;
      };
      ds.CategoryMask.clear();
      ds.Refresh();
      expectOwnOrder("every record");
      narrowTo(2);  // texts and numbers in Memo
      ds.Refresh();
      expectOwnOrder("every second record");
      narrowTo(3);  // numbers only in Memo
      ds.Refresh();
      expectOwnOrder("every third record");
      db.SetValue(4, "Name", Variant(std::string("Prefixed title?")));
      db.SetValue(10, "Year", Variant(1989));
      narrowTo(2);
      ds.Refresh();
      expectOwnOrder("after changes");
    }
}

// The same with views of thousands of rows, which take their order from the whole sort by the places'
// digits rather than by comparing: every record, parts of it, a key listed twice, both directions.
TEST(DataSetSort, ALargeNarrowerViewGetsTheOrderItsOwnSortGives) {
  TSDataBase db;
  db.AddField("Name", "", 1, "string[40]");
  db.AddField("Year", "", 1, "integer");
  const std::vector<std::string> names = {"Prefixed", "Prefixed title", "Prefix", "", "prefixed"};
  TSeededPicks next(5);
  for (int i = 0; i < 6000; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(names[next(names.size())]));
    db.SetValue(key, "Year", Variant(1990 + static_cast<int>(next(40))));
  }
  db.DeleteRecord(11);
  TSDataBase* current = &db;
  TSDataSet ds(current);
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "down" : "up");
    ds.CategoryMask.clear();
    ds.Refresh();
    ds.Sort("Year", "Name", descending);  // the whole sort whose places the narrower views take
    for (const int step : {1, 2, 3, 5, 6}) {
      SCOPED_TRACE(step);
      ds.CategoryMask.assign(static_cast<std::size_t>(db.SlotCount()), 0);
      for (int key = 0; key < db.SlotCount(); key += step) ds.CategoryMask[key] = 1;
      ds.Refresh();
      if (step == 3) ds.SetCount(ds.Count() + 1);  // key 0 on a second row
      Keys expected = ReferenceOrder(db, ds.Keys(), "Year", "Name");
      if (descending) std::reverse(expected.begin(), expected.end());
      ds.Sort("Year", "Name", descending);
      EXPECT_EQ(ds.Keys(), expected);
    }
  }
}

// The keys of the shown columns made ahead in small slices: a sort by any of them afterwards makes none and
// gives the order a view without them gives; a change midway through and after is followed.
TEST(DataSetSort, PreparedSortKeysSpareTheFirstSortAndGiveTheSameOrder) {
  TSDataBase db;
  db.AddField("Name", "", 1, "string[40]");
  db.AddField("Year", "", 1, "integer");
  db.AddField("Memo", "", 1, "memo");
  const std::vector<std::string> names = {"Prefixed", "Prefixed title", "Prefix", "", codepage::FromUtf8("Ёжик")};
  TSeededPicks next(11);
  const auto fill = [&](int key) {
    db.SetValue(key, "Name", Variant(names[next(names.size())]));
    db.SetValue(key, "Year", Variant(1990 + static_cast<int>(next(4))));
    db.SetValue(key, "Memo", next(2) ? Variant(static_cast<int>(next(5))) : Variant(0.5 * next(5)));
  };
  for (int i = 0; i < 3000; ++i) fill(db.AppendRecord());
  TSDataBase* current = &db;
  TSDataSet ds(current);
  for (const char* field : {"Name", "Year", "Memo"}) ds.AddField(field);
  ds.Refresh();
  // A budget of nothing still gets a slice further each call.
  const auto prepare = [&] {
    int slices = 1;
    while (!ds.PrepareSortKeys(std::chrono::microseconds(0))) ++slices;
    return slices;
  };
  const auto check = [&](const char* when) {
    const std::size_t made = ds.SortKeysMade();
    TSDataSet fresh(current);
    fresh.Refresh();
    for (const auto& [field1, field2] : std::vector<std::pair<std::string, std::string>>{
             {"Name", "Year"}, {"Year", "Memo"}, {"Memo", "Name"}}) {
      ds.Sort(field1, field2, true);
      fresh.Sort(field1, field2, true);
      EXPECT_EQ(ds.Keys(), fresh.Keys()) << when << ": " << field1 << "," << field2;
      const Keys expected = ReferenceOrder(db, ds.Keys(), field1, field2);
      EXPECT_EQ(ds.Keys(), Keys(expected.rbegin(), expected.rend())) << when << ": " << field1 << "," << field2;
    }
    EXPECT_EQ(ds.SortKeysMade(), made) << when;
  };
  EXPECT_GT(prepare(), 3 * 3000 / 256);  // about 256 keys a slice
  EXPECT_GE(ds.SortKeysMade(), 3u * 3000);  // keys up to about the number of slots
  check("prepared");
  // A change while the keys are half made, another after: only the changed records get keys again.
  for (int i = 0; i < 40; ++i) fill(static_cast<int>(next(3000)));
  EXPECT_FALSE(ds.PrepareSortKeys(std::chrono::microseconds(0)));
  for (int i = 0; i < 10; ++i) fill(db.AppendRecord());
  ds.Refresh();
  const std::size_t before = ds.SortKeysMade();
  prepare();
  EXPECT_LE(ds.SortKeysMade() - before, 3u * 60);
  check("after changes");
}

// Sums of any columns, in any order, -1 for none, over the rows or over every record, follow the changes
// between calls (only those records are read again) and equal the plain sums; another list of columns is
// summed from scratch.
TEST(DataSetSums, SummedColumnsFollowEveryChange) {
  TSDataBase db;
  db.AddField("Name", "", 1, "string[40]");
  db.AddField("Size", "", 1, "integer");
  db.AddField("Rating", "", 1, "double");
  for (int i = 0; i < 3000; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Size", key % 700);
    db.SetValue(key, "Rating", key % 3 ? Variant(key * 0.5) : Variant(static_cast<int>(key)));
    if (key % 100 == 0) db.SetValue(key, "Name", Variant(std::to_string(key)));
  }
  TSDataBase* current = &db;
  TSDataSet ds(current);
  ds.Refresh();
  const auto plain = [&](int column, bool allRecords) {
    std::vector<int> keys = ds.Keys();
    if (allRecords) {
      keys.clear();
      for (int key = 0; key < db.SlotCount(); ++key) keys.push_back(key);
    }
    std::int64_t sum = 0;
    for (const int key : keys)
      if (column >= 0 && !db.IsDeleted(key)) sum += db.ValueRef(key, column).ToInteger();
    return sum;
  };
  const auto check = [&](const char* when, const std::vector<int>& columns) {
    for (const bool allRecords : {false, true}) {
      const std::vector<std::int64_t> sums =
          allRecords ? ds.SumIntegerColumnsOfAllRecords(columns) : ds.SumIntegerColumns(columns);
      ASSERT_EQ(sums.size(), columns.size()) << when;
      for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(sums[i], plain(columns[i], allRecords)) << when << ", column " << i << (allRecords ? ", all" : "");
    }
  };
  const std::vector<int> columns = {1, -1, 2, 0};
  check("every record", columns);
  db.SetValue(5, "Size", 9999);
  db.SetValue(2999, "Rating", 7.0);
  db.SetValue(1200, "Name", Variant(std::string("12")));
  check("after edits", columns);
  db.DeleteRecord(6);
  db.SetDeleted(2048, true);
  check("after deletes", columns);
  ds.RemoveKey(7);
  ds.RemoveKey(1500);
  check("rows taken out", columns);
  db.SetDeleted(2048, false);
  db.SetValue(db.AppendRecord(), "Size", 5);
  ds.SetCount(ds.Count() + 1);
  check("undeleted, appended, a key twice", columns);
  check("two columns", {2, 1});
  check("none", {});
  db.AddField("Extra", "", 1, "integer");
  check("after a new field", {1, 3});
  db.SetValue(10, "Size", -10);
  check("after another edit", {1, 3});
}

TEST_F(DataSetTest, CategoryMask) {
  ds.SetCategoryKeys(ListOf({0, 2, 3}));
  EXPECT_EQ(ds.CategoryMask.size(), 6u);
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 2}));
  // A record appended after the mask was made stands beyond it and shows.
  const int added = db.AppendRecord();
  ASSERT_EQ(added, 6);
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 2, 6}));
  // Removing a row also takes its key out of the mask.
  ds.RemoveKey(2);
  EXPECT_EQ(ds.Keys(), (Keys{0, 6}));
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 6}));
  // A key outside the slots is refused and the mask stays as it was.
  EXPECT_EQ(FailureText([&] { ds.SetCategoryKeys(ListOf({1, 7})); }),
            S("Ошибка отбора записей, принадлежащих категории.\r\nМаксимальный ключ базы: 7; Ключ записи: 7"_w));
  EXPECT_EQ(FailureText([&] { ds.SetCategoryKeys(ListOf({-1})); }),
            S("Ошибка отбора записей, принадлежащих категории.\r\nМаксимальный ключ базы: 7; Ключ записи: -1"_w));
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 6}));
  // An empty list hides every current record.
  ds.SetCategoryKeys(TIntegerList());
  ds.Refresh();
  EXPECT_EQ(ds.Count(), 0);
  // The mask and the filter both apply.
  ds.SetCategoryKeys(ListOf({0, 1, 2}));
  ds.Filter().AddGroup({"Year=<1980"}, false);
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{1, 2}));
}

TEST_F(DataSetTest, RowsAndTheDatabaseReference) {
  TSDataBase* later = nullptr;
  TSDataSet view(later);
  view.Refresh();
  EXPECT_TRUE(view.IsEmpty());
  EXPECT_FALSE(view.Accepts(0));
  later = &db;
  view.Refresh();
  EXPECT_EQ(view.Keys(), (Keys{0, 1, 2, 4, 5}));

  EXPECT_EQ(view.KeyAt(0), 0);
  EXPECT_EQ(view.KeyAt(4), 5);
  EXPECT_EQ(view.KeyAt(5), -1);
  EXPECT_EQ(view.KeyAt(-1), -1);
  EXPECT_EQ(view.IndexOfKey(4), 3);
  EXPECT_EQ(view.IndexOfKey(3), -1);
  view.AddKey(4);
  view.AddKey(3);
  EXPECT_EQ(view.Keys(), (Keys{0, 1, 2, 4, 5, 3}));
  view.RemoveKey(1);
  view.RemoveKey(42);
  EXPECT_EQ(view.Keys(), (Keys{0, 2, 4, 5, 3}));
  view.SetCount(7);
  EXPECT_EQ(view.Keys(), (Keys{0, 2, 4, 5, 3, 0, 0}));
  EXPECT_EQ(view.IndexOfKey(0), 0);
  view.SetCount(2);
  EXPECT_EQ(view.Keys(), (Keys{0, 2}));
  EXPECT_EQ(FailureText([&] { view.SetCount(-1); }), S("Недопустимое число строк ДатаСета: -1"_w));
  view.Clear();
  EXPECT_TRUE(view.IsEmpty());
}

TEST_F(DataSetTest, ValuesByRowAndColumn) {
  ds.Refresh();
  ds.AddField("Year");
  ds.AddField("Name");
  ds.AddField("Gone");
  EXPECT_EQ(FailureText([&] { ds.AddField("Name"); }),
            S("Не удалось добавить поле в ДатаСет. Поле с именем Name уже существует."_w));
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.Column(1).Values.FieldIndex, 0);
  EXPECT_EQ(ds.Column(2).Values.FieldIndex, -1);
  EXPECT_EQ(ds.GetFieldCaption(0), S("Год"_w));
  EXPECT_EQ(ds.GetFieldCaption(2), "");
  for (int bad : {-1, 3})
    EXPECT_EQ(FailureText([&] { ds.GetFieldCaption(bad); }),
              S("Нельзя получить текст поля ДатаСета с индексом "_w) + std::to_string(bad) +
                  S(", т.к. он выходит за границы ДатаСета"_w));

  // Row 2 holds key 2, row 3 key 4.
  EXPECT_EQ(ds.GetValue(2, "Name"), Variant("Alien"));
  EXPECT_EQ(ds.GetValue(3, "Key"), Variant(4));
  EXPECT_EQ(ds.GetValueAt(3, 0), Variant(1997));
  ds.SetValueAt(3, 0, Variant("2003"));
  EXPECT_EQ(db.GetValue(4, "Year"), Variant(2003));
  ds.SetValue(2, "Name", Variant("Aliens"));
  EXPECT_EQ(db.GetValue(2, "Name"), Variant("Aliens"));

  for (int bad : {-1, 5})
    EXPECT_EQ(FailureText([&] { ds.GetValue(bad, "Name"); }),
              S("Ошибка при поиске поля в ДатаСете. Запись с индексом "_w) + std::to_string(bad) + S(" не существует"_w));
  EXPECT_EQ(FailureText([&] { ds.SetValue(5, "Name", Variant("x")); }),
            S("Ошибка при поиске поля в ДатаСете. Запись с индексом 5 не существует"_w));
  // The database's own failures pass through.
  EXPECT_EQ(FailureText([&] { ds.GetValue(0, "Nope"); }),
            S("Ошибка при поиске поля Nope в базе данных. Запись с индексом 0 не существует"_w));
  EXPECT_EQ(FailureText([&] { ds.SetValue(0, "Key", Variant(1)); }), S("Нельзя изменить ключ записи!"_w));

  const struct {
    int row, column;
    const char* where;
  } badCells[] = {{5, 0, "-1; столбец 1"}, {-1, 1, "-1; столбец 0"}, {1, 2, "1; столбец -1"}, {1, 3, "1; столбец -1"}};
  for (const auto& c : badCells) {
    EXPECT_EQ(FailureText([&] { ds.GetValueAt(c.row, c.column); }),
              S("Не удалось получить значение поля из ДатаСета (строка "_w) + codepage::FromUtf8(c.where) + ")");
    EXPECT_EQ(FailureText([&] { ds.SetValueAt(c.row, c.column, Variant(1)); }), S("Не удалось записать поле в ДатаСет"_w));
  }
  // A column whose field went away since it was added is refused, not read out of place.
  db.DeleteField("Memo");
  db.DeleteField("Date");
  db.DeleteField("Rating");
  db.DeleteField("Year");
  EXPECT_EQ(FailureText([&] { ds.GetValueAt(0, 0); }), S("Не удалось получить значение поля из ДатаСета (строка 0; столбец 1)"_w));
  EXPECT_EQ(ds.GetFieldCaption(0), "");
  EXPECT_EQ(ds.GetValueAt(0, 1), Variant("Матрица"_w));

  ds.DeleteField(0);
  EXPECT_EQ(ds.Column(0).GetName(), "Name");
  EXPECT_EQ(FailureText([&] { ds.DeleteField(2); }), S("Не удалось удалить поле с индексом 2 в ДатаСете"_w));
}

// ---------------------------------------------------------------------------------------------------
// The incremental search: a group of "*text*" masks is answered from the prepared search texts. Its rows
// must be exactly those that the conditions give record by record (Accepts), in the same order.

namespace {

// Records chosen to tell the roads apart: both cases of Latin and Cyrillic letters, "ё" and "Ё", texts
// that would match across two fields or two records, the separator's letter, numbers in every kind of
// field, an empty record and a deleted one.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.AddField("Name", "", 1, "string[255]");
    db.AddField("Orig", "", 1, "string[255]");
    db.AddField("Year", "", 1, "integer");
    db.AddField("Rating", "", 1, "double");
    db.AddField("Date", "", 1, "date");
    db.AddField("Memo", "", 1, "memo");
    Add("Ночь в городе"_w, "City Night", 1999, 8.5, "15.03.2020", Variant("FILM"));   // 0
    Add("ЁЖИК в тумане"_w, "Hedgehog", 1975, 9, "01.12.2026", Variant(12));          // 1
    Add("Ежик"_w, "", 2012, 7.25, "  .  .    ", Variant(""));                         // 2
    Add("ab", "cd", 112, 0, "12.12.2012", Variant(3.5));                              // 3: "abcd" spans two fields
    Add("xyz", "film [2001]", 2001, -1.5, "01.01.2001", Variant("a?c"));             // 4
    Add("gone", "ночь"_w, 1212, 1, "12.01.2012", Variant("x"));                       // 5: deleted
    Add("", "", 0, 0, "", Variant());                                                 // 6: empty
    Add("cd", "Ночь"_w, 21, 12.5, "31.12.1999", Variant("ёлка"_w));                  // 7: "ab" ends record 3
    Add("ЕЛКА ёлка Ёлка"_w, "FILMFILM", 120, 0.12, "02.02.2002", Variant("Ф"_w));   // 8
    db.DeleteRecord(5);
  }
  void Add(std::string_view name, std::string_view orig, int year, double rating, const char* date, Variant memo) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "Orig", Variant(orig));
    db.SetValue(key, "Year", Variant(year));
    db.SetValue(key, "Rating", Variant(rating));
    db.SetValue(key, "Date", Variant(date));
    db.SetValueAt(key, 5, memo);
  }

  // The keys that Accepts takes, in key order: the conditions evaluated on every record.
  Keys RecordByRecord() const {
    Keys keys;
    for (int key = 0; key < db.SlotCount(); ++key)
      if (ds.Accepts(key)) keys.push_back(key);
    return keys;
  }

  // One or-group of Pattern over the fields.
  void Search(const std::vector<std::string>& fields, std::string_view pattern) {
    std::vector<std::string> lines;
    for (const std::string& field : fields) lines.push_back(field + "==" + std::string(pattern));
    ds.Filter().Clear();
    ds.Filter().AddGroup(lines, true);
    ds.Refresh();
  }

  // Searches and checks the rows against the record-by-record answer; returns the rows.
  Keys Checked(const std::vector<std::string>& fields, std::string_view pattern) {
    Search(fields, pattern);
    const std::string shown = codepage::ToUtf8(pattern);
    EXPECT_EQ(ds.Keys(), RecordByRecord()) << shown;
    for (int row = 0; row < ds.Count(); ++row) EXPECT_EQ(ds.IndexOfKey(ds.KeyAt(row)), row) << shown;
    return ds.Keys();
  }

  TSDataBase db;
  TSDataBase* current = &db;
  TSDataSet ds{current};
};

const std::vector<std::string> kAll = {"Name", "Orig", "Year", "Rating", "Date", "Memo"};

}  // namespace

TEST_F(SearchTest, ContainsMasksGiveTheRowsOfTheConditions) {
  const std::vector<std::vector<std::string>> fieldSets = {
      kAll, {"Name"}, {"Orig", "Name"}, {"Year"}, {"Rating"}, {"Date"}, {"Memo"}, {"Name", "Name", "Year"}};
  const std::vector<const char*> patterns = {  // UTF-8
      "**", "*", "*н*", "*ночь*", "*НОЧЬ*", "*нОчЬ*", "*ежик*", "*ЕЖИК*", "*ёжик*", "*Ёж*",
      "*ё*", "*Ё*", "*елка*", "*ЁЛКА*", "*e*", "*E*", "*night*", "*NIGHT*", "*abcd*", "*bc*", "*dcd*",
      "*f*", "*F*", "*film*", "*FILMF*", "*mf*", "*[*", "*[2001*", "*[2001]*", "*film [2001]*", "*[20]*", "*?*",
      "*a?c*", "*12*", "*1*", "*2012*", "*,5*", "*8,5*", "*.5*", "*-1*", "*.12.*", "*  .*", "* *", "*ф*",
      "*Ф*", "ночь*", "*ночь", "***ночь***", "*x*"};
  for (const auto& fields : fieldSets)
    for (const char* pattern : patterns) Checked(fields, codepage::FromUtf8(pattern));

  // Some answers spelled out: case folds both ways, "ё" in a record reads as "е" but a pattern's "ё"
  // matches nothing, numbers match by their text, and no match spans two fields or two records.
  EXPECT_EQ(Checked(kAll, "*НОЧЬ*"_w), (Keys{0, 7}));
  EXPECT_EQ(Checked(kAll, "*ежик*"_w), (Keys{1, 2}));
  EXPECT_EQ(Checked(kAll, "*ёжик*"_w), (Keys{}));
  EXPECT_EQ(Checked(kAll, "*елка*"_w), (Keys{7, 8}));
  EXPECT_EQ(Checked(kAll, "*abcd*"), (Keys{}));
  EXPECT_EQ(Checked(kAll, "*dcd*"), (Keys{}));
  EXPECT_EQ(Checked({"Year"}, "*12*"), (Keys{2, 3, 8}));
  EXPECT_EQ(Checked({"Rating"}, "*,5*"), (Keys{0, 4, 7}));
  EXPECT_EQ(Checked({"Memo"}, "*12*"), (Keys{1}));
  EXPECT_EQ(Checked(kAll, "*"), (Keys{0, 1, 2, 3, 4, 6, 7, 8}));
}

TEST_F(SearchTest, OtherGroupsTheMaskAndGroupShapesKeepTheirMeaning) {
  const struct {
    std::vector<std::vector<const char*>> groups;  // UTF-8  // the first line of each group says "or" or "and"
  } cases[] = {
      {{{"or", "Name==*н*", "Orig==*н*"}, {"and", "Year=>1990"}}},
      {{{"and", "Year=>1990"}, {"or", "Name==*н*", "Orig==*н*"}}},
      {{{"and", "Name==*н*"}}},                                     // one condition: either mode
      {{{"and", "Name==*е*", "Orig==*e*"}}},                        // all must hold: record by record
      {{{"or", "Name==*е*", "Orig==*night*"}}},                     // two texts: record by record
      {{{"or", "Name==*е*", "Orig=!*e*"}}},                         // not equal
      {{{"or", "Name==*е*", "Key==*1*"}}},                          // the key
      {{{"or", "Name==*е*", "Year==1975"}}},                        // a plain comparison
      {{{"or", "Name==*ночь*", "Orig==*ночь*"}, {"or", "Name==*н*", "Memo==*н*"}}},
      {{{"or", "Name==*", "Orig==*"}, {"and", "Year=<2000"}}},
      {{{"or", "Name==*", "Orig==*"}, {"and", "Name==*е*"}, {"or", "Name==*н*", "Orig==*н*", "Memo==*н*"}}},
      {{{"and", "Orig==*n*"}, {"or", "Name==*е*", "Orig==*е*"}, {"or", "Name==**"}}},
      {{{"or"}}},
  };
  for (bool masked : {false, true}) {
    ds.CategoryMask.clear();
    if (masked) ds.SetCategoryKeys(ListOf({0, 1, 2, 7}));
    for (const auto& c : cases) {
      ds.Filter().Clear();
      std::string shown;
      for (const auto& g : c.groups) {
        std::vector<std::string> lines;
        for (std::size_t i = 1; i < g.size(); ++i) lines.push_back(codepage::FromUtf8(g[i]));
        ds.Filter().AddGroup(lines, std::string_view(g.front()) == "or");
        for (const char* line : g) shown += std::string(line) + " ";
        shown += "; ";
      }
      ds.Refresh();
      EXPECT_EQ(ds.Keys(), RecordByRecord()) << shown << masked;
    }
  }
  ds.CategoryMask.clear();
  ds.FilterEnabled = false;
  ds.Refresh();
  EXPECT_EQ(ds.Keys(), (Keys{0, 1, 2, 3, 4, 6, 7, 8}));
}

TEST_F(SearchTest, TheTextsFollowEveryChangeBetweenSearches) {
  // Typing letter by letter: each search extends the one before.
  for (const char* pattern : {"*н*", "*но*", "*ноч*", "*ночь*"}) Checked(kAll, codepage::FromUtf8(pattern));
  ASSERT_EQ(ds.Keys(), (Keys{0, 7}));

  // A record changed between two searches is found by the longer text although the shorter one missed it.
  Checked(kAll, "*ноч*"_w);
  db.SetValue(4, "Name", Variant("Ночью"_w));
  db.SetValue(0, "Name", Variant("День"_w));
  db.SetValue(0, "Orig", Variant("Day"));
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{4, 7}));
  // Deleted, brought back, appended, a slot table grown by hand.
  db.DeleteRecord(7);
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{4}));
  db.SetDeleted(5, false);
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{4}));  // the deleted record was blanked
  db.SetValue(5, "Memo", Variant("ночь"_w));
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{4, 5}));
  const int added = db.AppendRecord();
  db.SetValue(added, "Orig", Variant("НОЧЬ"_w));
  db.SetSlotCount(db.SlotCount() + 3);
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{4, 5, added}));
  EXPECT_EQ(Checked(kAll, "*очь*"_w), (Keys{4, 5, added}));    // shorter: a full search
  EXPECT_EQ(Checked(kAll, "*ночью*"_w), (Keys{4}));            // extended in front and behind
  EXPECT_EQ(Checked({"Name", "Orig"}, "*ночь*"_w), (Keys{4, added}));  // other fields, same text

  // A field added and filled, and one removed: the texts are made again.
  db.AddField("Note", "", 1, "string[50]");
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{4, 5, added}));
  db.SetValue(2, "Note", Variant("Ночь"_w));
  EXPECT_EQ(Checked({"Name", "Note"}, "*ночь*"_w), (Keys{2, 4}));
  db.DeleteField("Orig");
  EXPECT_EQ(Checked({"Name", "Note", "Memo"}, "*ночь*"_w), (Keys{2, 4, 5}));
  EXPECT_EQ(FailureText([&] { Search({"Orig"}, "*ночь*"_w); }), S("Не найдено поле с именем Orig в базе данных"_w));

  // Many changes over many searches, checked every time.
  for (int round = 0; round < 40; ++round) {
    const int key = (round * 7) % db.SlotCount();
    if (round % 5 == 4) {
      db.DeleteRecord(key);
    } else {
      db.SetDeleted(key, false);
      db.SetValue(key, "Name", Variant(round % 2 ? S("ночь "_w) + std::to_string(round) : S("день"_w)));
    }
    Checked({"Name", "Note"}, round % 3 ? S("*ночь*"_w) : S("*ночь 1*"_w));
  }
}

TEST_F(SearchTest, AnotherCatalogueBehindTheSameReference) {
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{0, 7}));
  TSDataBase other;
  for (int column = 0; column < db.FieldCount(); ++column) {
    const TdbFieldInfo& f = db.Field(column);
    other.AddField(f.GetName(), f.GetCaption(), f.GetVisible(), f.GetFieldType());
  }
  for (int i = 0; i < 3; ++i) other.AppendRecord();
  other.SetValue(1, "Name", Variant("Ночь"_w));
  current = &other;
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{1}));
  current = &db;
  EXPECT_EQ(Checked(kAll, "*ночь*"_w), (Keys{0, 7}));
  current = nullptr;
  ds.Refresh();
  EXPECT_TRUE(ds.IsEmpty());
}

// The key-to-row index against a search of the rows, after every change of the rows.
TEST_F(DataSetTest, TheRowOfAKeyStaysRightAfterEveryChangeOfTheRows) {
  const auto check = [&](const char* step) {
    for (int key : {-7, -1, 0, 1, 2, 3, 4, 5, 6, 7, 99, 5000, 1000000000}) {
      const auto it = std::find(ds.Keys().begin(), ds.Keys().end(), key);
      const int row = it == ds.Keys().end() ? -1 : static_cast<int>(it - ds.Keys().begin());
      EXPECT_EQ(ds.IndexOfKey(key), row) << step << " key " << key;
    }
  };
  check("new");
  ds.Refresh();
  check("Refresh");
  ds.Sort("Name", "Year", true);
  check("Sort");
  ds.AddKey(99);
  ds.AddKey(-7);
  ds.AddKey(1000000000);
  ds.AddKey(2);  // present already
  check("AddKey");
  ds.RemoveKey(1);
  ds.RemoveKey(-7);
  ds.RemoveKey(42);
  check("RemoveKey");
  ds.SetCount(ds.Count() + 3);  // new rows hold key 0, which a row holds already
  check("SetCount up");
  ds.RemoveKey(0);  // the first row of key 0 goes, the next becomes its first
  check("RemoveKey of a repeated key");
  ds.SetCount(2);
  check("SetCount down");
  ds.SetCount(0);
  ds.SetCount(2);  // only new rows, key 0 in both
  check("SetCount from empty");
  ds.Clear();
  check("Clear");
  ds.AddKey(5000);
  ds.Filter().AddGroup({S("Name==*а*"_w)}, false);
  ds.Refresh();
  check("search");
  ds.Sort("Year", "Name", false);
  check("Sort of a search");
}

TEST(DataSetSort, OneChangedRecordMovesToWhereAWholeSortPutsIt) {
  TSDataBase db;
  db.AddField("Genre", "", 1, "string[20]");
  db.AddField("Year", "", 1, "integer");
  db.AddField("Date", "", 1, "date");
  db.AddField("Memo", "", 1, "memo");
  const char* genres[] = {"b", "a", "c", "a", "b", "d", "a", "c"};
  for (int i = 0; i < 8; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Genre", Variant(genres[i]));
    db.SetValue(key, "Year", Variant(2000 + (i * 3) % 5));
    db.SetValue(key, "Date", Variant(i % 2 ? "01.02.2020" : "  .  .    "));
  }
  TSDataBase* current = &db;
  TSDataSet placed(current), sorted(current);
  const struct {
    int key;
    const char* field;
    Variant value;
  } changes[] = {{3, "Genre", Variant("e")}, {5, "Genre", Variant("")},   {0, "Year", Variant(1990)},
                 {7, "Genre", Variant("c")}, {6, "Year", Variant(2002)},  {2, "Date", Variant("31.12.2030")},
                 {1, "Genre", Variant("b")}, {4, "Year", Variant(2004)}};
  for (const auto& [field1, field2] : {std::pair{"Genre", "Year"}, std::pair{"Year", "Genre"}, std::pair{"Date", "Genre"}})
    for (const bool descending : {false, true})
      for (const auto& change : changes) {
        SCOPED_TRACE(std::string(field1) + "," + field2 + (descending ? " down, key " : " up, key ") +
                     std::to_string(change.key));
        placed.Refresh();
        placed.Sort(field1, field2, descending);
        const int row = placed.IndexOfKey(change.key);
        db.SetValue(change.key, change.field, change.value);
        const int to = placed.SortedRowOf(row, field1, field2, descending);
        ASSERT_GE(to, 0);
        placed.MoveRow(row, to);
        sorted.Refresh();
        sorted.Sort(field1, field2, descending);
        EXPECT_EQ(placed.Keys(), sorted.Keys());
        for (int r = 0; r < placed.Count(); ++r) EXPECT_EQ(placed.IndexOfKey(placed.KeyAt(r)), r);
      }
  // A type kept as given sorts by text or by number depending on every value: only a whole sort can tell.
  placed.Sort("Memo", "Year", false);
  EXPECT_EQ(placed.SortedRowOf(0, "Memo", "Year", false), -1);
  EXPECT_EQ(placed.SortedRowOf(0, "Nope", "Year", false), -1);
  EXPECT_EQ(placed.SortedRowOf(placed.Count(), "Year", "Year", false), -1);
}

// Removing many keys at once leaves the rows, their index and the category mask exactly as removing them
// one at a time does: repeated keys in the rows or in the list, keys not in the view, a sorted view.
TEST_F(DataSetTest, RemoveKeysEqualsRemoveKeyOneByOne) {
  const struct {
    const char* name;
    std::vector<int> rows;  // empty: the refreshed view (keys 0 1 2 4 5), sorted by name
    std::vector<int> removed;
    int left;
  } cases[] = {
      {"some of the view", {}, {5, 0, 2}, 2},
      {"all of the view", {}, {0, 1, 2, 4, 5}, 0},
      {"none listed", {}, {}, 5},
      {"keys not in the view", {}, {3, 42, -7, 1000000000}, 5},
      {"a repeated key in the rows", {0, 4, 0, 2, 0}, {0, 2}, 3},
      {"a key listed twice", {0, 4, 0, 2, 0}, {0, 0, 4}, 2},
      {"far keys", {1000000000, 1, -7, 2}, {-7, 1000000000}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSDataSet one{current}, many{current};
    for (TSDataSet* view : {&one, &many}) {
      if (c.rows.empty()) {
        view->Refresh();
        view->Sort("Name", "Year", false);
      }
      for (int key : c.rows) {
        if (view->IndexOfKey(key) < 0)
          view->AddKey(key);
        else
          view->SetCount(view->Count() + 1);  // a new row holds key 0, the repeated one
      }
      view->CategoryMask.assign(static_cast<std::size_t>(db.SlotCount()), 1);
    }
    for (int key : c.removed) one.RemoveKey(key);
    many.RemoveKeys(c.removed);
    EXPECT_EQ(many.Count(), c.left);
    EXPECT_EQ(many.Keys(), one.Keys());
    EXPECT_EQ(many.CategoryMask, one.CategoryMask);
    for (int key : {-7, 0, 1, 2, 3, 4, 5, 42, 1000000000}) EXPECT_EQ(many.IndexOfKey(key), one.IndexOfKey(key)) << key;
  }
}
