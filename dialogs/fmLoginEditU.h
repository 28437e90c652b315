#pragma once
// TfmLoginEdit: sets, changes or removes the login and password of a catalogue. The checks and what is
// stored are TLoginEditRules' (LoginRulesU.h); the window works on the catalogue it is given.

#include <QDialog>
#include <functional>
#include <memory>

#include "JobU.h"
#include "LoginRulesU.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmLoginEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfmLoginEdit(QWidget* owner = nullptr);
  // SetModified is called once the header changed (the program passes what sets DataBaseModified).
  void Prepare(TSDataBase& db, std::function<void()> setModified);
  bool Applied() const { return applied_; }
  // The passwords are being verified and hashed off the UI thread (the apply button waits meanwhile).
  bool Checking() const { return job_ != nullptr; }
  TLoginEditRules* Rules() const { return rules_.get(); }

  QRadioButton* rbSetNew;
  QRadioButton* rbClear;
  QGroupBox* gbNew;
  QGroupBox* gbOld;
  QLineEdit* edNewLogin;
  QLineEdit* edNewPass1;
  QLineEdit* edNewPass2;
  QLineEdit* edOldLogin;
  QLineEdit* edOldPass;
  QLabel* Image1;
  QPushButton* btnApply;
  QPushButton* btnCancel;

 public slots:
  void btnApplyClick();
  void btnCancelClick();
  void rbSetNewClick();
  void rbClearClick();
  // A check still running is dropped; the header stays as it was.
  void reject() override;

 private:
  void ShowGroups();

  std::unique_ptr<TLoginEditRules> rules_;
  bool applied_ = false;
  std::unique_ptr<TJob> job_;
};
