/*
 * Drives the database administration window through its widgets. It runs against an in-memory
 * catalogue with four fields and two records, and scripted services record each message and supply
 * answers to questions and inputs. Each test builds a fresh form with Form, chooses fields by name
 * with Pick and clicks buttons. It then checks the catalogue through Value, the modified counter
 * fed by the form's callback, the messages shown and whether the controls are enabled again. A
 * copy keeps running after its click returns, so tests wait until Copying is false before reading
 * values.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "EventLoop.h"
#include "UiThreadWork.h"
#include "FieldFixture.h"
#include "OpenCatalogueU.h"
#include "QtBytes.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "fmAdminU.h"

namespace {

// Turns the UTF-8 literals here into QStrings to compare with widget texts.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// Converts text held in the catalogue's code page to UTF-8 for comparison with literals; Cp does
// the reverse for values written into the catalogue.
std::string U(std::string_view text) { return codepage::ToUtf8(text); }
std::string Cp(const char* utf8) { return codepage::FromUtf8(utf8); }

// Name, Genre and Year belong to the default schema; Note is the user's own field.
class AdminWindowTest : public ::testing::Test {
 protected:
  // Record 0 is Матрица with Genre боевик and Note США, and record 1 is Сталкер with both fields
  // empty; the copy tests derive their expected values from these.
  void SetUp() override {
    AddFields(db, {{"Name", "Название"_w, "string[255]"},
                   {"Genre", "Жанр"_w, "string[255]"},
                   {"Year", "Год"_w, "integer"},
                   {"Note", "Заметка"_w, "string[100]"}});
    db.Version = "2.5.722";
    Add("Матрица", "боевик", "США");
    Add("Сталкер", "", "");
    // The view's column order Name, Note, Genre is what leaves Genre at column 1 once Note is
    // deleted.
    for (const char* field : {"Name", "Note", "Genre"}) view.AddField(field);
    view.Refresh();
  }
  void Add(const char* name, const char* genre, const char* note) {
    // The tests later address the two records made here as keys 0 and 1.
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(Cp(name)));
    db.SetValue(key, "Genre", Variant(Cp(genre)));
    db.SetValue(key, "Note", Variant(Cp(note)));
  }
  std::string Value(int key, const char* field) const { return U(db.GetValue(key, field).AsString()); }
  // Matches the field name stored under Qt::UserRole, not the shown caption, so a field can be
  // chosen whatever its caption; an unknown name fails the test and leaves the current row as it
  // was.
  void Pick(TfmAdmin& form, const char* name) {
    for (int i = 0; i < form.lbFields->count(); ++i)
      if (form.lbFields->item(i)->data(Qt::UserRole).toString() == name) {
        form.lbFields->setCurrentRow(i);
        return;
      }
    FAIL() << name;
  }
  // The form over this catalogue, prepared.
  std::unique_ptr<TfmAdmin> Form(bool readOnly = false) {
    // The callback counts how often the form reports the catalogue modified; readOnly is passed
    // through to the form.
    auto form = std::make_unique<TfmAdmin>(db, &view, [this] { ++modified; }, readOnly);
    form->Prepare();
    return form;
  }
  // Starts the copy and waits until it is over.
  static void Copy(TfmAdmin& form) {
    // The click only starts the copy; a false result from WaitFor fails the test through the
    // assertion.
    form.btnCopyFieldValues->click();
    ASSERT_TRUE(WaitFor([&] { return !form.Copying(); }));
  }
  static bool ControlsEnabled(const TfmAdmin& form) {
    // All five must be enabled: a running copy disables them, and they come back when it ends or
    // is refused.
    return form.gbFields->isEnabled() && form.gbDeleteFields->isEnabled() && form.gbCopyFields->isEnabled() &&
           form.btnChangeDBVersion->isEnabled() && form.btnClose->isEnabled();
  }

  // Its messages list and its messageAnswers and inputAnswers queues are what the tests read and
  // fill.
  TScopedScriptedServices services;
  TSDataBase db;
  // Declared between db and view, so it is already set when view is constructed from it.
  TSDataBase* current = &db;
  TSDataSet view{current};
  int modified = 0;
};

}  // namespace

TEST_F(AdminWindowTest, ListsTheFieldsByCaption) {
  auto form = Form();
  // One row for each field, in the order the fields were added, each shown by its caption.
  ASSERT_EQ(form->lbFields->count(), 4);
  EXPECT_EQ(form->lbFields->item(0)->text(), Q("Название"));
  EXPECT_EQ(form->lbFields->item(3)->text(), Q("Заметка"));
  EXPECT_EQ(form->lbFields->currentRow(), 0);
  EXPECT_EQ(form->edCopyFieldsSeparator->text(), QString(", "));
  EXPECT_TRUE(form->rbCopyFieldValues->isChecked());
  EXPECT_EQ(form->windowTitle(), Q("Администрирование базы"));
}

// The copy in both modes through the window: the chosen fields are shown, the controls come back.
TEST_F(AdminWindowTest, CopyAppendsAndReplaces) {
  // For record 0, appending gives боевик, then the separator, then США; replacing gives США alone.
  // Record 1 has both fields empty, so it stays empty in either mode.
  const struct {
    bool replace;
    const char* separator;
    const char* genre0;
    const char* genre1;
    const char* type;
  } cases[] = {
      {false, ", ", "боевик, США", "", "Добавление"},
      {false, " / ", "боевик / США", "", "Добавление"},
      {true, ", ", "США", "", "Замена"},
  };
  for (const auto& c : cases) {
    // Genre is reset before each case because the previous form's copy wrote into it.
    db.SetValue(0, "Genre", Variant(Cp("боевик")));
    db.SetValue(1, "Genre", Variant(""));
    modified = 0;
    auto form = Form();
    Pick(*form, "Note");
    form->btnCopyFrom->click();
    Pick(*form, "Genre");
    form->btnCopyTo->click();
    EXPECT_EQ(form->lblCopyValuesFrom->text(), Q("Заметка"));
    EXPECT_EQ(form->lblCopyValuesTo->text(), Q("Жанр"));
    (c.replace ? form->rbReplaceFieldValues : form->rbCopyFieldValues)->click();
    EXPECT_EQ(form->lblCopyOperationType->text(), Q(c.type));
    form->edCopyFieldsSeparator->setText(Q(c.separator));
    Copy(*form);
    EXPECT_EQ(Value(0, "Genre"), c.genre0);
    EXPECT_EQ(Value(1, "Genre"), c.genre1);
    // One copy over both records reports the modification only once.
    EXPECT_EQ(modified, 1);
    EXPECT_TRUE(form->Changed());
    EXPECT_TRUE(ControlsEnabled(*form));
    EXPECT_EQ(form->btnCopyFieldValues->text(), Q("Начать!"));
  }
}

// A field without a caption is shown by its name, in the list and as the chosen field alike.
// Long captions chosen for the copy keep to the group's width: the field list keeps the width it had, and
// every name in it stays whole.
TEST_F(AdminWindowTest, ChosenFieldsLeaveTheFieldNamesWhole) {
  for (int i = 1; i <= 6; ++i)
    db.AddField("UserField" + std::to_string(i), Cp("Пользовательское поле №") + std::to_string(i), true,
                "string[250]");
  auto form = Form();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The list's width before the long captions are chosen is the width it must keep afterwards.
  const int listWidth = form->lbFields->width();
  Pick(*form, "UserField5");
  form->btnCopyFrom->click();
  Pick(*form, "UserField6");
  form->btnCopyTo->click();
  EXPECT_EQ(form->lblCopyValuesFrom->text(), Q("Пользовательское поле №5"));
  EXPECT_EQ(form->lblCopyValuesTo->toolTip(), Q("Пользовательское поле №6"));
  // The layouts' requests, nested ones each posting to their parent's, run now.
  for (int pass = 0; pass < 4; ++pass) QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(form->lbFields->width(), listWidth);
  const QFontMetrics metrics = form->lbFields->fontMetrics();
  for (int row = 0; row < form->lbFields->count(); ++row) {
    const QListWidgetItem* item = form->lbFields->item(row);
    // Each caption's rendered width must fit the list's visible area, so no name is cut.
    EXPECT_LE(metrics.horizontalAdvance(item->text()), form->lbFields->viewport()->width()) << Utf8Of(item->text());
  }
}

TEST_F(AdminWindowTest, FieldWithoutCaptionShowsItsName) {
  AddFields(db, {{"Extra", "", "string[50]"}});
  auto form = Form();
  // The same field may be chosen as source and target; as CopyRefusals shows, equal fields are
  // refused only when the copy is started.
  ASSERT_EQ(form->lbFields->count(), 5);
  EXPECT_EQ(form->lbFields->item(4)->text(), Q("Extra"));
  Pick(*form, "Extra");
  form->btnCopyFrom->click();
  form->btnCopyTo->click();
  EXPECT_EQ(form->lblCopyValuesFrom->text(), Q("Extra"));
  EXPECT_EQ(form->lblCopyValuesTo->text(), Q("Extra"));
}

// Refusals are explained, change nothing, and leave the controls enabled.
TEST_F(AdminWindowTest, CopyRefusals) {
  // No chosen fields, appending into an integer field, and one field as both source and target:
  // each draws exactly one message, and the integer case names the field by its caption and its
  // name.
  const struct {
    const char* source;
    const char* target;
    bool replace;
    const char* message;
  } cases[] = {
      {nullptr, nullptr, false,
       "Сначала выберите поле-источник (\"Перенести данные ИЗ этого поля\") и поле-приемник (\"Перенести данные В это поле\")."},
      {"Name", "Year", false,
       "Добавлять информацию можно только в текстовое поле, а поле \"Год\" (Year) имеет тип integer. Для такого поля "
       "выберите замену."},
      {"Name", "Name", true, "Поле-источник и поле-приемник совпадают. Выберите разные поля."},
  };
  for (const auto& c : cases) {
    services->messages.clear();
    auto form = Form();
    if (c.source) {
      Pick(*form, c.source);
      form->btnCopyFrom->click();
      Pick(*form, c.target);
      form->btnCopyTo->click();
    }
    if (c.replace) form->rbReplaceFieldValues->click();
    Copy(*form);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(U(services->messages[0].text), c.message);
    EXPECT_TRUE(ControlsEnabled(*form));
    EXPECT_FALSE(form->Changed());
  }
  EXPECT_EQ(modified, 0);
  // Year was never written and still reads 0, and Name keeps its value, so no refusal touched the
  // catalogue.
  EXPECT_EQ(Value(0, "Year"), "0");
  EXPECT_EQ(Value(0, "Name"), "Матрица");
}

// A text that would not fit the target is cut only when the user agrees.
TEST_F(AdminWindowTest, CopyThatCutsAsksFirst) {
  // Appending Name gives 99 + 2 (separator) + 7 = 108 characters, over the field's 100, so record
  // 0 is the single record the question counts; record 1's empty Note would take Сталкер whole.
  db.SetValue(0, "Note", Variant(std::string(99, 'x')));
  for (const int answer : {IDNO, IDYES}) {
    services->messages.clear();
    services->messageAnswers = {answer};
    auto form = Form();
    Pick(*form, "Name");
    form->btnCopyFrom->click();
    Pick(*form, "Note");
    form->btnCopyTo->click();
    Copy(*form);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(U(services->messages[0].text),
              "В 1 записях новое значение длиннее поля-приемника (100 символов) и будет обрезано.\r\nПродолжить?");
    // With IDYES, record 0's Note is cut to exactly the field's 100 characters. With IDNO nothing
    // is written, not even record 1's value that would have fit.
    EXPECT_EQ(db.GetValue(0, "Note").AsString().size(), answer == IDYES ? 100u : 99u);
    EXPECT_EQ(Value(1, "Note"), answer == IDYES ? "Сталкер" : "");
    EXPECT_TRUE(ControlsEnabled(*form));
  }
}

// The copy over many records is worked out off the UI thread: the click returns before anything is
// written, the UI thread's timer keeps ticking and the button shows the progress; then every record has
// its value.
TEST_F(AdminWindowTest, CopyOverManyRecordsLeavesTheUiThreadFree) {
  // Enough records that the copy is still running when the click returns, so the state in between
  // can be checked.
  constexpr int kRecords = 300000;
  for (int i = 2; i < kRecords; ++i) Add("Фильм с довольно длинным названием", "драма", "заметка к фильму");
  auto form = Form();
  Pick(*form, "Name");
  form->btnCopyFrom->click();
  Pick(*form, "Note");
  form->btnCopyTo->click();
  form->rbReplaceFieldValues->click();
  // Counts ticks of a timer on the UI thread while the copy runs; at least one tick shows the
  // thread was not blocked.
  TUiTicks ticks;
  form->btnCopyFieldValues->click();
  EXPECT_TRUE(form->Copying());
  EXPECT_FALSE(ControlsEnabled(*form));
  // Still the old value: the click returned before anything was written.
  EXPECT_EQ(Value(0, "Note"), "США");
  ASSERT_TRUE(WaitFor([&] { return !form->Copying(); }));
  EXPECT_GE(ticks.Count(), 1);
  EXPECT_EQ(Value(0, "Note"), "Матрица");
  EXPECT_EQ(Value(kRecords - 1, "Note"), "Фильм с довольно длинным названием");
  EXPECT_EQ(modified, 1);
  EXPECT_TRUE(ControlsEnabled(*form));
  EXPECT_EQ(form->btnCopyFieldValues->text(), Q("Начать!"));
}

// Closing the window while the copy is worked out cancels it: nothing is written. A target field that
// went meanwhile stops the copy with a message, the catalogue unchanged.
TEST_F(AdminWindowTest, CopyCancelledOrFailedChangesNothing) {
  // Enough records that the copy is still running when the window is closed or the field is
  // deleted.
  for (int i = 2; i < 100000; ++i) Add("Фильм", "драма", "заметка");
  for (const bool closeWindow : {true, false}) {
    SCOPED_TRACE(closeWindow ? "closed" : "target gone");
    services->messages.clear();
    auto form = Form();
    Pick(*form, "Name");
    form->btnCopyFrom->click();
    Pick(*form, "Note");
    form->btnCopyTo->click();
    form->rbReplaceFieldValues->click();
    form->btnCopyFieldValues->click();
    ASSERT_TRUE(form->Copying());
    // reject closes the window. The other case removes the target field from under the running
    // copy.
    if (closeWindow)
      form->reject();
    else
      db.DeleteField("Note");
    ASSERT_TRUE(WaitFor([&] { return !form->Copying(); }));
    EXPECT_EQ(modified, 0);
    EXPECT_FALSE(form->Changed());
    EXPECT_TRUE(ControlsEnabled(*form));
    if (closeWindow) {
      EXPECT_TRUE(services->messages.empty());
      EXPECT_EQ(Value(0, "Note"), "США");
      EXPECT_EQ(Value(2, "Note"), "заметка");
    } else {
      ASSERT_EQ(services->messages.size(), 1u);
      EXPECT_EQ(U(services->messages[0].text), "Поле-приемник \"Note\" в базе уже отсутствует.");
    }
    EXPECT_EQ(Value(0, "Name"), "Матрица");
  }
}

TEST_F(AdminWindowTest, DeletingAsksRefusesDefaultFieldsAndRebuildsTheView) {
  auto form = Form();
  // A default field: refused before any question.
  Pick(*form, "Genre");
  form->btnDeleteField->click();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].flags & 0x0F, static_cast<unsigned>(MB_OK));
  EXPECT_TRUE(db.FieldExists("Genre"));
  // The user's field: "No" keeps it.
  services->messages.clear();
  Pick(*form, "Note");
  form->btnCopyFrom->click();
  // Note is also the chosen copy source, so deleting it must clear that choice too. With no answer
  // queued the question is not answered yes, and the field stays.
  form->btnDeleteField->click();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].flags & 0x0F, static_cast<unsigned>(MB_YESNO));
  EXPECT_TRUE(db.FieldExists("Note"));
  EXPECT_EQ(modified, 0);
  // "Yes" deletes it; the list, the chosen source and the view follow.
  services->messageAnswers = {IDYES};
  form->btnDeleteField->click();
  EXPECT_FALSE(db.FieldExists("Note"));
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(form->lbFields->count(), 3);
  EXPECT_EQ(form->lbFields->currentRow(), 0);
  EXPECT_EQ(form->SourceField(), "");
  EXPECT_EQ(form->lblCopyValuesFrom->text(), QString());
  EXPECT_TRUE(ControlsEnabled(*form));
  // The view had Name, Note and Genre; with Note gone, Genre moves to column 1.
  ASSERT_EQ(view.FieldCount(), 2);
  EXPECT_EQ(view.Column(1).Values.FieldName, "Genre");
  EXPECT_EQ(U(view.GetValueAt(0, 1).AsString()), "боевик");
}

TEST_F(AdminWindowTest, VersionLaterThanTheProgramsIsRefused) {
  // Each of the first three typed values draws one message and leaves 2.5.722. A cancelled input
  // shows nothing, and retyping the current version saves nothing. A lower version with spaces
  // around it is stored trimmed and counted as a modification.
  const struct {
    const char* typed;  // nullptr: the input is cancelled
    const char* version;
    int messages, modified;
  } cases[] = {
      {"2.5.8", "2.5.722", 1, 0},
      {"9", "2.5.722", 1, 0},
      {"", "2.5.722", 1, 0},
      {nullptr, "2.5.722", 0, 0},
      {"2.5.722", "2.5.722", 0, 0},  // unchanged: nothing to save
      {" 2.5.700 ", "2.5.700", 0, 1},
  };
  for (const auto& c : cases) {
    db.Version = "2.5.722";
    modified = 0;
    services->messages.clear();
    services->inputAnswers.clear();
    if (c.typed) services->inputAnswers.push_back(c.typed);
    auto form = Form();
    form->btnChangeDBVersion->click();
    EXPECT_EQ(db.Version, c.version) << (c.typed ? c.typed : "cancel");
    EXPECT_EQ(static_cast<int>(services->messages.size()), c.messages) << (c.typed ? c.typed : "cancel");
    EXPECT_EQ(modified, c.modified);
  }
}

// Read-only: the window does not open, and a window made for it changes nothing.
TEST_F(AdminWindowTest, ReadOnlyModeDoesNothing) {
  // Execute works on the program-wide open catalogue, so a fresh one with a two-field database
  // replaces it for this block; the previous one is put back afterwards.
  auto previous = ReplaceOpenCatalogue(std::make_unique<TOpenCatalogue>());
  {
    auto& catalogue = OpenCatalogue();
    catalogue.DataBase = std::make_unique<TSDataBase>();
    AddFields(*catalogue.DataBase, {{"Name", "Название"_w, "string[255]"}, {"Note", "Заметка"_w, "string[100]"}});
    // Should a window open after all, it is closed again and noted (the timer goes with this scope).
    bool opened = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        opened = true;
        w->close();
      }
    });
    guard.start(5);
    // With the read-only flag, Execute returns false after a single message and opens no window.
    EXPECT_FALSE(TfmAdmin::Execute(nullptr, true));
    guard.stop();
    EXPECT_FALSE(opened);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(U(services->messages[0].text),
              "База открыта в режиме \"только для чтения\": администрирование базы недоступно.");
    EXPECT_TRUE(catalogue.DataBase->FieldExists("Note"));
    EXPECT_FALSE(catalogue.Modified);
  }
  ReplaceOpenCatalogue(std::move(previous));

  services->messages.clear();
  // Answers are queued for every question and the input, so only the form's refusal can explain
  // why nothing changes; the input answer still queued afterwards shows no input was asked for.
  services->messageAnswers = {IDYES, IDYES, IDYES};
  services->inputAnswers = {"2.5.1"};
  auto form = Form(true);
  EXPECT_FALSE(form->gbDeleteFields->isEnabled());
  EXPECT_FALSE(form->gbCopyFields->isEnabled());
  EXPECT_FALSE(form->btnChangeDBVersion->isEnabled());
  Pick(*form, "Note");
  // The handlers are called directly because the disabled buttons would ignore clicks; each must
  // still do nothing in read-only mode.
  form->btnDeleteFieldClick();
  form->btnCopyFromClick();
  Pick(*form, "Genre");
  form->btnCopyToClick();
  form->btnCopyFieldValuesClick();
  form->btnChangeDBVersionClick();
  EXPECT_TRUE(db.FieldExists("Note"));
  EXPECT_EQ(Value(0, "Genre"), "боевик");
  EXPECT_EQ(db.Version, "2.5.722");
  EXPECT_EQ(form->SourceField(), "");
  EXPECT_EQ(modified, 0);
  EXPECT_TRUE(services->messages.empty());
  EXPECT_EQ(services->inputAnswers.size(), 1u);
}
