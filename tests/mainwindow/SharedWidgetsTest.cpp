/*
 * Checks the shared widget helpers: the validator that admits only text the code page can hold,
 * and the length cap set together with it on edits and editable combo boxes. It also checks the
 * guard that catches an exception thrown in a slot body and shows it as one error message box, so
 * the exception never reaches the event loop. TScopedScriptedServices records each message box, so
 * the guard tests can count the boxes and compare their text and flags.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <new>
#include <stdexcept>

#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ErrorsU.h"
#include "ScriptedServices.h"
#include "SlotGuardU.h"

// Each case is validated with the cursor at 0. Only the empty string and text made wholly of ASCII
// or of characters the code page holds, including those in its upper half, is Acceptable. A single
// outside character, even beside allowed ones, makes the whole text Invalid.
TEST(CodePageValidator, AcceptsExactlyTheCodePage) {
  const struct {
    const char* utf8;
    bool ok;
  } cases[] = {
      {"", true},
      {"Plain ASCII 123 !?", true},
      {"Ёжик в тумане", true},
      {"№ § « » € ‰ — –", true},  // in the upper half of the code page
      {"Ü", false},
      {"漢字", false},
      {"smile \xF0\x9F\x98\x80", false},
      {"ą", false},
  };
  TCodePageValidator validator;
  for (const auto& c : cases) {
    QString text = QString::fromUtf8(c.utf8);
    int pos = 0;
    EXPECT_EQ(validator.validate(text, pos), c.ok ? QValidator::Acceptable : QValidator::Invalid) << c.utf8;
  }
}

TEST(CodePageValidator, EditsKeepTheirTextAndCapacity) {
  QLineEdit edit;
  SetCodePageValidator(&edit, 5);
  edit.insert(QString::fromUtf8("Фи漢"));  // a paste with a foreign character is refused whole
  EXPECT_EQ(edit.text(), QString());
  // Six letters against a cap of 5 leave the first five, so the cap counts characters; the five
  // Cyrillic letters are ten bytes in UTF-8.
  edit.insert(QString::fromUtf8("Фильмы"));
  EXPECT_EQ(edit.text(), QString::fromUtf8("Фильм"));
  EXPECT_EQ(TextOf(&edit), std::string("Фильм"_w));
  QComboBox combo;
  combo.setEditable(true);
  // On an editable combo box the validator is set on its line edit, so the same refusal of a
  // foreign character holds for the combo's text.
  SetCodePageValidator(&combo, 10);
  ASSERT_NE(combo.lineEdit()->validator(), nullptr);
  combo.lineEdit()->insert(QString::fromUtf8("ok漢"));
  EXPECT_EQ(combo.currentText(), QString());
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
  // messages is cleared before each case, so a count of 1 belongs to that body alone. A body that
  // returns normally shows nothing. Each failure shows exactly one MB_OK | MB_ICONERROR box: the
  // exception's own text for Exception, and fixed texts for bad_alloc and for the logic_error.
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
  // Three bodies hang on one button. The first takes no arguments though clicked carries a bool,
  // the second takes toggled's bool, and the third throws. One click must run the first two and
  // turn the throw into a single message.
  ConnectGuarded(&button, &QPushButton::clicked, &button, [&] { ++plain; });
  ConnectGuarded(&button, &QPushButton::toggled, &button, [&](bool on) { checked = on; });
  ConnectGuarded(&button, &QPushButton::clicked, &button, [](bool) { throw Exception("boom"); });
  button.click();  // the throwing body must not reach the event loop
  EXPECT_EQ(plain, 1);
  EXPECT_TRUE(checked);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, "boom");
}
