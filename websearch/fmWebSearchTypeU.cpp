/*
 * Builds the dialog that asks, before a web search over several selected records, for a batch over
 * all of them or an ordinary search, and shows the two batch switches. The caller sets the count
 * with SetRecordCount, which also ticks the boxes from the settings, runs the dialog, then reads
 * Accepted and BatchChosen. done writes both boxes back into the settings on every close, by Ok,
 * Cancel or the window's own close. If SetRecordCount was not called, the boxes are still unticked
 * and done writes false into both switches.
 */
#include "fmWebSearchTypeU.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "DialogPartsU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

// A radio button with its explanation in smaller grey type below it.
QWidget* Choice(QWidget* parent, QRadioButton* button, std::string_view explanation) {
  // No side margins and no spacing, so the button and its grey note read as one item; 4 pixels
  // below keep it apart from the next choice.
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->setSpacing(0);
  layout->addWidget(button);
  auto* label = new QLabel(Ui(explanation), box);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setIndent(22);
  label->setStyleSheet("color: #808080;");
  layout->addWidget(label);
  return box;
}

}  // namespace

TfmWebSearchType::TfmWebSearchType(QWidget* owner, TWebSettValues& settings) : QDialog(owner), settings_(settings) {
  setObjectName("fmWebSearchType");
  setWindowTitle(Ui("Тип Веб-поиска"_w));
  setMinimumWidth(580);
  auto* message = new QLabel(
      Ui("В таблице выделено несколько записей. Выберите тип веб-поиска и нажмите \"Ок\""_w), this);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);

  auto* group = new QGroupBox(Ui("Что делаем?"_w), this);
  rbBatchWebSearch = new QRadioButton(Ui("Пакетный Веб-поиск"_w), group);
  rbBatchWebSearch->setObjectName("rbBatchWebSearch");
  // Batch is the answer when the user changes nothing.
  rbBatchWebSearch->setChecked(true);
  rbStandardWebSearch = new QRadioButton(Ui("Обычный Веб-поиск"_w), group);
  rbStandardWebSearch->setObjectName("rbStandardWebSearch");
  // Each sits in a box of its own with its explanation: one group keeps them exclusive.
  auto* exclusive = new QButtonGroup(this);
  exclusive->addButton(rbBatchWebSearch);
  exclusive->addButton(rbStandardWebSearch);
  auto* choices = new QVBoxLayout(group);
  choices->addWidget(Choice(group, rbBatchWebSearch,
                            "поочередная загрузка информации и редактирование всех выделенных записей"_w));
  choices->addWidget(Choice(group, rbStandardWebSearch,
                            "загрузка информации для новой записи либо для редактирования первой выбранной"_w));

  chbAutoStartSearch = new QCheckBox(Ui("При переходе на очередную запись автоматически начинать поиск"_w), this);
  chbAutoStartSearch->setObjectName("chbAutoStartSearch");
  chbTimeredClickNextButton = new QCheckBox(
      Ui("Таймер на кнопке \"Далее\" (автоматически нажимать по истечении времени)"_w), this);
  chbTimeredClickNextButton->setObjectName("chbTimeredClickNextButton");
  chbTimeredClickNextButton->setToolTip(Ui("Таймер сбрасывается при движении мыши над нижней панелью управления"_w));

  btnOk = new QPushButton(Ui("Ок"_w), this);
  btnOk->setObjectName("btnOk");
  // Ok is the default button, so Enter accepts.
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Ui("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");
  // accepted_ is set only here, before accept, so it is already true when done writes the
  // settings; Cancel and the window's close leave it false.
  ConnectGuarded(btnOk, &QPushButton::clicked, this, [this] {
    accepted_ = true;
    accept();
  });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(group);
  layout->addWidget(chbAutoStartSearch);
  layout->addWidget(chbTimeredClickNextButton);
  layout->addStretch(1);
  layout->addLayout(DialogButtonRow(btnOk, btnCancel));
}

void TfmWebSearchType::SetRecordCount(int count) {
  chbAutoStartSearch->setChecked(settings_.IsAutoSearchOnRecordChange);
  chbTimeredClickNextButton->setChecked(settings_.IsTimeredClickNextButton);
  // Example: count 5 gives the caption "Пакетный Веб-поиск (записей: 5)"; the count is shown as
  // given, with no check on its range.
  rbBatchWebSearch->setText(Ui(std::string("Пакетный Веб-поиск (записей: "_w) + std::to_string(count) + ")"));
}

bool TfmWebSearchType::BatchChosen() const { return rbBatchWebSearch->isChecked(); }

// Runs on accept and reject alike, so a switch that was changed and then cancelled is still saved.
void TfmWebSearchType::done(int result) {
  settings_.IsAutoSearchOnRecordChange = chbAutoStartSearch->isChecked();
  settings_.IsTimeredClickNextButton = chbTimeredClickNextButton->isChecked();
  QDialog::done(result);
}
