/*
 * Prepare must run before exec so the widgets show the rules' state. After exec, Applied tells
 * whether Apply succeeded, and Rules hands the caller the rules object that holds what was
 * entered.
 */
#pragma once
// TfmDebts: who borrowed the marked films and from when until when; TDebtsRules holds the rules.

#include <QDialog>
#include <vector>

#include "DebtsRulesU.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

class TfmDebts : public QDialog {
  Q_OBJECT

 public:
  explicit TfmDebts(QWidget* owner = nullptr);
  void Prepare(TSDataBase& dataBase, const std::vector<int>& keys);
  bool Applied() const { return applied_; }
  TDebtsRules& Rules() { return rules_; }

  QCheckBox *chbDebtor, *chbTerms, *chbCopyDebtorToAllRecsOfTheDisk;
  QComboBox* cbDebtor;
  QWidget* pnlTerms;
  QDateEdit *dtpDebtFrom, *dtpDebtTo;
  QLabel* Image1;
  QPushButton *btnApply, *btnCancel;

  void btnApplyClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowState();
  TDebtsRules rules_;
  bool applied_ = false;
  bool filling_ = false;
};
