#pragma once
// TfmRangeSelect: asks for a range of two numbers (0 to 2000); the finish never lies below the start.

#include <QDialog>

#include "SmallWindowRulesU.h"

class QPushButton;
class QSpinBox;

class TfmRangeSelect : public QDialog {
  Q_OBJECT

 public:
  explicit TfmRangeSelect(QWidget* owner = nullptr);
  void SetRange(int start, int finish);
  bool Accepted() const { return accepted_; }
  int Start() const;
  int Finish() const;

  QSpinBox* udStart;  // the edit with its up-down
  QSpinBox* udEnd;
  QPushButton* btnApply;
  QPushButton* BitBtn1;

 public slots:
  void udStartChanging(int start);
  void btnApplyClick();
  void BitBtn1Click();

 private:
  bool accepted_ = false;
};
