/*
 * The import wizard: the user picks a source (a catalogue or a workbook) and a target (the open
 * catalogue or a new one). For a workbook, the wizard reads it into a grid whose columns are
 * mapped to catalogue fields, and then runs the import as a job. The pages sit in a tab widget
 * whose tabs ignore the mouse; SetPage switches pages and EnterPage does each page's work on
 * arrival. Arriving at the options page reads the workbook, and arriving at the last page starts
 * the import. Grid edits and deletions write into book_.Grid and field choices into map_;
 * StartImport copies both into the request. job_ holds the running job until its Finished signal,
 * and while it is set the dialog refuses to close.
 */
#include "fmImportU.h"

#include <QButtonGroup>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "fmLoadingU.h"

namespace fs = std::filesystem;
using codepage::MessagePathText;
using codepage::ToQString;

namespace {
// Copies a view into an owned string, for the Services calls and concatenations that take
// std::string.
std::string S(std::string_view text) { return std::string(text); }
// Converts program text to a QString through the code page's ToQString.
QString Q(std::string_view text) { return ToQString(text); }

// Both link labels show this placeholder until a file is chosen; Prepare and SourceKindChanged put
// it back when they clear the path.
const std::string_view kChooseFile = "<Выбрать файл>"_w;
constexpr std::string_view kCatalogueFilter = "База Kadrolix (*.kxb)|*.kxb"_w;
constexpr std::string_view kWorkbookFilter = "Excel-файл (*.xls)|*.xls"_w;

// A label styled as a link; its clicks reach the dialog only through the event filter installed
// here, which eventFilter handles on mouse release.
QLabel* LinkLabel(QWidget* parent, QObject* filter) {
  auto* label = new QLabel(Q(kChooseFile), parent);
  label->setCursor(Qt::PointingHandCursor);
  label->setStyleSheet("color: #0000c0; text-decoration: underline;");
  label->installEventFilter(filter);
  return label;
}

// The mapping grid's cells, painted as MappingCellLook says; editing in place stays the default one.
class TMappingGridDelegate final : public QStyledItemDelegate {
 public:
  // Keeps a reference to the dialog's map_, so each paint sees the current mapping without being
  // told of changes.
  TMappingGridDelegate(const TColumnMap& map, QTableWidget* grid) : QStyledItemDelegate(grid), map_(map), grid_(grid) {}
  // A cell's text goes into the catalogue: its editor keeps to the code page, as every text box does.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) SetCodePageValidator(line);
    return editor;
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool current = index == grid_->currentIndex();
    // MappingCellLook picks the background, the text colour and boldness from the row, whether the
    // column has a field, whether the cell is current and the palette's button colour.
    const TMappingCellLook look = MappingCellLook(index.row(), !map_.FieldOfColumn(index.column()).empty(), current,
                                                  grid_->palette().color(QPalette::Button));
    painter->save();
    painter->fillRect(option.rect, look.Background);
    QFont font = option.font;
    font.setBold(look.Bold);
    painter->setFont(font);
    painter->setPen(look.Text);
    // Text is inset by the module's offsets at left and top and by 2 px at right, then elided at
    // the right so a long value stays on one line.
    const QRect text = option.rect.adjusted(kMappingCellTextLeft, kMappingCellTextTop, -2, 0);
    const QString shown =
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    // Each cell draws its own frame because the grid's own lines are turned off.
    painter->setPen(kMappingCellFrame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    // Restoring keeps this cell's pen, brush and font from reaching the next cell painted.
    painter->restore();
  }

 private:
  const TColumnMap& map_;
  QTableWidget* grid_;
};

// The read-only text of the second page.
std::string Instructions() {
  return S("Импорт из Excel-файла (*.xls).\r\n\r\n"
           "1. Читается только первый лист книги. Его первая строка считается заголовком и не импортируется.\r\n"
           "2. Строки, в которых пусты и название, и оригинальное название, не добавляются.\r\n"
           "3. Время фильма можно записать числом минут (90), временем (1:30) или значением времени Excel.\r\n"
           "4. Рейтинг больше 10 (до 100) делится на 10.\r\n"
           "5. Если в поле \"Жанр\", \"Язык\" или \"Субтитры\" несколько значений, укажите их разделитель на "
           "следующей странице.\r\n"
           "6. На следующей странице выберите для каждого столбца поле базы: щелкните ячейку столбца и выберите "
           "поле в списке над таблицей."_w);
}
}  // namespace

// Only builds the widgets; Prepare fills them from the settings and shows the first page.
TfmImport::TfmImport(QWidget* owner, TImportHost host) : QDialog(owner), host_(std::move(host)) {
  setWindowTitle(Q("Импорт"_w));
  BuildPages();
  resize(720, 520);
}

TfmImport::~TfmImport() = default;

void TfmImport::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  pc = new QTabWidget(this);
  // Pages change through the buttons only.
  pc->tabBar()->setAttribute(Qt::WA_TransparentForMouseEvents);
  pc->tabBar()->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(pc);

  // (1) The kind of import.
  auto* type = new QWidget;
  auto* t = new QGridLayout(type);
  rbImportTypeKadrolix = new QRadioButton(Q("База Kadrolix (v.2.x.xx)"_w));
  rbImportTypeExcel = new QRadioButton(Q("Excel-файл (*.xls)"_w));
  lblImportFrom = LinkLabel(type, this);
  chbImportImages = new QCheckBox(Q("Импортировать изображения"_w));
  chbImportDescriptions = new QCheckBox(Q("Импортировать описания"_w));
  rbImportToNewDB = new QRadioButton(Q("В новую базу"_w));
  rbImportToCurrentDb = new QRadioButton(Q("В текущую базу (добавить к имеющимся данным)"_w));
  lblImportTo = LinkLabel(type, this);
  chbAddRecsToCat = new QCheckBox(Q("Добавить записи в новую категорию:"_w));
  edCatName = new QLineEdit;
  SetCodePageValidator(edCatName);
  auto* from = new QLabel(Q("Откуда импортировать:"_w));
  auto* to = new QLabel(Q("Куда импортировать:"_w));
  QFont bold = from->font();
  bold.setBold(true);
  from->setFont(bold);
  to->setFont(bold);
  // Two button groups make each pair exclusive on its own; all four radio buttons share one parent
  // and would otherwise form a single exclusive set.
  auto* sourceKind = new QButtonGroup(type);
  sourceKind->addButton(rbImportTypeKadrolix);
  sourceKind->addButton(rbImportTypeExcel);
  auto* targetKind = new QButtonGroup(type);
  targetKind->addButton(rbImportToNewDB);
  targetKind->addButton(rbImportToCurrentDb);
  // Rows are counted as widgets are added. The new-catalogue choice shares its row with the target
  // link, and the category check box shares its row with the name box.
  int row = 0;
  t->addWidget(from, row++, 0, 1, 2);
  t->addWidget(rbImportTypeKadrolix, row++, 0, 1, 2);
  t->addWidget(rbImportTypeExcel, row++, 0, 1, 2);
  t->addWidget(new QLabel(Q("Файл:"_w)), row, 0);
  t->addWidget(lblImportFrom, row++, 1);
  t->addWidget(chbImportImages, row++, 0, 1, 2);
  t->addWidget(chbImportDescriptions, row++, 0, 1, 2);
  t->addWidget(to, row++, 0, 1, 2);
  t->addWidget(rbImportToNewDB, row, 0);
  t->addWidget(lblImportTo, row++, 1);
  t->addWidget(rbImportToCurrentDb, row++, 0, 1, 2);
  t->addWidget(chbAddRecsToCat, row, 0);
  t->addWidget(edCatName, row++, 1);
  // Column 1 takes the spare width for the links and the name box; the empty row after the last
  // takes the spare height, so the content stays at the top.
  t->setColumnStretch(1, 1);
  t->setRowStretch(row, 1);
  pc->addTab(type, Q("(1) Тип импорта"_w));

  // (2) Advice on the workbook.
  memoInstructions = new QPlainTextEdit;
  memoInstructions->setReadOnly(true);
  memoInstructions->setPlainText(Q(Instructions()));
  pc->addTab(memoInstructions, Q("(2) Инструкции по импорту из Excel"_w));

  // (3) The columns.
  auto* options = new QWidget;
  auto* o = new QVBoxLayout(options);
  auto* tools = new QHBoxLayout;
  cbExcelFieldName = new QComboBox;
  cbExcelFieldName->setMinimumWidth(200);
  btnExcelScan = new QPushButton(Q("Сканировать xls-файл"_w));
  btnExcelDelRow = new QPushButton(Q("Удалить строку"_w));
  btnExcelDelCol = new QPushButton(Q("Удалить столбец"_w));
  tools->addWidget(new QLabel(Q("Поле столбца:"_w)));
  tools->addWidget(cbExcelFieldName);
  tools->addStretch(1);
  tools->addWidget(btnExcelScan);
  tools->addWidget(btnExcelDelRow);
  tools->addWidget(btnExcelDelCol);
  o->addLayout(tools);
  sgExcel = new QTableWidget;
  sgExcel->setSelectionMode(QAbstractItemView::SingleSelection);
  sgExcel->verticalHeader()->setDefaultSectionSize(20);
  // The delegate is parented to the grid and reads map_ by reference, so it repaints by the
  // current mapping.
  sgExcel->setItemDelegate(new TMappingGridDelegate(map_, sgExcel));
  sgExcel->setShowGrid(false);  // the cells draw their own frames
  o->addWidget(sgExcel, 1);
  auto* edits = new QGridLayout;
  const char* separators[] = {"Разделитель значений поля \"Жанр\", если нужно:",
                              "Разделитель значений поля \"Язык\", если нужно:",
                              "Разделитель значений поля \"Субтитры\", если нужно:"};
  // Pointers to the three members let one loop create all three separator boxes, each starting
  // with a comma.
  QLineEdit** separatorEdits[] = {&edGenreSeparator, &edLangSeparator, &edSubtitlesSeparator};
  for (int i = 0; i < 3; ++i) {
    *separatorEdits[i] = new QLineEdit(",");
    (*separatorEdits[i])->setMaximumWidth(60);
    SetCodePageValidator(*separatorEdits[i]);
    edits->addWidget(new QLabel(QString::fromUtf8(separators[i])), i, 0);
    edits->addWidget(*separatorEdits[i], i, 1);
  }
  for (int i = 0; i < 3; ++i) {
    // The three description-prefix boxes go in rows 3 to 5, spanning two columns; their labels are
    // numbered 1 to 3.
    edAddToDescr[i] = new QLineEdit;
    SetCodePageValidator(edAddToDescr[i]);
    edits->addWidget(new QLabel(Q(S("Перед полем \"Занести в описание ("_w) + std::to_string(i + 1) +
                                  S(")\" добавить текст:"_w))),
                     3 + i, 0);
    edits->addWidget(edAddToDescr[i], 3 + i, 1, 1, 2);
  }
  edits->setColumnStretch(2, 1);
  o->addLayout(edits);
  pc->addTab(options, Q("(3) Настройка импорта из Excel"_w));

  // (4) The import.
  auto* progress = new QWidget;
  auto* p = new QVBoxLayout(progress);
  redLog = new QPlainTextEdit;
  redLog->setReadOnly(true);
  lblImportStatus = new QLabel;
  prbImport = new QProgressBar;
  // The bar works in percent; the progress handler scales done/total to this range.
  prbImport->setRange(0, 100);
  p->addWidget(redLog, 1);
  p->addWidget(lblImportStatus);
  p->addWidget(prbImport);
  pc->addTab(progress, Q("(4) Импорт"_w));

  auto* buttons = new QHBoxLayout;
  btnBack = new QPushButton(Q("< Назад"_w));
  btnNext = new QPushButton(Q("Далее >"_w));
  btnCancel = new QPushButton(Q("Закрыть"_w));
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addSpacing(12);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  ConnectGuarded(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  ConnectGuarded(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
  // Close goes through close(), so closeEvent's check for a running job applies to this button as
  // well.
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { close(); });
  // Only one button of each pair is connected: toggled fires on both check and uncheck, so that
  // button sees every switch of its pair.
  ConnectGuarded(rbImportTypeKadrolix, &QRadioButton::toggled, this, [this] { SourceKindChanged(); });
  ConnectGuarded(rbImportToNewDB, &QRadioButton::toggled, this, [this] { TargetKindChanged(); });
  ConnectGuarded(btnExcelScan, &QPushButton::clicked, this, [this] { ReadWorkbookAsync(); });
  ConnectGuarded(btnExcelDelRow, &QPushButton::clicked, this, [this] { DeleteGridRow(); });
  ConnectGuarded(btnExcelDelCol, &QPushButton::clicked, this, [this] { DeleteGridColumn(); });
  // activated fires only on the user's choice, so ShowFieldChoice setting the index from code does
  // not remap a column.
  ConnectGuarded(cbExcelFieldName, qOverload<int>(&QComboBox::activated), this,
                 [this](int index) { cbExcelFieldNameSelect(index); });
  ConnectGuarded(sgExcel, &QTableWidget::currentCellChanged, this,
                 [this](int, int column, int, int) { ShowFieldChoice(column); });
  // Writes an edited cell back into book_.Grid. Row 0 is the title row and is skipped, as are rows
  // past the grid; a short row grows to reach the column. FillGrid and ShowTitleRow block signals,
  // so their own setItem calls never come here.
  ConnectGuarded(sgExcel, &QTableWidget::cellChanged, this, [this](int r, int c) {
    if (r < 1 || r >= static_cast<int>(book_.Grid.size())) return;
    auto& cells = book_.Grid[static_cast<std::size_t>(r)];
    if (c >= static_cast<int>(cells.size())) cells.resize(static_cast<std::size_t>(c) + 1);
    cells[static_cast<std::size_t>(c)] = codepage::FromQString(sgExcel->item(r, c)->text());
  });
  // Any of the three boxes toggling stores all three into Settings->Import; nothing is stored when
  // there are no Settings.
  const auto writeSetting = [this] {
    if (!Settings) return;
    Settings->Import.IsImportImages = chbImportImages->isChecked();
    Settings->Import.IsImportDescriptions = chbImportDescriptions->isChecked();
    Settings->Import.IsAddRecsToCat = chbAddRecsToCat->isChecked();
  };
  for (QCheckBox* box : {chbImportImages, chbImportDescriptions, chbAddRecsToCat})
    ConnectGuarded(box, &QCheckBox::toggled, this, writeSetting);
}

void TfmImport::Prepare() {
  // Without Settings, the boxes start from a default-constructed value set.
  const TImportSettValues values = Settings ? static_cast<TImportSettValues>(Settings->Import) : TImportSettValues{};
  chbImportImages->setChecked(values.IsImportImages);
  chbImportDescriptions->setChecked(values.IsImportDescriptions);
  chbAddRecsToCat->setChecked(values.IsAddRecsToCat);
  lblImportFrom->setText(Q(kChooseFile));
  lblImportTo->setText(Q(kChooseFile));
  source_.clear();
  target_.clear();
  // Importing a catalogue and importing into the current one both need an open catalogue with a
  // file name; without one, both are disabled and the workbook and new-catalogue choices are
  // taken.
  const bool open = MainDataBase() && !MainDataBase()->FileName.empty();
  rbImportTypeKadrolix->setEnabled(open);
  rbImportToCurrentDb->setEnabled(open);
  (open ? rbImportTypeKadrolix : rbImportTypeExcel)->setChecked(true);
  (open ? rbImportToCurrentDb : rbImportToNewDB)->setChecked(true);
  edCatName->setText(Q(DefaultCategoryName(TodayDateText())));
  // Called directly because setChecked on an already checked button emits no toggled, and the
  // dependent visibility must still be set.
  SourceKindChanged();
  TargetKindChanged();
  SetPage(pgImportType);
}

TImportSource TfmImport::Source() const {
  // Anything but the catalogue choice counts as a workbook.
  return rbImportTypeKadrolix->isChecked() ? TImportSource::Catalogue : TImportSource::Workbook;
}

// Every page change, forward or back, reruns EnterPage. Any arrival at the options page rereads
// the workbook, and any arrival at the last page runs the import.
void TfmImport::SetPage(TImportPage page) {
  pc->setCurrentIndex(page);
  EnterPage();
}

void TfmImport::EnterPage() {
  switch (pc->currentIndex()) {
    case pgImportType:
      btnBack->setEnabled(false);
      UpdateNextButton();
      break;
    case pgExcelInstructions:
      btnBack->setEnabled(true);
      btnNext->setEnabled(true);
      break;
    case pgExcelOptions:
      // The combo is refilled in MappingChoices order, so a combo index equals an index into
      // MappingChoices, which cbExcelFieldNameSelect and ShowFieldChoice rely on.
      cbExcelFieldName->clear();
      for (const std::string& field : MappingChoices())
        cbExcelFieldName->addItem(Q(FieldDisplayName(field, MainDataBase().get())));
      btnBack->setEnabled(true);
      // Next stays off until the read job finishes without error; its Finished handler enables it.
      btnNext->setEnabled(false);
      ReadWorkbookAsync();
      break;
    // Covers the import page and any other index.
    default:
      btnNext->setEnabled(false);
      btnBack->setEnabled(true);
      RunImport();
  }
}

void TfmImport::UpdateNextButton() {
  // The current catalogue needs no file, but a new one needs a chosen path. Example: workbook
  // source chosen, new target without a path: Next stays off.
  const bool targetReady = rbImportToCurrentDb->isChecked() || !target_.empty();
  btnNext->setEnabled(pc->currentIndex() == pgImportType && !source_.empty() && targetReady);
}

void TfmImport::SourceKindChanged() {
  const bool catalogue = Source() == TImportSource::Catalogue;
  chbImportImages->setVisible(catalogue);
  chbImportDescriptions->setVisible(catalogue);
  // A file chosen for the other kind's filter is dropped when the kind switches.
  source_.clear();
  lblImportFrom->setText(Q(kChooseFile));
  // A catalogue joins the open one; only a workbook may go into a new catalogue.
  rbImportToNewDB->setVisible(!catalogue);
  lblImportTo->setVisible(!catalogue);
  // Checking this button toggles the pair, which runs TargetKindChanged.
  if (catalogue) rbImportToCurrentDb->setChecked(true);
  UpdateNextButton();
}

void TfmImport::TargetKindChanged() {
  const bool current = rbImportToCurrentDb->isChecked();
  chbAddRecsToCat->setVisible(current);
  edCatName->setVisible(current);
  // The target link responds only for a new catalogue; lblImportToClick returns at once otherwise.
  lblImportTo->setEnabled(!current);
  UpdateNextButton();
}

// The other end of the import: the new target, else the open catalogue.
static fs::path OtherEnd(const fs::path& chosenTarget, bool current) {
  // With the current catalogue as target, the other end is its file, or an empty path when none is
  // open.
  if (!current) return chosenTarget;
  return MainDataBase() ? MainDataBase()->FileName : fs::path();
}

void TfmImport::lblImportFromClick() {
  const bool catalogue = Source() == TImportSource::Catalogue;
  fs::path file;
  // A cancelled dialog leaves the earlier choice untouched.
  if (!Services().OpenFileDialog(std::string(), S(catalogue ? kCatalogueFilter : kWorkbookFilter), file)) return;
  // A non-empty text from FolderClashText refuses the file: it is shown and source_ keeps its old
  // value.
  const std::string clash = FolderClashText(file, OtherEnd(target_, rbImportToCurrentDb->isChecked()));
  if (!clash.empty()) return Services().ShowMessage(clash);
  source_ = file;
  lblImportFrom->setText(codepage::PathToQString(file));
  UpdateNextButton();
}

void TfmImport::lblImportToClick() {
  if (rbImportToCurrentDb->isChecked()) return;
  fs::path file;
  if (!Services().SaveFileDialog(std::string(), S(kCatalogueFilter), file)) return;
  // A name without an extension gets ".kxb": "films" becomes "films.kxb"; any other extension is
  // kept.
  if (file.extension().empty()) file += ".kxb";
  // source_ may still be empty here when the target is chosen first.
  const std::string clash = FolderClashText(source_, file);
  if (!clash.empty()) return Services().ShowMessage(clash);
  target_ = file;
  lblImportTo->setText(codepage::PathToQString(file));
  UpdateNextButton();
}

bool TfmImport::eventFilter(QObject* watched, QEvent* event) {
  // Only a button release on one of the two link labels counts as a click; returning true keeps
  // the label from handling it too.
  if (event->type() == QEvent::MouseButtonRelease && (watched == lblImportFrom || watched == lblImportTo)) {
    GuardSlot([&] { watched == lblImportFrom ? lblImportFromClick() : lblImportToClick(); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfmImport::closeEvent(QCloseEvent* event) {
  // Nothing leaves while a job runs: the loading window holds the user meanwhile.
  if (job_) return event->ignore();
  QDialog::closeEvent(event);
}

void TfmImport::btnNextClick() {
  const auto page = static_cast<TImportPage>(pc->currentIndex());
  // The options page cannot be left until at least one column has a field.
  if (page == pgExcelOptions && map_.Empty())
    return Services().ShowMessage(S("Не выбрано ни одного поля для импорта"_w));
  // NextPage and PreviousPage choose the page from the current one and the source kind.
  SetPage(NextPage(page, Source()));
}

void TfmImport::btnBackClick() { SetPage(PreviousPage(static_cast<TImportPage>(pc->currentIndex()), Source())); }

// ---- The workbook ----------------------------------------------------------------------------------------

void TfmImport::ReadWorkbookAsync() {
  // While any job runs, a request to read is dropped.
  if (job_) return;
  // The path is copied for the job, so the job never reads source_ while the user may change it.
  const fs::path file = source_;
  auto job = MakeResultJob<TWorkbook>([file](TJobContext& ctx) { return ReadWorkbook(file, [&ctx] { return ctx.Cancelled(); }); },
                                      [this](TWorkbook&& book) { book_ = std::move(book); }, this);
  // job_ only points at the job; it is freed by deleteLater in the Finished handler.
  TJob* raw = job.release();
  job_ = raw;
  TfmLoading::WatchJob(this, *raw, S("Считывание данных из файла"_w), true);
  connect(raw, &TJob::Finished, this, [this, raw](const std::string& error) {
    GuardSlot([&] {
      raw->deleteLater();
      job_ = nullptr;
      // After a failed read the grid is not refilled, and Next stays off, so the user cannot move
      // on.
      if (!error.empty()) {
        Services().MessageBox(S("Импорт"_w), error, MB_OK | MB_ICONERROR);
        return;
      }
      FillGrid();
      btnNext->setEnabled(true);
      btnBack->setEnabled(true);
      sgExcel->setFocus();
      // Row 1 is the first data row; with only the title row, min gives row 0.
      sgExcel->setCurrentCell(std::min(1, sgExcel->rowCount() - 1), 0);
      ShowFieldChoice(0);
      if (const std::string notice = LostLettersNotice(book_); !notice.empty())
        Services().MessageBox(S("Импорт"_w), notice, MB_OK | MB_ICONWARNING);
    });
  });
  // Started only after Finished is connected, so its end cannot be missed.
  raw->Start();
}

void TfmImport::FillGrid() {
  // Blocked so that filling the cells does not run the cellChanged write-back.
  const QSignalBlocker blocker(sgExcel);
  const int columns = GridColumnCount(book_.Grid);
  sgExcel->clear();
  sgExcel->setRowCount(static_cast<int>(book_.Grid.size()));
  sgExcel->setColumnCount(columns);
  QStringList letters;
  for (int c = 0; c < columns; ++c) letters << Q(ColumnLetters(c));
  sgExcel->setHorizontalHeaderLabels(letters);
  // Row 0 is left for ShowTitleRow; cells past the end of a short row are shown empty.
  for (int r = 1; r < sgExcel->rowCount(); ++r)
    for (int c = 0; c < columns; ++c) {
      const auto& cells = book_.Grid[static_cast<std::size_t>(r)];
      sgExcel->setItem(r, c, new QTableWidgetItem(c < static_cast<int>(cells.size()) ? Q(cells[c]) : QString()));
    }
  ShowTitleRow();
  // Sized once with every heading unmapped: a choice later does not move the columns under the mouse.
  sgExcel->resizeColumnsToContents();
  // Each width is held between 80 and 260 px: a 40 px column widens to 80, and a 400 px one
  // narrows to 260.
  for (int c = 0; c < columns; ++c) sgExcel->setColumnWidth(c, std::clamp(sgExcel->columnWidth(c), 80, 260));
}

void TfmImport::ShowTitleRow() {
  const QSignalBlocker blocker(sgExcel);
  for (int c = 0; c < sgExcel->columnCount(); ++c) {
    const std::string field = map_.FieldOfColumn(c);
    auto* item = new QTableWidgetItem(Q(FieldDisplayName(field, MainDataBase().get())));
    // Without the editable flag, the title row cannot be typed into.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setBackground(palette().button());
    QFont font = item->font();
    font.setBold(!field.empty());
    item->setFont(font);
    sgExcel->setItem(0, c, item);
    // Data cells of unmapped columns turn grey and mapped ones black, so the mapping shows across
    // the whole grid.
    for (int r = 1; r < sgExcel->rowCount(); ++r)
      if (QTableWidgetItem* cell = sgExcel->item(r, c))
        cell->setForeground(field.empty() ? QColor(128, 128, 128) : QColor(Qt::black));
  }
}

void TfmImport::ShowFieldChoice(int column) {
  const std::string field = map_.FieldOfColumn(column);
  const auto& choices = MappingChoices();
  const auto it = std::find(choices.begin(), choices.end(), field);
  // An unmapped column, or a field not among the choices, shows choice 0.
  cbExcelFieldName->setCurrentIndex(it == choices.end() ? 0 : static_cast<int>(it - choices.begin()));
  // Column -1, where there is no current cell, disables the combo.
  cbExcelFieldName->setEnabled(column >= 0);
}

void TfmImport::cbExcelFieldNameSelect(int index) {
  const int column = sgExcel->currentColumn();
  // Needs a current column and an index inside MappingChoices; otherwise the choice is ignored.
  if (column < 0 || index < 0 || index >= static_cast<int>(MappingChoices().size())) return;
  map_.Map(column, MappingChoices()[static_cast<std::size_t>(index)]);
  ShowTitleRow();
  // The viewport update makes the delegate repaint the data cells with the column's new look.
  sgExcel->viewport()->update();
}

void TfmImport::DeleteGridRow() {
  const int row = sgExcel->currentRow();
  // Row 0 is the title row and -1 means no current row; neither can be deleted.
  if (row < 1) return;
  ::DeleteGridRow(book_.Grid, row);
  FillGrid();
}

void TfmImport::DeleteGridColumn() {
  const int column = sgExcel->currentColumn();
  if (column < 0) return;
  ::DeleteGridColumn(book_.Grid, map_, column);
  // The grid is rebuilt from book_, and then the combo is brought in line with whatever column is
  // now current.
  FillGrid();
  ShowFieldChoice(sgExcel->currentColumn());
}

// ---- The import ------------------------------------------------------------------------------------------

void TfmImport::SetRunning(bool running) {
  // Next is off in both states; Back and Close are off only while the import runs.
  btnNext->setEnabled(false);
  btnBack->setEnabled(!running);
  btnCancel->setEnabled(!running);
}

void TfmImport::AppendLog() {
  // Before the first import there is no run and so no log.
  if (!run_) return;
  // TakeNew hands over only lines not yet taken, so repeated calls add no duplicates.
  for (const std::string& line : run_->Log.TakeNew()) redLog->appendPlainText(codepage::MessageToQString(line));
}

void TfmImport::RunImport() {
  SetRunning(true);
  // Nothing of an earlier run stays beside this one.
  redLog->clear();
  lblImportStatus->clear();
  prbImport->setValue(0);
  // Stays empty when importing into the current catalogue.
  std::shared_ptr<TCatalogueLock> targetLock;
  if (rbImportToNewDB->isChecked()) {
    // A non-empty refusal from LockNewTarget ends the run before anything is changed.
    if (const std::string refusal = LockNewTarget(target_, targetLock); !refusal.empty()) {
      redLog->appendPlainText(Q("Импорт прерван"_w));
      SetRunning(false);
      Services().MessageBox(S("Импорт"_w), refusal, MB_OK | MB_ICONERROR);
      return;
    }
  }
  if (rbImportToNewDB->isChecked() && MainDataBase() && host_.QuerySave) {
    // The open catalogue will be replaced: its changes are settled first.
    QPointer<TfmImport> self(this);
    const fs::path saving = MainDataBase()->FileName;
    host_.QuerySave([self, saving, targetLock](bool proceed, bool saved) {
      if (!self) return;
      GuardSlot([&] {
        if (proceed && saved)
          self->redLog->appendPlainText(
              codepage::MessageToQString(FormatWithText("Данные в базе %s сохранены"_w, MessagePathText(saving))));
        // Only a go-ahead starts the import; any other answer logs the abort and unlocks the
        // buttons.
        if (proceed) return self->StartImport(targetLock);
        self->redLog->appendPlainText(Q("Импорт прерван"_w));
        self->SetRunning(false);
      });
    });
    return;
  }
  StartImport(std::move(targetLock));
}

void TfmImport::StartImport(std::shared_ptr<TCatalogueLock> targetLock) {
  const bool newTarget = rbImportToNewDB->isChecked();
  TImportRequest request;
  request.Source = Source();
  request.SourceFile = source_;
  request.NewTarget = newTarget ? target_ : fs::path();
  // A new target whose data folder already holds files needs the user's Yes; the request then asks
  // for that folder to be wiped.
  if (newTarget && FolderHoldsFiles(DataFolderOf(target_))) {
    const std::string question = S("Папка "_w) + MessagePathText(DataFolderOf(target_)) +
                                 S(" уже содержит файлы. Они будут удалены.\r\nПродолжить импорт?"_w);
    if (Services().MessageBox(S("Импорт"_w), question, MB_YESNO | MB_ICONWARNING) != IDYES) {
      redLog->appendPlainText(Q("Импорт прерван"_w));
      return SetRunning(false);
    }
    request.WipeData = true;
  }
  // The login is checked only for a catalogue source that IsCatalogueFileForImport accepts, and
  // only when the host gives a CheckLogin.
  if (request.Source == TImportSource::Catalogue && IsCatalogueFileForImport(source_) && host_.CheckLogin &&
      !host_.CheckLogin(source_)) {
    redLog->appendPlainText(Q("Неверно указан логин или пароль"_w));
    return SetRunning(false);
  }
  // The request gets copies of the grid and the mapping, so edits after this point do not reach
  // the running job.
  request.Sheet = book_.Sheet;
  request.Grid = book_.Grid;
  request.Map = map_;
  request.Options.Images = chbImportImages->isChecked();
  request.Options.Descriptions = chbImportDescriptions->isChecked();
  if (Settings) request.Options.Image = Settings->Image;
  request.Options.Today = TodayDateText();
  request.Options.Rows.Today = request.Options.Today;
  request.Options.Rows.GenreSeparator = codepage::FromQString(edGenreSeparator->text());
  request.Options.Rows.LangSeparator = codepage::FromQString(edLangSeparator->text());
  request.Options.Rows.SubtitlesSeparator = codepage::FromQString(edSubtitlesSeparator->text());
  for (int i = 0; i < 3; ++i) request.Options.Rows.DescriptionPrefixes[i] = codepage::FromQString(edAddToDescr[i]->text());

  // run_ is shared with the job; this window reads its log and installs its target when the job
  // ends.
  run_ = std::make_shared<TImportRun>();
  run_->TargetLock = std::move(targetLock);
  if (newTarget) {
    try {
      // A failure to open the journal is reported and the import stops before any job exists.
      OpenNewTargetJournal(*run_, target_);
    } catch (const Exception& e) {
      redLog->appendPlainText(Q("Импорт прерван"_w));
      SetRunning(false);
      Services().MessageBox(S("Импорт"_w), e.Message(), MB_OK | MB_ICONERROR);
      return;
    }
    AppendLog();
  }
  if (!newTarget) {
    // The job works on the open catalogue itself; the window shows none meanwhile.
    if (host_.ReleaseCatalogue) host_.ReleaseCatalogue();
    // The open catalogue moves into the run, and none stays open while the job works on it.
    run_->Target = ReplaceOpenCatalogue(nullptr);
    if (host_.ReadAhead) {
      // The new records' link texts are read too when they are to join a new category.
      const bool linked = chbAddRecsToCat->isChecked() && !edCatName->text().isEmpty();
      run_->ReadAhead = [readAhead = host_.ReadAhead, linked](const TOpenCatalogue& target, const std::vector<int>& keys) {
        readAhead(target, keys, linked);
      };
    }
  }
  auto job = MakeImportJob(std::move(request), run_, this);
  TJob* raw = job.release();
  job_ = raw;
  // The window over the import shows the import's own progress, not the engine's reading of the source.
  TfmLoading::WatchJob(this, *raw, S("Импорт"_w), true, [](const TJobProgress& progress) {
    return ImportProgressText(progress.message, progress.wParam, progress.lParam);
  });
  connect(raw, &TJob::ProgressChanged, this, [this](const TJobProgress& progress) {
    AppendLog();
    // The log is appended on every progress report, but the bar and status move only on import
    // progress with a positive total. Example: 37 of 150 gives 3700/150 = 24%; 100LL keeps the
    // product from overflowing int.
    if (progress.message != WM_IMPORTPROGRESS || progress.lParam <= 0) return;
    lblImportStatus->setText(Q(ImportProgressText(progress.message, progress.wParam, progress.lParam)));
    prbImport->setValue(static_cast<int>(100LL * progress.wParam / progress.lParam));
  });
  connect(raw, &TJob::Finished, this, [this, raw](const std::string& error) {
    raw->deleteLater();
    // job_ is cleared before ImportFinished, so the dialog may close as soon as the results are
    // shown.
    job_ = nullptr;
    GuardSlot([&] { ImportFinished(error); });
  });
  raw->Start();
}

void TfmImport::ImportFinished(const std::string& error) {
  std::string failure;
  // A throw while installing the target is caught, so the catalogue is still shown and the buttons
  // are unlocked; its message is shown after the job's own error.
  try {
    InstallImportTarget(*run_, error, DataBaseModified(),
                        chbAddRecsToCat->isChecked() ? codepage::FromQString(edCatName->text()) : std::string());
  } catch (const Exception& e) {
    failure = e.Message();
  }
  AppendLog();
  // The bar reaches 100 only when the job ended without error.
  if (error.empty()) prbImport->setValue(100);
  // The catalogue is shown again even after a failed job, since the job may have taken the open
  // catalogue away.
  if (host_.ShowCatalogue) host_.ShowCatalogue();
  SetRunning(false);
  if (!error.empty()) Services().MessageBox(S("Импорт"_w), error, MB_OK | MB_ICONERROR);
  if (!failure.empty()) Services().MessageBox(S("Импорт"_w), failure, MB_OK | MB_ICONERROR);
}
