#include "fmFieldEditU.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "TextFormsU.h"
#include "DialogPartsU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "dmMainU.h"
#include "fmExtSelectionU.h"
#include "RatingItemDelegateU.h"
#include "fmRecordU.h"

namespace {
QString Q(std::string_view text) { return codepage::ToQString(text); }

// The value box without its drop-down part.
const QString kPlainBoxStyle = QStringLiteral(
    "QComboBox { padding-right: 0px; } "
    "QComboBox::drop-down { subcontrol-origin: padding; width: 0px; border: 0px; }");

// The rating items as the record window paints them: a framed number and its stars.
class TStarsDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    DrawRatingItem(*painter, option.rect, index.row());
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), 16};
  }
};
}  // namespace

TfmFieldEdit::TfmFieldEdit(QWidget* owner) : QDialog(owner) {
  setObjectName("fmFieldEdit");
  setWindowTitle(Q("Групповое редактирование поля"_w));
  lbFields = new QListWidget(this);
  lbFields->setObjectName("lbFields");
  cbValue = new QComboBox(this);
  cbValue->setObjectName("cbValue");
  // The box is as wide as the layout gives it: sizing it by its items measured every distinct value of a
  // large catalogue on the window's opening.
  cbValue->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbValue->setMinimumContentsLength(20);
  // Plain texts: a large catalogue lists hundreds of thousands of values, which the box's own model would
  // hold as an item object each.
  values_ = new QStringListModel(this);
  cbValue->setModel(values_);
  dtpDateValue = new QDateEdit(this);
  dtpDateValue->setObjectName("dtpDateValue");
  dtpDateValue->setCalendarPopup(true);
  btnExtendedSelection = new QPushButton("...", this);
  btnExtendedSelection->setObjectName("btnExtendedSelection");
  lblListGeneration = new QLabel(this);
  lblListGeneration->setObjectName("lblListGeneration");
  btnApply = new QPushButton(Q("Применить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);  // Return in the value box applies
  btnClose = new QPushButton(Q("Закрыть"_w), this);
  btnClose->setObjectName("btnClose");
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");

  auto* fieldBox = new QGroupBox(Q("Поле"_w), this);
  (new QVBoxLayout(fieldBox))->addWidget(lbFields);
  auto* valueBox = new QGroupBox(Q("Значение"_w), this);
  auto* valueRow = new QHBoxLayout(valueBox);
  valueRow->addWidget(cbValue, 1);
  valueRow->addWidget(dtpDateValue, 1);
  valueRow->addWidget(btnExtendedSelection);
  valueRow->addWidget(lblListGeneration);
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(Q("Выберите поле базы и новое значение, которое будет присвоено всем выбранным записям"_w), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  layout->addWidget(fieldBox, 1);
  layout->addWidget(valueBox);
  layout->addWidget(lblStatus);
  layout->addLayout(DialogButtonRow(btnApply, btnClose));

  plainDelegate_ = new QStyledItemDelegate(this);
  starsDelegate_ = new TStarsDelegate(this);
  ConnectGuarded(lbFields, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    SelectField({});
    if (Settings) Settings->Main.LastSelectedBatchEditField = SelectedFieldName();
  });
  ConnectGuarded(btnExtendedSelection, &QPushButton::clicked, this, [this] { btnExtendedSelectionClick(); });
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { accept(); });
  ConnectGuarded(cbValue, &QComboBox::editTextChanged, this, [this] { SetApplyPending(true); });
}

void TfmFieldEdit::Prepare(TSDataBase& dataBase, const TIntegerList& keys, const std::string& fieldName) {
  dataBase_ = &dataBase;
  editKeys_ = keys;
  fields_ = GroupEditableFields(dataBase);
  const QSignalBlocker block(lbFields);
  lbFields->clear();
  for (const TEditableField& f : fields_) lbFields->addItem(Q(f.Caption));
  if (!fields_.empty()) lbFields->setCurrentRow(GroupEditFieldIndex(fields_, fieldName));
  SelectField({});
}

std::string TfmFieldEdit::SelectedFieldName() const {
  const int row = lbFields->currentRow();
  return row >= 0 && row < static_cast<int>(fields_.size()) ? fields_[static_cast<std::size_t>(row)].Name : std::string();
}

void TfmFieldEdit::SetApplyPending(bool pending) {
  QFont font = btnApply->font();
  font.setBold(pending);
  btnApply->setFont(font);
}

void TfmFieldEdit::SelectField(const std::string& initialValue) {
  SetApplyPending(true);
  const std::string name = SelectedFieldName();
  if (!dataBase_ || name.empty()) return;
  const TFieldEditor editor = GroupEditEditorOf(*dataBase_, name);
  const bool date = editor == TFieldEditor::Date;
  dtpDateValue->setVisible(date);
  cbValue->setVisible(!date);
  btnExtendedSelection->setVisible(!date);
  if (date) {
    dtpDateValue->setDate(QDate::currentDate());
    return;
  }
  const QSignalBlocker block(cbValue);
  cbValue->clear();
  if (cbValue->itemDelegate() != plainDelegate_) cbValue->setItemDelegate(plainDelegate_);
  if (editor == TFieldEditor::Rating) {
    cbValue->setEditable(false);
    cbValue->setItemDelegate(starsDelegate_);
    for (int i = 0; i <= 10; ++i) cbValue->addItem(QString::number(i));
    int item = 0;
    TryStrToInt(initialValue, item);
    cbValue->setCurrentIndex(std::clamp(item, 0, 10));
    return;
  }
  if (!cbValue->isEditable()) {
    // A new line edit, which takes the shared validator. The value applied is the text as typed: the box
    // completes nothing (the toolkit's completion would apply a longer listed value, spell a typed one as
    // the list does, and take the first Return for itself), and a typed value joins no list.
    cbValue->setEditable(true);
    cbValue->setCompleter(nullptr);
    cbValue->setInsertPolicy(QComboBox::NoInsert);
    SetCodePageValidator(cbValue);
  }
  // A number is typed into a plain box: no list, and no arrow that would offer one.
  cbValue->setStyleSheet(editor == TFieldEditor::Number ? kPlainBoxStyle : QString());
  if (editor == TFieldEditor::ValueList) {
    cbValue->setVisible(false);
    lblListGeneration->setText(Q("Генерация списка значений..."_w));
    lblListGeneration->repaint();  // painted now, without running other events in the middle of the switch
    std::vector<std::string> values;
    if (dataBase_->FieldExists(name)) dataBase_->GetDistinctValues(name, values);
    std::sort(values.begin(), values.end());
    // Set in one call: the box then takes the whole list at once, where an item at a time costs more
    // with every item already there.
    QStringList items;
    items.reserve(static_cast<qsizetype>(values.size()));
    for (const std::string& v : values) items.append(Q(v));
    values_->setStringList(items);
    lblListGeneration->clear();
    cbValue->setVisible(true);
  }
  cbValue->setEditText(Q(GroupEditInitialText(name, initialValue)));
  const TSeparators separators = Settings ? Settings->RecordWindow.Separators : DefaultSeparators();
  btnExtendedSelection->setEnabled(GroupEditHasExtendedSelection(separators, name));
  btnExtendedSelection->setToolTip(name == "NDisc" ? Q("Генерировать уникальное значение"_w) : Q("Расширенный выбор"_w));
}

void TfmFieldEdit::btnExtendedSelectionClick() {
  const std::string name = SelectedFieldName();
  if (!dataBase_) return;
  if (name == "NDisc") {
    cbValue->setEditText(QString::number(NextFreeNumberOf(*dataBase_, "NDisc")));
    return;
  }
  const TSeparators separators = Settings ? Settings->RecordWindow.Separators : DefaultSeparators();
  if (!separators.HasField(name)) return;
  std::string value = codepage::FromQString(cbValue->currentText());
  if (ShowExtSelection(this, *dataBase_, name, true, value)) cbValue->setEditText(Q(value));
}

void TfmFieldEdit::btnApplyClick() {
  const std::string name = SelectedFieldName();
  if (!dataBase_ || name.empty()) return;
  const std::string value = GroupEditEditorOf(*dataBase_, name) == TFieldEditor::Date
                                ? DateToDateText(EncodeDate(dtpDateValue->date().year(), dtpDateValue->date().month(),
                                                            dtpDateValue->date().day()))
                                : codepage::FromQString(cbValue->currentText());
  if (!ApplyGroupEdit(*dataBase_, editKeys_, name, value)) return;
  changed_ = true;
  SetApplyPending(false);
  lblStatus->setText(Q(std::string("Изменено записей: "_w) + std::to_string(LiveKeyCount(*dataBase_, editKeys_))));
  if (OnApplied) OnApplied();
}

bool OpenGroupEditWindow(QWidget* owner, const TIntegerList& keys, const std::function<void()>& applied) {
  if (!MainDataBase() || keys.IsEmpty()) return false;
  TfmFieldEdit window(owner);
  window.OnApplied = applied;
  window.Prepare(*MainDataBase(), keys, Settings ? Settings->Main.LastSelectedBatchEditField : std::string());
  window.exec();
  return window.Changed();
}
