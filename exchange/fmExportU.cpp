/*
 * A three-page wizard that exports the open catalogue as a catalogue file, an HTML list or HTML
 * film cards. Its pages are type, data and path; HTML list fields and options; and progress.
 * Prepare loads the stored choices, shows the first page and fills the field list. Next checks the
 * target on the first page, which may leave a lock in targetLock_, and opens the options page only
 * for the HTML list. RunExport then starts a job that reads the open catalogue under a read hold.
 * The job shares AbortRequested with the window and reports through signals that end in
 * ExportFinished. hold_ and targetLock_ are held until Finished. closeRequested_ delays closing
 * until the job ends.
 */
#include "fmExportU.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "CatalogueExportU.h"
#include "CatalogueLockU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ExportRulesU.h"
#include "HtmlListExportU.h"
#include "JobU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TextFormsU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

QRadioButton* Radio(QWidget* parent, std::string_view text) { return new QRadioButton(Ui(text), parent); }

QGroupBox* Group(QWidget* parent, std::string_view title) { return new QGroupBox(Ui(title), parent); }

// The hint wraps and is indented by 20 pixels, so it reads as belonging to the radio button above
// it.
QLabel* Hint(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(Ui(text), parent);
  label->setWordWrap(true);
  label->setIndent(20);
  return label;
}

// Every name of the path made safe for a file name (the folders as well), each cut to 255 bytes. The names
// stay as the file system spells them: only the characters a file name may not hold are replaced.
fs::path SafePath(const fs::path& path) {
  fs::path safe = path.root_path();
  // Only the relative part is rewritten; the root, such as "/", is copied unchanged.
  for (const fs::path& part : path.relative_path()) {
    const std::string name = part.native();
    // An empty element, which a trailing separator yields, and "." or ".." stay as they are, so
    // the path still points at the same place.
    if (name.empty() || name == "." || name == "..") {
      safe /= part;
      continue;
    }
    safe /= MakeSafeNativeFileName(name);
  }
  // A folder target keeps its trailing separator.
  if (!path.empty() && path.native().back() == '/' && safe.native().back() != '/') safe += "/";
  return safe;
}

}  // namespace

// The selection is kept for the whole life of the window: its keys are the marked records, and its
// totals go into the export.
TfmExport::TfmExport(QWidget* owner, TExportSelection selection) : QDialog(owner), selection_(std::move(selection)) {
  setObjectName("fmExport");
  setWindowTitle(Ui("Экспорт"_w));
  BuildPages();
}

TfmExport::~TfmExport() = default;

void TfmExport::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  // Pages are added in the order type, options, progress; navigation compares currentWidget with
  // these page pointers.
  pc = new QStackedWidget(this);
  layout->addWidget(pc);

  tsExportType = new QWidget(pc);
  auto* first = new QVBoxLayout(tsExportType);
  first->addWidget(new QLabel(Ui("Выберите тип экспорта, данные и путь, затем нажмите \"Далее\"."_w), tsExportType));
  QGroupBox* data = Group(tsExportType, "Данные для экспорта"_w);
  auto* dataLayout = new QVBoxLayout(data);
  rbExportDataDataSet = Radio(data, "Все записи таблицы (с учетом фильтров)"_w);
  rbExportDataSelected = Radio(data, "Выделенные записи"_w);
  dataLayout->addWidget(rbExportDataDataSet);
  dataLayout->addWidget(rbExportDataSelected);
  first->addWidget(data);
  QGroupBox* type = Group(tsExportType, "Тип экспорта"_w);
  auto* typeLayout = new QVBoxLayout(type);
  rbExportTypeKadrolix = Radio(type, "Kadrolix");
  rbExportTypeHtmlList = Radio(type, "HTML: список"_w);
  rbExportTypeHtmlFilmcard = Radio(type, "HTML: карта фильма"_w);
  typeLayout->addWidget(rbExportTypeKadrolix);
  typeLayout->addWidget(Hint("Экспорт в базу Kadrolix. Потом эти данные можно будет импортировать в другую базу "
                             "либо открыть как отдельную."_w, type));
  typeLayout->addWidget(rbExportTypeHtmlList);
  typeLayout->addWidget(Hint("Экспорт списка фильмов в HTML-формат. Также к каждому из фильмов можно "
                             "сгенерировать карту фильма."_w, type));
  typeLayout->addWidget(rbExportTypeHtmlFilmcard);
  typeLayout->addWidget(Hint("Экспорт карты фильма в HTML-формат. Можно создать карты сразу для нескольких "
                             "фильмов."_w, type));
  first->addWidget(type);
  QGroupBox* pathGroup = Group(tsExportType, "Путь экспорта"_w);
  auto* pathLayout = new QHBoxLayout(pathGroup);
  edPath = new QLineEdit(pathGroup);
  edPath->setObjectName("edPath");
  btnSelectFile = new QPushButton("...", pathGroup);
  btnSelectFile->setFixedWidth(32);
  pathLayout->addWidget(edPath);
  pathLayout->addWidget(btnSelectFile);
  first->addWidget(pathGroup);
  first->addStretch();
  pc->addWidget(tsExportType);

  tsHtmlOptions = new QWidget(pc);
  auto* second = new QHBoxLayout(tsHtmlOptions);
  QGroupBox* fields = Group(tsHtmlOptions, "Поля списка"_w);
  auto* fieldsLayout = new QHBoxLayout(fields);
  chlbExport = new QListWidget(fields);
  fieldsLayout->addWidget(chlbExport);
  auto* tools = new QVBoxLayout;
  const auto tool = [&](QStyle::StandardPixmap icon, std::string_view hint) {
    auto* button = new QToolButton(fields);
    button->setIcon(style()->standardIcon(icon));
    button->setToolTip(Ui(hint));
    tools->addWidget(button);
    return button;
  };
  btnCheckAll = tool(QStyle::SP_DialogApplyButton, "Отметить все / Убрать отметку со всех"_w);
  // Checkable, so its pressed state decides in btnCheckAllClick whether all boxes are ticked or
  // cleared.
  btnCheckAll->setCheckable(true);
  SpeedButton3 = tool(QStyle::SP_ArrowUp, "Вверх"_w);
  SpeedButton4 = tool(QStyle::SP_ArrowDown, "Вниз"_w);
  btnRenameField = tool(QStyle::SP_FileDialogDetailedView, "Переименовать поле"_w);
  tools->addStretch();
  fieldsLayout->addLayout(tools);
  second->addWidget(fields, 3);
  QGroupBox* options = Group(tsHtmlOptions, "Опции"_w);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(new QLabel(Ui("Название базы"_w), options));
  edDBName = new QLineEdit(options);
  SetCodePageValidator(edDBName);
  optionsLayout->addWidget(edDBName);
  const auto box = [&](std::string_view text) {
    auto* check = new QCheckBox(Ui(text), options);
    optionsLayout->addWidget(check);
    return check;
  };
  chbSetRowNumber = box("Номеровать строки"_w);
  chbReplaceDebtorWithAvailable = box("Заменить \"Должник\" на \"Наличие\" (+/-)"_w);
  chbExportListWithFilmcards = box("Создавать карты фильма для каждой записи"_w);
  chbOpenInBrowserOnExport = box("Открыть файл после выполнения экспорта"_w);
  chbSetStatistics = box("Добавить статистику"_w);
  chbSetExportDate = box("Добавить дату"_w);
  optionsLayout->addStretch();
  second->addWidget(options, 2);
  pc->addWidget(tsHtmlOptions);

  tsProgress = new QWidget(pc);
  auto* third = new QVBoxLayout(tsProgress);
  QGroupBox* progress = Group(tsProgress, "Прогресс"_w);
  auto* progressLayout = new QVBoxLayout(progress);
  lblProgressStatus = new QLabel(progress);
  lblProgressStatus->setWordWrap(true);
  prgbarMain = new QProgressBar(progress);
  btnAbortExport = new QPushButton(Ui("Прервать"_w), progress);
  // Shown only while an export runs.
  btnAbortExport->hide();
  progressLayout->addWidget(lblProgressStatus);
  progressLayout->addWidget(prgbarMain);
  progressLayout->addWidget(btnAbortExport, 0, Qt::AlignRight);
  third->addWidget(progress);
  third->addStretch();
  pc->addWidget(tsProgress);

  auto* buttons = new QHBoxLayout;
  btnBack = new QPushButton(Ui("< Назад"_w), this);
  btnNext = new QPushButton(Ui("Далее >"_w), this);
  btnClose = new QPushButton(Ui("Закрыть"_w), this);
  buttons->addStretch();
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addSpacing(12);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  resize(640, 520);

  ConnectGuarded(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  ConnectGuarded(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
  // Goes through close(), so closeEvent decides whether the window may close.
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { close(); });
  ConnectGuarded(btnAbortExport, &QPushButton::clicked, this, [this] { btnAbortExportClick(); });
  ConnectGuarded(btnSelectFile, &QPushButton::clicked, this, [this] { btnSelectFileClick(); });
  ConnectGuarded(btnCheckAll, &QToolButton::clicked, this, [this] { btnCheckAllClick(); });
  ConnectGuarded(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  ConnectGuarded(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  ConnectGuarded(btnRenameField, &QToolButton::clicked, this, [this] { btnRenameFieldClick(); });
  for (QRadioButton* radio : {rbExportDataDataSet, rbExportDataSelected, rbExportTypeKadrolix, rbExportTypeHtmlList,
                              rbExportTypeHtmlFilmcard})
    ConnectGuarded(radio, &QRadioButton::clicked, this, [this] { TypeOrDataClicked(); });
}

void TfmExport::Prepare() {
  // Stored values come first, so the radio buttons are set before the path and the field list
  // depend on them.
  try {
    LoadExportSettings();
    pc->setCurrentWidget(tsExportType);
    UpdateWizardButtons();
    FillExportFieldList();
  } catch (const std::exception&) {
    // Any standard exception becomes this one message; the original text is not passed on.
    throw Exception(std::string("Ошибка при подготовке окна экспорта."_w));
  }
}

int TfmExport::ExportType() const {
  // The HTML list is checked first, then film cards; any other state, including no radio checked,
  // counts as a catalogue export.
  return rbExportTypeHtmlList->isChecked() ? etHtmlList : rbExportTypeHtmlFilmcard->isChecked() ? etFilmCards
                                                                                                : etCatalogue;
}

// 1 means the marked records and 0 means every record of the view; this is the value stored in
// ExportData.
int TfmExport::ExportData() const { return rbExportDataSelected->isChecked() ? 1 : 0; }

bool TfmExport::CardsToFolder() const {
  // Whether cards go to a folder depends on the data choice and on how many records are marked.
  return ExportsCardsToFolder(ExportData(), static_cast<int>(selection_.Keys.size()));
}

// The job outlives its end in job_, so IsRunning asks the job itself as well as checking that one
// exists.
bool TfmExport::IsRunning() const { return job_ && job_->IsRunning(); }

void TfmExport::LoadExportSettings() {
  try {
    const TExportXValues& values = Settings->Export;
    (values.ExportType == etHtmlList        ? rbExportTypeHtmlList
     : values.ExportType == etFilmCards ? rbExportTypeHtmlFilmcard
                                        : rbExportTypeKadrolix)
        ->setChecked(true);
    (values.ExportData == 0 ? rbExportDataDataSet : rbExportDataSelected)->setChecked(true);
    edDBName->setText(Ui(values.DbName));
    chbSetExportDate->setChecked(values.IsSetDate);
    chbSetRowNumber->setChecked(values.IsSetRowNumber);
    chbOpenInBrowserOnExport->setChecked(values.IsOpenInBrowserOnExport);
    chbReplaceDebtorWithAvailable->setChecked(values.IsReplaceDebtorWithAvailable);
    chbSetStatistics->setChecked(values.IsSetStatistics);
    chbExportListWithFilmcards->setChecked(values.IsExportListWithFilmcards);
    // The path is computed after the radios are set, because the default depends on ExportType()
    // and CardsToFolder().
    edPath->setText(codepage::PathToQString(DefaultExportPath(
        codepage::PathOfStoredText(values.ExportFileName), GetHomeFolder(),
        ExportFileTitle(MainDataBase() ? MainDataBase()->FileName : fs::path(), TodayDateText()), ExportType(),
        CardsToFolder())));
  } catch (const std::exception&) {
    throw Exception(std::string("Ошибка при чтении настроек окна экспорта."_w));
  }
}

void TfmExport::SaveExportSettings() {
  TExportX& values = Settings->Export;
  values.ExportFileName = codepage::StoredPathText(codepage::PathFromQString(edPath->text()));
  // The field list is rebuilt from the ticked rows, in the order they stand, so moving rows
  // changes the export order and unticked rows are dropped.
  values.Fields.ClearFields();
  for (int i = 0; i < chlbExport->count(); ++i) {
    const QListWidgetItem* item = chlbExport->item(i);
    if (item->checkState() != Qt::Checked) continue;
    // The field name comes from the row's hidden data and the caption from its visible, possibly
    // renamed, text.
    const int index = values.Fields.AddField(codepage::FromByteArray(item->data(Qt::UserRole).toByteArray()));
    values.Fields.SetFieldText(index, codepage::FromQString(item->text()));
  }
  values.DbName = codepage::FromQString(edDBName->text());
  values.IsSetDate = chbSetExportDate->isChecked();
  values.IsSetStatistics = chbSetStatistics->isChecked();
  values.IsSetRowNumber = chbSetRowNumber->isChecked();
  values.IsOpenInBrowserOnExport = chbOpenInBrowserOnExport->isChecked();
  values.IsReplaceDebtorWithAvailable = chbReplaceDebtorWithAvailable->isChecked();
  values.IsExportListWithFilmcards = chbExportListWithFilmcards->isChecked();
}

void TfmExport::FillExportFieldList() {
  try {
    chlbExport->clear();
    const TSDataBase* db = MainDataBase().get();
    // Without an open database the list stays empty.
    if (!db) return;
    std::vector<std::string> listed;
    const auto add = [&](const std::string& name, const std::string& text, bool ticked) {
      auto* item = new QListWidgetItem(Ui(text), chlbExport);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
      item->setData(Qt::UserRole, codepage::ToByteArray(name));
      listed.push_back(name);
    };
    const TExportFieldsSett& stored = Settings->Export.Fields;
    for (int i = 0; i < stored.Count(); ++i)
      if (db->FieldExists(stored.Names(i))) add(stored.Names(i), stored.GetFieldText(i), true);
    for (int i = 0; i < db->FieldCount(); ++i) {
      const TdbFieldInfo& field = db->Field(i);
      // listed keeps a database field that was already added from the settings from appearing a
      // second time, unticked.
      if (std::find(listed.begin(), listed.end(), field.GetName()) == listed.end())
        add(field.GetName(), field.GetCaption(), false);
    }
  } catch (const std::exception&) {
    throw Exception(std::string("Ошибка при подготовке списка полей в окне экспорта."_w));
  }
}

void TfmExport::UpdateWizardButtons() {
  QWidget* page = pc->currentWidget();
  btnBack->setEnabled(page != tsExportType);
  btnNext->setEnabled(page != tsProgress);
  // The status is cleared each time the progress page is entered, so an earlier run's text is not
  // shown again.
  if (page == tsProgress) lblProgressStatus->clear();
  if (page == tsExportType)
    rbExportDataSelected->setText(Ui(std::string("Выделенные записи ("_w) + std::to_string(selection_.Keys.size()) + ")"));
}

void TfmExport::TypeOrDataClicked() {
  // The default path is rebuilt from the current text each time the type or data changes, because
  // a film-card folder target and a file target differ.
  edPath->setText(codepage::PathToQString(DefaultExportPath(
      codepage::PathFromQString(edPath->text()), GetHomeFolder(),
      ExportFileTitle(MainDataBase() ? MainDataBase()->FileName : fs::path(), TodayDateText()), ExportType(),
      CardsToFolder())));
  // Type and data are stored at once, while the other options are stored only by
  // SaveExportSettings.
  Settings->Export.ExportType = ExportType();
  Settings->Export.ExportData = ExportData();
}

void TfmExport::btnSelectFileClick() {
  const fs::path path = codepage::PathFromQString(edPath->text());
  // Film cards that go to a folder need a folder dialog; the trailing "/" marks the path as a
  // folder, and SafePath keeps it.
  if (ExportType() == etFilmCards && CardsToFolder()) {
    const QString folder = QFileDialog::getExistingDirectory(
        this, Ui("Выберите папку для экспорта карт фиильмов"_w), edPath->text(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) edPath->setText(folder + "/");
    return;
  }
  fs::path chosen = path;
  const bool catalogue = ExportType() == etCatalogue;
  const std::string filter = catalogue ? std::string("База Kadrolix (*.kxb)|*.kxb"_w)
                                       : std::string("HTML-файл (*.html)|*.html"_w);
  if (!Services().SaveFileDialog(std::string("Экспорт"_w), filter, chosen)) return;
  // A name typed without an extension gets one that fits the type, so "list" becomes "list.html"
  // for both HTML kinds.
  if (chosen.extension().empty()) chosen += catalogue ? ".kxb" : ".html";
  edPath->setText(codepage::PathToQString(chosen));
}

void TfmExport::btnCheckAllClick() {
  // clicked fires after the toggle, so the first click leaves the button checked and clears every
  // box, and the next click ticks them all.
  const Qt::CheckState state = btnCheckAll->isChecked() ? Qt::Unchecked : Qt::Checked;
  for (int i = 0; i < chlbExport->count(); ++i) chlbExport->item(i)->setCheckState(state);
}

void TfmExport::MoveItem(int by) {
  const int row = chlbExport->currentRow();
  const int to = row + by;
  // With no current row, or a move past either end, nothing happens; for example row 0 moved by -1
  // gives -1 and returns.
  if (row < 0 || to < 0 || to >= chlbExport->count()) return;
  QListWidgetItem* item = chlbExport->takeItem(row);
  chlbExport->insertItem(to, item);
  // The moved row stays current, so repeated clicks keep moving the same field.
  chlbExport->setCurrentRow(to);
}

void TfmExport::SpeedButton3Click() { MoveItem(-1); }
void TfmExport::SpeedButton4Click() { MoveItem(1); }

void TfmExport::btnRenameFieldClick() {
  QListWidgetItem* item = chlbExport->currentItem();
  if (!item) return;
  std::string text = codepage::FromQString(item->text());
  if (Services().InputQuery(std::string("Переименование поля"_w),
                            std::string("Введите новое имя поля.\n\rЭто имя будет использовано только для экспорта."_w),
                            text))
    item->setText(Ui(text));
}

bool TfmExport::ValidateExportPage() {
  TExportTarget target;
  target.Path = codepage::PathFromQString(edPath->text().trimmed());
  target.ExportType = ExportType();
  target.CardsToFolder = CardsToFolder();
  if (MainDataBase()) target.CatalogueFile = MainDataBase()->FileName;
  // A successful check may leave the target's lock in targetLock_, and RunExport takes it from
  // there.
  return ValidateExportTarget(target, ClearOldData, &targetLock_);
}

void TfmExport::btnNextClick() {
  if (pc->currentWidget() == tsExportType) {
    // An invalid target keeps the wizard on the first page.
    if (!ValidateExportPage()) return;
    // Only the HTML list has an options page; the other types go straight to the progress page and
    // start.
    if (ExportType() == etHtmlList) {
      pc->setCurrentWidget(tsHtmlOptions);
      UpdateWizardButtons();
      return;
    }
  }
  // Reached from the options page, or from the first page for non-list types.
  pc->setCurrentWidget(tsProgress);
  UpdateWizardButtons();
  RunExport();
}

void TfmExport::btnBackClick() {
  // Moving back while the job runs is refused.
  if (IsRunning()) return;
  // From progress, an HTML list returns to its options and the other types to the first page; from
  // the options page, it goes to the first page.
  pc->setCurrentWidget(pc->currentWidget() == tsProgress && ExportType() == etHtmlList ? tsHtmlOptions
                                                                                       : tsExportType);
  UpdateWizardButtons();
}

void TfmExport::btnAbortExportClick() {
  // The flag is shared with the job, which checks it through control.Cancelled between records.
  if (IsRunning()) AbortRequested->store(true);
}

void TfmExport::RunExport() {
  // The target's lock taken by the check of the first page; released with any early return.
  std::shared_ptr<TCatalogueLock> lock = std::move(targetLock_);
  // The job reads the open catalogue itself: nothing of it is copied here, and while the job runs the hold
  // makes every editing road refuse. A save that runs already refuses the export.
  TOpenCatalogue& open = OpenCatalogue();
  // Without an open database nothing starts, and the lock taken above is dropped here.
  if (!open.DataBase) return;
  auto hold = std::make_unique<TExportReadHold>(open);
  // Back stays disabled until ExportFinished enables it again.
  btnBack->setEnabled(false);
  SaveExportSettings();
  // The safe path is shown and stored, so the user sees where the files really go.
  const fs::path path = SafePath(codepage::PathFromQString(edPath->text().trimmed()));
  edPath->setText(codepage::PathToQString(path));
  Settings->Export.ExportFileName = codepage::StoredPathText(path);
  lblProgressStatus->setText(Ui("Экспорт..."_w));

  // The view's totals are summed by the job; the marked records' came with them.
  const bool view = ExportData() == 0;
  static const std::vector<int> kNone;
  // For the view, its current keys are used, or none without a data set; for marked records, the
  // keys taken when the window opened are used.
  const std::vector<int>& keys = !view ? selection_.Keys : MainDataSet() ? MainDataSet()->Keys() : kNone;
  auto source = std::make_shared<TExportSource>(MakeExportSource(*open.DataBase, keys, open.Pending.ImageDeletions,
                                                                 open.CatTree.get()));
  source->CardOptions = CurrentFilmCardOptions();
  source->Image = Settings->Image;
  source->Export = Settings->Export;
  source->TotalSize = selection_.TotalSize;
  source->TotalTime = selection_.TotalTime;
  source->Today = TodayDateText();
  // The maximum is at least 1, so an export of no records still shows a normal bar rather than a
  // busy one.
  prgbarMain->setRange(0, std::max<int>(1, static_cast<int>(source->Keys.size())));
  prgbarMain->setValue(0);
  btnAbortExport->show();

  const int type = ExportType();
  const bool clearOldData = ClearOldData;
  const bool locked = lock != nullptr;
  // A new flag is made for each run, so an abort of an earlier run does not carry over.
  AbortRequested = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<TExportResult>();
  // Everything the job needs is copied in; this is captured only for handOver_.
  job_ = std::make_unique<TJob>([this, source, result, path, type, view, clearOldData, locked,
                                 abort = AbortRequested, step = OnExportStep](TJobContext& ctx) {
    // A catalogue whose folder did not stand at the check takes its lock once the folder is made; held
    // until the export ends.
    std::shared_ptr<TCatalogueLock> lateLock;
    // Only a catalogue export whose target was not locked by the check takes its lock inside the
    // job.
    if (type == etCatalogue && !locked)
      if (const std::string refusal = LockNewExportTarget(path, lateLock); !refusal.empty()) throw Exception(refusal);
    // A kept "Data" folder loses nothing: the export is refused before it writes anything.
    if (type == etCatalogue && !clearOldData)
      if (const std::string refusal = OldRecordFolderInTheWay(path, source->Keys.size()); !refusal.empty())
        throw Exception(refusal);
    if (type != etFilmCards) {
      ctx.ProgressText(std::string("Удаление старых файлов"_w));
      // Film cards skip this step; the other types clear or keep the old data folder as
      // ClearOldData says.
      const std::string warning = PrepareTarget(path, TargetDataFolderName(type), clearOldData);
      // The export goes on while the user reads it.
      if (!warning.empty()) handOver_.Post([warning] { Services().ShowMessage(warning); });
      ctx.ProgressText(std::string("Экспорт..."_w));
    }
    if (view && type == etHtmlList) SumExportTotals(*source);
    TExportControl control;
    // The export stops on either a cancelled job or the window's abort flag.
    control.Cancelled = [&ctx, &abort] { return ctx.Cancelled() || abort->load(); };
    control.Step = [&ctx, &step](int done, int total) {
      ctx.Progress(0, done, total);
      if (step) step(done, total);
    };
    if (type == etCatalogue)
      *result = ExportCatalogueFile(*source, path, control);
    else if (type == etHtmlList)
      *result = ExportHtmlList(*source, path, control);
    else
      *result = ExportFilmCards(*source, path, control);
  });
  // The hold and the lock move into members only after the job is built, so they stay until
  // Finished releases them.
  hold_ = std::move(hold);
  targetLock_ = std::move(lock);
  const std::string stepText = type == etCatalogue ? std::string("Экспорт: "_w)
                               : type == etHtmlList ? std::string("Экспортировано: "_w)
                                                    : std::string("Экспорт карт фильмов: "_w);
  connect(job_.get(), &TJob::ProgressChanged, this, [this, stepText](const TJobProgress& progress) {
    // A report with no total carries only text, such as the phase names the job sends.
    if (progress.lParam <= 0) {
      if (!progress.text.empty()) lblProgressStatus->setText(Ui(progress.text));
      return;
    }
    prgbarMain->setValue(progress.wParam);
    lblProgressStatus->setText(
        Ui(stepText + std::to_string(progress.wParam) + "/" + std::to_string(progress.lParam)));
    // Every record is written: what is left of the export (the page, the catalogue file) is not stopped.
    if (progress.wParam >= progress.lParam) btnAbortExport->hide();
  });
  connect(job_.get(), &TJob::Finished, this, [this, result, path, type](const std::string& error) {
    // The catalogue may change again before anything is shown, and the target be opened elsewhere.
    hold_.reset();
    targetLock_.reset();
    GuardSlot([&] {
      // Shown after the hold and lock are released, so the status and messages reflect a catalogue
      // that can change again.
      ExportFinished(*result, error);
      // The page is opened only for an HTML list that ended with no error and no abort, and only
      // when the option is ticked.
      if (type == etHtmlList && result->Error.empty() && error.empty() && !result->Aborted &&
          Settings->Export.IsOpenInBrowserOnExport)
        Services().OpenLocalFile(path);
    });
  });
  job_->Start();
}

void TfmExport::ExportFinished(const TExportResult& result, const std::string& jobError) {
  // An error raised by the job counts as an abort, just as a stopped export does.
  const bool aborted = result.Aborted || !jobError.empty();
  std::string status = aborted ? std::string("Экспорт прерван!"_w) : std::string();
  // An aborted run still reports its count when something was written; for example, 5 written
  // gives "Экспорт прерван! Экспортировано 5 записей.", while 0 written gives only "Экспорт
  // прерван!".
  if (!aborted || result.Exported > 0)
    status += (status.empty() ? "" : " ") + std::string("Экспортировано "_w) + std::to_string(result.Exported) +
              std::string(" записей."_w);
  if (result.Failed > 0)
    status += std::string(" Не удалось сохранить: "_w) + std::to_string(result.Failed) + ".";
  lblProgressStatus->setText(Ui(status));
  btnBack->setEnabled(true);
  btnAbortExport->hide();
  // The export's own error is shown in preference to the job's, so at most one message box
  // appears.
  if (!result.Error.empty())
    Services().MessageBox(std::string("Экспорт"_w), result.Error, MB_OK | MB_ICONERROR);
  else if (!jobError.empty())
    Services().MessageBox(std::string("Экспорт"_w), jobError, MB_OK | MB_ICONERROR);
  // The close is queued, so it runs after this slot returns and reaches closeEvent once the run
  // has ended.
  if (closeRequested_) QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
}

void TfmExport::closeEvent(QCloseEvent* event) {
  // A running export is asked to stop, and the close is refused for now; ExportFinished closes the
  // window later.
  if (IsRunning()) {
    // The export ends after its current record; the window closes then.
    closeRequested_ = true;
    AbortRequested->store(true);
    event->ignore();
    return;
  }
  // Settings are written only when the window really closes, and a failure there does not stop the
  // close.
  GuardSlot([&] { SaveExportSettings(); });
  QDialog::closeEvent(event);
}

void TfmExport::reject() {
  // Escape follows the same path as closing: abort, then close when the job finishes.
  if (IsRunning()) {
    closeRequested_ = true;
    AbortRequested->store(true);
    return;
  }
  GuardSlot([&] { SaveExportSettings(); });
  QDialog::reject();
}
