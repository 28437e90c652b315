#pragma once
// TfmLogin: asks for the login and password of a catalogue being opened or imported. The checks are
// TLoginCheck's (LoginRulesU.h); the caller reads Accepted after exec().

#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>

#include "JobU.h"
#include "LoginRulesU.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfmLogin : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFileNameWidth = 290;

  explicit TfmLogin(QWidget* owner = nullptr);
  // Login plain, StoredPassword as the header holds it (hash or the old scrambled form).
  void Prepare(const std::filesystem::path& fileName, std::string login, std::string storedPassword);
  bool Accepted() const { return check_.Accepted; }
  // The typed password is being checked off the UI thread (the apply button waits meanwhile).
  bool Checking() const { return job_ != nullptr; }

  QLabel* Image1;
  QLabel* lblFileName;
  QLabel* lblStatus;
  QLineEdit* edLogin;
  QLineEdit* edPassword;
  QPushButton* btnApply;
  QPushButton* btnCancel;

 public slots:
  void btnApplyClick();
  void btnCancelClick();
  // A check still running is dropped.
  void reject() override;

 private:
  TLoginCheck check_;
  std::unique_ptr<TJob> job_;
};
