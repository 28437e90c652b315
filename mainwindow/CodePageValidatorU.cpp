/*
 * Accepts text only when converting it to Windows-1251 loses nothing; the setters give each edit
 * its own validator, and TextOf reads an edit back in that code page.
 */
#include "CodePageValidatorU.h"

#include <QComboBox>
#include <QLineEdit>

#include "CodePageQtU.h"

QValidator::State TCodePageValidator::validate(QString& input, int&) const {
  return IsRepresentable(input) ? Acceptable : Invalid;
}

bool TCodePageValidator::IsRepresentable(const QString& text) {
  bool lossless = true;
  codepage::FromQString(text, &lossless);
  return lossless;
}

void SetCodePageValidator(QLineEdit* edit, int capacity) {
  if (!edit) return;
  // Parented to the edit, so the edit frees it.
  edit->setValidator(new TCodePageValidator(edit));
  if (capacity > 0) edit->setMaxLength(capacity);
}

void SetCodePageValidator(QComboBox* combo, int capacity) {
  // A combo box that is not editable has no line edit and is left as it is.
  if (combo && combo->lineEdit()) SetCodePageValidator(combo->lineEdit(), capacity);
}

// A null edit gives an empty string.
std::string TextOf(const QLineEdit* edit) { return edit ? codepage::FromQString(edit->text()) : std::string(); }
