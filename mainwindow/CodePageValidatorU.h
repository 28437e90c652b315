#pragma once
// The one validator of every editable text: characters the Windows-1251 code page lacks are refused as
// they are typed or pasted, so nothing the catalogue, the settings or a plug-in cannot hold gets in.
//
//   SetCodePageValidator(edName, 255);               // a QLineEdit, with its capacity
//   const std::string name = TextOf(edName);          // Windows-1251

#include <QValidator>
#include <string>

class QLineEdit;
class QComboBox;

class TCodePageValidator : public QValidator {
  Q_OBJECT

 public:
  explicit TCodePageValidator(QObject* parent = nullptr) : QValidator(parent) {}
  // Acceptable when every character is in the code page, else Invalid (the edit keeps its old text).
  State validate(QString& input, int& pos) const override;
  // Whether every character of the text is in the code page.
  static bool IsRepresentable(const QString& text);
};

// Gives the edit the shared validator and, when capacity > 0, that many characters at most.
void SetCodePageValidator(QLineEdit* edit, int capacity = 0);
// An editable combo box: the same for its line edit.
void SetCodePageValidator(QComboBox* combo, int capacity = 0);
// The edit's text as Windows-1251.
std::string TextOf(const QLineEdit* edit);
