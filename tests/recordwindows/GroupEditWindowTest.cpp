// The group edit window as a user drives it: a value typed into the box, then one click on "Применить" or
// one Return, over thousands of marked records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "FieldFixture.h"
#include "QtBytes.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "TextFormsU.h"
#include "fmFieldEditU.h"

namespace {

constexpr int kRecords = 10260;

QString Utf(const char* text) { return QString::fromUtf8(text); }

class GroupEditWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    AddFields(db, {{"Name", "Название", "string[255]"}, {"Genre", "Жанр", "string[255]"}, {"EditDate", "Изменено", "date"}});
    // The box offers the values the records hold: among them longer ones that begin as the typed ones do.
    const char* genres[] = {"Драма", "Комедия", "Драма, Комедия", "Боевик"};
    for (int i = 0; i < kRecords; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "Genre", std::string(codepage::FromUtf8(genres[i % 4])));
      keys.Add(key);
    }
  }

  // The window over every record with the field Genre chosen, shown and active.
  std::unique_ptr<TfmFieldEdit> Open() {
    auto window = std::make_unique<TfmFieldEdit>();
    window->Prepare(db, keys, "Genre");
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  // Types the text into the value box over what it shows, a key for each letter as a keyboard layout sends.
  static void Type(TfmFieldEdit& window, const QString& text) {
    QLineEdit* edit = window.cbValue->lineEdit();
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar letter : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(letter), Qt::NoModifier);
  }

  int RecordsHolding(const QString& value) const {
    int count = 0;
    for (int i = 0; i < keys.Count(); ++i)
      if (db.GetValue(keys.Get(i), "Genre").AsString() == codepage::FromQString(value)) ++count;
    return count;
  }

  TScopedScriptedServices services;
  TSDataBase db;
  TIntegerList keys;
};

}  // namespace

// The value goes to every record as typed, not as the box's list would complete or spell it, and the window
// says so at once: the count of changed records, the button no longer bold.
TEST_F(GroupEditWindow, OneClickOrReturnAppliesTheTypedValueAndSaysSo) {
  const struct {
    const char* typed;
    bool byReturn;
  } cases[] = {
      {"Драм", false},           // the start of a listed value
      {"Драм", true},            //
      {"драма", false},          // a listed value in other letters' case
      {"драма", true},           //
      {"Драма, Комедия", false}, // a listed value whole
      {"Вестерн", true},         // no listed value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.byReturn ? ", Return" : ", a click"));
    auto window = Open();
    ASSERT_EQ(window->SelectedFieldName(), "Genre");
    Type(*window, Utf(c.typed));
    if (c.byReturn)
      QTest::keyClick(window->cbValue->lineEdit(), Qt::Key_Return);
    else
      QTest::mouseClick(window->btnApply, Qt::LeftButton);
    EXPECT_EQ(RecordsHolding(Utf(c.typed)), kRecords);
    EXPECT_EQ(Utf8Of(window->lblStatus->text()), "Изменено записей: " + std::to_string(kRecords));
    EXPECT_FALSE(window->btnApply->font().bold());
    EXPECT_TRUE(window->Changed());
    EXPECT_TRUE(services->messages.empty());
    // The box still shows what was applied.
    EXPECT_EQ(window->cbValue->currentText(), Utf(c.typed));
  }
}

// The box lists the distinct values of the chosen field in order, and a value picked from the list is the
// one applied; a switch to the rating lists the eleven marks and back to the text field the values again.
TEST_F(GroupEditWindow, TheBoxListsTheFieldsValuesAndAPickedOneApplies) {
  AddFields(db, {{"Rating", "Рейтинг", "integer"}});
  auto window = Open();
  const auto listed = [&] {
    std::vector<std::string> items;
    for (int i = 0; i < window->cbValue->count(); ++i) items.push_back(Utf8Of(window->cbValue->itemText(i)));
    return items;
  };
  const std::vector<std::string> genres{"Боевик", "Драма", "Драма, Комедия", "Комедия"};
  EXPECT_EQ(listed(), genres);
  const auto choose = [&](const char* field) {
    for (int row = 0; row < window->lbFields->count() && window->SelectedFieldName() != field; ++row)
      window->lbFields->setCurrentRow(row);
    ASSERT_EQ(window->SelectedFieldName(), field);
  };
  choose("Rating");
  EXPECT_EQ(window->cbValue->count(), 11);
  EXPECT_EQ(window->cbValue->itemText(10), "10");
  choose("Genre");
  EXPECT_EQ(listed(), genres);
  window->cbValue->setCurrentIndex(3);
  EXPECT_EQ(Utf8Of(window->cbValue->currentText()), "Комедия");
  window->btnApply->click();
  EXPECT_EQ(RecordsHolding(Utf("Комедия")), kRecords);
}

// The width of the box's drop-down arrow as its style lays it out.
int ArrowWidth(QComboBox& box) {
  box.ensurePolished();
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.editable = box.isEditable();
  option.subControls = QStyle::SC_All;
  return box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &box).width();
}

// An integer field takes a plain box, without an arrow or a list of the values the records hold (minutes stored for the
// running time among them, which the box would refuse), starting with "00:00" for the running time and
// empty for the others; a typed time applies as minutes.
TEST(GroupEditIntegers, ThePlainBoxOffersNoStoredValues) {
  TScopedScriptedServices services;
  TSDataBase db;
  for (const TDefaultField& field : DefaultSchema) db.AddField(field.Name, field.Caption, 1, field.FieldType);
  TIntegerList keys;
  for (const int value : {12, 148, 68}) {
    const int key = db.AppendRecord();
    for (const char* name : {"NFilm", "Size", "Time", "Year", "NDisc", "FrameHeight", "FrameWidth", "VideoBitrate",
                             "ImdbVotes"})
      db.SetValue(key, name, Variant(static_cast<std::int32_t>(value)));
    db.SetValue(key, "Medium", Variant("DVD"));
    keys.Add(key);
  }
  const struct {
    const char* field;
    const char* text;
  } cases[] = {{"Time", "00:00"}, {"Year", ""},        {"Size", ""},       {"NFilm", ""},      {"NDisc", ""},
               {"FrameHeight", ""}, {"FrameWidth", ""}, {"VideoBitrate", ""}, {"ImdbVotes", ""}};
  TfmFieldEdit window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    window.Prepare(db, keys, c.field);
    ASSERT_EQ(window.SelectedFieldName(), c.field);
    EXPECT_TRUE(window.cbValue->isVisibleTo(&window));
    EXPECT_TRUE(window.cbValue->isEditable());
    EXPECT_EQ(window.cbValue->count(), 0);
    EXPECT_EQ(ArrowWidth(*window.cbValue), 0);
    EXPECT_EQ(Utf8Of(window.cbValue->currentText()), c.text);
  }
  // A field of text keeps its list and its arrow.
  window.Prepare(db, keys, "Medium");
  EXPECT_EQ(window.cbValue->count(), 1);
  EXPECT_GT(ArrowWidth(*window.cbValue), 0);

  window.Prepare(db, keys, "Time");
  window.cbValue->setEditText("1:30");
  window.btnApplyClick();
  EXPECT_TRUE(services->messages.empty());
  for (int i = 0; i < keys.Count(); ++i) EXPECT_EQ(db.GetValue(keys.Get(i), "Time").ToInteger(), 90);
}
