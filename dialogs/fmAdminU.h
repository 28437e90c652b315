#pragma once
// TfmAdmin: the maintenance window over the fields of the open catalogue: deletes a field (never one of
// the default schema), copies one field's values into another over every record (appended after a
// separator or replacing them) and sets the catalogue's version (never one after the program's own).
// The rules are FieldAdminU's; this window holds the widgets and asks before it changes anything.
//
//   if (TfmAdmin::Execute(this, ReadOnlyMode())) { /* columns, header, filter and grid as in Execute */ }

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FieldAdminU.h"
#include "JobU.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TSDataBase;
class TSDataSet;

class TfmAdmin : public QDialog {
  Q_OBJECT

 public:
  // SetModified is called after every change of the catalogue. In read-only mode every handler does nothing.
  TfmAdmin(TSDataBase& db, TSDataSet* view, std::function<void()> setModified, bool readOnly,
           QWidget* owner = nullptr);
  ~TfmAdmin() override;

  // Opens the window modally over the open catalogue (MainDataBase, MainDataSet, DataBaseModified). In
  // read-only mode, or without an open catalogue, it only says why it does not open. True when the
  // catalogue was changed: the caller then rebuilds the grid header and columns, clears and applies the
  // active filter again (a deleted field's conditions are left out), refreshes the grid and the controls.
  static bool Execute(QWidget* owner, bool readOnly);

  // Fills the list with the catalogue's fields, selects the first and clears the chosen fields.
  void Prepare();
  bool Changed() const { return changed_; }
  const std::string& SourceField() const { return source_; }
  const std::string& TargetField() const { return target_; }
  // A copy is being worked out; the controls are disabled meanwhile.
  bool Copying() const { return copyJob_ != nullptr; }

  QLabel* lblWarning;
  QGroupBox* gbFields;
  QListWidget* lbFields;  // captions shown; the field name is each item's Qt::UserRole
  QGroupBox* gbDeleteFields;
  QPushButton* btnDeleteField;
  QGroupBox* gbCopyFields;
  QPushButton* btnCopyFrom;
  QPushButton* btnCopyTo;
  QLabel* lblCopyValuesFrom;
  QLabel* lblCopyValuesTo;
  QLabel* lblCopyOperationType;
  QRadioButton* rbCopyFieldValues;
  QRadioButton* rbReplaceFieldValues;
  QLineEdit* edCopyFieldsSeparator;
  QPushButton* btnCopyFieldValues;
  QPushButton* btnChangeDBVersion;
  QPushButton* btnClose;

 public slots:
  void btnDeleteFieldClick();
  void btnCopyFromClick();
  void btnCopyToClick();
  void btnCopyFieldValuesClick();
  void btnChangeDBVersionClick();
  void btnCloseClick();
  void rbCopyFieldValuesClick();
  void rbReplaceFieldValuesClick();
  // Closing while a copy is worked out cancels it; the catalogue stays as it was.
  void reject() override;

 private:
  class TControlsLock;
  std::string SelectedField() const;
  void SetModified();
  void ShowChosenFields();
  void CopyFinished(const std::string& error);

  TSDataBase& db_;
  TSDataSet* view_;
  std::function<void()> setModified_;
  bool readOnly_;
  bool changed_ = false;
  std::string source_, target_;
  // The running copy: its plan lands here and is written by CopyFinished.
  std::unique_ptr<TControlsLock> copyLock_;
  std::optional<TFieldCopyPlan> copyPlan_;
  std::unique_ptr<TJob> copyJob_;  // last: cancelled and waited for before the rest goes
};
