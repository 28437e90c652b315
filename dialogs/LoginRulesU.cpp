#include "LoginRulesU.h"

#include "CodePageU.h"
#include "SDataBaseU.h"

using passwordhash::TVerifyResult;

bool IsDataBaseProtected(const TSDataBase& db) { return !db.Login.empty() && !db.Password.empty(); }

void TLoginCheck::Prepare(std::string login, std::string storedPassword) {
  login_ = std::move(login);
  storedPassword_ = std::move(storedPassword);
  Accepted = false;
}

std::string TLoginCheck::Apply(std::string_view login, std::string_view password) {
  if (login != login_) return std::string("Не верно введен логин"_w);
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
  const int count = std::max(0, labelWidth / 6 - 1);
  return fileName.left(count) + QStringLiteral("...");
}

bool TLoginEditRules::IsProtected() const { return IsDataBaseProtected(db_); }

std::string TLoginEditRules::Apply(const TLoginEditInput& in) {
  // The dialog disables removal then; a caller that asks anyway learns why nothing happens.
  if (!in.setNew && !IsProtected()) return std::string("База не защищена паролем."_w);
  if (in.setNew) {
    if (in.newLogin.empty()) return std::string("Поле \"Логин\" не может быть пустым"_w);
    if (in.newPass1.empty()) return std::string("Поле \"Пароль\" не может быть пустым."_w);
    if (in.newPass1.size() < 4) return std::string("Пароль долен содержать не мение 4 символа."_w);
    if (in.newPass2 != in.newPass1) return std::string("Не верно повторили пароль."_w);
  }
  if (IsProtected()) {
    if (in.oldLogin != db_.Login) return std::string("Не верно введен старый логин."_w);
    if (!passwordhash::PasswordMatches(in.oldPass, db_.Password))
      return std::string("Не верно введен старый пароль."_w);
  }
  if (in.setNew) {
    // Hash first: a failure leaves the header as it was.
    std::string stored = passwordhash::HashPassword(in.newPass1, Iterations);
    db_.Login = in.newLogin.substr(0, kCapacity);
    db_.Password = std::move(stored);
  } else {
    db_.Login.clear();
    db_.Password.clear();
  }
  if (setModified_) setModified_();
  return {};
}

std::string ReadOnlyPasswordInfo(bool isProtected) {
  return isProtected ? std::string("База защищена от редактирования.\r\nЧтобы разрешить редактирование, введите пароль."_w)
                     : std::string("Введите пароль, который позже позволит включить режим редактирования базы."_w);
}
