#pragma once
// TfmFieldEdit: sets one field to one value in every marked record; stays open so that several fields can
// be set in turn. The rules are in FieldEditRulesU.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "FieldEditRulesU.h"
#include "IntegerListU.h"

class QAbstractItemDelegate;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QStringListModel;
class TSDataBase;

class TfmFieldEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfmFieldEdit(QWidget* owner = nullptr);
  void Prepare(TSDataBase& dataBase, const TIntegerList& keys, const std::string& fieldName);
  std::string SelectedFieldName() const;
  void SelectField(const std::string& initialValue);
  // Whether any apply changed records.
  bool Changed() const { return changed_; }
  // Called after each apply that changed records.
  std::function<void()> OnApplied;

  QListWidget* lbFields;
  QComboBox* cbValue;
  QDateEdit* dtpDateValue;
  QPushButton *btnExtendedSelection, *btnApply, *btnClose;
  QLabel* lblListGeneration;
  QLabel* lblStatus;  // what the last apply did

  void btnApplyClick();
  void btnExtendedSelectionClick();

 private:
  void SetApplyPending(bool pending);
  QAbstractItemDelegate* plainDelegate_ = nullptr;  // the value box's items as text
  QAbstractItemDelegate* starsDelegate_ = nullptr;  // the rating items as stars
  QStringListModel* values_ = nullptr;              // the value box's items
  TSDataBase* dataBase_ = nullptr;
  TIntegerList editKeys_;
  std::vector<TEditableField> fields_;
  bool changed_ = false;
};

// The group edit over the keys, modally; Applied runs after each apply that changed records. True when
// records were changed.
bool OpenGroupEditWindow(QWidget* owner, const TIntegerList& keys, const std::function<void()>& applied = {});
