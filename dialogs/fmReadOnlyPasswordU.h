#pragma once
// TfmReadOnlyPassword: asks for the password of the read-only mode. It checks nothing itself: the caller
// reads Accepted and the typed password (Windows-1251) after exec().

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmReadOnlyPassword : public QDialog {
  Q_OBJECT

 public:
  explicit TfmReadOnlyPassword(QWidget* owner = nullptr);
  void Prepare(bool isProtected);
  bool Accepted() const { return accepted_; }
  std::string Password() const;

  QLabel* lblInfo;
  QLineEdit* edPassword;
  QPushButton* btnApply;
  QPushButton* btnClose;

 public slots:
  void btnApplyClick();
  void btnCloseClick();

 private:
  bool accepted_ = false;
};
