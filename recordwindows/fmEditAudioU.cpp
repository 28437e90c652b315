/*
 * Wraps one audio track in a dialog whose rules object holds the values, the choice lists and the
 * checks. Prepare passes the track to the rules and copies their lists and current values into the
 * controls. Apply reads the controls back into the rules, shows the rules' message and stops when
 * there is one, and otherwise stores the rules' track text and accepts. Cancel rejects, so
 * Confirmed stays false and TrackText stays empty.
 */
#include "fmEditAudioU.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "DialogPartsU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"

namespace {
QComboBox* EditableBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(true);
  // With NoInsert, a value the user types is used as typed and is never added to the box's list.
  box->setInsertPolicy(QComboBox::NoInsert);
  SetCodePageValidator(box);
  return box;
}
}  // namespace

TfmEditAudio::TfmEditAudio(QWidget* owner) : QDialog(owner) {
  setObjectName("fmEditAudio");
  setWindowTitle(codepage::ToQString("Редактирование дорожки"_w));
  cbAudioCodec = EditableBox(this, "cbAudioCodec");
  cbBitRate = EditableBox(this, "cbBitRate");
  cbComments = EditableBox(this, "cbComments");
  udChannels = new QSpinBox(this);
  udChannels->setObjectName("udChannels");
  udChannels->setRange(0, 99);
  btnApply = new QPushButton(codepage::ToQString("Добавить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(codepage::ToQString("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");

  auto* form = new QFormLayout;
  form->addRow(codepage::ToQString("Кодек"_w), cbAudioCodec);
  auto* rate = new QHBoxLayout;
  rate->addWidget(cbBitRate);
  rate->addWidget(new QLabel(codepage::ToQString("Кбит/с"_w), this));
  form->addRow(codepage::ToQString("Битрейт"_w), rate);
  form->addRow(codepage::ToQString("Каналы"_w), udChannels);
  form->addRow(codepage::ToQString("Комментарии"_w), cbComments);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(DialogButtonRow(btnApply, btnCancel));

  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmEditAudio::Prepare(const TSDataBase* dataBase, const std::string& track) {
  rules_.Prepare(dataBase, track);
  btnApply->setText(codepage::ToQString(rules_.ApplyCaption()));
  const auto fill = [](QComboBox* box, const std::vector<std::string>& items, const std::string& text) {
    box->clear();
    for (const std::string& item : items) box->addItem(codepage::ToQString(item));
    // The edit text is set after the items are added, so the track's own value shows even when it
    // is not one of the listed items.
    box->setEditText(codepage::ToQString(text));
  };
  fill(cbAudioCodec, rules_.Codecs, rules_.Codec);
  fill(cbComments, rules_.Comments, rules_.Comment);
  fill(cbBitRate, rules_.BitRates, rules_.BitRate);
  // The rules' Channels text is read as a number to set the spin box, whose range is 0 to 99.
  udChannels->setValue(std::stoi(rules_.Channels));
}

void TfmEditAudio::ReadControls() {
  rules_.Codec = codepage::FromQString(cbAudioCodec->currentText());
  rules_.Comment = codepage::FromQString(cbComments->currentText());
  rules_.BitRate = codepage::FromQString(cbBitRate->currentText());
  rules_.Channels = codepage::FromQString(udChannels->text());
}

bool TfmEditAudio::ValidateInput() {
  // The rules check what the controls hold now, not the values that Prepare loaded.
  ReadControls();
  const std::string message = rules_.ValidationMessage();
  if (!message.empty()) Services().ShowMessage(message);
  return message.empty();
}

void TfmEditAudio::btnApplyClick() {
  // An invalid value leaves the dialog open with confirmed_ unchanged, so the user can correct it
  // and press Apply again.
  if (!ValidateInput()) return;
  trackText_ = rules_.TrackText();
  confirmed_ = true;
  accept();
}
