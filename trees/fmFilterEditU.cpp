/*
 * The condition dialog: the constructor lays out three group boxes (field list, operator radio
 * buttons, value box) and routes every signal through ConnectGuarded. Prepare sets it up for a new
 * or an existing condition line, using SelectField and ShowValue so that its own selection is not
 * taken for a user pick, while lbNamesClick is the user's path and prefills the value from the
 * current record. ShowValue rebuilds cbValue either as a fixed list of rating pictures or as an
 * editable text box, and eventFilter, btnExtSelectClick and ValueText shape or read that box.
 * btnApplyClick builds the line with BuildConditionLine and writes it straight into the caller's
 * condition vector.
 */
#include "fmFilterEditU.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "RatingStarsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

// ShowValue adds items for ratings 0..kMaxRating in order, so an item's index equals its rating,
// which ValueText relies on.
constexpr int kMaxRating = 10;

}  // namespace

QPixmap RatingPicture(int rating) {
  // Loaded per call: a static pixmap would outlive the application object.
  const QPixmap full(":/images/STAR_FULL"), half(":/images/STAR_HALF");
  // Room for five stars 16 pixels wide plus a 2-pixel margin on each side: 2 + 16 * 5 + 2 = 84 by
  // 16 pixels.
  QPixmap picture(2 + 16 * (kMaxRating / 2) + 2, 16);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  // RatingStars starts 4 pixels in; the list items start 2 pixels in.
  for (const TRatingStar& star : RatingStars(rating))
    painter.drawPixmap(star.Left - 2, 0, star.Half ? half : full);
  return picture;
}

// fields_ and conditions_ are held by reference, so the caller's vectors must outlive the dialog;
// conditions_ is written only when OK succeeds.
TfmFilterEdit::TfmFilterEdit(const TSDataBase& db, const std::vector<TFilterField>& fields,
                             std::vector<std::string>& conditions, QWidget* owner)
    : QDialog(owner), db_(db), fields_(fields), conditions_(conditions) {
  setObjectName("fmFilterEdit");
  setWindowTitle(Ui("Фильтр"_w));

  lbNames = new QListWidget(this);
  lbNames->setObjectName("lbNames");
  for (const TFilterField& field : fields_) lbNames->addItem(Ui(field.Caption));

  rbOpEqual = new QRadioButton(Ui(" =       (равно)"_w), this);
  rbOpEqual->setObjectName("rbOpEqual");
  rbOpNotEqual = new QRadioButton(Ui("<>     (не равно)"_w), this);
  rbOpNotEqual->setObjectName("rbOpNotEqual");
  rbOpLess = new QRadioButton(Ui(" <       (меньше)"_w), this);
  rbOpLess->setObjectName("rbOpLess");
  rbOpLarger = new QRadioButton(Ui(" >       (больше)"_w), this);
  rbOpLarger->setObjectName("rbOpLarger");
  rbOpAutoLastXDays = new QRadioButton(Ui("Автофильтр: за последние Х дней"_w), this);
  rbOpAutoLastXDays->setObjectName("rbOpAutoLastXDays");
  // The group keeps the five operator buttons mutually exclusive, so exactly one is checked after
  // Prepare.
  auto* operators = new QButtonGroup(this);
  for (QRadioButton* rb : {rbOpEqual, rbOpNotEqual, rbOpLess, rbOpLarger, rbOpAutoLastXDays}) operators->addButton(rb);

  cbValue = new QComboBox(this);
  cbValue->setObjectName("cbValue");
  cbValue->setEditable(true);
  // Text typed and confirmed with Enter is not added as a new list item; the box stays a free text
  // field.
  cbValue->setInsertPolicy(QComboBox::NoInsert);
  SetCodePageValidator(cbValue, 255);
  // Lets eventFilter see the keys typed into the box; ShowValue repeats this setup because making
  // the box non-editable discards its line edit.
  cbValue->lineEdit()->installEventFilter(this);
  cbValue->setToolTip(Ui("Значение может содержать символы \"*\" и \"?\".\n* - любая последовательность символов;\n? - любой символ."_w));
  btnExtSelect = new QPushButton("...", this);
  btnExtSelect->setObjectName("btnExtSelect");
  btnExtSelect->setToolTip(Ui("Расширенный выбор"_w));
  btnExtSelect->setFixedWidth(28);
  btnApply = new QPushButton(Ui("Ок"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(Ui("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");

  auto* step1 = new QGroupBox(Ui("Шаг 1:   Выбор поля для фильтрации"_w), this);
  (new QVBoxLayout(step1))->addWidget(lbNames);
  auto* step2 = new QGroupBox(Ui("Шаг 2:   Выбор операции сравнения"_w), this);
  auto* ops = new QVBoxLayout(step2);
  for (QRadioButton* rb : {rbOpEqual, rbOpNotEqual, rbOpLess, rbOpLarger, rbOpAutoLastXDays}) ops->addWidget(rb);
  auto* step3 = new QGroupBox(Ui("Шаг 3:   Выбор значения условия фильтра"_w), this);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(new QLabel(Ui("Значение"_w), this));
  valueRow->addWidget(cbValue, 1);
  valueRow->addWidget(btnExtSelect);
  auto* values = new QVBoxLayout(step3);
  values->addLayout(valueRow);
  values->addWidget(new QLabel(Ui("*  -  любая последовательность символов"_w), this));
  values->addWidget(new QLabel(Ui("?  -  один произвольный символ"_w), this));
  auto* right = new QVBoxLayout;
  right->addWidget(step2);
  right->addWidget(step3);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(step1, 1);
  top->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(DialogButtonRow(btnApply, btnCancel));
  resize(560, 360);

  ConnectGuarded(lbNames, &QListWidget::itemClicked, this, [this] { lbNamesClick(); });
  // Moving through the list with the keys picks the field too; Prepare's own selection does not.
  ConnectGuarded(lbNames, &QListWidget::currentRowChanged, this, [this] {
    if (!selecting_) lbNamesClick();
  });
  ConnectGuarded(btnExtSelect, &QPushButton::clicked, this, [this] { btnExtSelectClick(); });
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// The button is enabled only when a callback exists and the selected field offers an extended
// choice; ShowValue repeats the same check on each field change.
void TfmFilterEdit::SetExtSelect(TExtSelect extSelect) {
  extSelect_ = std::move(extSelect);
  btnExtSelect->setEnabled(extSelect_ && OffersExtendedChoice(db_, SelectedField()));
}

// An empty name for no current row (-1) or a row past fields_, which the callers treat as no
// field.
std::string TfmFilterEdit::SelectedField() const {
  const int row = lbNames->currentRow();
  return row >= 0 && row < static_cast<int>(fields_.size()) ? fields_[static_cast<std::size_t>(row)].Name
                                                           : std::string();
}

// Equal is the fallback when none of the other four buttons is checked.
char TfmFilterEdit::SelectedOperator() const {
  if (rbOpNotEqual->isChecked()) return kFilterOpNotEqual;
  if (rbOpLess->isChecked()) return kFilterOpLess;
  if (rbOpLarger->isChecked()) return kFilterOpGreater;
  if (rbOpAutoLastXDays->isChecked()) return kFilterOpLastDays;
  return kFilterOpEqual;
}

// In rating mode the item index is the rating; max turns -1 (no current item) into "0". Otherwise
// the edit text is converted back from QString.
std::string TfmFilterEdit::ValueText() const {
  if (ratingList_) return std::to_string(std::max(0, cbValue->currentIndex()));
  return codepage::FromQString(cbValue->currentText());
}

// Resets accepted_ and the operator first, so a dialog that is prepared again starts from a clean
// state.
void TfmFilterEdit::Prepare(int row, int recordKey) {
  RecordKey = recordKey;
  accepted_ = false;
  rbOpEqual->setChecked(true);
  if (row < 0 || row >= static_cast<int>(conditions_.size())) {
    ConditionIndex = -1;
    setWindowTitle(Ui("Новое условие"_w));
    // A new condition starts on the field last picked for one (lbNamesClick stores it in
    // Settings), else on row 0; lbNamesClick is called by hand because SelectField suppresses it.
    int pick = 0;
    if (Settings) {
      for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].Name == Settings->Main.LastSelectedAddFilterField) {
          pick = static_cast<int>(i);
          break;
        }
    }
    SelectField(pick);
    lbNamesClick();
    return;
  }
  ConditionIndex = row;
  setWindowTitle(Ui("Редактирование условия"_w));
  TConditionParts parts;
  const bool readable = SplitConditionLine(conditions_[static_cast<std::size_t>(row)], parts);
  int pick = -1;
  // The first field whose name matches; pick stays -1 when the line names a field the list lacks.
  for (std::size_t i = 0; i < fields_.size() && pick < 0; ++i)
    if (fields_[i].Name == parts.Field) pick = static_cast<int>(i);
  // An unknown field still leaves row 0 selected, so the dialog always shows some field.
  SelectField(pick < 0 ? 0 : pick);
  if (!readable || pick < 0) {
    // A line the dialog cannot take apart is offered as it is written, to be mended or replaced.
    ShowValue(kFilterOpEqual, readable ? parts.Value : conditions_[static_cast<std::size_t>(row)]);
    return;
  }
  // ConditionEditValue turns the stored value into the text shown for editing under the stored
  // operator.
  ShowValue(parts.Op, ConditionEditValue(db_, parts.Field, parts.Value));
}

// Rows outside the list leave the current selection as it is.
void TfmFilterEdit::SelectField(int row) {
  selecting_ = true;
  if (row >= 0 && row < lbNames->count()) lbNames->setCurrentRow(row);
  selecting_ = false;
}

// With no field, the value is cleared; otherwise the operator goes back to Equal, the value is
// prefilled from RecordKey's record, and the field is remembered for the next new condition.
void TfmFilterEdit::lbNamesClick() {
  const std::string field = SelectedField();
  if (field.empty()) {
    ShowValue(kFilterOpEqual, "");
    return;
  }
  ShowValue(kFilterOpEqual, ConditionPrefillValue(db_, field, RecordKey));
  if (Settings) Settings->Main.LastSelectedAddFilterField = field;
}

void TfmFilterEdit::ShowValue(char op, const std::string& value) {
  const std::string field = SelectedField();
  // The last-days button's state depends on the field, so it is set before the operator; a
  // last-days operator on a field that does not offer it falls back to Equal.
  rbOpAutoLastXDays->setEnabled(OffersLastDays(db_, field));
  if (op == kFilterOpLastDays && !rbOpAutoLastXDays->isEnabled()) op = kFilterOpEqual;
  QRadioButton* checked = op == kFilterOpLess      ? rbOpLess
                          : op == kFilterOpGreater  ? rbOpLarger
                          : op == kFilterOpNotEqual ? rbOpNotEqual
                          : op == kFilterOpLastDays ? rbOpAutoLastXDays
                                                    : rbOpEqual;
  checked->setChecked(true);
  btnExtSelect->setEnabled(extSelect_ && OffersExtendedChoice(db_, field));

  cbValue->clear();
  // Rating mode is chosen only for the field named exactly "Rating".
  ratingList_ = field == "Rating";
  if (ratingList_) {
    cbValue->setEditable(false);
    cbValue->setIconSize(RatingPicture(0).size());
    for (int rating = 0; rating <= kMaxRating; ++rating)
      cbValue->addItem(QIcon(RatingPicture(rating)), QString::number(rating));
    int rating = 0;
    // A value that is not a number or lies outside 0..10 shows item 0: "7" selects item 7, "12" or
    // "abc" selects item 0.
    if (!TryStrToInt(value, rating) || rating < 0 || rating > kMaxRating) rating = 0;
    cbValue->setCurrentIndex(rating);
    return;
  }
  // Coming back from rating mode: editing, insert policy, validator and event filter are set again
  // because the line edit is a new one.
  if (!cbValue->isEditable()) {
    cbValue->setEditable(true);
    cbValue->setInsertPolicy(QComboBox::NoInsert);
    SetCodePageValidator(cbValue, 255);
    cbValue->lineEdit()->installEventFilter(this);
  }
  // The list is empty after clear, so the value is shown only as edit text.
  cbValue->setEditText(Ui(value));
}

// A character typed into the empty box of a text field starts a "*...*" pattern, the caret after it.
bool TfmFilterEdit::eventFilter(QObject* watched, QEvent* event) {
  // isEditable guards rating mode, where the box has no line edit to watch.
  if (event->type() == QEvent::KeyPress && cbValue->isEditable() && watched == cbValue->lineEdit()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    QLineEdit* edit = cbValue->lineEdit();
    // All must hold: the box is empty, one printable key other than "*", representable in the code
    // page, and the field takes patterns; typing "a" gives "*a*" with the caret at 2, so more
    // typing lands inside the stars.
    if (edit->text().isEmpty() && typed.size() == 1 && typed[0].isPrint() && typed != "*" &&
        TCodePageValidator::IsRepresentable(typed) && IsPatternTextField(db_, SelectedField())) {
      edit->setText("*" + typed + "*");
      edit->setCursorPosition(2);
      // Swallowing the key stops the line edit from inserting the character a second time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Does nothing without a callback or a field; a chosen value is wrapped in stars, so it is matched
// as a pattern.
void TfmFilterEdit::btnExtSelectClick() {
  if (!extSelect_) return;
  const std::string field = SelectedField();
  if (field.empty()) return;
  if (const std::optional<std::string> chosen = extSelect_(field))
    cbValue->setEditText(Ui("*" + *chosen + "*"));
}

// BuildConditionLine either fills line or returns a non-empty refusal, which is shown while the
// dialog stays open.
void TfmFilterEdit::btnApplyClick() {
  const std::string field = SelectedField();
  if (field.empty()) {
    Services().MessageBox(std::string("Фильтр"_w), std::string("Выберите поле для фильтрации."_w),
                          MB_OK | MB_ICONWARNING);
    return;
  }
  std::string line;
  const std::string refusal = BuildConditionLine(db_, field, SelectedOperator(), ValueText(), line);
  if (!refusal.empty()) {
    Services().MessageBox(std::string("Фильтр"_w), refusal, MB_OK | MB_ICONWARNING);
    return;
  }
  // An index outside the vector means a new condition, so the line is appended; otherwise the
  // edited line is replaced in the caller's vector at once.
  if (ConditionIndex < 0 || ConditionIndex >= static_cast<int>(conditions_.size()))
    conditions_.push_back(line);
  else
    conditions_[static_cast<std::size_t>(ConditionIndex)] = line;
  accepted_ = true;
  accept();
}

// Clears accepted_ so the caller reads a cancel even after an earlier OK.
void TfmFilterEdit::btnCancelClick() {
  accepted_ = false;
  reject();
}
