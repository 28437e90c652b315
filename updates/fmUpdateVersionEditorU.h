#pragma once
// TfmUpdateVersionEditor: the update-list editor's dialog of one version (a new one when it gets none), with
// the release report of what it lists.

#include <QDialog>

#include "UpdateListU.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TfmUpdateVersionEditor : public QDialog {
  Q_OBJECT

 public:
  TfmUpdateVersionEditor(QWidget* owner, std::string itemName, TVersionItem* version);

  bool Accepted = false;
  std::string ItemName;
  TVersionItem* Version;
  std::unique_ptr<TVersionItem> Created;  // made by Ok when the dialog got no version

  QLineEdit* edVersion;
  QComboBox* cbCertificate;
  QTabWidget* pc;
  QWidget *tsDescription, *tsFeatures, *tsBugs, *tsRemoved, *tsReport;
  QPlainTextEdit *memDescription, *memFeatures, *memBugs, *memRemoved, *memReport;
  QPushButton *btnOk, *btnCancel;

  void BuildReport();
  void btnOkClick();
};
