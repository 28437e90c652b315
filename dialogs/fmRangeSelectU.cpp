/*
 * Asks for a start and a finish in two spin boxes limited to kRangeMin..kRangeMax. Every change of
 * the start goes through udStartChanging, which takes the new range from RangeAfterStartChange and
 * sets udEnd's minimum from RangeFinishMinimum. SetRange fills both boxes, and the caller reads
 * Accepted, Start and Finish after exec.
 */
#include "fmRangeSelectU.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "DialogPartsU.h"
#include "SlotGuardU.h"

TfmRangeSelect::TfmRangeSelect(QWidget* owner) : QDialog(owner) {
  setObjectName("fmRangeSelect");
  setWindowTitle(codepage::ToQString("Выбор диапазона"_w));
  udStart = new QSpinBox(this);
  udStart->setObjectName("udStart");
  udEnd = new QSpinBox(this);
  udEnd->setObjectName("udEnd");
  for (QSpinBox* box : {udStart, udEnd}) box->setRange(kRangeMin, kRangeMax);
  btnApply = new QPushButton(codepage::ToQString("Применить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  BitBtn1 = new QPushButton(codepage::ToQString("Отмена"_w), this);
  BitBtn1->setObjectName("BitBtn1");

  auto* range = new QHBoxLayout;
  range->addWidget(udStart);
  range->addWidget(new QLabel("-", this));
  range->addWidget(udEnd);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(codepage::ToQString("Выбор диапазона"_w), this));
  layout->addLayout(range);
  layout->addLayout(DialogButtonRow(btnApply, BitBtn1));

  ConnectGuarded(udStart, &QSpinBox::valueChanged, this, [this](int value) { udStartChanging(value); });
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TfmRangeSelect::SetRange(int start, int finish) {
  // The finish first, so the start's change pulls it up only when it lies below.
  udEnd->setMinimum(kRangeMin);
  udEnd->setValue(finish);
  udStart->setValue(start);
  // Called directly as well: when start equals the box's current value, valueChanged is not
  // emitted and the finish's minimum would stay at kRangeMin.
  udStartChanging(udStart->value());
}

int TfmRangeSelect::Start() const { return udStart->value(); }
int TfmRangeSelect::Finish() const { return udEnd->value(); }

void TfmRangeSelect::udStartChanging(int start) {
  const TRange range = RangeAfterStartChange({udStart->value(), udEnd->value()}, start);
  // The minimum is set before the value, so the finish is checked against the new start's limit
  // rather than a stale one.
  udEnd->setMinimum(RangeFinishMinimum(range));
  udEnd->setValue(range.finish);
}

void TfmRangeSelect::btnApplyClick() {
  // accepted_ is set only here and cleared in BitBtn1Click.
  accepted_ = true;
  accept();
}

void TfmRangeSelect::BitBtn1Click() {
  accepted_ = false;
  reject();
}
