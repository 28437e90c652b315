/*
 * Checks and changes the catalogue's login and password. TLoginCheck holds the header values given
 * to Prepare, and its Apply compares the typed login first, then the password. TLoginEditRules
 * reads the header through Header and validates and hashes in the static Decide without touching
 * the catalogue. Store then writes the decision, and Apply runs Decide and Store in turn. An empty
 * returned message means success.
 */
#include "LoginRulesU.h"

#include "CodePageU.h"
#include "SDataBaseU.h"

using passwordhash::TVerifyResult;

bool IsDataBaseProtected(const TSDataBase& db) { return !db.Login.empty() && !db.Password.empty(); }

void TLoginCheck::Prepare(std::string login, std::string storedPassword) {
  login_ = std::move(login);
  storedPassword_ = std::move(storedPassword);
  // Resets Accepted, so a reused checker starts out unaccepted.
  Accepted = false;
}

std::string TLoginCheck::Apply(std::string_view login, std::string_view password) {
  // A wrong login is reported before the password is verified.
  if (login != login_) return std::string("Не верно введен логин"_w);
  // A Mismatch breaks out of the switch and gets the password message. A stored value that
  // VerifyPassword reports as Malformed gets its own message.
  switch (passwordhash::VerifyPassword(password, storedPassword_)) {
    case TVerifyResult::Match:
      Accepted = true;
      return {};
    case TVerifyResult::Malformed:
      return std::string("Пароль в файле базы повреждён, базу открыть не удастся"_w);
    case TVerifyResult::Mismatch:
      break;
  }
  return std::string("Не верно введен пароль"_w);
}

QString LoginFileNameCaption(const QString& fileName, int labelWidth) {
  // Allows about six pixels per character, less one character. Width 120 gives 19 characters plus
  // "...", and any width under 12 gives only "...".
  const int count = std::max(0, labelWidth / 6 - 1);
  return fileName.left(count) + QStringLiteral("...");
}

bool TLoginEditRules::IsProtected() const { return IsDataBaseProtected(db_); }

std::string TLoginEditRules::Apply(const TLoginEditInput& in) {
  const TDecision decision = Decide(in, Header(), Iterations);
  Store(decision);
  return decision.Message;
}

TLoginEditRules::THeader TLoginEditRules::Header() const { return {db_.Login, db_.Password}; }

TLoginEditRules::TDecision TLoginEditRules::Decide(const TLoginEditInput& in, const THeader& header, int iterations) {
  const auto refuse = [](std::string_view message) { return TDecision{std::string(message), {}, {}}; };
  const bool isProtected = !header.Login.empty() && !header.Password.empty();
  // The dialog disables removal then; a caller that asks anyway learns why nothing happens.
  if (!in.setNew && !isProtected) return refuse("База не защищена паролем."_w);
  // The checks run in order, and only the first failure is reported.
  if (in.setNew) {
    if (in.newLogin.empty()) return refuse("Поле \"Логин\" не может быть пустым"_w);
    if (in.newPass1.empty()) return refuse("Поле \"Пароль\" не может быть пустым."_w);
    if (in.newPass1.size() < 4) return refuse("Пароль долен содержать не мение 4 символа."_w);
    if (in.newPass2 != in.newPass1) return refuse("Не верно повторили пароль."_w);
  }
  // Changing or removing an existing protection needs the old login and password, even when new
  // ones are being set.
  if (isProtected) {
    if (in.oldLogin != header.Login) return refuse("Не верно введен старый логин."_w);
    if (!passwordhash::PasswordMatches(in.oldPass, header.Password)) return refuse("Не верно введен старый пароль."_w);
  }
  // Removal returns an all-empty decision, which Store writes as an empty login and password.
  if (!in.setNew) return {};
  // The login is cut to kCapacity characters, and only the hash of the new password is kept.
  return {{}, in.newLogin.substr(0, kCapacity), passwordhash::HashPassword(in.newPass1, iterations)};
}

void TLoginEditRules::Store(const TDecision& decision) {
  // A refused decision leaves the header untouched and does not call the modified callback.
  if (!decision.Message.empty()) return;
  db_.Login = decision.Login;
  db_.Password = decision.Password;
  if (setModified_) setModified_();
}

std::string ReadOnlyPasswordInfo(bool isProtected) {
  return isProtected ? std::string("База защищена от редактирования.\r\nЧтобы разрешить редактирование, введите пароль."_w)
                     : std::string("Введите пароль, который позже позволит включить режим редактирования базы."_w);
}
