/*
 * Tests the catalogue table TSDataBase, which keeps records in numbered slots with one typed
 * column per field. The tests cover field definitions and their length limits, type defaults, how
 * stored values are converted, deleting records and reusing their slots, the "Key" pseudo-field,
 * range failures, distinct values, text replacement, field type sizes and change stamps. Most
 * tests build on the fixture's six fields, change records through AppendRecord, DeleteRecord and
 * SetValue, and then read the values back by name, by column, or as a whole row. Slots deleted
 * since the last save become reusable only after SaveToFile or MarkDeletedSlotsReusable.
 */
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "FieldFixture.h"
#include "ErrorsU.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "Failures.h"

namespace {
// A catalogue with one field of every kind.
class DataBaseTest : public ::testing::Test {
 protected:
  // Columns 0 to 5 follow this order: Name, Count, Rating, Date, Long, Memo. Later tests depend on
  // these indices, for example row[6] and the stale column 5.
  void SetUp() override {
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Count", "Число"_w, "integer"},
                   {"Rating", "Оценка"_w, "double"},
                   {"Date", "Дата"_w, "date"},
                   {"Long", "Длинное"_w, "string[500]"},
                   {"Memo", "Прочее"_w, "memo"}});
  }
  // Gives -1 for a name that is not a real column, including the "Key" pseudo-field.
  int Column(std::string_view name) { return db.FieldIndex(name); }

  TSDataBase db;
};

}  // namespace

// The name, caption and type texts are cut to 16, 32 and 16 bytes. An empty name is refused
// without adding a field, and a duplicate name raises an error instead of returning false.
TEST_F(DataBaseTest, AddFieldRules) {
  EXPECT_FALSE(db.AddField("", "x", 1, "integer"));
  EXPECT_EQ(db.FieldCount(), 6);
  EXPECT_EQ(FailureText([&] { db.AddField("Count", "x", 1, "integer"); }),
            "Поле с именем Count уже существует в базе данных."_w);
  EXPECT_FALSE(db.FieldExists("count"));  // case-sensitive
  // The type "string[12345678901234]" is kept only as its first 16 bytes, "string[123456789". The
  // base type is the text before the bracket.
  ASSERT_TRUE(db.AddField("AVeryLongFieldNameIndeed", std::string(40, 'c'), 0, "string[12345678901234]"));
  const TdbFieldInfo& added = db.Field(db.FieldCount() - 1);
  EXPECT_EQ(added.GetName(), "AVeryLongFieldNa");
  EXPECT_EQ(added.GetCaption(), std::string(32, 'c'));
  EXPECT_EQ(added.GetFieldType(), "string[123456789");
  EXPECT_EQ(added.GetBaseType(), "string");
  EXPECT_EQ(added.GetVisible(), 0);
  EXPECT_EQ(db.Field(Column("Memo")).GetBaseType(), "memo");
}

// SetSlotCount(3) makes three deleted slots, and the one append reuses one of them before deleting
// it again. Every slot then holds the same mix of live and deleted states when the new fields
// arrive.
TEST_F(DataBaseTest, AddFieldGivesEverySlotTheDefault) {
  db.SetSlotCount(3);
  const int live = db.AppendRecord();
  db.DeleteRecord(live);
  // The default of each type: integer 0, double 0.0, the blank date text for date, and an empty
  // text for any string size and for memo.
  const struct {
    const char* type;
    Variant value;
  } cases[] = {{"integer", Variant(0)},           {"double", Variant(0.0)},          {"date", Variant("  .  .    ")},
               {"string[10]", Variant("")},      {"string[2000]", Variant("")},     {"memo", Variant("")}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "F" + std::to_string(n++);
    ASSERT_TRUE(db.AddField(name, "", 1, c.type));
    EXPECT_EQ(TSDataBase::DefaultValueOf(c.type), c.value) << c.type;
    // A field added later fills every existing slot, deleted ones included, with its default.
    for (int key = 0; key < db.SlotCount(); ++key) EXPECT_EQ(db.GetValue(key, name), c.value) << c.type << key;
  }
  // The older columns of slots that nothing wrote stay empty, and so do slots made after the field.
  EXPECT_TRUE(db.GetValue(2, "Count").IsEmpty());
  // Slots 3 and 4 are grown after F0 exists, so they get no default.
  db.SetSlotCount(5);
  EXPECT_TRUE(db.GetValue(4, "F0").IsEmpty());
  EXPECT_EQ(db.GetValue(2, "F0"), Variant(0));
  // Writing one value keeps the others of the row.
  db.SetValue(2, "Name", Variant("x"));
  // SetValue writes a single cell, so the defaults of the other columns survive and Count stays
  // empty.
  EXPECT_EQ(db.GetValue(2, "F2"), Variant("  .  .    "));
  EXPECT_TRUE(db.GetValue(2, "Count").IsEmpty());
  const TFields row = db.GetRecord(2);
  // 12 columns: the six fixture fields plus F0 to F5. F0 therefore lands at index 6.
  ASSERT_EQ(row.size(), 12u);
  EXPECT_EQ(row[0], Variant("x"));
  EXPECT_EQ(row[6], Variant(0));
}

// Integer fields take only whole values: 7.0 becomes 7, while 7.5 and unreadable texts become 0.
// Double fields accept a comma or a dot. Text fields format numbers with a comma and cut to their
// declared size. Date and memo keep the value as given, including its numeric kind.
TEST_F(DataBaseTest, StoredValuesAreConvertedByFieldType) {
  const int key = db.AppendRecord();
  // Every byte is above 127, so the cut to 255 is counted in bytes.
  const std::string text300(300, '\xE0');
  const struct {
    const char* field;
    Variant in;
    Variant stored;
  } cases[] = {
      {"Count", Variant("abc"), Variant(0)},      {"Count", Variant("12"), Variant(12)},
      {"Count", Variant(7.0), Variant(7)},        {"Count", Variant(7.5), Variant(0)},
      {"Count", Variant(), Variant(0)},           {"Rating", Variant("7,25"), Variant(7.25)},
      {"Rating", Variant("7.25"), Variant(7.25)}, {"Rating", Variant("x"), Variant(0.0)},
      {"Rating", Variant(3), Variant(3.0)},       {"Rating", Variant(""), Variant(0.0)},
      {"Name", Variant(text300), Variant(text300.substr(0, 255))},
      {"Long", Variant(text300), Variant(text300)},
      {"Name", Variant(15), Variant("15")},       {"Name", Variant(7.5), Variant("7,5")},
      {"Date", Variant(5), Variant(5)},           {"Date", Variant("01.02.2003"), Variant("01.02.2003")},
      {"Memo", Variant(2.5), Variant(2.5)},
      // Texts at the edge of what a value holds inside, and a long one replaced by a short one.
      {"Name", Variant(std::string(14, 'a')), Variant(std::string(14, 'a'))},
      {"Name", Variant(std::string(15, 'b')), Variant(std::string(15, 'b'))},
      {"Name", Variant("c"), Variant("c")},
      {"Long", Variant(text300), Variant(text300)},
      {"Long", Variant(""), Variant("")},
  };
  // Each case is written and read both by name and by column index, so both paths must convert
  // alike.
  for (const auto& c : cases) {
    db.SetValue(key, c.field, c.in);
    EXPECT_EQ(db.GetValue(key, c.field), c.stored) << c.field << " " << c.in.AsString();
    db.SetValueAt(key, Column(c.field), c.in);
    EXPECT_EQ(db.GetValueAt(key, Column(c.field)), c.stored) << c.field;
  }
  // A value written back onto itself, held inside and owned.
  db.SetValue(key, "Name", Variant("abc"));
  // The source is a reference into the same cell that is being overwritten. The result must still
  // equal the old value, both for a short text and for the 300-byte one.
  db.SetValueAt(key, Column("Name"), db.ValueRef(key, Column("Name")));
  EXPECT_EQ(db.GetValue(key, "Name"), Variant("abc"));
  db.SetValue(key, "Long", Variant(text300));
  db.SetValueAt(key, Column("Long"), db.ValueRef(key, Column("Long")));
  EXPECT_EQ(db.GetValue(key, "Long"), Variant(text300));
  // A long text cut by the field to a short one.
  ASSERT_TRUE(db.AddField("Code", "", 1, "string[10]"));
  db.SetValue(key, "Code", Variant(text300));
  EXPECT_EQ(db.GetValue(key, "Code"), Variant(text300.substr(0, 10)));
}

// "string" without a size is accepted as a field type. Its column goes through the same default
// path as the sized types.
TEST_F(DataBaseTest, ANewRecordHoldsWhatStoringEachDefaultGives) {
  // Every kind of field, in a new slot, in a slot grown but never written, and in a reused slot whose
  // old record held long texts: each value is what storing the type's default gives.
  ASSERT_TRUE(db.AddField("Broken", "", 1, "string"));
  // There are no slots yet, so this append creates slot 0.
  const int old = db.AppendRecord();
  for (const char* text : {"Name", "Long", "Memo", "Broken"}) db.SetValue(old, text, Variant(std::string(40, 'x')));
  db.DeleteRecord(old);
  // Texts written into the deleted slot must not leak into the record that later reuses it.
  db.SetValue(old, "Long", Variant(std::string(60, 'y')));  // a deleted slot can be written too
  db.MarkDeletedSlotsReusable();
  // Grows one slot, slot 1, which is deleted and never written.
  db.SetSlotCount(2);
  // reference is 2. Slot 2 is grown, undeleted, and filled column by column with DefaultValueOf,
  // which gives the expected new-record values.
  const int reference = db.SlotCount();
  db.SetSlotCount(reference + 1);
  db.SetDeleted(reference, false);
  for (int column = 0; column < db.FieldCount(); ++column)
    db.SetValueAt(reference, column, TSDataBase::DefaultValueOf(db.Field(column).GetFieldType()));
  // The declarators run in order. Slot 0 is reusable after MarkDeletedSlotsReusable, slot 1 was
  // grown and never written, and slot 2 is live, so the third append creates slot 3.
  const int reused = db.AppendRecord(), unwritten = db.AppendRecord(), fresh = db.AppendRecord();
  EXPECT_EQ(reused, old);
  EXPECT_EQ(unwritten, 1);
  EXPECT_EQ(fresh, reference + 1);
  for (const int key : {reused, unwritten, fresh}) {
    EXPECT_FALSE(db.IsDeleted(key));
    EXPECT_EQ(db.GetRecord(key), db.GetRecord(reference)) << key;
    for (int column = 0; column < db.FieldCount(); ++column)
      EXPECT_EQ(db.ValueRef(key, column).Kind(), db.ValueRef(reference, column).Kind()) << key << " " << column;
  }
}

// SetSlotCount(2) grows slots 0 and 1 as deleted, and the single append takes slot 0, which leaves
// slot 1 deleted.
TEST_F(DataBaseTest, KeyPseudoFieldAndValueFailures) {
  db.SetSlotCount(2);
  db.AppendRecord();
  // "Key" reads back the key itself even when the slot is deleted or out of range.
  EXPECT_EQ(db.GetValue(1, "Key"), Variant(1));  // deleted slot
  EXPECT_EQ(db.GetValue(7, "Key"), Variant(7));  // outside the slots
  EXPECT_EQ(FailureText([&] { db.SetValue(0, "Key", Variant(5)); }), "Нельзя изменить ключ записи!"_w);
  EXPECT_EQ(FailureText([&] { db.SetValue(1, "Key", Variant(5)); }), "Нельзя изменить ключ записи!"_w);
  // Key 2 equals SlotCount, and key -1 is negative. Writes to keys outside the slots are silently
  // ignored, while writing "Key" inside the slots raises an error.
  EXPECT_EQ(FailureText([&] { db.SetValue(2, "Key", Variant(5)); }), "(no failure)");
  EXPECT_EQ(FailureText([&] { db.SetValue(2, "Name", Variant("x")); }), "(no failure)");  // key == SlotCount
  EXPECT_EQ(FailureText([&] { db.SetValue(-1, "Name", Variant("x")); }), "(no failure)");
  EXPECT_EQ(FailureText([&] { db.SetValue(0, "Nope", Variant("x")); }),
            "Не найдено поле с именем Nope в базе данных"_w);
  // For an unknown field, GetValue raises this record-index message even though record 0 exists.
  EXPECT_EQ(FailureText([&] { db.GetValue(0, "Nope"); }),
            "Ошибка при поиске поля Nope в базе данных. Запись с индексом 0 не существует"_w);
  EXPECT_EQ(FailureText([&] { db.GetValue(2, "Name"); }),
            "Ошибка при поиске поля Name в базе данных. Запись с индексом 2 не существует"_w);
  EXPECT_EQ(FailureText([&] { db.FieldInfoByName("Nope"); }), "Не найдено поле с именем Nope в базе данных"_w);

  // "Key" has a field description, an integer that is not visible, but it is not a column, so
  // FieldIndex gives -1.
  const TdbFieldInfo& key = db.FieldInfoByName("Key");
  EXPECT_EQ(key.GetName(), "Key");
  EXPECT_EQ(key.GetCaption(), "key");
  EXPECT_EQ(key.GetFieldType(), "integer");
  EXPECT_EQ(key.GetVisible(), 0);
  EXPECT_EQ(db.FieldIndex("Key"), -1);
}

TEST_F(DataBaseTest, CellAccessOutsideTheTableRaises) {
  db.AppendRecord();
  // stale is 5 before Name is deleted. Afterwards only columns 0 to 4 exist.
  const int stale = Column("Memo");
  db.DeleteField("Name");
  const struct {
    int key, column;
  } cells[] = {{0, stale}, {0, -1}, {1, 0}, {-1, 0}, {0, 100}};
  for (const auto& c : cells) {
    EXPECT_THROW(db.GetValueAt(c.key, c.column), ERangeError) << c.key << "," << c.column;
    EXPECT_THROW(db.SetValueAt(c.key, c.column, Variant(1)), ERangeError) << c.key << "," << c.column;
  }
  // The message quotes the requested column number as it was given.
  EXPECT_EQ(FailureText([&] { db.GetValueAt(0, stale); }), "Поле с номером 5 не существует в базе данных"_w);
  EXPECT_EQ(FailureText([&] { db.GetValueAt(3, 0); }), "Запись с индексом 3 не существует в базе данных"_w);
}

TEST_F(DataBaseTest, DeleteFieldMovesLaterColumnsDown) {
  const int key = db.AppendRecord();
  db.SetValue(key, "Count", Variant(5));
  db.SetValue(key, "Rating", Variant(2.5));
  // Deleting an unknown field does nothing and raises no error.
  db.DeleteField("Nope");
  EXPECT_EQ(db.FieldCount(), 6);
  db.DeleteField("Count");
  EXPECT_EQ(db.FieldCount(), 5);
  EXPECT_FALSE(db.FieldExists("Count"));
  // After Count goes, Rating moves from column 2 to column 1, together with its caption and the
  // record's value.
  EXPECT_EQ(db.Field(1).GetName(), "Rating");
  EXPECT_EQ(db.Field(1).GetCaption(), "Оценка"_w);
  EXPECT_EQ(db.GetValueAt(key, 1), Variant(2.5));
  EXPECT_EQ(db.GetValue(key, "Rating"), Variant(2.5));
}

TEST_F(DataBaseTest, RecordLifeAndKeyReuse) {
  TTempFolder folder;
  // Scripted services collect any messages raised, and the test requires none even through the
  // save.
  TScopedScriptedServices services;
  EXPECT_TRUE(db.IsEmpty());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(db.AppendRecord(), i);
  EXPECT_EQ(db.RecordCount(), 10);
  db.SetValue(3, "Name", Variant("x"));
  db.DeleteRecord(3);
  db.DeleteRecord(7);
  // Deleting the last key does not shrink the slots, and SlotCount stays 10.
  db.DeleteRecord(9);  // the highest key
  db.DeleteRecord(42);  // outside: nothing
  EXPECT_EQ(db.SlotCount(), 10);
  EXPECT_EQ(db.RecordCount(), 7);
  EXPECT_TRUE(db.IsDeleted(3));
  EXPECT_FALSE(db.IsEmpty());
  // A deleted record is blanked.
  EXPECT_EQ(db.GetValue(3, "Name"), Variant(""));
  EXPECT_EQ(db.GetValue(3, "Count"), Variant(0));
  EXPECT_EQ(db.GetValue(3, "Rating"), Variant(0.0));
  // A deleted record's date becomes an empty text, not the blank date that a new record gets.
  EXPECT_EQ(db.GetValue(3, "Date"), Variant(""));
  // Keys deleted since the last save keep their folders until the next save: not reused before it.
  EXPECT_FALSE(db.IsReusable(3));
  // Keys 3, 7 and 9 were deleted since the last save and are not reusable yet, so the append adds
  // slot 10.
  EXPECT_EQ(db.AppendRecord(), 10);
  ASSERT_TRUE(db.SaveToFile(folder / "a.kxb", nullptr));
  EXPECT_TRUE(db.IsReusable(3));
  // After the save, appends fill the freed keys lowest first (3, 7, 9) before growing to 11.
  EXPECT_EQ(db.AppendRecord(), 3);
  EXPECT_EQ(db.AppendRecord(), 7);
  EXPECT_EQ(db.AppendRecord(), 9);
  EXPECT_EQ(db.AppendRecord(), 11);
  // New record values are the type defaults.
  EXPECT_EQ(db.GetValue(3, "Date"), Variant("  .  .    "));
  EXPECT_EQ(db.GetValue(3, "Rating"), Variant(0.0));
  EXPECT_TRUE(services->messages.empty());
}

TEST_F(DataBaseTest, ReservedAppendsEqualSingleAppends) {
  // The same history on two catalogues, one with room reserved first: rows cross several growing blocks,
  // a deleted slot is reused, and a field added between the appends rebuilds the rows.
  TSDataBase plain;
  AddFields(plain, {{"Name", "Название"_w, "string[255]"},
                    {"Count", "Число"_w, "integer"},
                    {"Rating", "Оценка"_w, "double"},
                    {"Date", "Дата"_w, "date"},
                    {"Long", "Длинное"_w, "string[500]"},
                    {"Memo", "Прочее"_w, "memo"}});
  // Reserving room must not change any value, deleted mark, or saved byte compared with plain
  // appends.
  db.ReserveRecords(150);
  EXPECT_GE(db.SlotCapacity(), 150u);
  for (TSDataBase* base : {&db, &plain}) {
    base->SetSlotCount(3);
    for (int i = 0; i < 300; ++i) {
      // Rows that exist when Extra is added gain the column. Later appends get it as well.
      if (i == 120) {
        ASSERT_TRUE(base->AddField("Extra", "Ещё"_w, 1, "integer"));
      }
      const int key = base->AppendRecord();
      base->SetValue(key, "Name", Variant(std::string("Фильм "_w) + std::to_string(i)));
      base->SetValue(key, "Long", Variant(std::string(20 + i % 7, 'x')));
      // i values 0, 50, ..., 250 give six records that are deleted straight away and are not
      // reusable until the mark below.
      if (i % 50 == 0) base->DeleteRecord(key);
    }
    base->MarkDeletedSlotsReusable();
    // After the mark, this append reuses the lowest deleted key in both catalogues.
    base->SetValue(base->AppendRecord(), "Count", Variant(7));
  }
  ASSERT_EQ(db.SlotCount(), plain.SlotCount());
  EXPECT_EQ(db.RecordCount(), plain.RecordCount());
  for (int key = 0; key < db.SlotCount(); ++key) {
    EXPECT_EQ(db.IsDeleted(key), plain.IsDeleted(key)) << key;
    EXPECT_EQ(db.GetRecord(key), plain.GetRecord(key)) << key;
  }
  // Key 3 was appended at i == 3 and its Date and Memo were never written, so it keeps the type
  // defaults.
  EXPECT_EQ(db.ValueRef(3, Column("Date")), Variant(TSDataBase::kBlankDate));
  EXPECT_EQ(db.ValueRef(3, Column("Memo")), Variant(""));
  std::string reserved, single;
  ASSERT_TRUE(db.SaveToMemory(reserved));
  ASSERT_TRUE(plain.SaveToMemory(single));
  // Saved bytes must match exactly, so reservation leaves nothing visible in the stored form.
  EXPECT_EQ(reserved, single);
}

TEST_F(DataBaseTest, SlotsGrownBySetSlotCountAreDeletedAndReusable) {
  // Grown slots start deleted with empty cells. Asking for a smaller count is ignored.
  db.SetSlotCount(8);
  db.SetSlotCount(4);  // smaller: nothing
  EXPECT_EQ(db.SlotCount(), 8);
  EXPECT_EQ(db.RecordCount(), 0);
  for (int key = 0; key < 8; ++key) {
    EXPECT_TRUE(db.IsDeleted(key));
    EXPECT_TRUE(db.GetValueAt(key, 0).IsEmpty());
  }
  db.SetDeleted(0, false);
  db.SetDeleted(1, false);
  db.SetDeleted(2, false);
  // Out-of-range keys are ignored by SetDeleted and reported as deleted by IsDeleted.
  db.SetDeleted(99, false);  // ignored
  db.SetDeleted(-1, false);
  EXPECT_EQ(db.RecordCount(), 3);
  EXPECT_TRUE(db.IsDeleted(-1));
  EXPECT_TRUE(db.IsDeleted(8));
  // Slot 3 is the lowest grown slot still deleted, and grown slots are reusable at once.
  EXPECT_EQ(db.AppendRecord(), 3);
}

// CopyRecord returns true only when both keys are live records. Otherwise it copies nothing.
TEST_F(DataBaseTest, CopyRecordOnlyBetweenLiveRecords) {
  const int a = db.AppendRecord(), b = db.AppendRecord(), c = db.AppendRecord();
  db.SetValue(a, "Name", Variant("Фильм"_w));
  db.SetValue(a, "Rating", Variant(8.5));
  db.DeleteRecord(c);
  EXPECT_TRUE(db.CopyRecord(a, b));
  EXPECT_EQ(db.GetValue(b, "Name"), Variant("Фильм"_w));
  EXPECT_EQ(db.GetValue(b, "Rating"), Variant(8.5));
  EXPECT_FALSE(db.CopyRecord(a, c));
  EXPECT_FALSE(db.CopyRecord(c, b));
  EXPECT_FALSE(db.CopyRecord(a, 99));
  // The deleted target keeps its blanked Name.
  EXPECT_EQ(db.GetValue(c, "Name"), Variant(""));
}

// "Empty" depends on the type: integer 0, the blank date text, or a text of only spaces and tabs
// counts as empty. An empty date text and a double 0.0 do not.
TEST_F(DataBaseTest, IsEmptyValueByType) {
  const int key = db.AppendRecord();
  const struct {
    const char* field;
    Variant value;
    bool empty;
  } cases[] = {
      {"Count", Variant(0), true},       {"Count", Variant(5), false},         {"Date", Variant("  .  .    "), true},
      {"Date", Variant(""), false},      {"Date", Variant("01.01.2000"), false}, {"Rating", Variant(0.0), false},
      {"Name", Variant(" \t "), true},   {"Name", Variant("x"), false},       {"Memo", Variant(""), true},
  };
  for (const auto& c : cases) {
    db.SetValue(key, c.field, c.value);
    EXPECT_EQ(db.IsEmptyValue(key, c.field), c.empty) << c.field << " '" << c.value.AsString() << "'";
  }
  // Key 0 reads as the integer 0, which counts as empty.
  EXPECT_TRUE(db.IsEmptyValue(0, "Key"));
  EXPECT_THROW(db.IsEmptyValue(key, "Nope"), Exception);
}

TEST_F(DataBaseTest, DistinctValuesIgnoreCaseAndKeepKeyOrder) {
  const char* names[] = {"Drama", "drama ", "", "Комедия", "КОМЕДИЯ", "Drama"};
  // FromUtf8 turns the literals into the catalogue's single-byte code page, where Cyrillic case
  // folding applies.
  for (const char* name : names) db.SetValue(db.AppendRecord(), "Name", Variant(codepage::FromUtf8(name)));
  const int deleted = db.AppendRecord();
  db.SetValue(deleted, "Name", Variant("Gone"));
  db.DeleteRecord(deleted);
  std::vector<std::string> list;
  db.GetDistinctValues("Name", list);
  // The first spelling met in key order is kept. "drama " and "КОМЕДИЯ" count as repeats, and the
  // deleted record's "Gone" is skipped.
  EXPECT_EQ(list, (std::vector<std::string>{"Drama", "", codepage::FromUtf8("Комедия")}));

  std::vector<std::string> prefilled{codepage::FromUtf8("комедия")};
  db.GetDistinctValues("Name", prefilled);
  // Entries already in the list count as seen, so neither Комедия spelling is added after
  // "комедия".
  EXPECT_EQ(prefilled, (std::vector<std::string>{codepage::FromUtf8("комедия"), "Drama", ""}));

  db.SetValue(0, "Count", Variant(3));
  std::vector<std::string> counts;
  db.GetDistinctValues("Count", counts);
  // Integer values come back as text. The other records hold the default 0, which is listed once
  // after "3".
  EXPECT_EQ(counts, (std::vector<std::string>{"3", "0"}));
  EXPECT_THROW(db.GetDistinctValues("Nope", counts), Exception);
}

// ReplaceText replaces every case-sensitive occurrence in a text field and cuts the result to the
// field's size. For "A-B-a" only the last "a" changes, giving "A-B-xyz", which is cut to 5 bytes.
TEST_F(DataBaseTest, ReplaceTextInTextFieldsOnly) {
  db.AddField("Short", "", 1, "string[5]");
  const int a = db.AppendRecord(), b = db.AppendRecord();
  db.SetValue(a, "Short", Variant("a-b"));
  db.SetValue(b, "Short", Variant("A-B-a"));
  db.SetValue(a, "Count", Variant(11));
  db.ReplaceText("Short", "a", "xyz");
  EXPECT_EQ(db.GetValue(a, "Short"), Variant("xyz-b"));
  EXPECT_EQ(db.GetValue(b, "Short"), Variant("A-B-x"));  // cut to the field's capacity
  // Non-text fields are left unchanged.
  db.ReplaceText("Count", "1", "2");
  EXPECT_EQ(db.GetValue(a, "Count"), Variant(11));
  // An empty search text changes nothing.
  db.ReplaceText("Short", "", "q");
  EXPECT_EQ(db.GetValue(a, "Short"), Variant("xyz-b"));
  EXPECT_THROW(db.ReplaceText("Nope", "a", "b"), Exception);
}

// Sizes are in bytes: string[n] takes n + 1 and memo takes 0. Type names are case-sensitive, so
// "Integer" gives 0 instead of raising.
TEST(DataBase, FieldTypeSizes) {
  const struct {
    const char* type;
    int size;
  } cases[] = {{"integer", 4}, {"double", 8},          {"date", 11},          {"string[0]", 1},
               {"string[255]", 256}, {"string[1000]", 1001}, {"memo", 0},     {"Integer", 0},
               {"string[1048576]", 1048577}};
  for (const auto& c : cases) EXPECT_EQ(TSDataBase::FieldTypeSize(c.type), c.size) << c.type;
  // A missing, non-numeric or negative size, a size above 1048576, or text after the bracket
  // raises EConvertError.
  for (const char* bad : {"string", "string[abc]", "string[]", "string[-1]", "string[1048577]", "string[5]x"})
    EXPECT_THROW(TSDataBase::FieldTypeSize(bad), EConvertError) << bad;
}

TEST(DataBase, FileDirAndVersion) {
  TSDataBase db;
  // With no FileName the directory is empty. Otherwise it is the parent, ending with a separator.
  EXPECT_EQ(db.GetFileDir(), std::filesystem::path());
  db.FileName = "/home/u/Films/main.kxb";
  EXPECT_EQ(db.GetFileDir(), std::filesystem::path("/home/u/Films/"));
  // The version text is cut to 32 bytes.
  db.SetVersion(std::string(40, '9'));
  EXPECT_EQ(db.Version, std::string(32, '9'));
}

// Caches built from records rely on the stamps: a change of a value or of the deleted mark renews the
// slot's stamp, a change of the fields renews the layout, and two databases never share a layout stamp.
TEST(SDataBase, ChangeStampsTellWhatIsStale) {
  TSDataBase db;
  db.AddField("Name", "Name", 1, "string[20]");
  const int a = db.AppendRecord(), b = db.AppendRecord();
  // A live slot's stamp is never 0. Only an out-of-range key reports 0.
  const std::uint64_t stampA = db.SlotStamp(a), stampB = db.SlotStamp(b), layout = db.LayoutStamp();
  EXPECT_NE(stampA, 0u);
  db.SetValue(a, "Name", Variant("x"));
  EXPECT_GT(db.SlotStamp(a), stampA);
  // Changing a value renews only that slot's stamp.
  EXPECT_EQ(db.SlotStamp(b), stampB);
  const std::uint64_t beforeDelete = db.SlotStamp(b);
  db.DeleteRecord(b);
  EXPECT_GT(db.SlotStamp(b), beforeDelete);
  EXPECT_EQ(db.SlotStamp(99), 0u);
  db.AddField("Year", "Year", 1, "integer");
  EXPECT_NE(db.LayoutStamp(), layout);
  TSDataBase other;
  // Layout stamps are unique between databases, and Clear renews one as adding a field does.
  EXPECT_NE(other.LayoutStamp(), db.LayoutStamp());
  const std::uint64_t beforeClear = db.LayoutStamp();
  db.Clear();
  EXPECT_NE(db.LayoutStamp(), beforeClear);
}
