/*
 * Runs the auto-fill dialog as three stacked pages: options (0), progress (1) and results (2).
 * Next drives the flow: on the options page it checks the disc number and folder and starts a scan
 * job; ScanEnded numbers the found records and shows the results; there Next asks about title
 * duplicates and starts an add job for the checked records. Options live in sett_, a copy of
 * Settings->Auto written back as the user changes them. The scan store is shared with the jobs,
 * and a close during a job cancels it and finishes once the job ends.
 */
#include "fmAutoU.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QLayout>
#include <QStyle>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStorageInfo>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "AddScanRecordsU.h"
#include "AutoRulesU.h"
#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "ImageProcU.h"
#include "FilmCardU.h"
#include "FilmCardViewerU.h"
#include "fmImagePreviewU.h"
#include "MainWindowU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "ScanEntriesU.h"
#include "ScanFolderU.h"
#include "ScanResultsModelU.h"
#include "ScanStoreU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "bsqMIwrapper.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {
// Ui and FromUi carry text between the code-page strings of the catalogue and settings and Qt's
// QString; every caption, value and path shown in a widget passes through one of them.
QString Ui(std::string_view text) { return codepage::ToQString(text); }
std::string FromUi(const QString& text) { return codepage::FromQString(text); }

// The option boxes: object name, caption and [Auto] key, by roll panel.
struct TOptionSpec {
  const char* name;
  std::string_view caption;
  // A pointer to a bool member of TAutoSettValues, so ReadOptions and StoreOptions copy each box
  // with sett_.*value instead of naming the fields one by one.
  bool TAutoSettValues::*value;
};
// Order matters: addBoxes puts each box in the grid row equal to its array index, and the filter
// edit and size row are later placed on the rows their boxes landed in.
const TOptionSpec kScanOptions[] = {
    {"chbIdentifyDescr", "Искать файлы описаний (*.txt)"_w, &TAutoSettValues::IsIdentifyDescr},
    {"chbDescrNameEqualToFilmName", "Имя описания совпадает с именем видеофайла"_w,
     &TAutoSettValues::IsDescrNameEqualToFilmName},
    {"chbIdentifyImages", "Искать изображения"_w, &TAutoSettValues::IsIdentifyImages},
    {"chbUseFilter", "Только файлы с расширениями:"_w, &TAutoSettValues::IsUseFilter},
    {"chbSkipFilesWithSize", "Пропускать файлы меньше"_w, &TAutoSettValues::IsSkipFilesWithSize},
    {"chbGroupFilesInDir", "Объединять файлы одной папки в одну запись"_w, &TAutoSettValues::IsGroupFilesInDir},
};
// chbGetAviInfo, chbUseMediaInfo and chbDeleteDescrFromBeginingToWord are looked up by these
// object names after building, so the names here must match those lookups.
const TOptionSpec kProcessOptions[] = {
    {"chbGetOrigName", "Выделять оригинальное название"_w, &TAutoSettValues::IsGetOrigName},
    {"chbGetYear", "Выделять год"_w, &TAutoSettValues::IsGetYear},
    {"chbReplaceFileNames", "Название записи брать из имени папки"_w, &TAutoSettValues::IsReplaceFileNames},
    {"chbGetAviInfo", "Читать техническую информацию"_w, &TAutoSettValues::IsGetAviInfo},
    {"chbUseMediaInfo", "Использовать MediaInfo"_w, &TAutoSettValues::IsUseMediaInfo},
    {"chbGetValuesFromDescription", "Заполнять поля из описания"_w, &TAutoSettValues::IsGetValuesFromDescription},
    {"chbDeleteDescrFromBeginingToWord", "Удалять начало описания до слова:"_w,
     &TAutoSettValues::IsDeleteDescrFromBeginingToWord},
    {"chbAddFileUrlToDescription", "Добавлять ссылку на файл в описание"_w, &TAutoSettValues::IsAddFileUrlToDescription},
    {"chbAddRecordsToCurrentCategory", "Добавлять записи в текущую категорию"_w,
     &TAutoSettValues::IsAddRecordsToCurrentCategory},
    {"chbCheckDublicateRecords", "Проверять дубликаты в базе"_w, &TAutoSettValues::IsCheckDublicateRecords},
};

// Loads a picture from the Qt resources under ":/images/"; an unknown name gives a null pixmap,
// and the status label then shows no picture.
QPixmap Resource(const QString& name) { return QPixmap(":/images/" + name); }

// The title cell: the name in the text colour, then " / " and the original title in grey.
class TTitleDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    // InitStyleOption fills the option from the model before the text is cleared, so the style
    // still draws the background, selection and focus frame.
    initStyleOption(&opt, index);
    const QString name = index.data(TScanResultsModel::NameRole).toString();
    const QString orig = index.data(TScanResultsModel::OrigNameRole).toString();
    // With the text cleared, drawControl paints the cell without it, and the two parts are drawn
    // by hand below.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // The text rectangle is inset 4 pixels on the left and 2 on the right.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(4, 0, -2, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(opt.font);
    // The name may take the whole width; the width it actually used decides where the original
    // title starts.
    const QString shown = metrics.elidedText(name, Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (!orig.isEmpty()) {
      const int used = name.isEmpty() ? 0 : metrics.horizontalAdvance(shown);
      // Example: a 200-pixel rectangle and a name 120 pixels wide leave 80 pixels for " / " and
      // the original title, elided to fit; a name filling the width leaves nothing visible for it.
      const QRect rest = text.adjusted(used, 0, 0, 0);
      // On a selected row the original title takes the highlighted text colour too, so it stays
      // readable.
      painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : QColor(128, 128, 128));
      // No " / " is drawn before the original title when the name is empty.
      painter->drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                        metrics.elidedText((name.isEmpty() ? QString() : " / ") + orig, Qt::ElideRight, rest.width()));
    }
    painter->restore();
  }
};
// The categories cell: the icon of each of the entry's categories, 16 pixels apart.
class TCategoriesDelegate final : public QStyledItemDelegate {
 public:
  TCategoriesDelegate(std::function<QPixmap(int)> icon, QObject* parent)
      : QStyledItemDelegate(parent), icon_(std::move(icon)) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // Image indexes as the model lists them; icon_ turns each into a pixmap.
    const QVariantList images = index.data(TScanResultsModel::CategoryImagesRole).toList();
    painter->save();
    // The clip keeps icons inside the cell: at the column width of 28 set in BuildResultsPage only
    // the first icon fits whole.
    painter->setClipRect(opt.rect);
    int x = opt.rect.left() + 2;
    for (const QVariant& image : images) {
      const QPixmap pixmap = icon_(image.toInt());
      if (!pixmap.isNull())
        painter->drawPixmap(x, opt.rect.top() + (opt.rect.height() - pixmap.height()) / 2, pixmap);
      // The step is 16 pixels even for a null pixmap, so a missing icon leaves a gap instead of
      // shifting the rest.
      x += 16;
    }
    painter->restore();
  }

 private:
  std::function<QPixmap(int)> icon_;
};
}  // namespace

// The store is held by shared pointer because the scan and add jobs receive it as well, through
// MakeScanJob and MakeAddScanRecordsJob.
TfmAuto::TfmAuto(QWidget* owner) : QDialog(owner), store_(std::make_shared<TScanStore>()) {
  setObjectName("fmAuto");
  setWindowTitle(Ui("Автозаполнение"_w));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  // Without Settings the window works on default-constructed values and stores nothing back.
  if (Settings) sett_ = Settings->Auto;
  // The model must exist before BuildResultsPage, which attaches it to the table.
  model_ = new TScanResultsModel(*store_, this);

  auto* layout = new QVBoxLayout(this);
  pc = new QStackedWidget(this);
  auto* options = new QWidget;
  auto* process = new QWidget;
  auto* results = new QWidget;
  BuildOptionsPage(options);
  {
    auto* l = new QGridLayout(process);
    imgStatus = new QLabel;
    imgStatus->setObjectName("imgStatus");
    imgStatus->setAlignment(Qt::AlignCenter);
    lblProcessStatus = new QLabel;
    lblProcessStatus->setObjectName("lblProcessStatus");
    QFont big = lblProcessStatus->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    lblProcessStatus->setFont(big);
    lblCurrentFile = new QLabel;
    lblCurrentFile->setWordWrap(true);
    // The picture and the texts in the middle of the page.
    l->setRowStretch(0, 1);
    l->setColumnStretch(0, 1);
    // The picture spans rows 1 and 2 beside both labels, while rows 0 and 3 and columns 0 and 3
    // take all spare space.
    l->addWidget(imgStatus, 1, 1, 2, 1);
    l->addWidget(lblProcessStatus, 1, 2, Qt::AlignBottom);
    l->addWidget(lblCurrentFile, 2, 2, Qt::AlignTop);
    lblCurrentFile->setMinimumWidth(400);
    l->setColumnStretch(3, 1);
    l->setRowStretch(3, 1);
  }
  BuildResultsPage(results);
  // The order of addWidget fixes the page indexes 0, 1 and 2 that ShowPage, PageIndex and
  // btnNextClick switch on.
  pc->addWidget(options);
  pc->addWidget(process);
  pc->addWidget(results);
  layout->addWidget(pc, 1);

  auto* buttons = new QHBoxLayout;
  chbClearResults = new QCheckBox(Ui("Очищать результаты предыдущего сканирования"_w));
  // Checked by default, so StartScan empties the store; unchecked, a new scan adds to the results
  // already found.
  chbClearResults->setChecked(true);
  btnBack = new QPushButton(Ui("Назад"_w));
  btnNext = new QPushButton(Ui("Далее"_w));
  BitBtn1 = new QPushButton(Ui("Закрыть"_w));
  btnBack->setObjectName("btnBack");
  btnNext->setObjectName("btnNext");
  buttons->addWidget(chbClearResults);
  buttons->addStretch(1);
  for (QPushButton* b : {btnBack, btnNext, BitBtn1}) {
    // No button is pressed by Enter through focus alone; the default button is chosen by ShowPage
    // instead.
    b->setAutoDefault(false);
    b->setMinimumWidth(90);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  ConnectGuarded(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  ConnectGuarded(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
  // Close goes through close(), so closeEvent can cancel a running job and store the window's
  // settings.
  ConnectGuarded(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

TfmAuto::~TfmAuto() = default;

void TfmAuto::BuildOptionsPage(QWidget* page) {
  auto* l = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(Ui("Папка для сканирования:"_w)));
  cbPath = new QComboBox;
  cbPath->setObjectName("cbPath");
  cbPath->setEditable(true);
  top->addWidget(cbPath, 1);
  auto* bitbtnBrowse = new QPushButton(Ui("Изменить"_w));
  bitbtnBrowse->setAutoDefault(false);
  top->addWidget(bitbtnBrowse);
  l->addLayout(top);
  // A flat button styled as a link; its text and the panel's visibility follow
  // sett_.IsShowOptionsPanel.
  lblShowOptions = new QPushButton;
  lblShowOptions->setFlat(true);
  lblShowOptions->setStyleSheet("text-align: left; color: palette(link); text-decoration: underline;");
  l->addWidget(lblShowOptions, 0, Qt::AlignLeft);

  pnlOptions = new QWidget;
  auto* panels = new QGridLayout(pnlOptions);
  panels->setContentsMargins(0, 0, 0, 0);
  // Each box built here joins options_ with its member pointer and stores all options on each
  // click; its row is the spec's position in its array, got from its address.
  auto addBoxes = [this](QGridLayout* grid, const auto& specs) {
    for (const TOptionSpec& spec : specs) {
      auto* box = new QCheckBox(Ui(spec.caption));
      box->setObjectName(spec.name);
      options_.push_back({box, spec.value});
      grid->addWidget(box, static_cast<int>(&spec - std::begin(specs)), 0);
      ConnectGuarded(box, &QCheckBox::clicked, this, [this] { StoreOptions(); });
    }
  };
  auto box = [](const char* title) {
    auto* group = new QGroupBox(Ui(title));
    return std::pair{group, new QGridLayout(group)};
  };
  // The boxes are not the window's children until the page joins it.
  auto find = [this](const char* name) {
    for (const TOption& option : options_)
      if (option.box->objectName() == name) return option.box;
    // Null when no box in options_ has that name.
    return static_cast<QCheckBox*>(nullptr);
  };

  auto rowOf = [](QGridLayout* grid, QWidget* widget) {
    int row = 0, column = 0, rows = 0, columns = 0;
    // Gives the grid row a widget was placed in, so a companion field can sit in column 1 of the
    // same row.
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
    return row;
  };

  auto [scan, scanGrid] = box("Сканирование"_w.data());
  addBoxes(scanGrid, kScanOptions);
  chbUseFilter = find("chbUseFilter");
  edFilter = new QLineEdit;
  edFilter->setObjectName("edFilter");
  SetCodePageValidator(edFilter);
  scanGrid->addWidget(edFilter, rowOf(scanGrid, chbUseFilter), 1);
  auto* sizeRow = new QHBoxLayout;
  lblMinFileSize = new QLabel;
  auto* BitBtn2 = new QPushButton("...");
  BitBtn2->setAutoDefault(false);
  BitBtn2->setFixedWidth(30);
  sizeRow->addWidget(lblMinFileSize);
  sizeRow->addWidget(BitBtn2);
  sizeRow->addStretch(1);
  // The minimum-size label and its "..." button share the row of the skip-small-files box.
  scanGrid->addLayout(sizeRow, rowOf(scanGrid, find("chbSkipFilesWithSize")), 1);
  scanGrid->setColumnStretch(1, 1);
  // An empty stretching row after the last box keeps the boxes packed at the top.
  scanGrid->setRowStretch(scanGrid->rowCount(), 1);

  auto [process, processGrid] = box("Обработка"_w.data());
  addBoxes(processGrid, kProcessOptions);
  chbGetAviInfo = find("chbGetAviInfo");
  chbUseMediaInfo = find("chbUseMediaInfo");
  chbDeleteDescrFromBeginingToWord = find("chbDeleteDescrFromBeginingToWord");
  edDescrWordToDeleteTo = new QLineEdit;
  edDescrWordToDeleteTo->setObjectName("edDescrWordToDeleteTo");
  SetCodePageValidator(edDescrWordToDeleteTo);
  processGrid->addWidget(edDescrWordToDeleteTo, rowOf(processGrid, chbDeleteDescrFromBeginingToWord), 1);
  processGrid->setColumnStretch(1, 1);
  processGrid->setRowStretch(processGrid->rowCount(), 1);

  // Plain variables: the lambda below captures the grid, and clang 14 cannot capture a structured binding.
  const auto defaultsBox = box("Значения по умолчанию"_w.data());
  auto* defaults = defaultsBox.first;
  auto* defaultsGrid = defaultsBox.second;
  int row = 0;
  // Row is captured by reference, so each call lays its label and combo on the next row and moves
  // on; the label can be handed back so Prepare can replace its caption.
  auto combo = [&](const QString& caption, QLabel** label = nullptr) {
    auto* c = new QComboBox;
    c->setEditable(true);
    SetCodePageValidator(c);
    auto* lbl = new QLabel(caption);
    if (label) *label = lbl;
    defaultsGrid->addWidget(lbl, row, 0);
    defaultsGrid->addWidget(c, row++, 1);
    return c;
  };
  cbDefValMedium = combo(Ui("Носитель:"_w));
  cbDefValMedium->setObjectName("cbDefValMedium");
  cbDefValQuality = combo(Ui("Качество:"_w));
  cbDefValQuality->setObjectName("cbDefValQuality");
  cbDefValGroup = combo(Ui("Группа:"_w), &lblDefValGroup);
  cbDefValGroup->setObjectName("cbDefValGroup");
  // The six user-field rows start as "Поле 1:" to "Поле 6:" and get the catalogue's field captions
  // in Prepare.
  for (int i = 0; i < 6; ++i)
    cbDefValUserField[i] = combo(Ui("Поле "_w) + QString::number(i + 1) + ":", &lblDefValUserField[i]);
  auto* discRow = new QHBoxLayout;
  udNDisk = new QSpinBox;
  udNDisk->setObjectName("udNDisk");
  // The same bounds as ValidateDiscNumber, so a value the box accepts passes that check.
  udNDisk->setRange(kMinDiscNumber, kMaxDiscNumber);
  // Without group separators the box's clean text stays plain digits, the form ValidateDiscNumber
  // reads.
  udNDisk->setGroupSeparatorShown(false);
  auto* btnGenerateNDisk = new QPushButton(Ui("Новый"_w));
  btnGenerateNDisk->setToolTip(Ui("Генерировать уникальный номер"_w));
  btnGenerateNDisk->setAutoDefault(false);
  discRow->addWidget(udNDisk, 1);
  discRow->addWidget(btnGenerateNDisk);
  defaultsGrid->addWidget(new QLabel(Ui("Номер диска:"_w)), row, 0);
  defaultsGrid->addLayout(discRow, row++, 1);
  chbAutoGenerateUniqueNDisk = new QCheckBox(Ui("Всегда генерировать уникальный номер диска"_w));
  chbAutoGenerateUniqueNDisk->setObjectName("chbAutoGenerateUniqueNDisk");
  // This box is not in the spec tables, so it is added to options_ by hand to be read and stored
  // with the others.
  options_.push_back({chbAutoGenerateUniqueNDisk, &TAutoSettValues::IsAutoGenerateUniqueNDisk});
  defaultsGrid->addWidget(chbAutoGenerateUniqueNDisk, row++, 0, 1, 2);
  defaultsGrid->setColumnStretch(1, 1);
  defaultsGrid->setRowStretch(row, 1);
  ConnectGuarded(chbAutoGenerateUniqueNDisk, &QCheckBox::clicked, this, [this] { StoreOptions(); });

  // Scanning above processing on the left, the default values on the right.
  panels->addWidget(scan, 0, 0);
  panels->addWidget(process, 1, 0);
  panels->addWidget(defaults, 0, 1, 2, 1);
  // The left column gets three parts of the spare width, the defaults column two.
  panels->setColumnStretch(0, 3);
  panels->setColumnStretch(1, 2);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(pnlOptions);
  l->addWidget(scroll, 1);
  auto* hidden = new QWidget;  // keeps the path row at the top while the options are hidden
  hidden->setObjectName("pnlOptionsSpacer");
  l->addWidget(hidden, 1);

  // The scroll area and the spacer take turns, so one of them holds the page's stretch at any
  // time.
  auto updatePanel = [this, scroll, hidden] {
    scroll->setVisible(sett_.IsShowOptionsPanel);
    hidden->setVisible(!sett_.IsShowOptionsPanel);
    lblShowOptions->setText(sett_.IsShowOptionsPanel ? Ui("Скрыть параметры сканирования"_w)
                                                     : Ui("Показать параметры сканирования"_w));
  };
  updatePanel();
  // The panel state is written to sett_ and Settings right here, since StoreOptions does not copy
  // it.
  ConnectGuarded(lblShowOptions, &QPushButton::clicked, this, [this, updatePanel] {
    sett_.IsShowOptionsPanel = !sett_.IsShowOptionsPanel;
    if (Settings) Settings->Auto.IsShowOptionsPanel = sett_.IsShowOptionsPanel;
    updatePanel();
  });
  ConnectGuarded(bitbtnBrowse, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, Ui("Выберите папку для сканирования"_w), cbPath->currentText());
    // An empty answer means the dialog was cancelled, and the path stays.
    if (chosen.isEmpty()) return;
    std::error_code error;
    // A chosen folder that is not a directory puts the notice in the path box instead.
    if (fs::is_directory(codepage::PathFromQString(chosen), error)) {
      cbPath->setCurrentText(chosen);
      StoreOptions();
    } else {
      cbPath->setCurrentText(Ui("Неверно указан путь!"_w));
    }
  });
  ConnectGuarded(BitBtn2, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString answer = QInputDialog::getText(
        this, Ui("Минимальный размер файла (МБ)"_w),
        Ui("Введите минимальный размер файлов (в мегабайтах), которые должны обрабатываться автозаполнением"_w),
        QLineEdit::Normal, QString::number(sett_.MinFileSize), &ok);
    // Cancel keeps the old size; QString::toInt gives 0 for text that is not a number, so "abc"
    // stores 0 and "  150 " stores 150.
    if (!ok) return;
    sett_.MinFileSize = answer.trimmed().toInt();
    StoreOptions();
  });
  // Puts the next free NDisc number of the main catalogue into the box.
  ConnectGuarded(btnGenerateNDisk, &QPushButton::clicked, this,
                 [this] { udNDisk->setValue(NextFreeNumberOf(*MainDataBase(), "NDisc")); });
  // Typing in either edit or changing the path text stores the options at once.
  ConnectGuarded(edFilter, &QLineEdit::textEdited, this, [this] { StoreOptions(); });
  ConnectGuarded(edDescrWordToDeleteTo, &QLineEdit::textEdited, this, [this] { StoreOptions(); });
  ConnectGuarded(cbPath, &QComboBox::currentTextChanged, this, [this] { StoreOptions(); });
}

void TfmAuto::BuildResultsPage(QWidget* page) {
  auto* l = new QVBoxLayout(page);
  l->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar;
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* edit = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), Ui("Редактировать"_w));
  edit->setToolTip(Ui("Редактировать запись"_w));
  QAction* group = bar->addAction(style()->standardIcon(QStyle::SP_DirIcon), Ui("Группировать"_w));
  group->setToolTip(Ui("Группировать выбранные записи"_w));
  QAction* duplicates = bar->addAction(style()->standardIcon(QStyle::SP_TrashIcon), Ui("Удалить дубликаты"_w));
  duplicates->setToolTip(
      Ui("Удалить дубликаты (дубликаты, если одинаковы названия, размер, время, видео кодек, аудио и разрешение)"_w));
  edit->setObjectName("ToolButton3");
  group->setObjectName("btnGroupRecords");
  duplicates->setObjectName("ToolButton2");
  l->addWidget(bar);

  auto* split = pnlSplit = new QSplitter;
  sgScan = new QTableView;
  sgScan->setObjectName("sgScan");
  sgScan->setModel(model_);
  // The delegates are children of the table and draw only the title and categories columns.
  sgScan->setItemDelegateForColumn(TScanResultsModel::colTitle, new TTitleDelegate(sgScan));
  sgScan->setItemDelegateForColumn(TScanResultsModel::colCategories,
                                   new TCategoriesDelegate([this](int image) { return CategoryIcon(image); }, sgScan));
  // The answer is -1 when there is no category tree or it lacks the id; the model then leaves that
  // category out.
  model_->CategoryImageIndex = [](int categoryId) {
    const TCatElem* category = CatTree() ? CatTree()->FindCategory(categoryId) : nullptr;
    return category ? category->ImageIndex : -1;
  };
  sgScan->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgScan->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No cell opens an editor; check marks change through a click on the box, Space or the context
  // menu.
  sgScan->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgScan->verticalHeader()->hide();
  // Rows are the font height plus 6 pixels.
  sgScan->verticalHeader()->setDefaultSectionSize(sgScan->fontMetrics().height() + 6);
  sgScan->horizontalHeader()->setStretchLastSection(true);
  sgScan->setColumnWidth(TScanResultsModel::colNumber, 36);
  sgScan->setColumnWidth(TScanResultsModel::colCheck, 24);
  sgScan->setColumnWidth(TScanResultsModel::colCategories, 28);
  // Right-clicking the table shows the three check actions added below.
  sgScan->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The filter handles the arrows, Enter and Space on the table; see eventFilter.
  sgScan->installEventFilter(this);
  auto* checkAll = new QAction(Ui("Выбрать все"_w), sgScan);
  auto* uncheckAll = new QAction(Ui("Убрать выбор со всех"_w), sgScan);
  auto* invert = new QAction(Ui("Инвертировать выбор"_w), sgScan);
  sgScan->addActions({checkAll, uncheckAll, invert});
  htmlv = new TFilmCardViewer;
  htmlv->setObjectName("htmlv");
  htmlv->CategoryIcon = [this](int image) {
    const QPixmap icon = CategoryIcon(image);
    // A null pixmap becomes a null image for the card.
    return icon.isNull() ? QImage() : icon.toImage();
  };
  // The card's links open what they name; the catalogue's own searches have no place among the results.
  htmlv->OnLinkClicked = [this](const std::string& link, Qt::KeyboardModifiers modifiers) {
    // The Ctrl flag and the person-search setting go to ClassifyCardLink; a local page is shown in
    // the card itself, any other target goes to OpenCardLink.
    const TCardLink target = ClassifyCardLink(link, modifiers & Qt::ControlModifier,
                                              Settings ? Settings->FilmCard.PersonSearchString : std::string());
    if (target.Kind == TCardLinkKind::LocalPage)
      htmlv->ShowPageFile(codepage::PathFromQString(Ui(target.Target)));
    else
      OpenCardLink(target);
  };
  htmlv->OnImageClicked = [this](const std::string& source) {
    // The clicked image belongs to the record of currentRow_, which the selection handler below
    // keeps up to date.
    const int key = store_->ScanDataSet().KeyAt(currentRow_);
    if (key < 0 || store_->ScanDataBase().IsDeleted(key)) return;
    const TPathList images = store_->ScanDB().Entry(key).Images;
    if (images.empty()) return;
    // A source that is a file URL is turned into its local path; any other source is read as a
    // path as it stands.
    const fs::path clicked = codepage::PathFromQString(QUrl(Ui(source)).toLocalFile().isEmpty()
                                                           ? Ui(source)
                                                           : QUrl(Ui(source)).toLocalFile());
    const auto at = std::find(images.begin(), images.end(), clicked);
    // Example: images a.jpg and b.jpg and a click on b.jpg open the preview at index 1; a source
    // matching neither opens it at 0.
    TfmImagePreview::Execute(this, images, at == images.end() ? 0 : static_cast<int>(at - images.begin()));
  };
  split->addWidget(sgScan);
  split->addWidget(htmlv);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  l->addWidget(split, 1);
  auto* statbar = new QStatusBar;
  statbar->setSizeGripEnabled(false);
  statbarTotal = new QLabel;
  statbarSize = new QLabel;
  statbar->addWidget(statbarTotal);
  statbar->addWidget(statbarSize, 1);
  l->addWidget(statbar);

  // Maps the table's current row to a key; the edit actions act only when it gives a key of 0 or
  // more.
  auto current = [this] { return store_->ScanDataSet().KeyAt(sgScan->currentIndex().row()); };
  ConnectGuarded(edit, &QAction::triggered, this, [this, current] {
    if (current() >= 0) EditScanRecord(current());
  });
  ConnectGuarded(sgScan, &QTableView::doubleClicked, this, [this, current] {
    if (current() >= 0) EditScanRecord(current());
  });
  ConnectGuarded(group, &QAction::triggered, this, [this] { btnGroupRecordsClick(); });
  ConnectGuarded(duplicates, &QAction::triggered, this, [this] { ToolButton2Click(); });
  // The init-capture copies each change into its own lambda, so each action keeps its value after
  // the loop.
  for (auto [action, change] : {std::pair{checkAll, TCheckChange::CheckAll}, std::pair{uncheckAll, TCheckChange::UncheckAll},
                                std::pair{invert, TCheckChange::Invert}})
    ConnectGuarded(action, &QAction::triggered, this, [this, change = change] {
      ChangeChecks(*store_, change);
      // The model is told after the store changed, so the views repaint the marks; the status bar
      // then shows the new checked size.
      model_->ChecksChanged();
      UpdateStatusBar();
    });
  // A click on a check box reaches setData, whose dataChanged lands here and refreshes both status
  // texts.
  ConnectGuarded(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateStatusBar(); });
  ConnectGuarded(sgScan->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                 [this](const QModelIndex& index, const QModelIndex&) {
                   // CurrentRow_ also serves the image click and the arrow release in eventFilter.
                   currentRow_ = index.row();
                   // While an arrow key is held the card follows only when it is let go.
                   if (!arrowHeld_) ShowPreview(store_->ScanDataSet().KeyAt(index.row()));
                 });
}

int TfmAuto::OptionsFitWidth() const {
  // Both columns of options side by side with nothing cut, within the screen.
  const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
  // Example: a panel hint of 900 pixels, a 16-pixel scroll bar and 9-pixel margins give 900 + 16 +
  // 18 + 8 = 942, cut down to the screen's available width when that is smaller.
  int width = pnlOptions->sizeHint().width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + margins.left() +
              margins.right() + 8;
  if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width());
  return width;
}

void TfmAuto::Prepare(int categoryId) {
  categoryId_ = categoryId;
  // A maximized window keeps its state; otherwise the stored size is widened to at least 640 by
  // 480 and to the width that fits both option columns.
  if (sett_.IsMaximized)
    setWindowState(windowState() | Qt::WindowMaximized);
  else
    resize(std::max({sett_.WindowWidth, 640, OptionsFitWidth()}), std::max(sett_.WindowHeight, 480));
  // A stored position below 1 on either axis, as closeEvent writes -1, leaves the placement to the
  // window system.
  if (sett_.WindowXPos >= 1 && sett_.WindowYPos >= 1) move(sett_.WindowXPos, sett_.WindowYPos);
  // MediaInfo is switched off in sett_ before ReadOptions, so the box comes up unchecked.
  if (sett_.IsUseMediaInfo && !MediaInfoAvailable()) {
    sett_.IsUseMediaInfo = false;
    Services().ShowMessage(std::string(
        "Библиотека \"libmediainfo.so.0\" не была найдена в каталоге программы.\r\nИзвлечение технической информации с "
        "помощью MediaInfo невозможно."_w));
  }
  ReadOptions();
  LoadCategoryIcons();
  if (const auto& db = MainDataBase()) {
    // The combo lists the field's distinct catalogue values, then shows the stored default, which
    // need not be among them since the combo is editable.
    auto fill = [&](QComboBox* box, std::string_view field, const std::string& value) {
      std::vector<std::string> values;
      if (db->FieldExists(field)) db->GetDistinctValues(field, values);
      for (const std::string& v : values) box->addItem(Ui(v));
      box->setCurrentText(Ui(value));
    };
    fill(cbDefValMedium, "Medium", sett_.DefMediumVal);
    fill(cbDefValQuality, "Quality", sett_.DefQualityVal);
    fill(cbDefValGroup, "Group", sett_.DefGroupVal);
    const std::string* values[] = {&sett_.DefUserField1Val, &sett_.DefUserField2Val, &sett_.DefUserField3Val,
                                   &sett_.DefUserField4Val, &sett_.DefUserField5Val, &sett_.DefUserField6Val};
    // Without Settings every user field offers its values.
    const bool generate[] = {Settings ? Settings->RecordWindow.IsGenerateValuesUserField1 : true,
                             Settings ? Settings->RecordWindow.IsGenerateValuesUserField2 : true,
                             Settings ? Settings->RecordWindow.IsGenerateValuesUserField3 : true,
                             Settings ? Settings->RecordWindow.IsGenerateValuesUserField4 : true,
                             Settings ? Settings->RecordWindow.IsGenerateValuesUserField5 : true,
                             Settings ? Settings->RecordWindow.IsGenerateValuesUserField6 : true};
    for (int i = 0; i < 6; ++i) {
      const std::string field = "UserField" + std::to_string(i + 1);
      // A user field whose value generation is off is looked up under the name "-" instead of its
      // own, so its list does not take that field's values.
      fill(cbDefValUserField[i], generate[i] ? std::string_view(field) : std::string_view("-"), *values[i]);
      const int column = db->FieldIndex(field);
      // The row label takes the catalogue's caption for the field when the field exists.
      if (column >= 0) lblDefValUserField[i]->setText(Ui(db->Field(column).GetCaption()) + ":");
    }
    const int group = db->FieldIndex("Group");
    if (group >= 0) lblDefValGroup->setText(Ui(db->Field(group).GetCaption()) + ":");
  }
  udNDisk->setValue(sett_.DefNDiskVal);
  // The card takes its stored share of the width.
  const double ratio = std::clamp(sett_.pnlCardWidthRatio, 0.1, 0.9);
  // Uses width() after the resize above, so this has to follow it.
  pnlSplit->setSizes({int(std::lround(width() * (1 - ratio))), int(std::lround(width() * ratio))});
  // Coming after ReadOptions matters: setting the path list's current item can fire
  // currentTextChanged, whose StoreOptions copies every box back into sett_ and Settings.
  FillPathList();
  SetStatusImage("SCANSEARCH_03");
  // Showing page 0 also draws a new disc number when the auto-generate box is checked.
  ShowPage(0);
}

// The category icons as the trees draw them: the tiles of Labels.bmp in the program folder.
void TfmAuto::LoadCategoryIcons() {
  // Cleared first, so a second Prepare does not append a second set.
  categoryIcons_.clear();
  for (const QImage& image : LoadCategoryIconImages()) categoryIcons_.push_back(QPixmap::fromImage(image));
}

// An index outside the list shows the first icon, as in the grids.
QPixmap TfmAuto::CategoryIcon(int imageIndex) const {
  if (categoryIcons_.empty()) return {};
  // Example: with 10 icons, indexes 12 and -1 both show icon 0; with no icons at all each index
  // gives a null pixmap, which the delegate skips.
  const bool inside = imageIndex >= 0 && static_cast<std::size_t>(imageIndex) < categoryIcons_.size();
  return categoryIcons_[inside ? static_cast<std::size_t>(imageIndex) : 0];
}

// The last folder chosen, then the discs and removable volumes mounted now.
void TfmAuto::FillPathList() {
  std::vector<TVolume> volumes;
  // Only volumes that are valid and ready are offered.
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady())
      volumes.push_back({volume.rootPath(), volume.fileSystemType(), volume.device()});
  cbPath->clear();
  cbPath->addItems(ScanPathChoices(codepage::StoredPathToQString(sett_.LastSelectedPath), volumes));
  // The first item, the last folder when there is one, becomes current.
  cbPath->setCurrentIndex(0);
}

void TfmAuto::ReadOptions() {
  // Each box shows the bool its member pointer names in sett_.
  for (const TOption& option : options_) option.box->setChecked(sett_.*option.value);
  edFilter->setText(Ui(sett_.FilterString));
  edDescrWordToDeleteTo->setText(Ui(sett_.DescrWordToDeleteTo));
  lblMinFileSize->setText(QString::number(sett_.MinFileSize) + Ui(" МБ"_w));
  // The enabled states are set after the boxes, so they follow the values just read.
  UpdateMediaInfoBox();
}

// Every option is stored at once, as the user changes it.
void TfmAuto::StoreOptions() {
  // Boxes go to sett_ first; the minimum size has no widget and is only copied on, and the default
  // values and disc number are stored by StartScan and closeEvent instead.
  for (const TOption& option : options_) sett_.*option.value = option.box->isChecked();
  sett_.FilterString = FromUi(edFilter->text());
  sett_.DescrWordToDeleteTo = FromUi(edDescrWordToDeleteTo->text());
  sett_.LastSelectedPath = codepage::StoredPathFromQString(cbPath->currentText());
  lblMinFileSize->setText(QString::number(sett_.MinFileSize) + Ui(" МБ"_w));
  // Coming before the copy into Settings, this may clear IsUseMediaInfo in sett_ when the library
  // is missing, and Settings then receives the cleared value.
  UpdateMediaInfoBox();
  if (Settings) {
    TAutoSettValues& stored = Settings->Auto;
    for (const TOption& option : options_) stored.*option.value = sett_.*option.value;
    stored.FilterString = sett_.FilterString;
    stored.DescrWordToDeleteTo = sett_.DescrWordToDeleteTo;
    stored.LastSelectedPath = sett_.LastSelectedPath;
    stored.MinFileSize = sett_.MinFileSize;
  }
}

void TfmAuto::UpdateMediaInfoBox() {
  // Example: with no library and the box checked, the box and sett_.IsUseMediaInfo are cleared and
  // the box is disabled.
  const bool library = MediaInfoAvailable();
  if (!library && chbUseMediaInfo->isChecked()) {
    chbUseMediaInfo->setChecked(false);
    sett_.IsUseMediaInfo = false;
  }
  // The MediaInfo box needs both the technical-information box and the library.
  chbUseMediaInfo->setEnabled(chbGetAviInfo->isChecked() && library);
  edFilter->setEnabled(chbUseFilter->isChecked());
  edDescrWordToDeleteTo->setEnabled(chbDeleteDescrFromBeginingToWord->isChecked());
}

int TfmAuto::PageIndex() const { return pc->currentIndex(); }
// Job_ is kept after its end; IsRunning tells a finished job from a running one.
bool TfmAuto::JobRunning() const { return job_ && job_->IsRunning(); }

void TfmAuto::SetStatusImage(const std::string& name) { imgStatus->setPixmap(Resource(Ui(name))); }

void TfmAuto::ShowPage(int pageIndex) {
  pc->setCurrentIndex(pageIndex);
  switch (pageIndex) {
    case 0:
      btnBack->setEnabled(false);
      btnNext->setText(Ui("Далее"_w));
      btnNext->setEnabled(true);
      btnNext->setDefault(true);
      // Each visit to page 0 with the auto-generate box checked and a catalogue open gives a new
      // disc number.
      if (chbAutoGenerateUniqueNDisk->isChecked() && MainDataBase())
        udNDisk->setValue(NextFreeNumberOf(*MainDataBase(), "NDisc"));
      break;
    case 1:
      // On the progress page both buttons stay disabled until the job ends; Close still works and
      // cancels it.
      btnNext->setEnabled(false);
      btnBack->setEnabled(false);
      break;
    default:
      btnBack->setEnabled(true);
      btnNext->setText(Ui("Добавить"_w));
      // Add is enabled only when the scan base has at least one slot.
      btnNext->setEnabled(store_->ScanDataBase().SlotCount() > 0);
      btnNext->setDefault(false);
      // Clears the last file name left from scanning.
      lblCurrentFile->clear();
      sgScan->setFocus();
      break;
  }
}

void TfmAuto::btnBackClick() { ShowPage(0); }

void TfmAuto::btnNextClick() {
  // Ignored while a job runs.
  if (JobRunning()) return;
  switch (pc->currentIndex()) {
    case 0: {
      std::string message;
      // A cleared box reads 0 and is set to 0; a failure shows the message and stays on page 0.
      const std::optional<int> disc = ValidateDiscNumber(FromUi(udNDisk->cleanText()), message);
      if (!disc) return Services().ShowMessage(message);
      udNDisk->setValue(*disc);
      std::error_code error;
      // The trimmed path must name an existing directory before scanning starts.
      if (!fs::is_directory(codepage::PathFromQString(cbPath->currentText().trimmed()), error))
        return Services().ShowMessage(std::string("Проверьте путь сканирования!"_w));
      StartScan();
      break;
    }
    // Next is enabled on page 1 only after AddingEnded, where it reads "В начало" and leads back
    // to the options.
    case 1:
      ShowPage(0);
      break;
    default: {
      // The duplicate question may clear marks, so the model is told before counting.
      if (sett_.IsCheckDublicateRecords && MainDataBase()) {
        AskAboutDuplicates(*store_, *MainDataBase(), [](const std::string& question) {
          return Services().MessageBox(std::string("Добавление записи"_w), question, MB_YESNO | MB_ICONQUESTION) == IDYES;
        });
        model_->ChecksChanged();
      }
      // Counted after the question, so records unchecked there are not added; with none left the
      // results page stays and a message is shown.
      const int checked = CountCheckedRows(*store_);
      if (checked == 0) return Services().ShowMessage(std::string("Не выбрано ни одной записи для добавления"_w));
      ShowPage(1);
      lblProcessStatus->setText(Ui("Добавление новых записей ("_w) + QString::number(checked) + Ui(" шт.)"_w));
      StartAdding();
      break;
    }
  }
}

void TfmAuto::RunJob(std::unique_ptr<TJob> job, void (TfmAuto::*ended)(const std::string&)) {
  // Assigning job_ frees any finished job together with its connections.
  job_ = std::move(job);
  ConnectGuarded(job_.get(), &TJob::ProgressChanged, this, [this](const TJobProgress& p) { JobProgress(p); });
  // The ending method runs first with the error text, then a close asked for during the job is
  // carried out.
  ConnectGuarded(job_.get(), &TJob::Finished, this, [this, ended](const std::string& error) {
    (this->*ended)(error);
    CloseIfAsked();
  });
  job_->Start();
}

void TfmAuto::JobProgress(const TJobProgress& p) {
  // For a scan report wParam is the number found so far and text the current file; for an add
  // report wParam is the record being added and lParam the total, giving for example "Добавление
  // записей в базу: 3/10".
  if (p.message == WM_AUTOSCANFOUND) {
    lblProcessStatus->setText(Ui("Определено: "_w) + QString::number(p.wParam));
    lblCurrentFile->setText(Ui(p.text));
    SetStatusImage(ScanStatusPicture(p.wParam));
  } else if (p.message == WM_AUTOADDPROGRESS) {
    lblProcessStatus->setText(Ui("Добавление записей в базу: "_w) + QString::number(p.wParam) + "/" +
                              QString::number(p.lParam));
    SetStatusImage(AddStatusPicture(p.wParam));
  }
}

void TfmAuto::StartScan() {
  ShowPage(1);
  lblProcessStatus->setText(Ui("Ждите, идет сканирование...."_w));
  SetStatusImage("SCANSEARCH_01");
  // Options and default values are taken from the widgets into sett_ before the request is built
  // from sett_, so the scan uses what the page shows.
  StoreOptions();
  sett_.DefMediumVal = FromUi(cbDefValMedium->currentText());
  sett_.DefQualityVal = FromUi(cbDefValQuality->currentText());
  sett_.DefGroupVal = FromUi(cbDefValGroup->currentText());
  std::string* userValues[] = {&sett_.DefUserField1Val, &sett_.DefUserField2Val, &sett_.DefUserField3Val,
                               &sett_.DefUserField4Val, &sett_.DefUserField5Val, &sett_.DefUserField6Val};
  for (int i = 0; i < 6; ++i) *userValues[i] = FromUi(cbDefValUserField[i]->currentText());
  sett_.DefNDiskVal = udNDisk->value();
  // Reset follows Clear so the table does not read rows the store no longer has.
  if (chbClearResults->isChecked()) store_->Clear();
  model_->Reset();
  // Without Settings default record-window values are used; categoryId_ is the category given to
  // Prepare.
  const TScanRequest request =
      MakeScanRequest(codepage::PathFromQString(cbPath->currentText().trimmed()), sett_,
                      Settings ? static_cast<const TRecordWindowSettValues&>(Settings->RecordWindow) : TRecordWindowSettValues{},
                      CatTree().get(), categoryId_);
  RunJob(MakeScanJob(store_, request), &TfmAuto::ScanEnded);
}

void TfmAuto::ScanEnded(const std::string& error) {
  // Runs after a cancel or an error too, showing whatever the scan found; the view is refreshed
  // before the numbering and the model reset.
  store_->RefreshView();
  NumberScanFilms(*store_, MainDataBase().get());
  ResultsChanged();
  ShowPage(2);
  // A cancel is not reported as an error.
  if (!error.empty() && error != TJob::CancelledText()) Services().ShowMessage(error);
  if (const std::string notice = LostLettersNotice(*store_); !notice.empty()) Services().ShowMessage(notice);
}

void TfmAuto::ResultsChanged() {
  model_->Reset();
  UpdateStatusBar();
  // The reset drops the current index, so the first row is made current and shown again; with no
  // rows the card is cleared.
  if (model_->rowCount() > 0) {
    sgScan->setCurrentIndex(model_->index(0, TScanResultsModel::colTitle));
    ShowPreview(store_->ScanDataSet().KeyAt(0));
  } else {
    htmlv->ClearCard();
  }
}

void TfmAuto::StartAdding() {
  TAddScanOptions options;
  options.Pause = addPause_;
  options.ResizeImages = CurrentImageSettings().IsResize;
  options.UseCatFilter = Settings && Settings->Main.IsUseCatFilter;
  options.CatFilterByChildElements = Settings && Settings->Main.IsCatFilterByChildElements;
  auto result = std::make_shared<TAddScanResult>();
  auto job = MakeAddScanRecordsJob(store_, options, result);
  // The records stay whatever the end: the last one the main view shows is kept.
  connect(job.get(), &TJob::Finished, this, [this, result] {
    // A job that added nothing leaves lastAddedKey_ as it was.
    if (result->LastAddedKey >= 0) lastAddedKey_ = result->LastAddedKey;
  });
  RunJob(std::move(job), &TfmAuto::AddingEnded);
}

void TfmAuto::AddingEnded(const std::string& error) {
  SetStatusImage("OK_01");
  lblProcessStatus->setText(Ui("Готово"_w));
  // The progress page stays with both buttons enabled, and Back and Next both lead to the options
  // page.
  btnBack->setEnabled(true);
  btnNext->setText(Ui("В начало"_w));
  btnNext->setEnabled(true);
  if (!error.empty() && error != TJob::CancelledText()) Services().ShowMessage(error);
}

void TfmAuto::UpdateStatusBar() {
  statbarTotal->setText(Ui(TotalRowsText(*store_)));
  statbarSize->setText(Ui(CheckedSizeText(*store_)));
}

void TfmAuto::ShowPreview(int scanKey) {
  const TSDataBase& db = store_->ScanDataBase();
  // Keys out of range or deleted clear the card, since callers pass whatever KeyAt gave for a row.
  if (scanKey < 0 || scanKey >= db.SlotCount() || db.IsDeleted(scanKey)) return htmlv->ClearCard();
  const TScanFilmInfo& entry = store_->ScanDB().Entry(scanKey);
  const TFilmCardOptions options = CurrentFilmCardOptions();
  const TTextList description = TextLines(entry.Description);
  htmlv->SetImageFolder(FilmCardImageFolder(options));
  TCatList categories;
  if (const auto& tree = CatTree())
    for (const int id : entry.Categories) categories.Add(tree->FindCategory(id));
  htmlv->ShowCard(FilmCardHtmlOf(db, scanKey, entry.Images, description, &categories, false, options));
}

void TfmAuto::EditScanRecord(int scanKey) {
  // The opener main installs opens the record window in scan mode over this store and returns
  // after it closes; without an opener nothing happens.
  const TScanRecordWindowOpener& open = ScanRecordWindowOpener();
  if (!open || scanKey < 0) return;
  const int row = store_->ScanDataSet().IndexOfKey(scanKey);
  // Entries starts at the record's row and follows the record window as it moves to other results.
  TScanStoreEntries entries(*store_, row);
  open(this, store_->ScanDataBase(), store_->ScanDataSet(), entries, scanKey);
  // The record window may have moved on to other results.
  currentRow_ = entries.CurrentRow();
  // The record may have changed its title or mark, so the model and status bar are read again
  // before the row is made current and shown.
  model_->Reset();
  UpdateStatusBar();
  sgScan->setCurrentIndex(model_->index(currentRow_, TScanResultsModel::colTitle));
  ShowPreview(store_->ScanDataSet().KeyAt(currentRow_));
}

void TfmAuto::btnGroupRecordsClick() {
  // Checked records are merged, then the view is refreshed and the films renumbered because the
  // set of records changed.
  MergeScanEntries(*store_, CollectCheckedKeys(*store_));
  store_->RefreshView();
  NumberScanFilms(*store_, MainDataBase().get());
  ResultsChanged();
}

void TfmAuto::ToolButton2Click() {
  // The remaining records are renumbered, then the table is reloaded.
  RemoveDuplicates(*store_);
  NumberScanFilms(*store_, MainDataBase().get());
  ResultsChanged();
}

bool TfmAuto::eventFilter(QObject* watched, QEvent* event) {
  // Only the table's events are handled here; others go to QDialog.
  if (watched != sgScan) return QDialog::eventFilter(watched, event);
  const auto isArrow = [](int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
  };
  const auto letGo = [this] {
    if (!arrowHeld_) return;
    arrowHeld_ = false;
    // Releasing an arrow or losing focus shows the card of the row the keys stopped on, once.
    GuardSlot([&] { ShowPreview(store_->ScanDataSet().KeyAt(currentRow_)); });
  };
  if (event->type() == QEvent::KeyRelease) {
    const auto* release = static_cast<QKeyEvent*>(event);
    // A held key repeats as releases and presses marked as repeats: only the real release counts.
    if (isArrow(release->key()) && !release->isAutoRepeat()) letGo();
    return QDialog::eventFilter(watched, event);
  }
  // Focus loss counts as a release, so the card is not left stale when the key is released
  // elsewhere.
  if (event->type() == QEvent::FocusOut) letGo();
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // A pressed arrow suspends the card updates of the current-row handler until letGo.
  if (isArrow(key)) arrowHeld_ = true;
  bool handled = false;
  GuardSlot([&] {
    // Enter opens the current record and is consumed, so neither the table nor the dialog's
    // buttons receive it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const int scanKey = store_->ScanDataSet().KeyAt(sgScan->currentIndex().row());
      if (scanKey >= 0) EditScanRecord(scanKey);
      handled = true;
    } else if (key == Qt::Key_Space) {
      // Space flips the mark of every selected row, not only the current one, and is consumed so
      // the view does not toggle the current item a second time.
      for (const QModelIndex& row : sgScan->selectionModel()->selectedRows()) ToggleRowCheck(*store_, row.row());
      model_->ChecksChanged();
      UpdateStatusBar();
      handled = true;
    }
  });
  return handled || QDialog::eventFilter(watched, event);
}

// Escape ends in close(), so it takes the same path as the Close button.
void TfmAuto::reject() { close(); }

void TfmAuto::closeEvent(QCloseEvent* event) {
  if (JobRunning()) {
    // The job holds the results and may be changing the catalogue: it is stopped first, and the window
    // closes when it has ended.
    closeAsked_ = true;
    job_->Cancel();
    event->ignore();
    return;
  }
  if (Settings) {
    TAutoSettValues& stored = Settings->Auto;
    stored.DefMediumVal = FromUi(cbDefValMedium->currentText());
    stored.DefQualityVal = FromUi(cbDefValQuality->currentText());
    stored.DefGroupVal = FromUi(cbDefValGroup->currentText());
    std::string* userValues[] = {&stored.DefUserField1Val, &stored.DefUserField2Val, &stored.DefUserField3Val,
                                 &stored.DefUserField4Val, &stored.DefUserField5Val, &stored.DefUserField6Val};
    // The default values and disc number are saved on every close, whether a scan ran or not.
    for (int i = 0; i < 6; ++i) *userValues[i] = FromUi(cbDefValUserField[i]->currentText());
    stored.DefNDiskVal = udNDisk->value();
    stored.IsMaximized = isMaximized();
    // The size is stored only when not maximized, so the normal size survives a maximized session.
    if (!isMaximized()) {
      stored.WindowWidth = width();
      stored.WindowHeight = height();
    }
    const QList<int> parts = pnlSplit->sizes();
    // Example: parts of 600 and 400 in a 1000-pixel window store 0.4; a collapsed card keeps the
    // old ratio.
    if (width() > 0 && parts.size() == 2 && parts[1] > 0) stored.pnlCardWidthRatio = double(parts[1]) / width();
    // A position of 0 or less on either axis is stored as -1 on both, which Prepare ignores.
    const bool placed = x() > 0 && y() > 0;
    stored.WindowXPos = placed ? x() : -1;
    stored.WindowYPos = placed ? y() : -1;
  }
  // The results are dropped on close, and the reset keeps the model from reading them.
  store_->Clear();
  model_->Reset();
  event->accept();
  // Ends exec with the rejected result after the event has been accepted.
  QDialog::reject();
}

void TfmAuto::CloseIfAsked() {
  if (!closeAsked_) return;
  // The flag is cleared first, so the close below runs closeEvent once with the job ended.
  closeAsked_ = false;
  close();
}
