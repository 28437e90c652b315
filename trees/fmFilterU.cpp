/*
 * Edits one saved filter: the constructor builds a name box, a three-column condition grid, add,
 * edit and delete buttons, an AND/OR choice and a hot-key combo, and routes signals through
 * ConnectGuarded. Prepare, called by Execute after construction and SetExtSelect, opens a
 * TFilterSession that holds the working name, condition lines, logical operation and hot-key slot.
 * Every condition change goes into session_->Conditions, through TfmFilterEdit or directly on
 * delete, after which FillGrid and UpdateControls redraw from it. btnApplyClick copies the
 * controls into the session and calls Apply, and done calls Finish on every way out; until Prepare
 * runs, the condition, hot-key and apply handlers do nothing.
 */
#include "fmFilterU.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

// Used as the grid's default row height.
constexpr int kRowHeight = 16;
// cbFastAccess: the blank item, then the digits 1..9 and 0.
constexpr int kFastAccessItems = 11;

// Item 0 (blank) and any index out of range give -1, items 1..9 give their digit, and item 10
// gives 10 % 10 = 0.
int SlotOfItem(int index) { return index <= 0 || index >= kFastAccessItems ? -1 : index % 10; }
// The inverse of SlotOfItem: slot 0 maps to item 10, 1..9 to the same index, anything else to the
// blank item 0.
int ItemOfSlot(int slot) { return slot < 0 || slot > 9 ? 0 : slot == 0 ? 10 : slot; }

}  // namespace

TfmFilter::TfmFilter(TFilter& filters, const TSDataBase& db, QWidget* owner)
    : QDialog(owner), filters_(filters), db_(db) {
  setObjectName("fmFilter");
  setWindowTitle(Ui("Фильтр"_w));

  edFilterName = new QLineEdit(this);
  edFilterName->setObjectName("edFilterName");
  edFilterName->setToolTip(Ui("Двойной щелчек для автоматической генерации имени из текущих условий"_w));
  SetCodePageValidator(edFilterName, 255);
  edFilterName->installEventFilter(this);

  // Rows are rebuilt only by FillGrid and never edited in place; each column is one pixel narrower
  // than its kSectionWidths entry.
  sg = new QTableWidget(0, 3, this);
  sg->setObjectName("sg");
  sg->setHorizontalHeaderLabels({Ui("Поле"_w), Ui("Операция"_w), Ui("Значение"_w)});
  sg->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (int column = 0; column < 3; ++column) sg->setColumnWidth(column, kSectionWidths[column] - 1);
  sg->verticalHeader()->hide();
  sg->verticalHeader()->setDefaultSectionSize(kRowHeight);
  sg->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg->setSelectionMode(QAbstractItemView::SingleSelection);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setStyleSheet("QTableWidget { background: white; } "
                    "QTableWidget::item:selected { background: #C0C0C0; color: black; }");
  // Large enough for the rating pictures FillGrid puts in the value column.
  sg->setIconSize(RatingPicture(0).size());

  btnAddCondition = new QPushButton(Ui("Добавить"_w), this);
  btnAddCondition->setObjectName("btnAddCondition");
  btnAddCondition->setToolTip(Ui("Добавить условие (+)"_w));
  btnEditCondition = new QPushButton(Ui("Редактировать"_w), this);
  btnEditCondition->setObjectName("btnEditCondition");
  btnEditCondition->setToolTip(Ui("Редактировать выбранное условие"_w));
  btnDeleteCondition = new QPushButton(Ui("Удалить"_w), this);
  btnDeleteCondition->setObjectName("btnDeleteCondition");
  btnDeleteCondition->setToolTip(Ui("Удалить выбранное условие"_w));
  cbLogicalOperation = new QComboBox(this);
  cbLogicalOperation->setObjectName("cbLogicalOperation");
  cbLogicalOperation->addItem(Ui("Должны выполняться все условия (логическое AND)"_w));
  cbLogicalOperation->addItem(Ui("Должно выполняться хоть одно условие (логическое OR)"_w));
  cbFastAccess = new QComboBox(this);
  cbFastAccess->setObjectName("cbFastAccess");
  cbFastAccess->addItem("");
  // The order 1..9 then 0 is the one SlotOfItem and ItemOfSlot assume.
  for (int digit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) cbFastAccess->addItem(QString::number(digit));
  btnApply = new QPushButton(Ui("Применить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnClose = new QPushButton(Ui("Отмена"_w), this);
  btnClose->setObjectName("btnClose");

  auto* nameGroup = new QGroupBox(Ui("Название фильтра"_w), this);
  (new QVBoxLayout(nameGroup))->addWidget(edFilterName);
  auto* conditionsGroup = new QGroupBox(Ui("Условия фильтра"_w), this);
  auto* explanation = new QLabel(
      Ui("Фильтр создается из одного или нескольких условий. Чтобы создать условие нажмите \"Добавить\""_w), this);
  explanation->setWordWrap(true);
  auto* conditionButtons = new QHBoxLayout;
  conditionButtons->addWidget(btnAddCondition);
  conditionButtons->addWidget(btnEditCondition);
  conditionButtons->addWidget(btnDeleteCondition);
  conditionButtons->addStretch();
  auto* conditions = new QVBoxLayout(conditionsGroup);
  conditions->addWidget(explanation);
  conditions->addWidget(sg);
  conditions->addLayout(conditionButtons);
  conditions->addWidget(cbLogicalOperation);
  auto* fastGroup = new QGroupBox(Ui("Быстрая активация"_w), this);
  auto* fast = new QHBoxLayout(fastGroup);
  fast->addWidget(new QLabel("Alt +", this));
  fast->addWidget(cbFastAccess);
  fast->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(nameGroup);
  layout->addWidget(conditionsGroup);
  layout->addWidget(fastGroup);
  layout->addLayout(DialogButtonRow(btnApply, btnClose));
  setFixedSize(500, 460);

  // "+" adds a condition from anywhere in the dialog; an edit that takes the character keeps it.
  auto* plus = new QShortcut(QKeySequence(Qt::Key_Plus), this);
  ConnectGuarded(plus, &QShortcut::activated, this, [this] { btnAddConditionClick(); });
  ConnectGuarded(btnAddCondition, &QPushButton::clicked, this, [this] { btnAddConditionClick(); });
  ConnectGuarded(btnEditCondition, &QPushButton::clicked, this, [this] { btnEditConditionClick(); });
  // A double-click edits the current row, the same as the Edit button.
  ConnectGuarded(sg, &QTableWidget::cellDoubleClicked, this, [this] { btnEditConditionClick(); });
  ConnectGuarded(btnDeleteCondition, &QPushButton::clicked, this, [this] { btnDeleteConditionClick(); });
  // activated fires only for a user choice, not for Prepare's setCurrentIndex, so the warning
  // shows only when the user picks a slot.
  ConnectGuarded(cbFastAccess, &QComboBox::activated, this, [this](int index) { cbFastAccessSelect(index); });
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

TfmFilter::~TfmFilter() = default;

// A session from an earlier Prepare is finished first, the same way done finishes it; the controls
// are then loaded from the new session, and the field list is rebuilt from the database.
void TfmFilter::Prepare(bool isEdit, int id, int recordKey) {
  if (session_) session_->Finish();
  session_ = std::make_unique<TFilterSession>(filters_, isEdit, id);
  CurrentRecordKey = recordKey;
  cbLogicalOperation->setCurrentIndex(session_->LogicalOperationIndex);
  cbFastAccess->setCurrentIndex(ItemOfSlot(session_->FastAccessSlot));
  edFilterName->setText(Ui(session_->Name));
  fieldList_ = FilterFieldList(db_);
  FillGrid();
  UpdateControls();
}

// The dialog is local, so session_ ends with it; the id is returned only when Apply ran, else 0.
int TfmFilter::Execute(QWidget* owner, TFilter& filters, const TSDataBase& db, bool isEdit, int id, int recordKey,
                       TfmFilterEdit::TExtSelect extSelect) {
  TfmFilter dialog(filters, db, owner);
  dialog.SetExtSelect(std::move(extSelect));
  dialog.Prepare(isEdit, id, recordKey);
  dialog.exec();
  return dialog.Applied() ? dialog.FilterId() : 0;
}

// The static empty vector lets callers iterate before Prepare without checking for a session.
const std::vector<std::string>& TfmFilter::Conditions() const {
  static const std::vector<std::string> none;
  return session_ ? session_->Conditions : none;
}

int TfmFilter::SelectedFastAccessSlot() const { return SlotOfItem(cbFastAccess->currentIndex()); }

// The rows are rebuilt from the condition lines on each call; a "Rating" line whose value parses
// to 0..10 shows the picture with the number as tooltip, e.g. "7" shows seven points, while "11"
// or an unreadable line keeps the text cell.
void TfmFilter::FillGrid() {
  const std::vector<std::string>& lines = Conditions();
  sg->setRowCount(static_cast<int>(lines.size()));
  for (int row = 0; row < sg->rowCount(); ++row) {
    const std::string& line = lines[static_cast<std::size_t>(row)];
    const TConditionCells cells = ConditionCellsOf(db_, line);
    auto* field = new QTableWidgetItem(Ui(cells.Field));
    field->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* operation = new QTableWidgetItem(Ui(cells.Operation));
    operation->setTextAlignment(Qt::AlignCenter);
    auto* value = new QTableWidgetItem(Ui(cells.Value));
    TConditionParts parts;
    int rating = 0;
    if (SplitConditionLine(line, parts) && parts.Field == "Rating" && TryStrToInt(parts.Value, rating) &&
        rating >= 0 && rating <= 10) {
      value->setText("");
      value->setData(Qt::DecorationRole, RatingPicture(rating));
      value->setToolTip(QString::number(rating));
    }
    sg->setItem(row, 0, field);
    sg->setItem(row, 1, operation);
    sg->setItem(row, 2, value);
  }
}

// Edit and delete need at least one condition; the AND/OR choice matters, and is enabled, only
// from two conditions on.
void TfmFilter::UpdateControls() {
  const std::size_t count = Conditions().size();
  sg->setEnabled(count > 0);
  btnEditCondition->setEnabled(count > 0);
  btnDeleteCondition->setEnabled(count > 0);
  cbLogicalOperation->setVisible(true);
  cbLogicalOperation->setEnabled(count >= 2);
}

// The condition dialog gets session_->Conditions and fieldList_ by reference, so an accepted line
// is already in the session when exec returns.
bool TfmFilter::RunConditionDialog(int row) {
  if (!session_) return false;
  TfmFilterEdit dialog(db_, fieldList_, session_->Conditions, this);
  dialog.SetExtSelect(extSelect_);
  dialog.Prepare(row, CurrentRecordKey);
  dialog.exec();
  return dialog.Accepted();
}

// The grid is redrawn whether or not the condition was accepted; an empty or blank name is then
// filled from the conditions, joined by OR when the second choice is selected.
void TfmFilter::btnAddConditionClick() {
  if (!session_) return;
  RunConditionDialog(-1);
  FillGrid();
  if (sg->rowCount() > 0) sg->selectRow(0);
  UpdateControls();
  if (Trim(codepage::FromQString(edFilterName->text())).empty())
    edFilterName->setText(Ui(ConditionsToText(db_, Conditions(), cbLogicalOperation->currentIndex() == 1)));
}

void TfmFilter::btnEditConditionClick() {
  if (!session_ || Conditions().empty()) return;
  // With no current row the first condition is edited; afterwards the same row is reselected,
  // clamped to the last row.
  const int row = sg->currentRow() < 0 ? 0 : sg->currentRow();
  RunConditionDialog(row);
  FillGrid();
  sg->selectRow(std::min(row, sg->rowCount() - 1));
  UpdateControls();
}

void TfmFilter::btnDeleteConditionClick() {
  if (!session_ || session_->Conditions.empty()) return;
  // Nothing is deleted without a current row; afterwards the selection keeps its index or moves to
  // the new last row: deleting row 2 of three selects min(2, 1) = 1.
  const int row = sg->currentRow();
  if (row < 0 || row >= static_cast<int>(session_->Conditions.size())) return;
  session_->Conditions.erase(session_->Conditions.begin() + row);
  FillGrid();
  if (sg->rowCount() > 0) sg->selectRow(std::min(row, sg->rowCount() - 1));
  UpdateControls();
}

void TfmFilter::edFilterNameDblClick() {
  // Replaces whatever name was typed with one generated from the current conditions.
  edFilterName->setText(Ui(ConditionsToText(db_, Conditions(), cbLogicalOperation->currentIndex() == 1)));
}

// The warning only informs: the choice stays selected and is stored on apply; the session's filter
// id is passed with the slot (-1 for the blank item).
void TfmFilter::cbFastAccessSelect(int index) {
  if (!session_) return;
  const std::string warning = FastAccessWarning(filters_, SlotOfItem(index), session_->FilterId());
  if (!warning.empty()) Services().MessageBox(std::string("Фильтр"_w), warning, MB_OK | MB_ICONWARNING);
}

void TfmFilter::btnApplyClick() {
  if (!session_) return;
  session_->Name = codepage::FromQString(edFilterName->text());
  // Any index other than 1 is stored as 0, so the session holds only 0 or 1.
  session_->LogicalOperationIndex = cbLogicalOperation->currentIndex() == 1 ? 1 : 0;
  session_->FastAccessSlot = SelectedFastAccessSlot();
  session_->Apply();
  // accept leads to done, so Finish runs after Apply on this path too.
  accept();
}

void TfmFilter::btnCloseClick() { reject(); }

void TfmFilter::done(int result) {
  // Cancel, Esc and the close button all end here: a new filter that was not applied goes again.
  if (session_) session_->Finish();
  QDialog::done(result);
}

// A double-click on the name box runs the name generation and is swallowed, so the line edit does
// not also handle it.
bool TfmFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edFilterName && event->type() == QEvent::MouseButtonDblClick) {
    GuardSlot([this] { edFilterNameDblClick(); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
