/*
 * Holds the rules of the import wizard: the mapping choices and their captions, the order of the
 * pages, the look of the mapping grid, the progress texts, and the checks on folders.
 * MakeImportJob builds the job, which reads the source whole, makes a new target when one is asked
 * for, and appends the records or rows. LockNewTarget and OpenNewTargetJournal fill in the run's
 * lock and journal. After the job, InstallImportTarget either drops a failed new target and rolls
 * back its journal, or puts the target in place of the open catalogue. It then files the imported
 * keys under a new category.
 */
#include "ImportRulesU.h"

#include <array>

#include "CategoryTreeU.h"
#include "CatalogueFileU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "ExchangePathsU.h"
#include "IntegerListU.h"
#include "JobU.h"
#include "PendingJournalU.h"
#include "SDataBaseU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using codepage::MessagePathText;
using codepage::FromUtf8;

namespace {
// Turns a view into a string so it can be joined with "+".
std::string S(std::string_view text) { return std::string(text); }
}  // namespace

// An empty choice comes first, for a column that is not imported.
const std::vector<std::string>& MappingChoices() {
  static const std::vector<std::string> choices = {
      "",          "Name",          "OrigName",   "Genre",      "NFilm",      "NDisc",        "FrameHeight",
      "FrameWidth", "Medium",       "Time",       "VideoCodec", "AudioCodec", "Size",         "Debtor",
      "Group",     "Year",          "Quality",    "Lang",       "Subtitles",  "Rating",       "AudioBitrate",
      "AudioChannels", "Descr",     "Producer",   "ProducedBy", "Actors",     "AddToDescr1",  "AddToDescr2",
      "AddToDescr3", "UserField1",  "UserField2", "UserField3", "UserField4", "UserField5",   "UserField6",
      "VideoContainer"};
  return choices;
}

// The caption is looked up in order: the fixed special texts, then the catalogue field's caption
// when it is not empty, then the default schema, and finally the name itself.
std::string FieldDisplayName(std::string_view name, const TSDataBase* db) {
  static const std::array<std::pair<std::string_view, std::string_view>, 9> special = {{
      {"", "<Не импортировать>"_w},
      {"AudioCodec", "Аудио кодек"_w},
      {"AudioBitrate", "Аудио Битрейт"_w},
      {"AudioChannels", "Аудио каналы"_w},
      {"Descr", "Описание"_w},
      {"AddToDescr1", "Занести в описание (1)"_w},
      {"AddToDescr2", "Занести в описание (2)"_w},
      {"AddToDescr3", "Занести в описание (3)"_w},
  }};
  for (const auto& [field, text] : special)
    if (field == name && (!field.empty() || name.empty())) return std::string(text);
  if (db) {
    const int column = db->FieldIndex(name);
    if (column >= 0 && !db->Field(column).GetCaption().empty()) return db->Field(column).GetCaption();
  }
  for (const TDefaultField& field : DefaultSchema)
    if (field.Name == name) return std::string(field.Caption);
  return std::string(name);
}

// A date that fails to convert is shown as its raw text inside the parentheses.
std::string DefaultCategoryName(std::string_view today) {
  std::string date;
  try {
    date = DateTextToMonthNameDate(today);
  } catch (const Exception&) {
    date = std::string(today);
  }
  return FormatWithText("Импорт (%s)"_w, date);
}

// Any other message gives empty text. The sum is made in long long so a maximal wParam does not
// overflow; for example wParam 0 and lParam 10 give "1/10".
std::string ImportProgressText(int message, int wParam, int lParam) {
  if (message == WM_IMPORTPROGRESS)
    return std::string("Импортировано: "_w) + std::to_string(wParam) + " / " + std::to_string(lParam);
  // The engine counts the record in hand from 0.
  if (message == WM_DBLOADPROGRESS)
    return std::string("Загрузка импортируемой базы: "_w) + std::to_string(static_cast<long long>(wParam) + 1) + "/" +
           std::to_string(lParam);
  return {};
}

// Row 0 is the header and takes the button face colour; the current row is light yellow. Other
// rows alternate, odd ones white and even ones light grey. Unmapped columns have grey text, and
// only a mapped header is bold.
TMappingCellLook MappingCellLook(int row, bool mapped, bool current, const QColor& buttonFace) {
  TMappingCellLook look;
  if (row == 0)
    look.Background = buttonFace;
  else if (current)
    look.Background = QColor(255, 255, 221);
  else
    look.Background = row % 2 == 1 ? QColor(255, 255, 255) : QColor(238, 238, 238);
  look.Text = mapped ? QColor(0, 0, 0) : QColor(128, 128, 128);
  look.Bold = row == 0 && mapped;
  return look;
}

// A catalogue import skips the Excel pages. Every other page leads to the progress page.
TImportPage NextPage(TImportPage page, TImportSource source) {
  switch (page) {
    case pgImportType:
      return source == TImportSource::Catalogue ? pgImportProgress : pgExcelInstructions;
    case pgExcelInstructions:
      return pgExcelOptions;
    default:
      return pgImportProgress;
  }
}

// The mirror of NextPage: every page without a case goes back to the type page.
TImportPage PreviousPage(TImportPage page, TImportSource source) {
  switch (page) {
    case pgImportProgress:
      return source == TImportSource::Catalogue ? pgImportType : pgExcelOptions;
    case pgExcelOptions:
      return pgExcelInstructions;
    default:
      return pgImportType;
  }
}

// Empty text means no clash, and an empty path never clashes. A clash is the same folder (each
// inside the other), the source folder inside the target's "Data", or the target folder inside the
// source's "Data".
std::string FolderClashText(const fs::path& source, const fs::path& target) {
  if (source.empty() || target.empty()) return {};
  // The same folder shares one "Data" folder; a file inside the other's "Data" folder is written over or
  // wiped with it.
  const fs::path a = source.parent_path(), b = target.parent_path();
  const bool apart = !IsSameOrInside(a, b) || !IsSameOrInside(b, a);
  if (apart && !IsSameOrInside(a, DataFolderOf(target)) && !IsSameOrInside(b, DataFolderOf(source))) return {};
  return S("Файл, в который производится импорт не должен находится в директории файла, из которого "
           "производится импорт."_w);
}

bool IsCatalogueFileForImport(const fs::path& file) {
  return IsCompatibleDataBaseFile(file, kCatalogueSignature, kCurrentCatalogueVersion);
}

// For example "dir/file" gives "dir/Data".
fs::path DataFolderOf(const fs::path& catalogueFile) { return catalogueFile.parent_path() / "Data"; }

// Any error gives false. Only an existing folder with at least one entry gives true.
bool FolderHoldsFiles(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
}

// Throws with a logged text when the folder cannot be made. A failed wipe throws without a log
// line. The dataset is built over the database only after its fields, date, signature and version
// are set.
std::unique_ptr<TOpenCatalogue> MakeTargetCatalogue(const fs::path& file, std::string_view today, bool wipe,
                                                    TImportLog& log) {
  std::error_code error;
  const fs::path folder = file.parent_path();
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    const std::string text = FormatWithText("Не удалось создать каталог %s.\r\nИмпорт прерван."_w, MessagePathText(folder));
    log.Add(text);
    throw Exception(text);
  }
  const fs::path data = DataFolderOf(file);
  if (wipe && fs::exists(data, error)) {
    log.Add(FormatWithText("Очистка директории %s."_w, MessagePathText(data)));
    fs::remove_all(data, error);
    if (error) throw Exception(S("Не удалось удалить данные базы."_w) + " " + MessagePathText(data));
  }
  auto open = std::make_unique<TOpenCatalogue>();
  open->DataBase = std::make_unique<TSDataBase>();
  TSDataBase& db = *open->DataBase;
  AddDefaultFields(db, file);
  db.CreationDate = std::string(today);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
  return open;
}

std::unique_ptr<TJob> MakeImportJob(TImportRequest request, std::shared_ptr<TImportRun> run, QObject* parent) {
  // Set before the job runs, so the job and InstallImportTarget agree on the kind of target.
  run->NewTarget = !request.NewTarget.empty();
  auto work = [request = std::move(request), run](TJobContext& ctx) {
    TImportLog& log = run->Log;
    log.Add(S("Импорт начат"_w));
    log.Add(FormatWithText("   Импорт из %s"_w, MessagePathText(request.SourceFile)));
    // For an existing target, run->Target must already hold the open catalogue, since it is
    // dereferenced here.
    const fs::path target = run->NewTarget ? request.NewTarget : run->Target->DataBase->FileName;
    log.Add(FormatWithText("   Импорт в %s"_w, MessagePathText(target)));
    std::error_code error;
    if (!fs::is_regular_file(request.SourceFile, error)) {
      const std::string text = FormatWithText("Импортируемый файл %s не найден.\r\nИмпорт прерван."_w, MessagePathText(request.SourceFile));
      log.Add(text);
      throw Exception(text);
    }
    // The source is read whole before the target is touched.
    TSourceCatalogue source;
    if (request.Source == TImportSource::Catalogue) source = ReadSourceCatalogue(request.SourceFile, log, &ctx);
    // The target is made only after the source has been read, so a source that cannot be read
    // leaves the target's folder untouched, even when wiping was asked for.
    if (run->NewTarget)
      run->Target = MakeTargetCatalogue(request.NewTarget, request.Options.Today, request.WipeData, log);
    if (request.Source == TImportSource::Catalogue)
      AppendCatalogueRecords(source, *run->Target, request.Options, log, run->Keys, &ctx);
    else
      AppendWorkbookRows(request.Sheet, request.Grid, request.Map, *run->Target, request.Options, log, run->Keys, &ctx);
    // Read-ahead runs only for an existing target.
    if (!run->NewTarget && run->ReadAhead) run->ReadAhead(*run->Target, run->Keys);
  };
  return std::make_unique<TJob>(std::move(work), TJob::TApply{}, parent);
}

std::string LockNewTarget(const fs::path& file, std::shared_ptr<TCatalogueLock>& lock) {
  // Any result other than HeldElsewhere gives no text.
  if (LockCatalogueFile(file, lock) != TCatalogueLock::TResult::HeldElsewhere) return {};
  return HeldElsewhereText(file) + S("\r\nИмпорт в новую базу на её месте невозможен."_w);
}

void OpenNewTargetJournal(TImportRun& run, const fs::path& file) {
  TOpenCatalogue& open = OpenCatalogue();
  const fs::path dir = file.parent_path();
  // When the open catalogue holds this folder's journal, its pending changes are finished and the
  // journal is released, so the run can open it. TookOpenJournal marks that it must be reopened if
  // the import fails.
  if (open.DataBase && open.Journal && TPendingJournal::Of(dir) == open.Journal) {
    FinishPendingFileChanges();
    open.Journal.reset();
    run.TookOpenJournal = true;
  }
  std::string recovered;
  run.Journal = TPendingJournal::Open(dir, file, recovered);
  if (!recovered.empty()) run.Log.Add(recovered);
}

void InstallImportTarget(TImportRun& run, const std::string& error, bool keepChanges, const std::string& categoryName) {
  const bool succeeded = error.empty();
  std::string failure;
  if (run.NewTarget) {
    // A run without a target is dropped even when error is empty, and is logged as interrupted.
    if (!succeeded || !run.Target) {
      // What the job created for the dropped target goes with it.
      if (run.Journal) failure = run.Journal->RollBack();
      run.Journal.reset();
      run.Target.reset();
      run.TargetLock.reset();
      // The open catalogue of the target's folder keeps a journal again.
      if (run.TookOpenJournal && MainDataBase() && !OpenCatalogue().Journal) {
        std::string recovered;
        OpenCatalogue().Journal =
            TPendingJournal::Open(MainDataBase()->GetFileDir(), MainDataBase()->FileName, recovered);
      }
      run.Log.Add(error.empty() ? S("Импорт прерван"_w) : error);
      // A rollback failure is thrown after the log line.
      if (!failure.empty()) throw Exception(failure);
      return;
    }
    if (MainDataBase()) {
      // The open catalogue stays marked as modified only when keepChanges is set and it was marked
      // already.
      DataBaseModified() = keepChanges && DataBaseModified();
      try {
        FinishPendingFileChanges();
      } catch (const Exception& e) {
        // Kept and thrown at the end, so the installation still goes on.
        failure = e.Message();
      }
    }
    CloseDataBase();
    // A folder that the job has only now made takes the lock file now.
    if (!run.TargetLock) LockCatalogueFile(run.Target->DataBase->FileName, run.TargetLock);
    run.Target->FileLock = std::move(run.TargetLock);
    run.Target->Journal = std::move(run.Journal);
    ReplaceOpenCatalogue(std::move(run.Target));
    // Each rebuild runs even when the other fails; only the first failure message is kept.
    for (void (*recreate)() : {RecreateFilter, RecreateCatTree}) {
      try {
        recreate();
      } catch (const Exception& e) {
        if (failure.empty()) failure = e.Message();
      }
    }
  } else if (run.Target) {
    ReplaceOpenCatalogue(std::move(run.Target));
  }
  // Applies to both new and existing targets. No category is made without a name or a tree.
  if (!run.Keys.empty() && MainDataBase()) {
    DataBaseModified() = true;
    if (!categoryName.empty() && CatTree()) {
      run.Log.Add(S("Добавление импортированных записей в категорию: "_w) + categoryName);
      TIntegerList keys;
      for (int key : run.Keys) keys.Add(key);
      CatTree()->AddCategory(categoryName, &CatTree()->Root(), false, &keys, 0);
      CatTree()->SetModified(true);
      // Every imported record has just been linked into the new category.
      for (int key : run.Keys) CatTree()->UpdateCatLabel(key, true);
    }
  }
  if (succeeded) run.Log.Add(S("Обновление содержимого таблицы"_w));
  run.Log.Add(succeeded ? S("Импорт закончен"_w) : error);
  // The new catalogue stays installed even when a failure is thrown.
  if (!failure.empty()) throw Exception(failure);
}
