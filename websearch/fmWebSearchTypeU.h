#pragma once
// TfmWebSearchType: the question asked before a web search over several selected records: a batch over
// all of them or an ordinary search, and the two batch switches of [WebSearch], which it writes back when
// it closes, whichever way.

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;
struct TWebSettValues;

class TfmWebSearchType : public QDialog {
  Q_OBJECT

 public:
  // Settings is [WebSearch] of the program's settings; it must outlive the dialog.
  TfmWebSearchType(QWidget* owner, TWebSettValues& settings);

  // Ticks the two boxes from the settings and shows the number of records in the batch choice.
  void SetRecordCount(int count);
  // Ok was pressed.
  bool Accepted() const { return accepted_; }
  // The batch over all selected records was chosen (else only the first is searched).
  bool BatchChosen() const;

  QRadioButton *rbBatchWebSearch, *rbStandardWebSearch;
  QCheckBox *chbAutoStartSearch, *chbTimeredClickNextButton;
  QPushButton *btnOk, *btnCancel;

  void done(int result) override;

 private:
  TWebSettValues& settings_;
  bool accepted_ = false;
};
