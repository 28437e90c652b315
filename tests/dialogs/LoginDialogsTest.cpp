/*
 * Checks the login check, the password-editing rules and the read-only password window, both as
 * plain rule objects and as dialogs driven through their widgets. Passwords are hashed with the
 * passwordhash functions; most tests use a low round count to stay fast, and two use the default
 * cost to show that the check and the hashing run off the UI thread while the dialog's event loop
 * keeps ticking. Modal dialogs are driven by a zero-delay single-shot timer, which fires inside
 * `exec()`, and WaitFor is asserted to return true once `Checking()` is false. Refusals come back
 * as message strings, and some of them as messages recorded by the scripted services.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "EventLoop.h"
#include "LoginRulesU.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "fmLoginEditU.h"
#include "fmLoginU.h"
#include "fmReadOnlyPasswordU.h"
#include "UiThreadWork.h"

using passwordhash::IsHashForm;
using passwordhash::PasswordMatches;

namespace {

// Calls that omit the round count hash at the default cost, which the two off-thread tests rely on
// to be slow.
constexpr int kFast = 1000;  // hash rounds for the tests that are not about the cost
// W returns its text unchanged, so expected messages compare byte for byte with what the rules
// return.
std::string W(std::string_view text) { return std::string(text); }

// Types into an edit the way a user does, through its validator.
void Type(QLineEdit* edit, const QString& text) {
  // Clearing first makes the insert replace the whole text rather than add to it.
  edit->clear();
  edit->insert(text);
}

}  // namespace

// ---- TfmLogin ----------------------------------------------------------------------------------------

TEST(LoginCheck, LoginFirstThenPasswordInEveryStoredForm) {
  // The login is compared case-sensitively and before the password, so a wrong login hides a right
  // or wrong password. Accepted is true exactly when the status is empty. A hash-form string that
  // cannot be used gives the corruption message rather than a wrong-password one.
  const std::string hash = passwordhash::HashPassword("secret", kFast);
  const struct {
    std::string stored, login, password, status;
  } cases[] = {
      {hash, "admin", "secret", W("Не верно введен логин"_w)},  // the login's case counts
      {hash, "admin", "wrong", W("Не верно введен логин"_w)},   // the login is checked first
      {hash, "Admin", "Secret", W("Не верно введен пароль"_w)},
      {hash, "Admin", "", W("Не верно введен пароль"_w)},
      {hash, "Admin", "secret", ""},
      {ScrambleText("secret"), "Admin", "secret", ""},  // an older catalogue
      {ScrambleText("secret"), "Admin", "secreT", W("Не верно введен пароль"_w)},
      {"pbkdf2-sha256$1$$", "Admin", "secret", W("Пароль в файле базы повреждён, базу открыть не удастся"_w)},
  };
  for (const auto& c : cases) {
    TLoginCheck check;
    check.Prepare("Admin", c.stored);
    EXPECT_EQ(check.Apply(c.login, c.password), c.status) << c.login << "/" << c.password;
    EXPECT_EQ(check.Accepted, c.status.empty());
  }
}

// A 75-character name keeps its first 47 characters at width 290. "..." is appended even when
// nothing was cut, and width 0 leaves only "...".
TEST(LoginCheck, FileNameLineIsCutToTheLabel) {
  const QString longName = QString("/home/user/") + QString(60, 'x') + ".kdb";
  EXPECT_EQ(LoginFileNameCaption(longName, 290), longName.left(47) + "...");
  EXPECT_EQ(LoginFileNameCaption("/a.kdb", 290), QString("/a.kdb..."));  // also when nothing was cut
  EXPECT_EQ(LoginFileNameCaption("/a.kdb", 0), QString("..."));
}

TEST(LoginWindow, RefusesThenAcceptsAndNeverShowsThePassword) {
  TfmLogin form;
  const std::filesystem::path file = "/home/user/Фильмы/catalogue.kdb";
  // Prepare can be called again on the same form. Each call resets the caption, the tooltip and
  // the stored credentials.
  form.Prepare(file, "Admin", passwordhash::HashPassword("пароль1"_w, kFast));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Kadrolix 2.5:   Защита базы"));
  EXPECT_EQ(form.lblFileName->toolTip(), QString::fromUtf8("/home/user/Фильмы/catalogue.kdb"));
  EXPECT_EQ(form.lblFileName->text(), QString::fromUtf8("/home/user/Фильмы/catalogue.kdb..."));
  form.Prepare(std::string(100, 'z'), "Admin", "x");
  EXPECT_EQ(form.lblFileName->text(), QString(47, 'z') + "...");
  form.Prepare(file, "Admin", passwordhash::HashPassword("пароль1"_w, kFast));
  EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(form.Image1->pixmap().isNull());
  EXPECT_TRUE(form.btnApply->isDefault());

  // `exec()` blocks until the dialog closes, so the zero-delay timer runs this script inside the
  // dialog's own event loop.
  QTimer::singleShot(0, [&] {
    Type(form.edLogin, "Admin");
    Type(form.edPassword, QString::fromUtf8("пароль2"));
    form.btnApply->click();
    ASSERT_TRUE(WaitFor([&] { return !form.Checking(); }));
    EXPECT_TRUE(form.isVisible()) << "a wrong password keeps the dialog open";
    EXPECT_EQ(form.lblStatus->text(), QString::fromUtf8("Не верно введен пароль"));
    Type(form.edPassword, QString::fromUtf8("пароль1"));
    form.btnApply->click();
  });
  // The second, correct password closes the dialog with Accepted.
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(form.Accepted());

  // Cancel, and closing any other way, leave it false.
  form.Prepare(file, "Admin", ScrambleText("x"));
  QTimer::singleShot(0, [&] { form.btnCancel->click(); });
  form.exec();
  EXPECT_FALSE(form.Accepted());
  form.Prepare(file, "Admin", ScrambleText("x"));
  QTimer::singleShot(0, [&] { form.close(); });
  form.exec();
  EXPECT_FALSE(form.Accepted());
}

// Checking a password against a hash of the default cost runs off the UI thread: the click returns at
// once, the UI thread's timer keeps ticking, and the answer arrives afterwards. Cancelling meanwhile drops it.
TEST(LoginWindow, TheSlowHashIsCheckedOffTheUiThread) {
  // This uses a hash at the default cost. The same form runs twice, once cancelled during the
  // check and once waited out.
  TfmLogin form;
  const std::string stored = passwordhash::HashPassword("пароль1"_w);
  for (const bool cancel : {true, false}) {
    form.Prepare("catalogue.kxb", "Admin", stored);
    QTimer::singleShot(0, [&] {
      Type(form.edLogin, "Admin");
      Type(form.edPassword, QString::fromUtf8("пароль1"));
      // TUiTicks counts UI-thread timer ticks. At least three ticks during the wait show that the
      // event loop kept running while the hash was checked.
      TUiTicks ticks;
      form.btnApply->click();
      EXPECT_TRUE(form.Checking());
      EXPECT_FALSE(form.btnApply->isEnabled());
      EXPECT_FALSE(form.Accepted());
      if (cancel) {
        // Cancelling during the check ends Checking at once and closes the dialog. The result that
        // arrives later is ignored, so Accepted stays false.
        form.btnCancel->click();
        EXPECT_FALSE(form.Checking());
        return;
      }
      ASSERT_TRUE(WaitFor([&] { return !form.Checking(); }));
      EXPECT_GE(ticks.Count(), 3);
    });
    form.exec();
    EXPECT_EQ(form.Accepted(), !cancel);
    // In both runs, the apply button is enabled again once the dialog is closed.
    EXPECT_TRUE(form.btnApply->isEnabled());
  }
}

// ---- TfmLoginEdit --------------------------------------------------------------------------------------

class LoginEditTest : public ::testing::Test {
 protected:
  TSDataBase db;
  // `modified` counts the calls of the change callback, which the rules make only after a
  // successful write to the header.
  int modified = 0;
  // Rules hashes new passwords with kFast rounds. Protect writes a login and a hash straight into
  // the catalogue header.
  TLoginEditRules Rules() {
    TLoginEditRules rules(db, [this] { ++modified; });
    rules.Iterations = kFast;
    return rules;
  }
  void Protect(const std::string& login, const std::string& password) {
    db.Login = login;
    db.Password = passwordhash::HashPassword(password, kFast);
  }
};

// The input's fields are: set-new flag, new login, new password, its repeat, old login, old
// password. The checks run in order: empty login (even with a password typed), empty password,
// fewer than 4 characters, then a repeat that does not match. A refused Apply leaves the header
// and the callback untouched.
TEST_F(LoginEditTest, NewPasswordChecksInOrder) {
  const struct {
    TLoginEditInput input;
    std::string message;
  } cases[] = {
      {{true, "", "", "", "", ""}, W("Поле \"Логин\" не может быть пустым"_w)},
      {{true, "", "abcd", "x", "", ""}, W("Поле \"Логин\" не может быть пустым"_w)},
      {{true, "user", "", "", "", ""}, W("Поле \"Пароль\" не может быть пустым."_w)},
      {{true, "user", "abc", "abc", "", ""}, W("Пароль долен содержать не мение 4 символа."_w)},
      {{true, "user", "abcd", "abce", "", ""}, W("Не верно повторили пароль."_w)},
      {{true, "user", "abcd", "", "", ""}, W("Не верно повторили пароль."_w)},
  };
  for (const auto& c : cases) {
    auto rules = Rules();
    EXPECT_EQ(rules.Apply(c.input), c.message) << c.input.newLogin << "/" << c.input.newPass1;
  }
  EXPECT_EQ(db.Login, "");
  EXPECT_EQ(db.Password, "");
  EXPECT_EQ(modified, 0);

  // Four characters are enough; the header gets the login and the hash.
  auto rules = Rules();
  // Exactly four characters passes the length rule.
  const std::string pass("абвг"_w);
  EXPECT_EQ(rules.Apply({true, "user", pass, pass, "", ""}), "");
  EXPECT_EQ(db.Login, "user");
  EXPECT_TRUE(IsHashForm(db.Password));
  // The stored value is a hash form, not the plain password.
  EXPECT_EQ(db.Password.find(pass), std::string::npos);
  EXPECT_TRUE(PasswordMatches(pass, db.Password));
  EXPECT_EQ(modified, 1);
  EXPECT_TRUE(rules.IsProtected());
}

// The old login is compared case-sensitively and before the old password. Both setting a new
// password and clearing it (flag false) refuse on the same wrong old values.
TEST_F(LoginEditTest, ChangingAProtectedCatalogueNeedsTheOldLoginAndPassword) {
  Protect("Admin", "oldpass");
  const std::string stored = db.Password;
  const struct {
    std::string oldLogin, oldPass, message;
  } wrong[] = {
      {"admin", "oldpass", W("Не верно введен старый логин."_w)},
      {"", "", W("Не верно введен старый логин."_w)},
      {"Admin", "oldpasS", W("Не верно введен старый пароль."_w)},
      {"Admin", "", W("Не верно введен старый пароль."_w)},
  };
  for (const auto& c : wrong) {
    auto rules = Rules();
    EXPECT_EQ(rules.Apply({true, "New", "newpass", "newpass", c.oldLogin, c.oldPass}), c.message);
    EXPECT_EQ(rules.Apply({false, "", "", "", c.oldLogin, c.oldPass}), c.message);
  }
  EXPECT_EQ(db.Login, "Admin");
  EXPECT_EQ(db.Password, stored);
  EXPECT_EQ(modified, 0);

  // The new values are checked before the old ones.
  auto rules = Rules();
  // The new values are wrong here and so are the old ones, yet the length message wins, because
  // the new values are checked first.
  EXPECT_EQ(rules.Apply({true, "New", "new", "new", "x", "y"}), W("Пароль долен содержать не мение 4 символа."_w));

  EXPECT_EQ(rules.Apply({true, "New", "newpass", "newpass", "Admin", "oldpass"}), "");
  EXPECT_EQ(db.Login, "New");
  EXPECT_TRUE(PasswordMatches("newpass", db.Password));
  EXPECT_FALSE(PasswordMatches("oldpass", db.Password));
  // Clearing needs the current credentials, which are now New/newpass. It empties both login and
  // password and makes the second callback call.
  EXPECT_EQ(rules.Apply({false, "", "", "", "New", "newpass"}), "");
  EXPECT_EQ(db.Login, "");
  EXPECT_EQ(db.Password, "");
  EXPECT_EQ(modified, 2);
}

// An older catalogue keeps its scrambled password until the next change, which stores the hash.
TEST_F(LoginEditTest, OldScrambledPasswordIsReplacedByTheHash) {
  db.Login = "Admin";
  db.Password = ScrambleText("oldpass");
  auto rules = Rules();
  // The old password is compared against the scrambled form here, and the successful change then
  // stores a hash.
  EXPECT_EQ(rules.Apply({true, "Admin", "oldpass", "oldpass", "Admin", "wrong"}), W("Не верно введен старый пароль."_w));
  EXPECT_EQ(rules.Apply({true, "Admin", "oldpass", "oldpass", "Admin", "oldpass"}), "");
  EXPECT_TRUE(IsHashForm(db.Password));
  EXPECT_TRUE(PasswordMatches("oldpass", db.Password));
}

// Without a stored password there is nothing to clear: removal is not allowed, the old-credentials
// group stays hidden, and a clear is refused.
TEST_F(LoginEditTest, UnprotectedCatalogueCannotBeCleared) {
  auto rules = Rules();
  EXPECT_FALSE(rules.ClearAllowed());
  EXPECT_FALSE(rules.OldGroupVisible(true));
  EXPECT_EQ(rules.Apply({false, "", "", "", "", ""}), W("База не защищена паролем."_w));
  EXPECT_EQ(modified, 0);
  // A login alone is no protection.
  db.Login = "Admin";
  EXPECT_FALSE(rules.IsProtected());
  // Because a login alone does not protect, setting a new password needs no old credentials. The
  // 300-character login is stored cut to 255.
  EXPECT_EQ(rules.Apply({true, std::string(300, 'L'), "abcd", "abcd", "", ""}), "");
  EXPECT_EQ(db.Login, std::string(255, 'L'));
}

// Removal is offered only for a protected catalogue. The radio buttons switch which group is
// shown. Every password edit hides its text.
TEST_F(LoginEditTest, WindowOffersRemovalOnlyForAProtectedCatalogue) {
  TfmLoginEdit form;
  form.Prepare(db, [this] { ++modified; });
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Редактирование  пароля"));
  EXPECT_TRUE(form.rbSetNew->isChecked());
  EXPECT_FALSE(form.rbClear->isEnabled());
  EXPECT_TRUE(form.gbNew->isVisibleTo(&form));
  EXPECT_FALSE(form.gbOld->isVisibleTo(&form));
  for (QLineEdit* e : {form.edNewPass1, form.edNewPass2, form.edOldPass}) EXPECT_EQ(e->echoMode(), QLineEdit::Password);

  Protect("Admin", "oldpass");
  form.Prepare(db, [this] { ++modified; });
  // The rules are reached through the form after Prepare, so the low round count is set after each
  // Prepare.
  form.Rules()->Iterations = kFast;
  EXPECT_TRUE(form.rbClear->isEnabled());
  EXPECT_TRUE(form.gbOld->isVisibleTo(&form));
  form.rbClear->click();
  EXPECT_FALSE(form.gbNew->isVisibleTo(&form));
  EXPECT_TRUE(form.gbOld->isVisibleTo(&form));
  form.rbSetNew->click();
  EXPECT_TRUE(form.gbNew->isVisibleTo(&form));
}

// A wrong old password shows exactly one message through the scripted services and keeps the
// dialog open, with the stored hash unchanged. The corrected retry then applies once and closes
// it.
TEST_F(LoginEditTest, WindowShowsRefusalsAndAppliesOnlyWhenAllChecksPass) {
  Protect("Admin", "oldpass");
  const std::string stored = db.Password;
  TScopedScriptedServices services;
  TfmLoginEdit form;
  form.Prepare(db, [this] { ++modified; });
  form.Rules()->Iterations = kFast;
  QTimer::singleShot(0, [&] {
    Type(form.edNewLogin, "Admin");
    Type(form.edNewPass1, "newpass");
    Type(form.edNewPass2, "newpass");
    Type(form.edOldLogin, "Admin");
    Type(form.edOldPass, "bad");
    form.btnApply->click();
    ASSERT_TRUE(WaitFor([&] { return !form.Checking(); }));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(db.Password, stored);
    Type(form.edOldPass, "oldpass");
    form.btnApply->click();
  });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(form.Applied());
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, W("Не верно введен старый пароль."_w));
  EXPECT_TRUE(PasswordMatches("newpass", db.Password));
  EXPECT_EQ(modified, 1);
  // No message may contain the typed passwords, all of which include "pass".
  for (const auto& m : services->messages) EXPECT_EQ(m.text.find("pass"), std::string::npos) << "no password shown";
}

// Characters the code page lacks never get into a login or password.
// The new password is hashed at the default cost off the UI thread; the header changes only once the
// hash is ready, and a failure of the hashing reaches the window's message with the header unchanged.
TEST_F(LoginEditTest, TheNewPasswordIsHashedOffTheUiThread) {
  TScopedScriptedServices services;
  TfmLoginEdit form;
  // No round count is set here, so the new password is hashed at the default cost.
  form.Prepare(db, [this] { ++modified; });
  Type(form.edNewLogin, "Admin");
  Type(form.edNewPass1, "newpass");
  Type(form.edNewPass2, "newpass");
  TUiTicks ticks;
  form.btnApply->click();
  EXPECT_TRUE(form.Checking());
  // Right after the click, the check is still running and the header is still empty.
  EXPECT_TRUE(db.Password.empty());
  // The slow hash takes seconds, and many more under the sanitizers on a loaded machine.
  ASSERT_TRUE(WaitFor([&] { return !form.Checking(); }, 120000));
  EXPECT_GE(ticks.Count(), 3);
  EXPECT_TRUE(form.Applied());
  EXPECT_TRUE(PasswordMatches("newpass", db.Password));
  EXPECT_EQ(modified, 1);

  form.Prepare(db, [this] { ++modified; });
  // Zero rounds are refused by the hashing. The failure reaches the window's message, and the
  // header keeps the old login, the old hash and the old callback count.
  form.Rules()->Iterations = 0;  // refused by the hash
  Type(form.edNewLogin, "Other");
  Type(form.edNewPass1, "another");
  Type(form.edNewPass2, "another");
  Type(form.edOldLogin, "Admin");
  Type(form.edOldPass, "newpass");
  const std::string stored = db.Password;
  form.btnApply->click();
  ASSERT_TRUE(WaitFor([&] { return !form.Checking(); }));
  EXPECT_FALSE(form.Applied());
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, W("Неверные параметры хеширования пароля."_w));
  EXPECT_EQ(db.Login, "Admin");
  EXPECT_EQ(db.Password, stored);
  EXPECT_EQ(modified, 1);
}

// The edits' validators drop characters the code page lacks, whether typed or inserted. The notice
// beside the password edit lists the dropped characters of both edits in the order they were
// dropped: 漢 from the login, then the emoji.
TEST(LoginWindow, EditsDropCharactersOutsideTheCodePageAndSaySo) {
  TfmLogin form;
  form.Prepare("/a.kdb", "Admin", ScrambleText("x"));
  Type(form.edLogin, QString::fromUtf8("Админ"));
  EXPECT_EQ(form.edLogin->text(), QString::fromUtf8("Админ"));
  form.edLogin->insert(QString::fromUtf8("漢"));
  EXPECT_EQ(form.edLogin->text(), QString::fromUtf8("Админ"));
  form.edPassword->insert(QString::fromUtf8("pass\U0001F600"));
  EXPECT_EQ(form.edPassword->text(), QString("pass"));
  ASSERT_TRUE(CodePageNotice(form.edPassword));
  EXPECT_TRUE(CodePageNotice(form.edPassword)->text().endsWith(QString::fromUtf8(": 漢 \U0001F600")));
  EXPECT_EQ(form.edLogin->maxLength(), 255);
}

// ---- TfmReadOnlyPassword ------------------------------------------------------------------------------

TEST(ReadOnlyPasswordWindow, ExplainsAndHandsAnyPasswordOver) {
  TfmReadOnlyPassword form;
  // Prepare(true) explains a catalogue that is already protected. Prepare(false) asks for a new
  // password. The plain-text form ReadOnlyPasswordInfo uses CRLF where the label shows a bare
  // newline.
  form.Prepare(true);
  EXPECT_EQ(form.lblInfo->text(), QString::fromUtf8("База защищена от редактирования.\n"
                                                    "Чтобы разрешить редактирование, введите пароль."));
  EXPECT_EQ(ReadOnlyPasswordInfo(true),
            W("База защищена от редактирования.\r\nЧтобы разрешить редактирование, введите пароль."_w));
  form.Prepare(false);
  EXPECT_EQ(form.lblInfo->text(),
            QString::fromUtf8("Введите пароль, который позже позволит включить режим редактирования базы."));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Пароль на запрет редактирования базы"));
  EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);

  // An empty password is handed over like any other.
  QTimer::singleShot(0, [&] { form.btnApply->click(); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(form.Accepted());
  EXPECT_EQ(form.Password(), "");

  form.Prepare(true);
  QTimer::singleShot(0, [&] {
    Type(form.edPassword, QString::fromUtf8("ключ"));
    // Closing leaves Accepted false, but Password still returns what was typed.
    form.btnClose->click();
  });
  form.exec();
  EXPECT_FALSE(form.Accepted());
  EXPECT_EQ(form.Password(), W("ключ"_w));
}
