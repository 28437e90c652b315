#pragma once
// TfmFilter: edits one saved filter of the open catalogue: its name, its condition lines (each built in
// TfmFilterEdit), whether all or any of them must hold, and its Alt+digit hot key. A new filter is added
// to the store when the dialog is prepared and taken away again unless the dialog is applied; an edited
// filter changes only on apply. The rules are TFilterSession's and FilterLinesU's.
//
//   const int id = TfmFilter::Execute(this, *FilterStore(), *MainDataBase(), false, parentId, currentKey);
//   if (id) { /* rebuild the filter tree, select id, mark the filters modified, apply the filter */ }

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "FilterLinesU.h"
#include "FilterSessionU.h"
#include "fmFilterEditU.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TFilter;
class TSDataBase;

class TfmFilter : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSectionWidths[3] = {180, 70, 198};

  TfmFilter(TFilter& filters, const TSDataBase& db, QWidget* owner = nullptr);
  ~TfmFilter() override;

  // IsEdit: Id names the filter to edit; else Id is the parent of the new filter (0 for the top level).
  // RecordKey: the main window's current record, whose values prefill condition values.
  void Prepare(bool isEdit, int id, int recordKey);
  // Opens the dialog modally over Owner; the id of the applied filter, 0 when it was cancelled.
  static int Execute(QWidget* owner, TFilter& filters, const TSDataBase& db, bool isEdit, int id, int recordKey,
                     TfmFilterEdit::TExtSelect extSelect = {});
  // Handed to every condition dialog.
  void SetExtSelect(TfmFilterEdit::TExtSelect extSelect) { extSelect_ = std::move(extSelect); }

  bool Applied() const { return session_ && session_->Applied(); }
  int FilterId() const { return session_ ? session_->FilterId() : 0; }
  // The working copy of the condition lines.
  const std::vector<std::string>& Conditions() const;
  // The hot-key slot cbFastAccess names: -1 for the blank item, else its digit.
  int SelectedFastAccessSlot() const;

  QLineEdit* edFilterName;
  QTableWidget* sg;
  QPushButton* btnAddCondition;
  QPushButton* btnEditCondition;
  QPushButton* btnDeleteCondition;
  QComboBox* cbLogicalOperation;
  QComboBox* cbFastAccess;
  QPushButton* btnApply;
  QPushButton* btnClose;

  int CurrentRecordKey = -1;

 public slots:
  void btnAddConditionClick();
  void btnEditConditionClick();
  void btnDeleteConditionClick();
  void edFilterNameDblClick();
  void cbFastAccessSelect(int index);
  void btnApplyClick();
  void btnCloseClick();

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillGrid();
  void UpdateControls();
  // Opens the condition dialog for Row (-1: a new condition); true when it was applied.
  bool RunConditionDialog(int row);

  TFilter& filters_;
  const TSDataBase& db_;
  std::vector<TFilterField> fieldList_;
  std::unique_ptr<TFilterSession> session_;
  TfmFilterEdit::TExtSelect extSelect_;
};
