/*
 * Tests the two filter dialogs. TfmFilterEdit builds one condition line from a field, an operator
 * and a value, where "==" is equal, "=!" not equal, "=>" larger, "=<" less and "=D" the last days.
 * TfmFilter edits a named filter in a TFilter store: its lines, its logical operation and its
 * fast-access slot. Messages go to scripted services, so tests read them instead of seeing boxes.
 * Dialogs that Execute runs modally are driven by WhenShown, which polls for the active modal
 * widget. The fixture's catalogue and its two filters, with slot 3 held by filter 1, are the base
 * for every expected Describe string.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "FieldFixture.h"
#include "FilterLinesU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "fmFilterEditU.h"
#include "fmFilterU.h"

namespace {

// Q turns UTF-8 literals into QString, U turns stored code-page text into UTF-8 for comparison,
// and Cp turns a UTF-8 literal into the code page the store holds.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
std::string U(std::string_view text) { return codepage::ToUtf8(text); }
std::string Cp(const char* utf8) { return codepage::FromUtf8(utf8); }

// Converts each stored line, so condition lists compare with UTF-8 literals.
std::vector<std::string> Utf8(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(U(line));
  return out;
}

// Runs Script on the modal dialog of type T once it is the active modal window (the dialog opened by the
// next action); fails the test when none shows within two seconds.
template <class T>
void WhenShown(std::function<void(T&)> script) {
  // The timer is created on the heap and removed with deleteLater after its last tick. The counter
  // is shared because the lambda copies are what count. Ticks fire only while an event loop runs,
  // which here is the modal dialog's own loop, so the script runs while that dialog is open.
  auto* poll = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, script] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    // Keeps polling while no dialog of type T is active, for up to 400 ticks of 5 ms, which makes
    // the two seconds.
    if (!dialog && ++*tries < 400) return;
    poll->stop();
    poll->deleteLater();
    // An ASSERT inside this void lambda fails the test and ends only the lambda.
    ASSERT_NE(dialog, nullptr);
    script(*dialog);
  });
  poll->start(5);
}

// Returns -1 when no row has the caption; tests use that to check that a field is not offered.
int RowOf(const QListWidget* list, const char* caption) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == Q(caption)) return i;
  return -1;
}

// Types the characters one by one, each as a key press with its text (Cyrillic too).
void TypeText(QWidget* widget, const QString& text) {
  // Each character goes as a press and a release with Key_unknown, so the widget reacts to the
  // text alone. sendEvent delivers the events at once, before the next character.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Picks a field the way a user does: a click on its row.
void PickField(TfmFilterEdit& form, const char* caption) {
  // A missing caption fails the test and names the caption. The row is then made current and the
  // click handler runs, as after a mouse click.
  const int row = RowOf(form.lbNames, caption);
  ASSERT_GE(row, 0) << caption;
  form.lbNames->setCurrentRow(row);
  form.lbNamesClick();
}

class FilterDialogsTest : public ::testing::Test {
 protected:
  // Nine fields, of which the dialog offers seven. The one record gives the genre and the rating 7
  // that prefill new conditions. Filter 2 holds two readable lines and two the dialog cannot read:
  // one with no operator and one naming no field. The fourth argument of Add is the logical
  // operation index and the fifth the parent, as Describe prints them.
  void SetUp() override {
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Genre", "Жанр"_w, "string[255]"},
                   {"Year", "Год"_w, "integer"},
                   {"Time", "Время"_w, "integer"},
                   {"Rating", "Оценка"_w, "integer"},
                   {"Serial", "Сериал"_w, "string[255]"},
                   {"Date", "Дата"_w, "date"},
                   {"AudioCodec", "Аудио"_w, "string[1000]"},
                   {"CatLabel", "Категория"_w, "string[255]"}});
    const int key = db.AppendRecord();
    db.SetValue(key, "Genre", Variant("Боевик"_w));
    db.SetValue(key, "Rating", Variant(7));
    filters.Add(1, "Боевики"_w, {Cp("Genre==*боевик*")}, 0, 0, true);
    filters.Add(2, "Рейтинг"_w, {"Rating=>6", "Serial==s2*", "no operator", "Nope=<5"}, 1, 0, false);
    // Slot 3 goes to filter 1; Describe prints it as #3=1.
    filters.SetFastAccess(1, 3);
    fields = FilterFieldList(db);
  }

  // The scripted services come first so that every message is captured. The folder comes before
  // the store because the store's file lies inside it.
  TScopedScriptedServices services;
  TTempFolder folder;
  TSDataBase db;
  TFilter filters{folder / "Data" / "Filter.ini"};
  std::vector<TFilterField> fields;
};

}  // namespace

// ---- TfmFilterEdit ------------------------------------------------------------------------------------

TEST_F(FilterDialogsTest, ConditionDialogOffersFieldsAndPrefillsFromTheRecord) {
  std::vector<std::string> conditions;
  TfmFilterEdit form(db, fields, conditions);
  // Row -1 opens a new condition.
  form.Prepare(-1, 0);
  EXPECT_EQ(form.windowTitle(), Q("Новое условие"));
  EXPECT_EQ(form.lbNames->count(), 7);  // AudioCodec and CatLabel are never offered
  EXPECT_EQ(RowOf(form.lbNames, "Аудио"), -1);
  EXPECT_EQ(RowOf(form.lbNames, "Категория"), -1);
  EXPECT_NE(RowOf(form.lbNames, "Сериал (Сезон)"), -1);
  const struct {
    const char* caption;
    const char* value;
    bool extended, lastDays, ratingList;
  } cases[] = {
      {"Жанр", "*Боевик*", false, false, false},  // the extended choice needs the main window's selection
      {"Год", "0", false, false, false},
      {"Дата", "  .  .    ", false, true, false},
      {"Оценка", "7", false, false, true},
      {"Время", "00:00", false, false, false},
  };
  // Each pick resets the operator to equal and refills the value box from the record or from the
  // field's empty form.
  for (const auto& c : cases) {
    PickField(form, c.caption);
    EXPECT_TRUE(form.rbOpEqual->isChecked()) << c.caption;
    EXPECT_EQ(form.cbValue->currentText(), Q(c.value)) << c.caption;
    EXPECT_EQ(form.btnExtSelect->isEnabled(), c.extended) << c.caption;
    EXPECT_EQ(form.rbOpAutoLastXDays->isEnabled(), c.lastDays) << c.caption;
    EXPECT_EQ(!form.cbValue->isEditable(), c.ratingList) << c.caption;
  }
  // The keys pick a field as a click does.
  form.lbNames->setCurrentRow(RowOf(form.lbNames, "Жанр"));
  form.show();
  form.lbNames->setFocus();
  // The form must be shown and focused for the key to reach the list. Key_Up from the genre row
  // lands on the date row, and the value box follows as it does after a click.
  QTest::keyClick(form.lbNames, Qt::Key_Up);
  EXPECT_EQ(form.lbNames->currentItem()->text(), Q("Дата"));
  EXPECT_EQ(form.cbValue->currentText(), Q("  .  .    "));
  // OK on the prefilled genre stores it in lower case.
  PickField(form, "Жанр");
  form.btnApplyClick();
  EXPECT_TRUE(form.Accepted());
  EXPECT_EQ(Utf8(conditions), std::vector<std::string>{"Genre==*боевик*"});
}

TEST_F(FilterDialogsTest, ConditionDialogRefusesBadValuesAndStaysOpen) {
  const struct {
    const char* caption;
    QRadioButton* TfmFilterEdit::*op;
    const char* typed;
    const char* message;  // nullptr: accepted
    const char* line;
  } cases[] = {
      {"Год", &TfmFilterEdit::rbOpLess, "abc", "Неверно введено значение. Оно должно быть целочисленным.", nullptr},
      {"Год", &TfmFilterEdit::rbOpEqual, "abc", "Неверно введено значение. Оно должно быть целочисленным.", nullptr},
      {"Год", &TfmFilterEdit::rbOpEqual, "19*", nullptr, "Year==19*"},
      {"Время", &TfmFilterEdit::rbOpEqual, "abc",
       "Неверно введено значение. Время вводится в часах и минутах через двоеточие, например 1:30.", nullptr},
      {"Время", &TfmFilterEdit::rbOpLarger, "1:30", nullptr, "Time=>90"},
      {"Дата", &TfmFilterEdit::rbOpLess, "", nullptr, "Date=<  .  .    "},
      {"Дата", &TfmFilterEdit::rbOpAutoLastXDays, "30", nullptr, "Date=D30"},
      {"Дата", &TfmFilterEdit::rbOpLarger, "1.2.2020", nullptr, "Date=>01.02.2020"},
  };
  // Each case uses a fresh form over the list {"Year=>1"}, so an accepted condition is appended
  // after that line, and a refused one leaves the list as it was and the form open. Worked values:
  // the time 1:30 is stored as 1*60+30 = 90 minutes, the date 1.2.2020 is padded to 01.02.2020, an
  // empty date under less keeps the blank mask, and the pattern 19* passes the integer check under
  // equal.
  for (const auto& c : cases) {
    services->messages.clear();
    std::vector<std::string> conditions{"Year=>1"};
    TfmFilterEdit form(db, fields, conditions);
    form.Prepare(-1, 0);
    form.show();
    PickField(form, c.caption);
    (form.*c.op)->setChecked(true);
    form.cbValue->setEditText(Q(c.typed));
    // The click goes through the button's signal, so the form's closing can be checked through
    // isVisible.
    form.btnApply->click();
    if (c.message) {
      ASSERT_EQ(services->messages.size(), 1u) << c.caption << " " << c.typed;
      EXPECT_EQ(U(services->messages[0].text), c.message);
      EXPECT_TRUE(form.isVisible());
      EXPECT_FALSE(form.Accepted());
      EXPECT_EQ(conditions, std::vector<std::string>{"Year=>1"});
    } else {
      EXPECT_TRUE(services->messages.empty()) << c.caption << " " << c.typed;
      EXPECT_FALSE(form.isVisible());
      EXPECT_EQ(Utf8(conditions), (std::vector<std::string>{"Year=>1", c.line}));
    }
  }
}

// Editing shows the stored line as it was typed; lines that cannot be read open without a failure.
TEST_F(FilterDialogsTest, ConditionDialogEditsStoredLines) {
  const struct {
    const char* line;
    const char* caption;  // the selected row
    const char* shown;
    QRadioButton* TfmFilterEdit::*op;
    const char* afterOk;  // the line after OK unchanged
  } cases[] = {
      {"Serial==s2*", "Сериал (Сезон)", "2", &TfmFilterEdit::rbOpEqual, "Serial==s2*"},
      {"Time=>90", "Время", "01:30", &TfmFilterEdit::rbOpLarger, "Time=>90"},
      {"Date=D30", "Дата", "30", &TfmFilterEdit::rbOpAutoLastXDays, "Date=D30"},
      {"Genre=!*боевик*", "Жанр", "*боевик*", &TfmFilterEdit::rbOpNotEqual, "Genre=!*боевик*"},
      {"Rating=>6", "Оценка", "6", &TfmFilterEdit::rbOpLarger, "Rating=>6"},
      // "D" on a field that is no date falls back to "=".
      {"Year=D5", "Год", "5", &TfmFilterEdit::rbOpEqual, "Year==5"},
      // Unreadable lines: offered as written under the first field, to be mended.
      {"Nope=<5", "IMDB", "5", &TfmFilterEdit::rbOpEqual, nullptr},
      {"no operator", "IMDB", "no operator", &TfmFilterEdit::rbOpEqual, nullptr},
      {"", "IMDB", "", &TfmFilterEdit::rbOpEqual, nullptr},
  };
  // Prepare(1, 0) edits the second line. The stored form is turned back into what was typed: the
  // serial's s2* shows as 2, and 90 minutes show as 01:30. For lines that cannot be read, the
  // marker caption makes the check use row 0, and OK is not pressed.
  for (const auto& c : cases) {
    std::vector<std::string> conditions{"Year=>1", Cp(c.line)};
    TfmFilterEdit form(db, fields, conditions);
    form.Prepare(1, 0);
    EXPECT_EQ(form.windowTitle(), Q("Редактирование условия")) << c.line;
    if (std::string(c.caption) == "IMDB")
      EXPECT_EQ(form.lbNames->currentRow(), 0) << c.line;
    else
      EXPECT_EQ(form.lbNames->currentItem()->text(), Q(c.caption)) << c.line;
    EXPECT_EQ(form.cbValue->currentText(), Q(c.shown)) << c.line;
    EXPECT_TRUE((form.*c.op)->isChecked()) << c.line;
    if (c.afterOk) {
      form.btnApplyClick();
      EXPECT_EQ(Utf8(conditions), (std::vector<std::string>{"Year=>1", c.afterOk})) << c.line;
    }
  }
  // A row the list lacks opens a new condition.
  std::vector<std::string> conditions{"Year=>1"};
  TfmFilterEdit form(db, fields, conditions);
  // The list has one line, so row 5 falls outside it and the form switches to a new condition,
  // with ConditionIndex -1.
  form.Prepare(5, 0);
  EXPECT_EQ(form.ConditionIndex, -1);
}

TEST_F(FilterDialogsTest, TypingIntoTheEmptyBoxOfATextFieldStartsAPattern) {
  std::vector<std::string> conditions;
  TfmFilterEdit form(db, fields, conditions);
  form.Prepare(-1, -1);
  form.show();
  const struct {
    const char* caption;
    const char* typed;
    const char* text;
    int caret;
  } cases[] = {
      {"Жанр", "д", "*д*", 2},
      {"Жанр", "др", "*др*", 3},
      {"Год", "1", "1", 1},
      {"Сериал (Сезон)", "2", "2", 1},
  };
  // On a text field, the first character typed into an empty box is wrapped in stars with the
  // caret before the closing one: "д" gives "*д*" with the caret at 2, and the next character
  // lands at the caret, giving "*др*" with the caret at 3. Integer and serial fields keep the
  // plain text.
  for (const auto& c : cases) {
    PickField(form, c.caption);
    form.cbValue->setEditText("");
    TypeText(form.cbValue->lineEdit(), Q(c.typed));
    EXPECT_EQ(form.cbValue->currentText(), Q(c.text)) << c.caption << " " << c.typed;
    EXPECT_EQ(form.cbValue->lineEdit()->cursorPosition(), c.caret) << c.caption << " " << c.typed;
  }
}

TEST_F(FilterDialogsTest, ExtendedChoiceAndTheLastPickedField) {
  // The stored field name preselects its row when a new condition opens, and each pick writes the
  // picked field's name back.
  TScopedSettings settings(folder.path());
  settings->Main.LastSelectedAddFilterField = "Year";
  std::vector<std::string> conditions;
  TfmFilterEdit form(db, fields, conditions);
  std::vector<std::string> asked;
  // The selector is set before Prepare. It receives the field's name, and its answer is shown
  // wrapped in stars.
  form.SetExtSelect([&](const std::string& field) -> std::optional<std::string> {
    asked.push_back(field);
    return std::string("Драма"_w);
  });
  form.Prepare(-1, 0);
  EXPECT_EQ(form.lbNames->currentItem()->text(), Q("Год"));
  // The year field offers no extended choice, even with a selector set.
  EXPECT_FALSE(form.btnExtSelect->isEnabled());
  PickField(form, "Жанр");
  EXPECT_EQ(settings->Main.LastSelectedAddFilterField, "Genre");
  ASSERT_TRUE(form.btnExtSelect->isEnabled());
  form.btnExtSelect->click();
  EXPECT_EQ(asked, std::vector<std::string>{"Genre"});
  EXPECT_EQ(form.cbValue->currentText(), Q("*Драма*"));
}

// ---- TfmFilter ------------------------------------------------------------------------------------------

std::string Describe(const TFilter& filters) {
  // One entry per filter, as index<parent:text[line;...]logical operation, then #slot=filter for
  // each occupied fast-access slot; for example "1<0:Боевики[Genre==*боевик*;]0 " and "#3=1".
  std::string out;
  for (const auto& f : filters.Filters) {
    out += std::to_string(f->Index) + "<" + std::to_string(f->ParentIndex) + ":" + U(f->Text) + "[";
    for (const std::string& line : f->Conditions) out += U(line) + ";";
    out += "]" + std::to_string(f->LogicalOperationIndex) + " ";
  }
  for (int slot = 0; slot < TFilter::kFastAccessCount; ++slot)
    if (!filters.IsFastAccessSlotFree(slot))
      out += "#" + std::to_string(slot) + "=" + std::to_string(filters.GetFastAccessFilter(slot));
  return out;
}

TEST_F(FilterDialogsTest, NewFilterCancelledLeavesTheStoreAsItWas) {
  const std::string before = Describe(filters);
  // Both ways of closing, the button and Escape, must remove the filter that was added when the
  // dialog opened.
  for (const char* how : {"button", "escape"}) {
    WhenShown<TfmFilter>([&](TfmFilter& form) {
      EXPECT_EQ(filters.Count(), 3);  // the new filter stands while the dialog is open
      if (std::string(how) == "button")
        form.btnClose->click();
      else
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    // With false, Execute creates a new filter; here its parent is 1. It returns 0 when cancelled.
    EXPECT_EQ(TfmFilter::Execute(nullptr, filters, db, false, 1, 0), 0) << how;
    EXPECT_EQ(Describe(filters), before) << how;
  }
}

// The whole road: "+" opens the condition dialog, the first condition names the filter, apply stores it.
TEST_F(FilterDialogsTest, NewFilterWithAConditionIsNamedAfterIt) {
  // The script is registered before Execute, because Execute blocks in the dialog's modal loop
  // until the dialog closes.
  WhenShown<TfmFilter>([&](TfmFilter& form) {
    EXPECT_FALSE(form.btnEditCondition->isEnabled());
    EXPECT_FALSE(form.cbLogicalOperation->isEnabled());
    // This is registered before the "+" key, which opens the condition dialog in its own modal
    // loop.
    WhenShown<TfmFilterEdit>([](TfmFilterEdit& edit) {
      PickField(edit, "Год");
      edit.rbOpLarger->setChecked(true);
      edit.cbValue->setEditText("1999");
      edit.btnApply->click();
    });
    // The form is made the active window so that the key event reaches the button.
    QApplication::setActiveWindow(&form);
    form.btnAddCondition->setFocus();
    QTest::keyClick(form.btnAddCondition, Qt::Key_Plus);
    // The name comes from the first condition, and the grid shows its field caption, the operator
    // symbol and the value.
    EXPECT_EQ(form.edFilterName->text(), Q("Год > 1999"));
    EXPECT_EQ(form.sg->rowCount(), 1);
    EXPECT_EQ(form.sg->item(0, 0)->text(), Q("Год"));
    EXPECT_EQ(form.sg->item(0, 1)->text(), Q(">"));
    EXPECT_EQ(form.sg->item(0, 2)->text(), Q("1999"));
    EXPECT_TRUE(form.btnEditCondition->isEnabled());
    // In the name's edit "+" is a character like any other.
    bool opened = false;
    // Any condition dialog that opens during the next key press is rejected at once and recorded,
    // so the check cannot hang.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (auto* edit = qobject_cast<TfmFilterEdit*>(QApplication::activeModalWidget())) {
        opened = true;
        edit->reject();
      }
    });
    guard.start(5);
    form.edFilterName->setFocus();
    // Moves the caret to the end without selecting, so "+" is appended and replaces nothing.
    form.edFilterName->end(false);
    QTest::keyClick(form.edFilterName, Qt::Key_Plus, Qt::NoModifier);
    guard.stop();
    EXPECT_FALSE(opened);
    EXPECT_EQ(form.edFilterName->text(), Q("Год > 1999+"));
    form.edFilterName->setText(Q("Год > 1999"));
    form.btnApply->click();
  });
  // Apply returns the new filter's index, 3. It is stored under parent 1, and slot 3 still belongs
  // to filter 1.
  EXPECT_EQ(TfmFilter::Execute(nullptr, filters, db, false, 1, 0), 3);
  EXPECT_EQ(Describe(filters),
            "1<0:Боевики[Genre==*боевик*;]0 2<0:Рейтинг[Rating=>6;Serial==s2*;no operator;Nope=<5;]1 "
            "3<1:Год > 1999[Year=>1999;]0 #3=1");
}

TEST_F(FilterDialogsTest, NewFilterAppliedWithoutConditionsIsKept) {
  WhenShown<TfmFilter>([](TfmFilter& form) { form.btnApply->click(); });
  // Applying with no conditions still keeps filter 3, with empty text.
  EXPECT_EQ(TfmFilter::Execute(nullptr, filters, db, false, 0, 0), 3);
  ASSERT_NE(filters.Find(3), nullptr);
  EXPECT_TRUE(filters.Find(3)->Conditions.empty());
  EXPECT_EQ(filters.Find(3)->Text, "");
}

// Editing: the grid shows every line, unreadable ones too; the hot key moves with a warning.
TEST_F(FilterDialogsTest, EditingShowsTheLinesAndMovesTheHotKey) {
  TfmFilter form(filters, db);
  // true edits filter 2. Its logical operation is index 1 and can be changed because the filter
  // has several lines, and fast-access index 0 means no slot.
  form.Prepare(true, 2, 0);
  EXPECT_EQ(form.edFilterName->text(), Q("Рейтинг"));
  EXPECT_EQ(form.cbLogicalOperation->currentIndex(), 1);
  EXPECT_TRUE(form.cbLogicalOperation->isEnabled());
  EXPECT_EQ(form.cbFastAccess->currentIndex(), 0);
  ASSERT_EQ(form.sg->rowCount(), 4);
  // The rating's value column is left blank because the rating is drawn as a picture. A line with
  // no operator fills the first column as written, and an unknown field keeps its name.
  const char* expected[][3] = {
      {"Оценка", ">", ""}, {"Сериал (Сезон)", "=", "2"}, {"no operator", "", ""}, {"Nope", "<", "5"}};
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(form.sg->item(row, column)->text(), Q(expected[row][column])) << row << "," << column;
  EXPECT_FALSE(form.sg->item(0, 2)->data(Qt::DecorationRole).isNull());  // the rating as stars

  // The blank item never warns; slot 3 names filter 1.
  form.cbFastAccess->setCurrentIndex(0);
  form.cbFastAccessSelect(0);
  EXPECT_TRUE(services->messages.empty());
  // Index 3 is slot 3, held by filter 1, so exactly one warning names that filter.
  form.cbFastAccess->setCurrentIndex(3);
  form.cbFastAccessSelect(3);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(U(services->messages[0].text),
            "Этот индекс уже занят фильтром \"Боевики\".\r\nЕсли продолжить, хоткей будет переназначен.");

  // Deleting the unreadable lines, then applying.
  form.sg->selectRow(2);
  form.btnDeleteCondition->click();
  form.sg->selectRow(2);
  form.btnDeleteCondition->click();
  EXPECT_EQ(form.sg->rowCount(), 2);
  // A double click on an empty name builds one from all conditions, each in parentheses and joined
  // by the word of the chosen logical operation.
  form.edFilterName->setText("");
  form.edFilterNameDblClick();
  EXPECT_EQ(form.edFilterName->text(), Q("(Оценка > 6) или (Сериал (Сезон) = 2)"));
  form.btnApply->click();
  EXPECT_TRUE(form.Applied());
  // Slot 3 has moved to filter 2, and filter 1 no longer holds it.
  EXPECT_EQ(Describe(filters),
            "1<0:Боевики[Genre==*боевик*;]0 2<0:(Оценка > 6) или (Сериал (Сезон) = 2)[Rating=>6;Serial==s2*;]1 #3=2");
}

TEST_F(FilterDialogsTest, EditingCancelledKeepsTheFilter) {
  const std::string before = Describe(filters);
  {
    TfmFilter form(filters, db);
    form.Prepare(true, 1, 0);
    form.sg->selectRow(0);
    form.btnDeleteCondition->click();
    // With its only line deleted, the grid and the delete button are disabled, and the direct
    // handler calls below do nothing.
    EXPECT_FALSE(form.btnDeleteCondition->isEnabled());
    EXPECT_FALSE(form.sg->isEnabled());
    form.btnDeleteConditionClick();  // nothing left to delete
    form.btnEditConditionClick();    // nothing to edit: no dialog opens
    form.edFilterName->setText("x");
    form.btnClose->click();
    EXPECT_FALSE(form.Applied());
  }
  EXPECT_EQ(Describe(filters), before);
}

// A catalogue with no field to offer: the dialog opens, and OK asks for a field instead of failing.
TEST(FilterEditWithoutFields, AsksForAField) {
  TScopedScriptedServices services;
  TSDataBase db;
  AddFields(db, {{"AudioCodec", "Аудио"_w, "string[1000]"}});
  const std::vector<TFilterField> none = FilterFieldList(db);
  ASSERT_TRUE(none.empty());
  std::vector<std::string> conditions{"Year=>1"};
  // Preparing both a new condition and row 0 over an empty field list must not fail; apply then
  // asks for a field and leaves the list unchanged.
  TfmFilterEdit form(db, none, conditions);
  form.Prepare(-1, 0);
  form.Prepare(0, 0);
  EXPECT_EQ(form.lbNames->count(), 0);
  form.btnApplyClick();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(U(services->messages[0].text), "Выберите поле для фильтрации.");
  EXPECT_FALSE(form.Accepted());
  EXPECT_EQ(conditions, std::vector<std::string>{"Year=>1"});
}

// The rating picture: a full star per two points, a half star for an odd point, white after them.
TEST(RatingPictureTest, StarsForPoints) {
  const QImage full = QPixmap(":/images/STAR_FULL").toImage();
  const QImage half = QPixmap(":/images/STAR_HALF").toImage();
  ASSERT_FALSE(full.isNull());
  ASSERT_NE(full, half);
  // Slot i is the 16 by 16 square at x = 2 + 16*i; slot 4, for example, starts at x = 66.
  const auto starAt = [](const QImage& picture, int index) { return picture.copy(2 + 16 * index, 0, 16, 16); };
  const auto white = [] {
    QImage blank(16, 16, QImage::Format_RGB32);
    blank.fill(Qt::white);
    return blank;
  }();
  const struct {
    int rating;
    const char* stars;  // per slot: F full, H half, - white
  } cases[] = {{0, "-----"}, {1, "H----"}, {4, "FF---"}, {7, "FFFH-"}, {10, "FFFFF"}};
  for (const auto& c : cases) {
    // Both sides are converted to RGB32, so the comparison ignores the pixel format the pixmap
    // had.
    const QImage picture = RatingPicture(c.rating).toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 5; ++i) {
      // The stars are drawn over white: compare with the star drawn over white.
      QImage over(16, 16, QImage::Format_RGB32);
      over.fill(Qt::white);
      {
        // The painter's scope ends before the comparison, so the drawing is finished when the
        // images are compared.
        QPainter painter(&over);
        painter.drawImage(0, 0, c.stars[i] == 'F' ? full : c.stars[i] == 'H' ? half : white);
      }
      EXPECT_EQ(starAt(picture, i), over) << c.rating << " star " << i;
    }
  }
}
