/*
 * Builds the window that sets a debtor and a loan period on the marked records, and keeps its
 * widgets in step with rules_, which holds the state and the rules. Each widget signal passes its
 * new value to rules_, and most then redraw through ShowState. Prepare loads rules_ from the
 * database and keys, then fills the widgets. filling_ is raised while this code sets widgets
 * itself, so those changes do not flow back into rules_. Apply writes through rules_ and closes
 * the window only when it succeeds.
 */
#include "fmDebtsU.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace {
QString Q(std::string_view text) { return codepage::ToQString(text); }
QDate ToQDate(TDate date) {
  int y = 0, m = 0, d = 0;
  // A date DecodeDate cannot split gives an invalid QDate; FromQDate in turn maps an invalid QDate
  // to 0.
  return DecodeDate(date, y, m, d) ? QDate(y, m, d) : QDate();
}
TDate FromQDate(const QDate& date) { return date.isValid() ? EncodeDate(date.year(), date.month(), date.day()) : 0; }
}  // namespace

TfmDebts::TfmDebts(QWidget* owner) : QDialog(owner) {
  setObjectName("fmDebts");
  setWindowTitle(Q("Управление долгом"_w));
  chbDebtor = new QCheckBox(Q("Должник"_w), this);
  chbDebtor->setObjectName("chbDebtor");
  cbDebtor = new QComboBox(this);
  cbDebtor->setObjectName("cbDebtor");
  cbDebtor->setEditable(true);
  cbDebtor->setInsertPolicy(QComboBox::NoInsert);
  chbTerms = new QCheckBox(Q("Срок"_w), this);
  chbTerms->setObjectName("chbTerms");
  pnlTerms = new QWidget(this);
  pnlTerms->setObjectName("pnlTerms");
  dtpDebtFrom = new QDateEdit(pnlTerms);
  dtpDebtFrom->setObjectName("dtpDebtFrom");
  dtpDebtTo = new QDateEdit(pnlTerms);
  dtpDebtTo->setObjectName("dtpDebtTo");
  for (QDateEdit* e : {dtpDebtFrom, dtpDebtTo}) e->setCalendarPopup(true);
  auto* terms = new QHBoxLayout(pnlTerms);
  terms->addWidget(new QLabel(Q("Отдано от"_w), pnlTerms));
  terms->addWidget(dtpDebtFrom);
  terms->addWidget(new QLabel(Q("Отдано до"_w), pnlTerms));
  terms->addWidget(dtpDebtTo);
  chbCopyDebtorToAllRecsOfTheDisk = new QCheckBox(Q("Обновлять информацию для всех записей диска"_w), this);
  chbCopyDebtorToAllRecsOfTheDisk->setObjectName("chbCopyDebtorToAllRecsOfTheDisk");
  Image1 = DialogPicture(this);
  Image1->setPixmap(QPixmap::fromImage(LoadJpegResource("DEBTORS_01")));
  btnApply = new QPushButton(Q("Применить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(Q("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");

  auto* fields = new QVBoxLayout;
  fields->addWidget(new QLabel(Q("Задайте должника и срок долга для выбранных фильмов"_w), this));
  auto* debtor = new QHBoxLayout;
  debtor->addWidget(chbDebtor);
  debtor->addWidget(cbDebtor, 1);
  fields->addLayout(debtor);
  fields->addWidget(chbTerms);
  fields->addWidget(pnlTerms);
  fields->addWidget(chbCopyDebtorToAllRecsOfTheDisk);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addLayout(fields, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(DialogButtonRow(btnApply, btnCancel));
  // Both start hidden; ShowState shows them according to rules_.TermsVisible and DatesVisible.
  chbTerms->setVisible(false);
  pnlTerms->setVisible(false);

  ConnectGuarded(cbDebtor, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (filling_) return;
    rules_.TypeDebtor(codepage::FromQString(text));
    ShowState();
  });
  ConnectGuarded(chbDebtor, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    rules_.SetHasDebtor(on);
    ShowState();
  });
  ConnectGuarded(chbTerms, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    rules_.SetHasTerms(on);
    ShowState();
  });
  for (QDateEdit* e : {dtpDebtFrom, dtpDebtTo})
    ConnectGuarded(e, &QDateEdit::dateChanged, this, [this] {
      if (filling_) return;
      // Either date edit sends the pair together, so rules_ always receives both dates as they are
      // shown.
      rules_.SetDates(FromQDate(dtpDebtFrom->date()), FromQDate(dtpDebtTo->date()));
    });
  ConnectGuarded(chbCopyDebtorToAllRecsOfTheDisk, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    rules_.CopyToWholeDisc = on;
    // The choice is also stored in Settings when Settings exists.
    if (Settings) Settings->RecordWindow.IsCopyDebtorToAllRecsOfTheDisk = on;
  });
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// rules_.Prepare runs first so the widgets can show its results. The known debtors fill the combo
// before the current debtor's text is set, and the picture's tooltip shows TitlesHint.
void TfmDebts::Prepare(TSDataBase& dataBase, const std::vector<int>& keys) {
  rules_.Prepare(dataBase, keys);
  filling_ = true;
  chbCopyDebtorToAllRecsOfTheDisk->setChecked(rules_.CopyToWholeDisc);
  cbDebtor->clear();
  for (const std::string& d : rules_.Debtors) cbDebtor->addItem(Q(d));
  cbDebtor->setEditText(Q(rules_.Debtor));
  dtpDebtFrom->setDate(ToQDate(rules_.From));
  dtpDebtTo->setDate(ToQDate(rules_.To));
  Image1->setToolTip(Q(rules_.TitlesHint));
  filling_ = false;
  ShowState();
}

void TfmDebts::ShowState() {
  filling_ = true;
  chbDebtor->setChecked(rules_.HasDebtor);
  // With no debtor, the typed name is cleared, so an unchecked debtor box never shows a name.
  if (!rules_.HasDebtor && !cbDebtor->currentText().isEmpty()) cbDebtor->setEditText(QString());
  chbTerms->setChecked(rules_.HasTerms);
  chbTerms->setVisible(rules_.TermsVisible());
  pnlTerms->setVisible(rules_.DatesVisible());
  filling_ = false;
}

void TfmDebts::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus is set after the base showEvent, so typing goes straight into the debtor box.
  cbDebtor->setFocus();
}

void TfmDebts::btnApplyClick() {
  // When Apply fails, the window stays open and applied_ stays false.
  if (!rules_.Apply()) return;
  applied_ = true;
  accept();
}
