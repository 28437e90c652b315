#pragma once
// TfmUpdateItemEditor: the update-list editor's dialog of one item (a new one when it gets none).

#include <QDialog>

#include "UpdateListU.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class TfmUpdateItemEditor : public QDialog {
  Q_OBJECT

 public:
  TfmUpdateItemEditor(QWidget* owner, TUpdateItem* item);

  bool Accepted = false;
  TUpdateItem* Item;
  // The new item made by Ok when the dialog got none; null otherwise.
  std::unique_ptr<TUpdateItem> Created;

  QComboBox *cbItemName, *cbItemType, *cbAuthorName, *cbUrl, *cbHomePage;
  QLineEdit* edFileName;
  QPushButton *btnOk, *btnCancel;

  void btnOkClick();
};
