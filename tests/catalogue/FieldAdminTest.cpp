/*
 * Tests the field administration routines on an in-memory TSDataBase: copying one field's values
 * into another by appending or replacing, counting texts that would be cut to the target's
 * capacity, refusing bad copies and deletions, deleting a field while keeping a view's columns and
 * record filter usable, and checking a typed catalogue version. The fixture builds six fields for
 * each test, and Add appends a record whose text is converted to the code page first. Tests that
 * need a clean layout for every row build their own fresh TSDataBase. The routines return
 * code-page messages, so the tests compare them as UTF-8 through U.
 */
#include <gtest/gtest.h>

#include "CatalogueFileU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "FieldAdminU.h"
#include "FieldFixture.h"
#include "Failures.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "TempFolder.h"

namespace {

// U turns code-page text returned by the routines into UTF-8 so it can be compared with the UTF-8
// literals in the tables, and Cp converts the other way for values written into the base.
std::string U(std::string_view text) { return codepage::ToUtf8(text); }
std::string Cp(const char* utf8) { return codepage::FromUtf8(utf8); }

// Name and Genre are default fields; Note is a short text field added by the user, Count an integer one.
class FieldAdminTest : public ::testing::Test {
 protected:
  // Field indexes follow this order. The deletion test relies on that when Count and Genre shift
  // left. Note's capacity of 8 is what lets the cut test overflow it.
  void SetUp() override {
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Genre", "Жанр"_w, "string[255]"},
                   {"Year", "Год"_w, "integer"},
                   {"Date", "Дата"_w, "date"},
                   {"Note", "Заметка"_w, "string[8]"},
                   {"Count", "Счетчик"_w, "integer"}});
  }
  // The default year 0 and the default date "  .  .    " are the forms the copy treats as empty
  // (see the Year and Date rows of the copy table), so a record added without them contributes
  // nothing when appended.
  int Add(const char* name, const char* genre, int year = 0, const char* date = "  .  .    ") {
    // The tests read keys 0, 1, 2 directly, so each appended key is taken to be the next one in
    // order.
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(Cp(name)));
    db.SetValue(key, "Genre", Variant(Cp(genre)));
    db.SetValue(key, "Year", Variant(year));
    db.SetValue(key, "Date", Variant(date));
    return key;
  }

  TSDataBase db;
};

}  // namespace

// Each row is one record: its target (Genre) and source values -> the target after the copy.
TEST_F(FieldAdminTest, CopyAppendsAfterTheSeparatorOrReplaces) {
  // One row per copy. source is the field copied from. target is Genre's starting text.
  // sourceText, year and date fill Name, Year and Date. result is Genre afterwards, in UTF-8.
  const struct {
    TFieldCopyMode mode;
    const char* source;  // field
    const char* target;
    const char* sourceText;
    int year;
    const char* date;
    const char* result;
  } cases[] = {
      {TFieldCopyMode::Append, "Name", "A", "B", 0, "", "A, B"},
      {TFieldCopyMode::Append, "Name", "", "B", 0, "", "B"},
      {TFieldCopyMode::Append, "Name", "A", "", 0, "", "A"},
      {TFieldCopyMode::Append, "Name", "   ", "B", 0, "", "B"},    // a blank target counts as empty
      {TFieldCopyMode::Append, "Name", "A", "  ", 0, "", "A"},     // so does a blank source
      {TFieldCopyMode::Append, "Name", "драма", "Ёжик", 0, "", "драма, Ёжик"},
      {TFieldCopyMode::Append, "Year", "A", "", 1999, "", "A, 1999"},
      {TFieldCopyMode::Append, "Year", "A", "", 0, "", "A"},       // 0 is an empty number
      {TFieldCopyMode::Append, "Date", "A", "", 0, "05.05.2007", "A, 05.05.2007"},
      {TFieldCopyMode::Append, "Date", "A", "", 0, "  .  .    ", "A"},
      {TFieldCopyMode::Replace, "Name", "A", "B", 0, "", "B"},
      {TFieldCopyMode::Replace, "Name", "A", "", 0, "", ""},
      {TFieldCopyMode::Replace, "Year", "A", "", 1984, "", "1984"},
  };
  for (const auto& c : cases) {
    // A new base for each row, so that one row's copy cannot change what the next row starts from.
    TSDataBase fresh;
    AddFields(fresh, {{"Name", "Название"_w, "string[255]"},
                      {"Genre", "Жанр"_w, "string[255]"},
                      {"Year", "Год"_w, "integer"},
                      {"Date", "Дата"_w, "date"}});
    const int key = fresh.AppendRecord();
    fresh.SetValue(key, "Genre", Variant(Cp(c.target)));
    fresh.SetValue(key, "Name", Variant(Cp(c.sourceText)));
    fresh.SetValue(key, "Year", Variant(c.year));
    // An empty date column leaves Date as it was set by AppendRecord instead of writing an empty
    // string.
    if (*c.date) fresh.SetValue(key, "Date", Variant(c.date));
    // The separator goes only between two non-blank values. For example, target "A" and source "B"
    // give "A, B", while a blank "   " target gives just "B".
    const TFieldCopyResult result = CopyFieldValues(fresh, c.source, "Genre", c.mode, ", ");
    EXPECT_EQ(U(fresh.GetValue(key, "Genre").AsString()), c.result) << c.source << " [" << c.target << "]";
    EXPECT_EQ(result.Records, 1);
    // A record counts as changed only when Genre's text differs afterwards. Target "A" with an
    // empty source stays "A" (0), while the blank "   " becoming "B" counts 1.
    EXPECT_EQ(result.Changed, std::string(c.target) != c.result ? 1 : 0) << c.source << " [" << c.target << "]";
    // Genre holds 255 characters, so none of these short results is cut.
    EXPECT_EQ(result.Cut, 0);
  }
}

// Over a catalogue: deleted records stay as they are, and the separator is the one given.
TEST_F(FieldAdminTest, CopyVisitsLiveRecordsOnly) {
  Add("Матрица", "боевик");
  const int gone = Add("Удалена", "драма");
  Add("Сталкер", "");
  // Deleting key 1 leaves it readable and writable, which lets the next line give it a value the
  // copy must not touch.
  db.DeleteRecord(gone);
  db.SetValue(gone, "Genre", Variant("kept"));
  const TFieldCopyResult result = CopyFieldValues(db, "Name", "Genre", TFieldCopyMode::Append, " / ");
  EXPECT_EQ(U(db.GetValue(0, "Genre").AsString()), "боевик / Матрица");
  EXPECT_EQ(db.GetValue(gone, "Genre").AsString(), "kept");
  EXPECT_EQ(U(db.GetValue(2, "Genre").AsString()), "Сталкер");
  // Only the two live records are visited. Both change: "боевик" becomes "боевик / Матрица" with
  // the given separator, and the empty Genre becomes just "Сталкер".
  EXPECT_EQ(result.Records, 2);
  EXPECT_EQ(result.Changed, 2);
}

// Replacing into a number field converts the text as the field's type says.
TEST_F(FieldAdminTest, ReplaceIntoANumberFieldConverts) {
  Add("1999", "");
  Add("abc", "");
  // The text goes through Count's integer type: "1999" becomes 1999, and "abc", which is no
  // number, becomes 0.
  CopyFieldValues(db, "Name", "Count", TFieldCopyMode::Replace, ", ");
  EXPECT_EQ(db.GetValue(0, "Count"), Variant(1999));
  EXPECT_EQ(db.GetValue(1, "Count"), Variant(0));
}

// A text that outgrows the target field is counted before the copy and after it, and cut to the capacity.
TEST_F(FieldAdminTest, TextsLongerThanTheTargetAreCountedAndCut) {
  const int a = Add("xyz", "");
  const int b = Add("x", "");
  db.SetValue(a, "Note", Variant("abcdef"));
  db.SetValue(b, "Note", Variant("ab"));
  // Note holds 8 characters. Record a would become "abcdef" + ", " + "xyz", 11 characters. Record
  // b becomes "ab, x", 5 characters. So exactly one record is counted.
  EXPECT_EQ(CountCutFieldValues(db, "Name", "Note", TFieldCopyMode::Append, ", "), 1);
  EXPECT_EQ(db.GetValue(a, "Note").AsString(), "abcdef");  // counting changes nothing
  const TFieldCopyResult result = CopyFieldValues(db, "Name", "Note", TFieldCopyMode::Append, ", ");
  EXPECT_EQ(result.Cut, 1);
  // The 11-character text keeps only its first 8 characters, so the separator survives and the
  // appended "xyz" is lost entirely.
  EXPECT_EQ(db.GetValue(a, "Note").AsString(), "abcdef, ");
  EXPECT_EQ(db.GetValue(b, "Note").AsString(), "ab, x");
}

TEST_F(FieldAdminTest, CopyRefusalsChangeNothing) {
  // This record's Genre and Year are checked after every refused call, to show that nothing was
  // written.
  Add("Матрица", "боевик", 1999);
  const struct {
    const char* source;
    const char* target;
    TFieldCopyMode mode;
    const char* message;
  } cases[] = {
      {"", "Genre", TFieldCopyMode::Append,
       "Сначала выберите поле-источник (\"Перенести данные ИЗ этого поля\") и поле-приемник (\"Перенести данные В это поле\")."},
      {"Name", "", TFieldCopyMode::Replace,
       "Сначала выберите поле-источник (\"Перенести данные ИЗ этого поля\") и поле-приемник (\"Перенести данные В это поле\")."},
      {"Gone", "Genre", TFieldCopyMode::Append, "Поле-источник \"Gone\" в базе уже отсутствует."},
      {"Name", "Gone", TFieldCopyMode::Append, "Поле-приемник \"Gone\" в базе уже отсутствует."},
      {"Name", "Name", TFieldCopyMode::Replace, "Поле-источник и поле-приемник совпадают. Выберите разные поля."},
      {"Name", "Year", TFieldCopyMode::Append,
       "Добавлять информацию можно только в текстовое поле, а поле \"Год\" (Year) имеет тип integer. Для такого "
       "поля выберите замену."},
      {"Name", "Date", TFieldCopyMode::Append,
       "Добавлять информацию можно только в текстовое поле, а поле \"Дата\" (Date) имеет тип date. Для такого "
       "поля выберите замену."},
  };
  for (const auto& c : cases) {
    // The same message must come from the check alone, as the failure text of the copy itself, and
    // as a zero count of cut values.
    EXPECT_EQ(U(CheckFieldCopy(db, c.source, c.target, c.mode)), c.message) << c.source << ">" << c.target;
    EXPECT_EQ(U(FailureText([&] { CopyFieldValues(db, c.source, c.target, c.mode, ", "); })), c.message);
    EXPECT_EQ(CountCutFieldValues(db, c.source, c.target, c.mode, ", "), 0);
  }
  EXPECT_EQ(U(db.GetValue(0, "Genre").AsString()), "боевик");
  EXPECT_EQ(db.GetValue(0, "Year"), Variant(1999));
  // Replacing into a number field is allowed.
  EXPECT_EQ(CheckFieldCopy(db, "Name", "Year", TFieldCopyMode::Replace), "");
}

TEST_F(FieldAdminTest, ProgressAfterEveryTenthRecordAndAtTheEnd) {
  // 25 records with key 3 deleted leave 24 live ones. Progress comes after the 10th and 20th
  // visited record and once at the end. The total passed is the live count, not 25.
  for (int i = 0; i < 25; ++i) Add("n", "g");
  db.DeleteRecord(3);
  std::vector<std::pair<int, int>> calls;
  CopyFieldValues(db, "Name", "Genre", TFieldCopyMode::Replace, ", ",
                  [&](int done, int total) { calls.emplace_back(done, total); });
  const std::vector<std::pair<int, int>> expected = {{10, 24}, {20, 24}, {24, 24}};
  EXPECT_EQ(calls, expected);
}

// ---- Deleting a field -----------------------------------------------------------------------------------

TEST_F(FieldAdminTest, DefaultFieldsAndMissingFieldsAreNotDeleted) {
  // Default fields are refused with their caption and name. An unknown or empty name asks for a
  // choice. The user's own Note has no refusal.
  const struct {
    const char* field;
    const char* message;
  } cases[] = {
      {"Name", "Поле \"Название\" (Name) входит в стандартный набор полей базы, программа работает с ним напрямую. "
               "Удалить его нельзя."},
      {"Year", "Поле \"Год\" (Year) входит в стандартный набор полей базы, программа работает с ним напрямую. "
               "Удалить его нельзя."},
      {"Gone", "Выберите поле, которое нужно удалить."},
      {"", "Выберите поле, которое нужно удалить."},
      {"Note", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U(CheckFieldDeletion(db, c.field)), c.message) << c.field;
    // Only refused fields are deleted for real, so Note survives and the field count stays 6.
    if (*c.message) {
      EXPECT_EQ(U(FailureText([&] { DeleteCatalogueField(db, nullptr, c.field); })), c.message);
    }
  }
  EXPECT_EQ(db.FieldCount(), 6);
  // Every field of a new catalogue is protected.
  for (const TDefaultField& field : DefaultSchema) {
    // Each default field goes alone into its own base, so the refusal rests on the field itself
    // and not on its neighbours.
    TSDataBase one;
    one.AddField(field.Name, field.Caption, 1, field.FieldType);
    EXPECT_NE(CheckFieldDeletion(one, field.Name), "") << field.Name;
  }
  // The question names the caption and the field and puts CR LF before the warning that deletion
  // cannot be undone.
  EXPECT_EQ(U(FieldDeletionQuestion(db, "Note")),
            "Удалить поле \"Заметка\" (Note) вместе со всеми его значениями во всех записях?\r\nОтменить удаление "
            "будет нельзя (только закрыв базу без сохранения).");
}

// The view's columns follow the fields that are left: the deleted one goes, the later ones read their own
// values again.
TEST_F(FieldAdminTest, DeletingRebuildsTheViewColumns) {
  const int key = Add("Матрица", "боевик", 1999);
  // Count gets a value so that a column after the deleted one has something of its own to read
  // back.
  db.SetValue(key, "Count", Variant(7));
  TSDataBase* current = &db;
  TSDataSet view(current);
  // Columns in this order, so removing Note must shift Count and Genre one place left.
  for (const char* name : {"Name", "Note", "Count", "Genre"}) view.AddField(name);
  view.Refresh();
  DeleteCatalogueField(db, &view, "Note");
  EXPECT_FALSE(db.FieldExists("Note"));
  ASSERT_EQ(view.FieldCount(), 3);
  const struct {
    const char* name;
    Variant value;
  } expected[] = {{"Name", Variant(Cp("Матрица"))}, {"Count", Variant(7)}, {"Genre", Variant(Cp("боевик"))}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(view.Column(i).Values.FieldName, expected[i].name);
    // Each remaining column must point at the field's index after the deletion. Only then does it
    // read its own value and not its old neighbour's.
    EXPECT_EQ(view.Column(i).Values.FieldIndex, db.FieldIndex(expected[i].name));
    EXPECT_EQ(view.GetValueAt(0, i), expected[i].value) << expected[i].name;
  }
}

// A record filter that names the deleted field is cleared, so that the view can still be refreshed; one
// that does not is kept.
TEST_F(FieldAdminTest, DeletingClearsARecordFilterOnTheField) {
  Add("Матрица", "боевик", 1999);
  // The first row has only a Year group, which is kept. In the second row, Note appears only in
  // the second group, yet the expected count is 0, so the whole filter is cleared, not just that
  // group.
  const struct {
    std::vector<std::string> lines;
    int groupsLeft;
  } cases[] = {
      {{"Year=>1990"}, 1},
      {{"Year=>1990", "Note==*x*"}, 0},
  };
  for (const auto& c : cases) {
    TSDataBase fresh;
    AddFields(fresh, {{"Name", "Название"_w, "string[255]"}, {"Year", "Год"_w, "integer"}, {"Note", "Заметка"_w, "string[8]"}});
    fresh.SetValue(fresh.AppendRecord(), "Year", Variant(1999));
    TSDataBase* current = &fresh;
    TSDataSet view(current);
    view.Filter().AddGroup({c.lines[0]}, false);
    if (c.lines.size() > 1) view.Filter().AddGroup({c.lines[1]}, true);
    DeleteCatalogueField(fresh, &view, "Note");
    EXPECT_EQ(view.Filter().GroupCount(), c.groupsLeft);
    // After the deletion the view must still refresh, and its one record still passes Year=>1990.
    EXPECT_NO_THROW(view.Refresh());
    EXPECT_EQ(view.Count(), 1);
  }
}

// ---- The version ----------------------------------------------------------------------------------------

TEST_F(FieldAdminTest, VersionsAfterTheProgramsOwnAreRefused) {
  // A refusal is matched by this fragment, not by the whole message.
  const std::string later = "новее версии программы";
  // Versions are compared as character strings against the program's own. "2.5.100" and "10.0"
  // sort before it, while "2.5.8", "2.5.7220" and "3" are refused as later. Surrounding spaces are
  // trimmed, and a long value is cut to 32 characters before it is kept.
  const struct {
    std::string typed;
    const char* version;  // nullptr when refused
    std::string refusal;  // a part of the message
  } cases[] = {
      {"2.5.722", "2.5.722", ""},
      {"  2.5.700  ", "2.5.700", ""},
      {"2.5.100", "2.5.100", ""},  // by characters "2.5.100" sorts before "2.5.722"
      {"10.0", "10.0", ""},
      {"2.5.72", "2.5.72", ""},
      {std::string(40, '1'), "11111111111111111111111111111111", ""},  // cut to 32
      {"2.5.8", nullptr, later},
      {"2.5.7220", nullptr, later},
      {"2.5.722 beta", nullptr, later},
      {"3", nullptr, later},
      {"", nullptr, "Версия базы не может быть пустой."},
      {"   ", nullptr, "Версия базы не может быть пустой."},
  };
  for (const auto& c : cases) {
    // The marker shows that a refused version leaves the output string as it was, and that only an
    // accepted one overwrites it.
    std::string version = "untouched";
    const std::string message = U(CheckCatalogueVersion(c.typed, version));
    if (c.version) {
      EXPECT_EQ(message, "") << c.typed;
      EXPECT_EQ(version, c.version);
    } else {
      EXPECT_NE(message.find(c.refusal), std::string::npos) << c.typed << ": " << message;
      EXPECT_EQ(version, "untouched");
    }
  }
  // Whatever is accepted still passes the open check's comparison.
  for (const auto& c : cases) {
    std::string version;
    if (CheckCatalogueVersion(c.typed, version).empty()) {
      // An accepted version must never sort after the current one under the open check's
      // comparison.
      EXPECT_FALSE(VersionSortsBefore(kCurrentCatalogueVersion, version)) << version;
    }
  }
}

// The refusal is what keeps the catalogue openable: a saved catalogue with an accepted version passes the
// open check, one with a refused version would not.
TEST_F(FieldAdminTest, AcceptedVersionsStillOpenRefusedOnesWouldNot) {
  TTempFolder folder;
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {{"2.5.722", true}, {"2.5.100", true}, {"2.5.8", false}, {"2.5.7220", false}};
  for (const auto& c : cases) {
    std::string version;
    EXPECT_EQ(CheckCatalogueVersion(c.typed, version).empty(), c.accepted) << c.typed;
    // The right signature is set so that the compatibility check can only turn on the version.
    db.Signature = std::string(kCatalogueSignature);
    db.SetVersion(c.typed);
    // The same file is overwritten by each row and then checked with the open check's own test.
    const std::filesystem::path file = folder / "films.kxb";
    std::string error;
    ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
    EXPECT_EQ(IsCompatibleDataBaseFile(file, kCatalogueSignature, kCurrentCatalogueVersion), c.accepted) << c.typed;
  }
}
