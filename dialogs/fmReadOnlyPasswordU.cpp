/*
 * Builds the prompt for the read-only mode's password without checking it. Prepare clears
 * accepted_ and fills the explanation from ReadOnlyPasswordInfo. After exec the caller reads
 * Accepted and Password, which is the field's text taken through TextOf.
 */
#include "fmReadOnlyPasswordU.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "DialogPartsU.h"
#include "LoginRulesU.h"
#include "SlotGuardU.h"

TfmReadOnlyPassword::TfmReadOnlyPassword(QWidget* owner) : QDialog(owner) {
  setObjectName("fmReadOnlyPassword");
  setWindowTitle(codepage::ToQString("Пароль на запрет редактирования базы"_w));
  lblInfo = new QLabel(this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  // The typed text goes through the same code-page validator as the other login fields.
  SetCodePageValidator(edPassword, 255);
  btnApply = new QPushButton(codepage::ToQString("Ок"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnClose = new QPushButton(codepage::ToQString("Отмена"_w), this);
  btnClose->setObjectName("btnClose");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(edPassword);
  layout->addLayout(DialogButtonRow(btnApply, btnClose));
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

void TfmReadOnlyPassword::Prepare(bool isProtected) {
  // Reset at each Prepare so that a dialog shown again does not keep an earlier acceptance.
  accepted_ = false;
  // Any CR LF pairs in the info text become single newlines before the word-wrapped label shows
  // them.
  lblInfo->setText(codepage::ToQString(ReadOnlyPasswordInfo(isProtected)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

std::string TfmReadOnlyPassword::Password() const { return TextOf(edPassword); }

void TfmReadOnlyPassword::btnApplyClick() {
  accepted_ = true;
  accept();
}

void TfmReadOnlyPassword::btnCloseClick() {
  accepted_ = false;
  reject();
}
