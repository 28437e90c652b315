// The group edit's rules: the offered fields, the editor of each, the check of typed values and the apply
// over the marked records.
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "FieldEditRulesU.h"
#include "FieldFixture.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace {

// U converts code-page text to UTF-8, so a message returned by the rules can be compared with the
// UTF-8 literals written in this file.
std::string U(std::string_view text) { return codepage::ToUtf8(text); }

// Every test starts from a catalogue of eleven fields and three blank records with keys 0, 1 and
// 2. Messages the rules would show are collected in services->messages, where the tests count and
// read them.
class GroupEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    AddFields(db, {{"IsDescr", "Описание", "integer"},
                   {"Name", "Название", "string[255]"},
                   {"Time", "Время", "integer"},
                   {"Rating", "Оценка", "integer"},
                   {"ImdbRating", "IMDB", "double"},
                   {"Serial", "Сериал", "string[255]"},
                   {"Premiere", "Премьера", "date"},
                   {"Genre", "Жанр", "string[255]"},
                   {"NDisc", "Диск", "integer"},
                   {"AudioCodec", "Звук", "string[255]"},
                   {"EditDate", "Изменено", "date"}});
    // Three records are needed because the marked set {0, 2} must leave record 1 unmarked, so the
    // tests can check that the apply never touches it.
    for (int i = 0; i < 3; ++i) db.AppendRecord();
  }
  TScopedScriptedServices services;
  TSDataBase db;
};

}  // namespace

// Of the eleven fields, IsDescr, Serial, AudioCodec and EditDate are not offered. The others keep
// the order in which SetUp added them.
TEST_F(GroupEdit, FieldListLeavesOutTheProgramsOwnFields) {
  std::vector<std::string> names;
  for (const TEditableField& f : GroupEditableFields(db)) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Time", "Rating", "ImdbRating", "Premiere", "Genre", "NDisc"}));
  const auto fields = GroupEditableFields(db);
  const struct {
    const char* remembered;
    int index;
  } cases[] = {{"Genre", 5}, {"Serial", 0}, {"EditDate", 0}, {"NoSuchField", 0}, {"", 0}, {"Time", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remembered);
    EXPECT_EQ(GroupEditFieldIndex(fields, c.remembered), c.index);
  }
}

TEST_F(GroupEdit, EditorsByField) {
  const struct {
    const char* field;
    TFieldEditor editor;
    bool extended;
  } cases[] = {
      {"Premiere", TFieldEditor::Date, false},  {"Rating", TFieldEditor::Rating, false},
      {"NDisc", TFieldEditor::Number, true},    {"Time", TFieldEditor::Number, false},
      {"Genre", TFieldEditor::ValueList, true}, {"ImdbRating", TFieldEditor::ValueList, false},
      {"Name", TFieldEditor::ValueList, false},
  };
  // Whether a field gets the extended selection depends on the separators passed in. With the
  // defaults, only NDisc and Genre report it among these fields.
  const TSeparators separators = DefaultSeparators();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(GroupEditEditorOf(db, c.field), c.editor);
    EXPECT_EQ(GroupEditHasExtendedSelection(separators, c.field), c.extended);
  }
  // For Time the initial text is always "00:00", whatever the box held. Every other field keeps
  // the given text.
  EXPECT_EQ(GroupEditInitialText("Time", "x"), "00:00");
  EXPECT_EQ(GroupEditInitialText("Name", "x"), "x");
}

TEST_F(GroupEdit, ValuesAreCheckedByTypeAndStored) {
  const struct {
    const char* field;
    const char* typed;
    bool accepted;
    Variant stored;
  } cases[] = {
      {"Time", "1:30", true, Variant(std::int32_t{90})},
      {"Time", " 01:30 ", true, Variant(std::int32_t{90})},
      {"Time", "00:00", true, Variant(std::int32_t{0})},
      {"Time", "25:00", false, {}},
      {"Time", "1", false, {}},
      {"Time", "1:", false, {}},
      {"Time", ":30", false, {}},
      {"Time", "1:30:00", false, {}},
      {"Time", "", false, {}},
      {"NDisc", "12", true, Variant(std::int32_t{12})},
      {"NDisc", "", true, Variant(std::int32_t{0})},
      {"NDisc", "12a", false, {}},
      {"Rating", "7", true, Variant(std::int32_t{7})},
      {"ImdbRating", "7,5", true, Variant(std::string("7,5"))},
      {"ImdbRating", "abc", false, {}},
      {"Name", "Any ; <value>", true, Variant(std::string("Any ; <value>"))},
      {"Premiere", "07.11.1972", true, Variant(std::string("07.11.1972"))},
  };
  // Only records 0 and 2 are marked. Record 1 serves as the untouched control.
  TIntegerList keys = ListOf({0, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
    services->messages.clear();
    // Each case resets all three records: the field goes back to its type's default and EditDate
    // to a fixed past date. This keeps an earlier case's apply from leaking into the next one.
    for (int key = 0; key < 3; ++key) {
      db.SetValue(key, "EditDate", Variant(std::string("01.01.2020")));
      db.SetValue(key, c.field, TSDataBase::DefaultValueOf(db.FieldInfoByName(c.field).GetFieldType()));
    }
    // The value is taken before the apply so that a refusal can be shown to leave it unchanged.
    const Variant before = db.GetValue(0, c.field);
    EXPECT_EQ(ApplyGroupEdit(db, keys, c.field, c.typed), c.accepted);
    // A refused value produces exactly one message. An accepted one produces none.
    EXPECT_EQ(services->messages.size(), c.accepted ? 0u : 1u);
    if (c.accepted) {
      // ImdbRating is stored as a double, so the comma-typed "7,5" is checked as the number 7.5
      // rather than as text.
      if (c.field == std::string("ImdbRating"))
        EXPECT_DOUBLE_EQ(db.GetValue(2, c.field).ToDouble(), 7.5);
      else
        EXPECT_EQ(db.GetValue(2, c.field).AsString(), c.stored.AsString());
      // An accepted edit stamps today's date into EditDate on each marked record.
      EXPECT_EQ(db.GetValue(0, "EditDate").AsString(), TodayDateText());
    } else {
      EXPECT_EQ(db.GetValue(0, c.field).AsString(), before.AsString());
      EXPECT_EQ(db.GetValue(0, "EditDate").AsString(), "01.01.2020");
    }
    // Record 1 is not in the marked list, so its EditDate keeps the reset date in every case.
    EXPECT_EQ(db.GetValue(1, "EditDate").AsString(), "01.01.2020");  // not marked
  }
}

// Each failing field names its expected form: HH:MM for the running time, a whole number for an
// integer field and a number for the double field. The text comes back in the code page and goes
// through U before the comparison.
TEST_F(GroupEdit, MessagesNameTheExpectedForm) {
  const struct {
    const char* field;
    const char* typed;
    const char* message;
  } cases[] = {
      {"Time", "25:00", "Неверно введено значение. Время имеет формат HH:MM"},
      {"NDisc", "x", "Неверно введено значение. Оно должно быть целочисленным числом."},
      {"ImdbRating", "x", "Неверно введено значение. Оно должно быть естественным числом."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(U(GroupEditValueMessage(db, c.field, c.typed)), c.message);
  }
}

// Deleted record 1 is in the marked list, yet the apply still succeeds. It writes 4 to records 0
// and 2 only and leaves record 1 at its default of 0.
TEST_F(GroupEdit, DeletedRecordsAreSkipped) {
  db.DeleteRecord(1);
  ASSERT_TRUE(ApplyGroupEdit(db, ListOf({0, 1, 2}), "NDisc", "4"));
  EXPECT_EQ(db.GetValue(0, "NDisc").ToInteger(), 4);
  EXPECT_EQ(db.GetValue(1, "NDisc").ToInteger(), 0);
  EXPECT_EQ(db.GetValue(2, "NDisc").ToInteger(), 4);
}
