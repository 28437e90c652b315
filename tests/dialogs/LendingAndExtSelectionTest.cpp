// The lending dialog's rules (widening to discs, due dates, writing only what changed) and the extended
// value selection's rules (order, de-duplication, filter, ticks).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <functional>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DebtsRulesU.h"
#include "ExtSelectionRulesU.h"
#include "FieldFixture.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TextFormsU.h"
#include "dmMainU.h"
#include "fmDebtsU.h"
#include "fmExtSelectionU.h"

namespace {

std::string U(std::string_view text) { return codepage::ToUtf8(text); }
std::string W(std::string_view utf8) { return codepage::FromUtf8(utf8); }

// Each test gets its own temporary folder for settings, scripted services (today's date, the
// answers to messages) and a catalogue with the six fields that the lending rules read and write.
class Lending : public ::testing::Test {
 protected:
  void SetUp() override {
    AddFields(db, {{"Name", "Название", "string[255]"},
                   {"NDisc", "Диск", "integer"},
                   {"Debtor", "Должник", "string[255]"},
                   {"DebtFromDate", "С", "date"},
                   {"DebtToDate", "По", "date"},
                   {"EditDate", "Изменено", "date"}});
  }
  // Empty from or to dates leave the field unset, and an unset date reads back as kBlankDateText,
  // as the record `other` shows further down.
  int Add(const std::string& name, int disc, const std::string& debtor = {}, const std::string& from = {},
          const std::string& to = {}) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "NDisc", Variant(static_cast<std::int32_t>(disc)));
    db.SetValue(key, "Debtor", Variant(debtor));
    if (!from.empty()) db.SetValue(key, "DebtFromDate", Variant(from));
    if (!to.empty()) db.SetValue(key, "DebtToDate", Variant(to));
    return key;
  }
  std::string Text(int key, const char* field) { return db.GetValue(key, field).AsString(); }

  TTempFolder folder;
  // `settings` is built from `folder.path()`, and members are built in declaration order, so
  // `folder` must stay declared above it.
  TScopedSettings settings{folder.path()};
  TScopedScriptedServices services;
  TSDataBase db;
};

}  // namespace

TEST_F(Lending, WideningToWholeDiscs) {
  // Keys are taken in append order, so a < b < c < d, and the expected lists below are sorted in
  // that order.
  const int a = Add("A", 12), b = Add("B", 12), c = Add("C", 0), d = Add("D", 7), e = Add("E", 12), f = Add("F", 0);
  // The deleted `e` is still on disc 12, so widening `b` gives {a, b}, not {a, b, e}. Only live
  // records are pulled in.
  db.DeleteRecord(e);
  const struct {
    const char* name;
    std::vector<int> keys;
    std::vector<int> widened;
  } cases[] = {
      {"one of disc 12 takes the live rest of the disc", {b}, {a, b}},
      {"disc 0 stays alone", {c}, {c}},
      {"mixed, unsorted, repeated", {d, a, c, b}, {a, b, c, d}},
      {"nothing", {}, {}},
      {"keys outside the slots are dropped", {f, 99, -1}, {f}},
  };
  // The result is sorted and has no repeats. Disc 0 never widens. Keys that name no slot (99, -1)
  // vanish without an error.
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(WidenKeysToDiscs(db, cs.keys), cs.widened);
  }
}

TEST_F(Lending, LendingTwoFilmsOfADiscChangesTheWholeDisc) {
  const int a = Add("A", 12), b = Add("B", 12), c = Add("C", 12), alone = Add("Z", 0), other = Add("O", 3);
  // With this setting on, Prepare sets CopyToWholeDisc, and Apply then reaches `c`, which was
  // never selected but shares disc 12.
  settings->RecordWindow.IsCopyDebtorToAllRecsOfTheDisk = true;
  TDebtsRules rules;
  rules.Prepare(db, {a, b, alone});
  EXPECT_TRUE(rules.CopyToWholeDisc);
  rules.TypeDebtor(W("Петров"));
  rules.SetHasTerms(true);
  rules.SetDates(EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 20));
  ASSERT_TRUE(rules.Apply());
  // Every written record also gets EditDate set to the scripted today. The disc-3 record keeps its
  // empty debtor and blank date.
  for (int key : {a, b, c, alone}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(U(Text(key, "Debtor")), "Петров");
    EXPECT_EQ(Text(key, "DebtFromDate"), "01.12.2026");
    EXPECT_EQ(Text(key, "DebtToDate"), "20.12.2026");
    EXPECT_EQ(Text(key, "EditDate"), DateToDateText(services->today));
  }
  EXPECT_EQ(Text(other, "Debtor"), "");
  EXPECT_EQ(Text(other, "DebtFromDate"), std::string(kBlankDateText));
}

TEST_F(Lending, OneRecordShowsItsLendingAndProposesDates) {
  // The end date is given as blank date text, which counts as no end date.
  const int lent = Add("A", 0, W("Иванов"), "05.12.2026", "  .  .    ");
  const int free = Add("B", 0);
  Add("C", 0, W("Петров"));
  // "иванов" differs from "Иванов" only in case, so the Debtors list below keeps just these two
  // names: Иванов and Петров.
  Add("D", 0, W("иванов"));
  services->today = EncodeDate(2026, 12, 21);
  TDebtsRules rules;
  rules.Prepare(db, {lent});
  EXPECT_TRUE(rules.HasDebtor);
  EXPECT_EQ(U(rules.Debtor), "Иванов");
  EXPECT_TRUE(rules.HasTerms);
  EXPECT_EQ(rules.From, EncodeDate(2026, 12, 5));
  EXPECT_EQ(rules.To, DateAfterDays(7));  // an empty end date proposes a week on
  EXPECT_EQ(rules.To, EncodeDate(2027, 1, 1));  // from the 21st a week on wraps to the 1st
  EXPECT_EQ(rules.Debtors.size(), 2u);  // case variants are one debtor

  rules.Prepare(db, {free});
  EXPECT_FALSE(rules.HasDebtor);
  EXPECT_FALSE(rules.HasTerms);
  EXPECT_FALSE(rules.TermsVisible());
  // A record with no lending proposes the scripted today as the start date.
  EXPECT_EQ(rules.From, services->today);

  // Unticking the terms stores empty dates in both fields.
  rules.Prepare(db, {lent});
  rules.SetHasTerms(false);
  // With the terms off, Apply keeps the debtor but writes blank date text into both date fields.
  ASSERT_TRUE(rules.Apply());
  EXPECT_EQ(U(Text(lent, "Debtor")), "Иванов");
  EXPECT_EQ(Text(lent, "DebtFromDate"), std::string(kBlankDateText));
  EXPECT_EQ(Text(lent, "DebtToDate"), std::string(kBlankDateText));
}

// Each case prepares two records, `a` lent to Иванов and `b` free. It then edits the rules and
// scripts one answer (IDYES or IDNO) to any confirmation. The case checks Apply's return, whether
// exactly one message was shown, and what ended up in both records.
TEST_F(Lending, SeveralRecordsGetOnlyWhatWasChanged) {
  const struct {
    const char* name;
    std::function<void(TDebtsRules&)> edit;
    int answer;
    bool applied, asked;
    const char* debtorA;  // after the apply
    const char* fromA;
    const char* debtorB;
  } cases[] = {
      {"untouched dialog writes nothing", [](TDebtsRules&) {}, IDYES, true, false, "Иванов", "05.12.2026", ""},
      {"a typed debtor lends both and clears the old term after asking",
       [](TDebtsRules& r) { r.TypeDebtor(W("Петров")); }, IDYES, true, true, "Петров", "  .  .    ", "Петров"},
      {"a typed debtor with a term asks nothing",
       [](TDebtsRules& r) {
         r.TypeDebtor(W("Петров"));
         r.SetHasTerms(true);
         r.SetDates(EncodeDate(2026, 12, 14), EncodeDate(2026, 12, 21));
       },
       IDYES, true, false, "Петров", "14.12.2026", "Петров"},
      {"clearing the debtors is asked and can be declined",
       [](TDebtsRules& r) {
         // Ticking and then unticking the debtor counts as a request to clear it. So the question
         // is asked, and IDNO makes Apply return false and leaves `a` untouched.
         r.SetHasDebtor(true);
         r.SetHasDebtor(false);
       },
       IDNO, false, true, "Иванов", "05.12.2026", ""},
      {"clearing confirmed",
       [](TDebtsRules& r) { r.SetHasDebtor(false); }, IDYES, true, true, "", "  .  .    ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue is shared across cases, so every case appends a fresh pair. The pairs of
    // earlier cases stay behind and are never read again.
    const int a = Add("A", 0, W("Иванов"), "05.12.2026", "12.12.2026");
    const int b = Add("B", 0);
    services->messages.clear();
    // Only one answer is scripted, which matches the rule that a case asks at most once.
    services->messageAnswers = {c.answer};
    TDebtsRules rules;
    rules.Prepare(db, {a, b});
    EXPECT_FALSE(rules.HasDebtor);  // several records start from the defaults
    c.edit(rules);
    EXPECT_EQ(rules.Apply(), c.applied);
    EXPECT_EQ(services->messages.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(U(Text(a, "Debtor")), c.debtorA);
    EXPECT_EQ(Text(a, "DebtFromDate"), c.fromA);
    EXPECT_EQ(U(Text(b, "Debtor")), c.debtorB);
  }
}

// Each pair is compared both ways, so the check also proves the order is antisymmetric. `(r > 0) -
// (r < 0)` maps any int result to -1, 0 or 1.
TEST(ExtSelectionOrder, CaseVariantsAndYoSitTogether) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"комедия", "Комедия", -1},  // lower before upper on a tie
      {"Комедия", "драма", 1},     // case is ignored first
      {"ель", "ёлка", 1},          // ё sorts as е: the third letter decides ...
      {"елка", "ёлка", -1},        // ... and after it on a tie
      {"ёлка", "Елка", 1},
      {"ёж", "ежевика", -1},
      {"Action", "action", 1},
      {"abc", "abc", 0},
      {"Драма", "драма ", -1},  // a prefix first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const int r = CompareListValues(W(c.a), W(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    const int back = CompareListValues(W(c.b), W(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

// Pieces are trimmed and empty pieces are dropped: " a ;; b ;" gives just "a" and "b". An empty
// text gives no pieces. An empty separator returns the whole text as one piece.
TEST(ExtSelectionSplit, EmptySeparatorSplitsNothing) {
  const struct {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"драма, комедия", ", ", {"драма", "комедия"}},
      {"драма, комедия", "", {"драма, комедия"}},
      {" a ;; b ;", ";", {"a", "b"}},
      {"", ", ", {}},
      {"a / b", " / ", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> expected;
    for (const std::string& p : c.pieces) expected.push_back(W(p));
    EXPECT_EQ(SplitListText(W(c.text), c.separator), expected);
  }
}

namespace {

// The catalogue has a single Genre field. Shown lists the visible items in order and marks each
// ticked one with "+".
class ExtSelection : public ::testing::Test {
 protected:
  void SetUp() override { AddFields(db, {{"Genre", "Жанр", "string[255]"}}); }
  void Add(const char* genre) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Genre", Variant(W(genre)));
  }
  std::vector<std::string> Shown(const TExtSelectionRules& r) {
    std::vector<std::string> values;
    for (const auto& item : r.Items) values.push_back(U(item.Value) + (item.Checked ? "+" : ""));
    return values;
  }
  TSDataBase db;
};

}  // namespace

// The empty record adds nothing. "Ёлки" sorts between "драма" and "комедия" because ё sorts as е.
// Without case sensitivity, the first spelling seen ("комедия") stands for "Комедия". With case
// sensitivity both stay, lower case first.
TEST_F(ExtSelection, DuplicatesFollowTheCaseSetting) {
  Add("драма, комедия");
  Add("Комедия");
  Add("");
  Add("Ёлки, драма");
  const struct {
    bool caseSensitive;
    std::vector<std::string> values;
  } cases[] = {
      {false, {"драма", "Ёлки", "комедия"}},
      {true, {"драма", "Ёлки", "комедия", "Комедия"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caseSensitive);
    TExtSelectionRules r;
    r.Separator = ", ";
    r.CaseSensitive = c.caseSensitive;
    r.Prepare(db, "Genre", "");
    std::vector<std::string> all;
    for (const std::string& v : r.AllValues) all.push_back(U(v));
    EXPECT_EQ(all, c.values);
    // The current text is empty, so nothing is ticked. The label counts ticked values out of all
    // distinct values: 0/3 or 0/4.
    EXPECT_EQ(U(r.CheckedLabel()), "Выбрано: 0/" + std::to_string(c.values.size()));
  }
}

TEST_F(ExtSelection, FilterTicksAndResult) {
  Add("драма, комедия, мелодрама");
  Add("Ёрш, ужасы");
  TExtSelectionRules r;
  r.Separator = ", ";
  r.Prepare(db, "Genre", W("ужасы, вестерн"));
  // The current text's unknown value joins the list, ticked.
  EXPECT_EQ(Shown(r), (std::vector<std::string>{"вестерн+", "драма", "Ёрш", "комедия", "мелодрама", "ужасы+"}));
  // Result joins the ticked values in list order with the separator. So "ужасы, вестерн" comes
  // back as "вестерн, ужасы".
  EXPECT_EQ(U(r.Result), "вестерн, ужасы");

  // The filter matches case-insensitive substrings ("ДРАМ" finds драма and мелодрама). Ticked
  // items stay visible even when they do not match, as вестерн and ужасы do.
  r.Filter(W("ДРАМ"));
  r.CheckValues(r.Result);
  EXPECT_EQ(Shown(r), (std::vector<std::string>{"вестерн+", "драма", "мелодрама", "ужасы+"}));
  // The filter text is trimmed before matching.
  r.Filter(W(" ерш "));  // ё and е match either way
  EXPECT_EQ(Shown(r), (std::vector<std::string>{"Ёрш"}));
  // With FilterOn false, Filter shows all six items whatever the text.
  r.FilterOn = false;
  r.Filter(W("ерш"));
  EXPECT_EQ(r.Items.size(), 6u);

  r.SetAllChecked(false);
  // In single-select mode, ticking item 2 unticks item 1. So one value stays ticked, and Result is
  // that value alone.
  r.MultiSelect = false;
  r.SetChecked(1, true);
  r.SetChecked(2, true);
  EXPECT_EQ(r.CheckedCount(), 1);
  EXPECT_EQ(U(r.Result), U(r.Items[2].Value));

  r.MultiSelect = true;
  // AddElement trims the text, appends the value ticked to the Result, and adds it to AllValues.
  // An empty text adds nothing, as the next lines check.
  r.AddElement(W("  нуар "));
  EXPECT_EQ(U(r.Result), U(r.Items[2].Value) + ", нуар");
  EXPECT_NE(std::find(r.AllValues.begin(), r.AllValues.end(), W("нуар")), r.AllValues.end());
  const std::size_t count = r.Items.size();
  r.AddElement("");
  EXPECT_EQ(r.Items.size(), count);
}

TEST_F(ExtSelection, LargeListsAndExport) {
  // Fifty-one values are enough to make the rules ask for the large window.
  for (int i = 0; i < 51; ++i) Add(("v" + std::to_string(i)).c_str());
  TExtSelectionRules r;
  r.Separator = ", ";
  r.Prepare(db, "Genre", "");
  EXPECT_TRUE(r.WantsLargeWindow());
  TTempFolder folder;
  // ExportToFile returns an empty string on success. It writes one value per line, each ended by
  // CRLF, in list order.
  ASSERT_EQ(r.ExportToFile(folder / "list.txt"), "");
  const std::string bytes = ReadBytes(folder / "list.txt");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 51);
  EXPECT_EQ(bytes.substr(0, 8), "v0\r\nv1\r\n");
  // Writing into a folder that does not exist returns the failure message instead of throwing.
  EXPECT_NE(U(r.ExportToFile(folder / "missing" / "list.txt")).find("Не удалось экспортировать список"),
            std::string::npos);
  // The message names a Cyrillic path readably.
  const std::filesystem::path missing = folder / "нет" / "список.txt";
  EXPECT_NE(U(r.ExportToFile(missing)).find("нет/список.txt"), std::string::npos);
}

// In the dialog, typing a debtor ticks chbDebtor and shows the terms box. Apply then lends across
// disc 12 only.
TEST_F(Lending, DialogLendsAcrossTheDisc) {
  const int a = Add("A", 12), b = Add("B", 12), other = Add("C", 5);
  settings->RecordWindow.IsCopyDebtorToAllRecsOfTheDisk = true;
  TfmDebts dialog;
  dialog.Prepare(db, {a});
  EXPECT_FALSE(dialog.Image1->pixmap().isNull());  // the lending picture beside the fields
  EXPECT_TRUE(dialog.chbCopyDebtorToAllRecsOfTheDisk->isChecked());
  EXPECT_FALSE(dialog.chbDebtor->isChecked());
  EXPECT_TRUE(dialog.chbTerms->isHidden());
  dialog.cbDebtor->setEditText(codepage::ToQString(W("Сидоров")));
  EXPECT_TRUE(dialog.chbDebtor->isChecked());
  EXPECT_FALSE(dialog.chbTerms->isHidden());
  dialog.btnApply->click();
  EXPECT_TRUE(dialog.Applied());
  EXPECT_EQ(U(Text(a, "Debtor")), "Сидоров");
  EXPECT_EQ(U(Text(b, "Debtor")), "Сидоров");
  EXPECT_EQ(Text(other, "Debtor"), "");
}

// "комедия" and "Комедия" merge, so three values remain and the ticked "ужасы" gives 1/3. The
// filter "ком" keeps the match and the ticked value. Ticking the first of them updates edValue at
// once, and BitBtn2 accepts it as the dialog's Value.
TEST_F(ExtSelection, DialogDeduplicatesAndFilters) {
  Add("драма, комедия");
  Add("Комедия, ужасы");
  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TfmExtSelection dialog;
  dialog.PrepareEx(W("ужасы"), db, true, ", ", "Genre");
  EXPECT_EQ(dialog.chlbElements->count(), 3);
  EXPECT_EQ(dialog.lblChecked->text(), codepage::ToQString(W("Выбрано: 1/3")));
  dialog.edNewElem->setText(codepage::ToQString(W("ком")));
  dialog.RunFilter();
  ASSERT_EQ(dialog.chlbElements->count(), 2);  // the match and the ticked value
  dialog.chlbElements->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(U(codepage::FromQString(dialog.edValue->text())), "комедия, ужасы");
  dialog.BitBtn2->click();
  EXPECT_TRUE(dialog.Accepted());
  EXPECT_EQ(U(dialog.Value()), "комедия, ужасы");
}

TEST_F(ExtSelection, DialogExportsTheListIntoTheChosenFile) {
  Add("драма, комедия");
  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedScriptedServices services;
  TfmExtSelection dialog;
  dialog.PrepareEx("", db, true, ", ", "Genre");
  // With no scripted file answer, the file choice counts as cancelled, so nothing is written and
  // no message appears.
  dialog.ExportList();  // cancelled: nothing written, nothing said
  EXPECT_TRUE(services->messages.empty());
  services->fileAnswers.push_back(folder / "genres");  // a name without extension gets ".txt"
  dialog.ExportList();
  EXPECT_EQ(U(ReadBytes(folder / "genres.txt")), "драма\r\nкомедия\r\n");
  EXPECT_TRUE(services->messages.empty());
  // The chosen folder does not exist, so the export fails, and the failure reaches the user as
  // exactly one message.
  services->fileAnswers.push_back(folder / "missing" / "genres.txt");
  dialog.ExportList();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(U(services->messages[0].text).find("Не удалось экспортировать список"), std::string::npos);
}
