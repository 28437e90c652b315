#pragma once
// TfmUrlEdit: edits a link to a local file, its path and its visible text, for a record's description.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class TfmUrlEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfmUrlEdit(QWidget* owner = nullptr);
  // The edits get FileName and Text; the caption tells a new link from an edited one.
  void Prepare(bool IsNew, const std::string& FileName, const std::string& Text);
  bool Accepted() const { return accepted_; }
  std::string FileName() const;
  std::string LinkText() const;
  // Asks for an existing file; its path and its link caption (as the settings say) fill the edits.
  void btnBrowseFileClick();

  QLineEdit* edUrlFileName;
  QPushButton* btnBrowseFile;
  QLineEdit* edUrlText;
  QPushButton* btnApply;
  QPushButton* btnCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool accepted_ = false;
};
