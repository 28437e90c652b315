#pragma once
// TfmFilterEdit: builds or changes one condition of a saved filter in three steps (a field, an operator,
// a value). The filter dialog hands it the field list and its working copy of the condition lines; OK
// checks the value (FilterLinesU.h) and appends the line or replaces the edited one, a refused value is
// explained and the dialog stays open.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FilterLinesU.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPixmap;
class QPushButton;
class QRadioButton;
class TSDataBase;

// The picture of a rating 0..10 as the grids draw it: a full star per two points and a half star for an
// odd point, 16 pixels apart.
QPixmap RatingPicture(int rating);

class TfmFilterEdit : public QDialog {
  Q_OBJECT

 public:
  // The extended value choice for a field (single choice); nothing when cancelled.
  using TExtSelect = std::function<std::optional<std::string>(const std::string& fieldName)>;

  TfmFilterEdit(const TSDataBase& db, const std::vector<TFilterField>& fields, std::vector<std::string>& conditions,
                QWidget* owner = nullptr);
  // Row: the condition edited, -1 (or a row the list lacks) for a new one. RecordKey: the record whose
  // values prefill the value box.
  void Prepare(int row, int recordKey);
  // The main window's extended value selection; without it the "..." button stays disabled.
  void SetExtSelect(TExtSelect extSelect);
  bool Accepted() const { return accepted_; }

  // The selected field's database name ('' for none) and the operator the radio buttons give.
  std::string SelectedField() const;
  char SelectedOperator() const;
  // The value box's text (Windows-1251).
  std::string ValueText() const;

  QListWidget* lbNames;
  QRadioButton* rbOpEqual;
  QRadioButton* rbOpNotEqual;
  QRadioButton* rbOpLess;
  QRadioButton* rbOpLarger;
  QRadioButton* rbOpAutoLastXDays;
  QComboBox* cbValue;
  QPushButton* btnExtSelect;
  QPushButton* btnApply;
  QPushButton* btnCancel;

  int ConditionIndex = -1;
  int RecordKey = -1;

 public slots:
  void lbNamesClick();
  void btnExtSelectClick();
  void btnApplyClick();
  void btnCancelClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the operator and the value for the selected field.
  void ShowValue(char op, const std::string& value);
  void SelectField(int row);

  const TSDataBase& db_;
  const std::vector<TFilterField>& fields_;
  std::vector<std::string>& conditions_;
  TExtSelect extSelect_;
  bool accepted_ = false;
  bool ratingList_ = false;
  bool selecting_ = false;  // Prepare selects a row: not a pick by the user
};
