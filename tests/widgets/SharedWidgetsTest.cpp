#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <new>
#include <stdexcept>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ErrorsU.h"
#include "ScriptedServices.h"
#include "SlotGuardU.h"

TEST(CodePageValidator, KeepsWhatTheCodePageHoldsAndDropsTheRest) {
  const struct {
    const char* utf8;
    int pos;
    const char* kept;
    int keptPos;
    const char* dropped;
  } cases[] = {
      {"", 0, "", 0, ""},
      {"Plain ASCII 123 !?", 3, "Plain ASCII 123 !?", 3, ""},
      {"Ёжик в тумане", 4, "Ёжик в тумане", 4, ""},
      {"№ § « » € ‰ — –", 2, "№ § « » € ‰ — –", 2, ""},  // in the upper half of the code page
      {"Ü", 1, "", 0, "Ü"},
      {"漢字漢", 3, "", 0, "漢字"},
      {"smile \xF0\x9F\x98\x80!", 8, "smile !", 6, "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {"aąb", 1, "ab", 1, "ą"},
      // A letter and a combining mark (text written decomposed) that make a letter of the code page stay.
      {"Мои\u0306 е\u0308жик", 4, "Мои\u0306 е\u0308жик", 4, ""},
      {"й\u0306ё", 2, "йё", 1, "\u0306"},
      {"\u0306и", 2, "и", 1, "\u0306"},
  };
  for (const auto& c : cases) {
    TCodePageValidator validator;
    QString text = QString::fromUtf8(c.utf8);
    int pos = c.pos;
    EXPECT_EQ(ForeignCharacters(text), QString::fromUtf8(c.dropped)) << c.utf8;
    EXPECT_EQ(TCodePageValidator::IsRepresentable(text), *c.dropped == 0) << c.utf8;
    EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable) << c.utf8;
    EXPECT_EQ(text, QString::fromUtf8(c.kept)) << c.utf8;
    EXPECT_EQ(pos, c.keptPos) << c.utf8;
  }
  EXPECT_EQ(CharacterCodes(QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80")), "U+00E9, U+1F600");
}

TEST(CodePageValidator, EditsKeepTheStorableTextAndSayOnceWhatWasDropped) {
  QWidget window;
  window.resize(300, 200);
  auto* edit = new QLineEdit(&window);
  SetCodePageValidator(edit, 5);
  window.show();
  EXPECT_EQ(CodePageNotice(edit), nullptr);
  edit->insert(QString::fromUtf8("Фи漢"));  // a paste keeps what the code page holds
  EXPECT_EQ(edit->text(), QString::fromUtf8("Фи"));
  QLabel* notice = CodePageNotice(edit);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().endsWith(QString::fromUtf8("не сохранено: 漢"))) << notice->text().toStdString();
  // More drops in the same burst join the one notice.
  edit->insert(QString::fromUtf8("é"));
  edit->insert(QString::fromUtf8("漢"));
  EXPECT_EQ(window.findChildren<QLabel*>().size(), 1);
  EXPECT_TRUE(notice->text().endsWith(QString::fromUtf8("не сохранено: 漢 é"))) << notice->text().toStdString();
  edit->insert(QString::fromUtf8("льмы"));
  EXPECT_EQ(edit->text(), QString::fromUtf8("Фильм"));
  EXPECT_EQ(TextOf(edit), std::string("Фильм"_w));
  QComboBox combo;
  combo.setEditable(true);
  SetCodePageValidator(&combo, 10);
  ASSERT_NE(combo.lineEdit()->validator(), nullptr);
  combo.lineEdit()->insert(QString::fromUtf8("ok漢"));
  EXPECT_EQ(combo.currentText(), QString("ok"));
}

// A multi-line editor keeps the same rule: what is typed, pasted or set there loses only the characters the
// code page lacks (line breaks and blanks stay), and the notice names those.
TEST(CodePageValidator, AMemoKeepsTheStorableTextAndSaysWhatWasDropped) {
  QWidget window;
  window.resize(300, 200);
  auto* memo = new QPlainTextEdit(&window);
  SetCodePageValidator(memo);
  window.show();
  memo->insertPlainText(QString::fromUtf8("Ärger Plugin ü\nΩ строка "));
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("rger Plugin \n строка "));
  QLabel* notice = CodePageNotice(memo);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().endsWith(QString::fromUtf8("не сохранено: Ä ü Ω"))) << notice->text().toStdString();
  // Typed at the cursor: the text goes on where the cursor stands.
  memo->moveCursor(QTextCursor::Start);
  for (const QString& typed : {QString::fromUtf8("\xF0\x9F\x98\x80"), QString("A")}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(memo, &press);
  }
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("Arger Plugin \n строка "));
  EXPECT_TRUE(notice->text().endsWith(QString::fromUtf8("\xF0\x9F\x98\x80"))) << notice->text().toStdString();
  memo->setPlainText(QString::fromUtf8("один\n\nдва é"));
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("один\n\nдва "));
  memo->setPlainText(QString::fromUtf8("Мои\u0306 е\u0308жик"));
  EXPECT_EQ(codepage::FromQString(memo->toPlainText()), std::string("Мой ёжик"_w));
  // A mark typed after the letter makes it with the letter before.
  memo->setPlainText(QString::fromUtf8("и"));
  memo->moveCursor(QTextCursor::End);
  memo->insertPlainText(QString::fromUtf8("\u0306"));
  EXPECT_EQ(codepage::FromQString(memo->toPlainText()), std::string("й"_w));
}

TEST(SlotGuard, ShowsTheFailureAndStopsIt) {
  TScopedScriptedServices services;
  const struct {
    std::function<void()> body;
    std::string shown;
  } cases[] = {
      {[] {}, ""},
      {[] { throw Exception(std::string("Не удалось сохранить базу"_w)); }, std::string("Не удалось сохранить базу"_w)},
      {[] { throw std::bad_alloc(); }, std::string("Недостаточно памяти для выполнения операции."_w)},
      {[] { throw std::logic_error("x"); }, std::string("Внутренняя ошибка программы. Действие не выполнено."_w)},
  };
  for (const auto& c : cases) {
    services->messages.clear();
    GuardSlot(c.body);
    if (c.shown.empty()) {
      EXPECT_TRUE(services->messages.empty());
    } else {
      ASSERT_EQ(services->messages.size(), 1u);
      EXPECT_EQ(services->messages[0].text, c.shown);
      EXPECT_EQ(services->messages[0].flags, MB_OK | MB_ICONERROR);
    }
  }
}

TEST(SlotGuard, ConnectedBodiesGetTheSignalsArgumentsOrNone) {
  TScopedScriptedServices services;
  QPushButton button;
  button.setCheckable(true);
  int plain = 0;
  bool checked = false;
  ConnectGuarded(&button, &QPushButton::clicked, &button, [&] { ++plain; });
  ConnectGuarded(&button, &QPushButton::toggled, &button, [&](bool on) { checked = on; });
  ConnectGuarded(&button, &QPushButton::clicked, &button, [](bool) { throw Exception("boom"); });
  button.click();  // the throwing body must not reach the event loop
  EXPECT_EQ(plain, 1);
  EXPECT_TRUE(checked);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, "boom");
}
