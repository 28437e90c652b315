/*
 * A dialog for a category's name, its Ctrl+Shift hot-key slot and its label icon. rules_ supplies
 * the combo items, icon choices, captions and starting values, and it takes the result in Apply;
 * the widgets only show and collect. The icon list's items carry the icon number as text and its
 * picture from icons_ by that number. The window size is restored from Settings in the constructor
 * and written back in done, however the dialog closes.
 */
#include "fmCategoryEditU.h"

#include <QComboBox>
#include <algorithm>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "DialogPartsU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace {

// Converts code-page text into a QString for a caption.
QString Ui(std::string_view text) { return codepage::ToQString(text); }

// An icon item: white, the 16 x 16 icon centred, a one-pixel frame one pixel inside, grey when selected.
class TLabelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    try {
      // save and restore keep the pen change from leaking into the next item's painting.
      painter->save();
      const QRect r = option.rect;
      painter->fillRect(r, Qt::white);
      const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
      // For an item rect 32 pixels wide at x 0, center() is 15, so the icon spans 8 to 23, eight
      // pixels clear on either side.
      if (!icon.isNull()) icon.paint(painter, QRect(r.center() - QPoint(7, 7), QSize(16, 16)));
      // Unselected items get a white frame, which disappears into the white fill.
      painter->setPen((option.state & QStyle::State_Selected) ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white));
      // drawRect with a one-pixel pen reaches one pixel past the rect's width. Trimming the right
      // and bottom by two therefore leaves a one-pixel gap on every side.
      painter->drawRect(r.adjusted(1, 1, -2, -2));
      painter->restore();
    } catch (...) {
      // A picture that cannot be painted leaves its item blank.
    }
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // A fixed size fits setUniformItemSizes and the grid that resizeEvent computes from
    // kItemWidth.
    return {TfmCategoryEdit::kItemWidth, TfmCategoryEdit::kItemHeight};
  }
};

}  // namespace

TfmCategoryEdit::TfmCategoryEdit(QWidget* owner, const TCatTree& tree, TCatElem* category, std::vector<QIcon> icons)
    : QDialog(owner), rules_(tree, category, static_cast<int>(icons.size())), icons_(std::move(icons)) {
  setObjectName("fmCategoryEdit");
  setMinimumSize(376, 380);
  setMaximumSize(640, 700);
  auto* column = new QVBoxLayout(this);

  auto* nameGroup = new QGroupBox(Ui("Название категории"_w), this);
  auto* nameLayout = new QVBoxLayout(nameGroup);
  edName = new QLineEdit(nameGroup);
  edName->setObjectName("edName");
  SetCodePageValidator(edName, 255);
  nameLayout->addWidget(edName);
  column->addWidget(nameGroup);

  auto* keyGroup = new QGroupBox(Ui("Горячие клавиши"_w), this);
  auto* keyLayout = new QGridLayout(keyGroup);
  keyLayout->addWidget(new QLabel(Ui("Быстрый переход в категорию:   Ctrl+Цифра"_w), keyGroup), 0, 0, 1, 3);
  // The long caption wraps rather than being cut at the dialog's smallest width.
  auto* addKeyCaption = new QLabel(Ui("Быстрое добавление записей в категорию:"_w), keyGroup);
  addKeyCaption->setWordWrap(true);
  keyLayout->addWidget(addKeyCaption, 1, 0);
  keyLayout->addWidget(new QLabel(Ui("Ctrl+Shift+"_w), keyGroup), 1, 1);
  cbFastAccess = new QComboBox(keyGroup);
  cbFastAccess->setObjectName("cbFastAccess");
  for (const std::string& item : TCategoryEditRules::HotKeyItems()) cbFastAccess->addItem(Ui(item));
  keyLayout->addWidget(cbFastAccess, 1, 2);
  column->addWidget(keyGroup);

  auto* labelGroup = new QGroupBox(Ui("Метка категории"_w), this);
  auto* labelLayout = new QVBoxLayout(labelGroup);
  lbLabel = new QListWidget(labelGroup);
  lbLabel->setObjectName("lbLabel");
  lbLabel->setViewMode(QListView::IconMode);
  lbLabel->setFlow(QListView::LeftToRight);
  lbLabel->setWrapping(true);
  lbLabel->setResizeMode(QListView::Adjust);
  lbLabel->setMovement(QListView::Static);
  lbLabel->setSpacing(0);
  lbLabel->setUniformItemSizes(true);
  lbLabel->setItemDelegate(new TLabelDelegate(lbLabel));
  for (int icon : rules_.IconChoices()) {
    auto* item = new QListWidgetItem(QString::number(icon), lbLabel);
    // An icon number beyond the supplied pictures leaves its item without an image, but its number
    // is still chosen and applied.
    if (static_cast<std::size_t>(icon) < icons_.size()) item->setIcon(icons_[static_cast<std::size_t>(icon)]);
  }
  labelLayout->addWidget(lbLabel);
  column->addWidget(labelGroup, 1);

  btnApply = new QPushButton(Ui(rules_.ButtonCaption()), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(Ui("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");
  column->addLayout(DialogButtonRow(btnApply, btnCancel));

  setWindowTitle(Ui(rules_.WindowCaption()));
  // The stored size is applied only when Settings exists; the minimum and maximum sizes still
  // bound it.
  if (Settings) resize(Settings->CatWindow.WindowWidth, Settings->CatWindow.WindowHeight);
  edName->setText(Ui(rules_.InitialName()));
  // When the starting hot key is not among the items, findText gives -1 and the first item is
  // chosen.
  cbFastAccess->setCurrentIndex(std::max(0, cbFastAccess->findText(Ui(rules_.InitialHotKey()))));
  // Row 0 is selected first, so a starting icon that is not in the list still leaves a selection.
  lbLabel->setCurrentRow(0);
  const auto found = lbLabel->findItems(QString::number(rules_.InitialIcon()), Qt::MatchExactly);
  if (!found.isEmpty()) lbLabel->setCurrentItem(found.first());

  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  ConnectGuarded(cbFastAccess, &QComboBox::activated, this, [this](int index) { cbFastAccessSelect(index); });
}

// The chosen hot-key text converted back into the code page.
std::string TfmCategoryEdit::FastAccessText() const { return codepage::FromQString(cbFastAccess->currentText()); }

void TfmCategoryEdit::cbFastAccessSelect(int index) {
  const std::string warning = rules_.HotKeyWarning(codepage::FromQString(cbFastAccess->itemText(index)));
  // An empty warning means the slot is fine, and then no message is shown.
  if (!warning.empty()) Services().MessageBox(codepage::FromQString(windowTitle()), warning, MB_OK | MB_ICONWARNING);
}

void TfmCategoryEdit::btnApplyClick() {
  const QListWidgetItem* item = lbLabel->currentItem();
  // With no item selected, icon 0 is applied.
  const int icon = item ? item->text().toInt() : 0;
  rules_.Apply(TextOf(edName), icon);
  // accepted_ is set before accept() closes the dialog.
  accepted_ = true;
  accept();
}

void TfmCategoryEdit::done(int result) {
  // done runs for Apply, Cancel and closing the window alike, so the size is saved in every case.
  if (Settings) {
    Settings->CatWindow.WindowWidth = width();
    Settings->CatWindow.WindowHeight = height();
  }
  QDialog::done(result);
}

void TfmCategoryEdit::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // As many icon columns as the list's width holds.
  const int columns = std::max(1, lbLabel->viewport()->width() / kItemWidth);
  lbLabel->setGridSize(QSize(lbLabel->viewport()->width() / columns, kItemHeight));
}

void TfmCategoryEdit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus goes to the name once the dialog is visible.
  edName->setFocus();
}
