#pragma once
// TfmExtSelection: a check list of every value a list field holds in the catalogue, from which the user
// composes the field's text; TExtSelectionRules holds the rules.

#include <QDialog>
#include <QTimer>
#include <string>

#include "ExtSelectionRulesU.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TSDataBase;

class TfmExtSelection : public QDialog {
  Q_OBJECT

 public:
  explicit TfmExtSelection(QWidget* owner = nullptr);
  void Prepare(const std::string& currentText, const TSDataBase& dataBase, const std::string& separator,
               const std::string& fieldName);
  void PrepareEx(const std::string& currentText, const TSDataBase& dataBase, bool multiSelect,
                 const std::string& separator, const std::string& fieldName);
  bool Accepted() const { return accepted_; }
  std::string Value() const { return rules_.Result; }
  TExtSelectionRules& Rules() { return rules_; }

  QLineEdit *edValue, *edNewElem;
  QListWidget* chlbElements;
  QPushButton *btnAddElem, *BitBtn1, *BitBtn2;
  QLabel* lblChecked;
  QCheckBox *chbUseAdvancedHighlight, *chbFilterList;
  QTimer timerFilter;

  void btnAddElemClick();
  void RunFilter();
  // The list's "export" item: every value into a text file the user picks.
  void ExportList();

 private:
  void ShowList();
  void ShowResult();
  TExtSelectionRules rules_;
  bool accepted_ = false;
  bool filling_ = false;
};

// Opens the selection modally for a field and answers the composed text; false when cancelled.
bool ShowExtSelection(QWidget* owner, const TSDataBase& dataBase, const std::string& fieldName, bool multiSelect,
                      std::string& value);
