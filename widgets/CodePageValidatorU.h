#pragma once
// The one validator of every editable text: characters the Windows-1251 code page lacks are dropped as
// they are typed or pasted (the rest of a paste is kept), so nothing the catalogue, the settings or a
// plug-in cannot hold gets in. The user is told once which characters were dropped, in a small notice
// beside the box; further drops while that notice is up join it instead of raising another.
//
//   SetCodePageValidator(edName, 255);               // a QLineEdit, with its capacity
//   const std::string name = TextOf(edName);          // Windows-1251

#include <QValidator>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QLabel;
class QWidget;

class TCodePageValidator : public QValidator {
  Q_OBJECT

 public:
  explicit TCodePageValidator(QObject* parent = nullptr) : QValidator(parent) {}
  // Always Acceptable: the characters outside the code page are taken out of Input (Pos moves with
  // them) and, when the validator belongs to a box, named in the box's notice.
  State validate(QString& input, int& pos) const override;
  // Whether every character of the text is in the code page.
  static bool IsRepresentable(const QString& text);
};

// The characters of the text outside the code page, each once, in the order they first occur.
QString ForeignCharacters(const QString& text);
// The characters as their Unicode codes, "U+00E9, U+1F600", for texts that cannot hold them.
std::string CharacterCodes(const QString& characters);

// The notice beside Box naming the dropped characters: shown for a few seconds; while it is up, more
// dropped characters join it.
void ShowCodePageNotice(QWidget* box, const QString& dropped);
// The notice of the box's window, null when none was shown yet.
QLabel* CodePageNotice(const QWidget* box);

// Gives the edit the shared validator and, when capacity > 0, that many characters at most.
void SetCodePageValidator(QLineEdit* edit, int capacity = 0);
// An editable combo box: the same for its line edit.
void SetCodePageValidator(QComboBox* combo, int capacity = 0);
// A one-line editor and an editable value box (items are not added by typing) named Name, with the
// validator: the editors of the record windows.
QLineEdit* CodePageLineEdit(QWidget* parent, const QString& name, int capacity = 255);
QComboBox* CodePageValueBox(QWidget* parent, const QString& name);
// A multi-line editor: the same rule for what is typed or pasted into it (or set in it), told in the same
// notice.
void SetCodePageValidator(QPlainTextEdit* memo);
// The edit's text as Windows-1251.
std::string TextOf(const QLineEdit* edit);
