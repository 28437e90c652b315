#pragma once
// TfmCategoryEdit: names a new category or renames one, picks its icon and its hot-key digit. The rules are
// TCategoryEditRules'; the dialog changes only the edited category's name and icon, or makes a new detached
// category that the caller attaches. The caller reads the hot-key choice (FastAccessText) after OK and
// assigns it with TCatTree::SetFastAccess.

#include <QDialog>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "CategoryEditRulesU.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TCatElem;
class TCatTree;

class TfmCategoryEdit : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kItemWidth = 30;
  static constexpr int kItemHeight = 24;

  // Category null: a new category. Icons: the category image list by index.
  TfmCategoryEdit(QWidget* owner, const TCatTree& tree, TCatElem* category, std::vector<QIcon> icons);

  // The edited category, or the new detached one after OK (null when a new one was cancelled).
  TCatElem* GetCategory() const { return rules_.GetCategory(); }
  std::unique_ptr<TCatElem> TakeNewCategory() { return rules_.TakeNewCategory(); }
  // The hot-key choice: a digit, or '' for none.
  std::string FastAccessText() const;
  bool Accepted() const { return accepted_; }

  QLineEdit* edName;
  QComboBox* cbFastAccess;
  QListWidget* lbLabel;
  QPushButton* btnApply;
  QPushButton* btnCancel;

 public slots:
  void btnApplyClick();
  // The user picked a hot-key choice: a warning when another category holds that slot.
  void cbFastAccessSelect(int index);

 protected:
  void done(int result) override;  // FormClose: the size is kept either way
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TCategoryEditRules rules_;
  std::vector<QIcon> icons_;
  bool accepted_ = false;
};
