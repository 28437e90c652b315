/*
 * Edits one update item's fields in a dialog filled from the given item, if any. Ok writes every
 * field back into that item, or into a new one kept in Created, sets Accepted and closes the
 * dialog. Cancel leaves the item untouched.
 */
#include "fmUpdateItemEditorU.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "DialogPartsU.h"
#include "SlotGuardU.h"

namespace {
QString Q(std::string_view text) { return codepage::ToQString(text); }
// Reads the edit text, so typed text counts as well as a picked offer.
std::string Text(const QComboBox* box) { return codepage::FromQString(box->currentText()); }

// Builds an editable box of suggestions that starts empty. Index -1 keeps the first offer from
// showing as the text, so a new item's field stays empty until an offer is picked or text is
// typed.
QComboBox* Offering(QWidget* owner, std::initializer_list<std::string_view> offers) {
  auto* box = new QComboBox(owner);
  box->setEditable(true);
  for (std::string_view offer : offers) box->addItem(Q(offer));
  box->setCurrentIndex(-1);
  box->setMinimumWidth(320);
  return box;
}
}  // namespace

TfmUpdateItemEditor::TfmUpdateItemEditor(QWidget* owner, TUpdateItem* item) : QDialog(owner), Item(item) {
  setObjectName("fmUpdateItemEditor");
  setWindowTitle(Q(item ? "Редактирование элемента"_w : "Новый элемент"_w));
  cbItemName = Offering(this, {"Kadrolix"});
  cbItemType = new QComboBox(this);
  cbItemType->addItems({Q("Приложение"_w), Q("Плагин веб-поиска"_w)});
  cbAuthorName = Offering(this, {"Kadrolix"});
  cbUrl = Offering(this, {"https://kadrolix.example/"});
  cbHomePage = Offering(this, {"https://kadrolix.example/"});
  edFileName = new QLineEdit(this);
  // The item type box is not editable, so only the text boxes get the validator.
  for (QComboBox* box : {cbItemName, cbAuthorName, cbUrl, cbHomePage}) SetCodePageValidator(box);
  SetCodePageValidator(edFileName);
  auto* form = new QFormLayout;
  form->addRow(Q("Название"_w), cbItemName);
  form->addRow(Q("Тип"_w), cbItemType);
  form->addRow(Q("Автор"_w), cbAuthorName);
  form->addRow(Q("Ссылка на загрузку"_w), cbUrl);
  form->addRow(Q("Домашняя страница"_w), cbHomePage);
  form->addRow(Q("Имя файла"_w), edFileName);
  btnOk = new QPushButton(Q("Ок"_w), this);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Q("Отмена"_w), this);
  auto* buttons = DialogButtonRow(btnOk, btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  if (item) {
    cbItemName->setEditText(Q(item->Name));
    cbAuthorName->setEditText(Q(item->Author));
    edFileName->setText(Q(item->FileName));
    // Index 1 is the web plug-in and 0 the application; any other kind shows as application.
    cbItemType->setCurrentIndex(item->Kind == ukPluginWeb ? 1 : 0);
    cbUrl->setEditText(Q(item->Url));
    cbHomePage->setEditText(Q(item->HomePage));
  }
  ConnectGuarded(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Changes land in the item at once, before the caller sees Accepted. A new item stays owned by
// Created until the caller moves it out.
void TfmUpdateItemEditor::btnOkClick() {
  Accepted = true;
  if (!Item) {
    Created = std::make_unique<TUpdateItem>();
    Item = Created.get();
  }
  Item->Name = Text(cbItemName);
  Item->Author = Text(cbAuthorName);
  Item->Url = Text(cbUrl);
  Item->HomePage = Text(cbHomePage);
  Item->FileName = codepage::FromQString(edFileName->text());
  Item->Kind = cbItemType->currentIndex() == 1 ? ukPluginWeb : ukApplication;
  accept();
}
