/*
 * A window for picking values of one field from a checkable list built from values already in the
 * database; the checked values are joined by a separator into one result. rules_ holds the items,
 * their checks, the filter and the result, and the window only mirrors it. PrepareEx sets the
 * separator, multi-select and the settings options, then calls rules_.Prepare. Each check, added
 * element, filter run or menu action updates rules_ and rebuilds the list with ShowList, which
 * ends by showing the result. ShowExtSelection wraps the window and copies the value back only
 * after Apply.
 */
#include "fmExtSelectionU.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "DialogPartsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace {
QString Q(std::string_view text) { return codepage::ToQString(text); }
}  // namespace

TfmExtSelection::TfmExtSelection(QWidget* owner) : QDialog(owner) {
  setObjectName("fmExtSelection");
  setWindowTitle(Q("Расширенный выбор"_w));
  resize(769, 473);
  setMinimumSize(523, 262);
  edValue = new QLineEdit(this);
  edValue->setObjectName("edValue");
  edValue->setReadOnly(true);
  chlbElements = new QListWidget(this);
  chlbElements->setObjectName("chlbElements");
  chlbElements->setViewMode(QListView::ListMode);
  chlbElements->setFlow(QListView::TopToBottom);
  chlbElements->setWrapping(true);
  chlbElements->setResizeMode(QListView::Adjust);
  chlbElements->setContextMenuPolicy(Qt::CustomContextMenu);
  edNewElem = new QLineEdit(this);
  edNewElem->setObjectName("edNewElem");
  SetCodePageValidator(edNewElem);
  btnAddElem = new QPushButton(Q("Добавить"_w), this);
  btnAddElem->setObjectName("btnAddElem");
  lblChecked = new QLabel(Q("Выбрано: 0/0"_w), this);
  lblChecked->setObjectName("lblChecked");
  chbUseAdvancedHighlight = new QCheckBox(Q("Продвинутая подсветка списка"_w), this);
  chbUseAdvancedHighlight->setObjectName("chbUseAdvancedHighlight");
  chbFilterList = new QCheckBox(Q("Фильтрация"_w), this);
  chbFilterList->setObjectName("chbFilterList");
  BitBtn1 = new QPushButton(Q("Отмена"_w), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(Q("Применить"_w), this);
  BitBtn2->setObjectName("BitBtn2");
  // Each textChanged restarts this single-shot timer, so typing "abc" quickly runs the filter
  // once, 700 ms after the last key.
  timerFilter.setInterval(700);
  timerFilter.setSingleShot(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("Значение поля:"_w), this));
  layout->addWidget(edValue);
  layout->addWidget(new QLabel(Q("Выберите нужные элементы из списка"_w), this));
  layout->addWidget(chlbElements, 1);
  auto* add = new QHBoxLayout;
  add->addWidget(new QLabel(Q("Элемент:"_w), this));
  add->addWidget(edNewElem, 1);
  add->addWidget(btnAddElem);
  add->addWidget(lblChecked);
  layout->addLayout(add);
  auto* options = new QHBoxLayout;
  options->addWidget(chbUseAdvancedHighlight);
  options->addWidget(chbFilterList);
  options->addStretch();
  layout->addLayout(options);
  layout->addWidget(new QLabel(Q("Разделитель значений задается в настройках программы"_w), this));
  layout->addWidget(new QLabel(Q("Список формируется на основании существующих в базе значений"_w), this));
  layout->addLayout(DialogButtonRow(BitBtn2, BitBtn1));

  ConnectGuarded(chlbElements, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (filling_) return;
    // A check reaches rules_ by row number, so the list rows must follow the order of
    // rules_.Items, as ShowList builds them. filling_ skips the itemChanged signals that fire
    // while ShowList adds items.
    rules_.SetChecked(chlbElements->row(item), item->checkState() == Qt::Checked);
    ShowList();
  });
  ConnectGuarded(btnAddElem, &QPushButton::clicked, this, [this] { btnAddElemClick(); });
  ConnectGuarded(edNewElem, &QLineEdit::returnPressed, this, [this] { btnAddElemClick(); });
  ConnectGuarded(edNewElem, &QLineEdit::textChanged, this, [this] {
    // Typing only schedules a filter run when filtering is on.
    if (rules_.FilterOn) timerFilter.start();
  });
  ConnectGuarded(&timerFilter, &QTimer::timeout, this, [this] { RunFilter(); });
  ConnectGuarded(chbFilterList, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    rules_.FilterOn = on;
    if (Settings) Settings->ExtSelection.IsFilterList = on;
    // Toggling filters at once rather than waiting for the timer.
    RunFilter();
  });
  ConnectGuarded(chbUseAdvancedHighlight, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    if (Settings) Settings->ExtSelection.IsUseAdvancedHighlight = on;
    ShowList();
  });
  ConnectGuarded(chlbElements, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.setObjectName("pmElements");
    menu.addAction(Q("Выделить все"_w), this, [this] { GuardSlot([&] { rules_.SetAllChecked(true); ShowList(); }); });
    menu.addAction(Q("Убрать выделение со всех"_w), this,
                   [this] { GuardSlot([&] { rules_.SetAllChecked(false); ShowList(); }); });
    menu.addAction(Q("Экспорт списка в txt-файл"_w), this, [this] { GuardSlot([&] { ExportList(); }); });
    // The menu is built at each request and shown at the clicked point, mapped from viewport
    // coordinates to the screen.
    menu.exec(chlbElements->viewport()->mapToGlobal(at));
  });
  ConnectGuarded(BitBtn2, &QPushButton::clicked, this, [this] {
    // Apply is recorded in accepted_ before closing, so ShowExtSelection can tell Apply from
    // Cancel.
    accepted_ = true;
    accept();
  });
  ConnectGuarded(BitBtn1, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmExtSelection::Prepare(const std::string& currentText, const TSDataBase& dataBase,
                              const std::string& separator, const std::string& fieldName) {
  // Prepare always allows several values to be checked.
  PrepareEx(currentText, dataBase, true, separator, fieldName);
}

void TfmExtSelection::PrepareEx(const std::string& currentText, const TSDataBase& dataBase, bool multiSelect,
                                const std::string& separator, const std::string& fieldName) {
  rules_.Separator = separator;
  rules_.MultiSelect = multiSelect;
  // The settings are read before rules_.Prepare, so case sensitivity and the filter state already
  // apply when the list is built; the text in edNewElem is passed along too.
  if (Settings) {
    rules_.CaseSensitive = Settings->ExtSelection.IsCaseSencetiveExtSelectionList;
    rules_.FilterOn = Settings->ExtSelection.IsFilterList;
  }
  rules_.Prepare(dataBase, fieldName, currentText, codepage::FromQString(edNewElem->text()));
  // Raised so that setting the boxes here does not write back into Settings.
  filling_ = true;
  chbFilterList->setChecked(rules_.FilterOn);
  chbUseAdvancedHighlight->setChecked(Settings && Settings->ExtSelection.IsUseAdvancedHighlight);
  filling_ = false;
  // A field missing from the database is titled by its own name.
  const std::string caption =
      dataBase.FieldExists(fieldName) ? dataBase.FieldInfoByName(fieldName).GetCaption() : fieldName;
  setWindowTitle(Q(std::string("Расширенный выбор поля \""_w) + caption + "\""));
  if (rules_.WantsLargeWindow()) resize(800, 600);
  ShowList();
}

void TfmExtSelection::RunFilter() {
  // Stopping the timer keeps a pending run from repeating after a direct call. The result is saved
  // before filtering and checked again after it, so values the filter keeps stay checked.
  timerFilter.stop();
  const std::string current = rules_.Result;
  rules_.Filter(codepage::FromQString(edNewElem->text()));
  rules_.CheckValues(current);
  ShowList();
}

void TfmExtSelection::ExportList() {
  std::filesystem::path file = "list.txt";
  if (!Services().SaveFileDialog(std::string("Экспорт списка в txt-файл"_w),
                                 std::string("Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_w), file))
    return;
  // A name without an extension gets ".txt": "films" becomes "films.txt", while "films.csv" is
  // left unchanged. A non-empty message from ExportToFile is shown.
  if (file.extension().empty()) file += ".txt";
  if (const std::string message = rules_.ExportToFile(file); !message.empty()) Services().ShowMessage(message);
}

void TfmExtSelection::btnAddElemClick() {
  rules_.AddElement(codepage::FromQString(edNewElem->text()));
  ShowList();
}

// Rebuilds every item from rules_.Items. With advanced highlight on, checked items are bold and
// black and unchecked ones grey; with it off, items keep the default look.
void TfmExtSelection::ShowList() {
  filling_ = true;
  const bool highlight = Settings && Settings->ExtSelection.IsUseAdvancedHighlight;
  chlbElements->clear();
  for (const TExtSelectionItem& entry : rules_.Items) {
    auto* item = new QListWidgetItem(Q(entry.Value), chlbElements);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.Checked ? Qt::Checked : Qt::Unchecked);
    if (highlight) {
      QFont font = item->font();
      font.setBold(entry.Checked);
      item->setFont(font);
      item->setForeground(entry.Checked ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    }
  }
  filling_ = false;
  ShowResult();
}

void TfmExtSelection::ShowResult() {
  edValue->setText(Q(rules_.Result));
  QString hint = Q(rules_.Result);
  // The tooltip puts each value on its own line: with separator ", ", "a, b" shows "a" and "b". An
  // empty separator is skipped.
  if (!rules_.Separator.empty()) hint.replace(Q(rules_.Separator), QStringLiteral("\n"));
  edValue->setToolTip(hint);
  lblChecked->setText(Q(rules_.CheckedLabel()));
}

// The separator comes from the per-field settings, or ", " when there are no Settings. On Cancel
// or any other close, it returns false and leaves value unchanged; on Apply, value is replaced and
// it returns true.
bool ShowExtSelection(QWidget* owner, const TSDataBase& dataBase, const std::string& fieldName, bool multiSelect,
                      std::string& value) {
  TfmExtSelection dialog(owner);
  const std::string separator = Settings ? Settings->RecordWindow.Separators.GetSeparator(fieldName) : ", ";
  dialog.PrepareEx(value, dataBase, multiSelect, separator, fieldName);
  dialog.exec();
  if (!dialog.Accepted()) return false;
  value = dialog.Value();
  return true;
}
