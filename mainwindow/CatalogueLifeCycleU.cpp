#include "CatalogueLifeCycleU.h"

#include <QThreadPool>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "CatalogueFileU.h"
#include "CategoryTreeModelU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "MainWindowU.h"
#include "OpenCatalogueU.h"
#include "PendingJournalU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SchemaUpgradeU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using codepage::MessagePathText;

namespace {

constexpr std::string_view kDbArgument = "-db:";
constexpr std::string_view kCatalogueFilter = "База Kadrolix (*.kxb)|*.kxb"_w;
constexpr std::string_view kSaveCaption = "Сохранение базы"_w;
constexpr std::string_view kLoadCaption = "Загрузка базы"_w;
constexpr std::string_view kIncompatibleText =
    "Не удалось загрузить базу, т.к. она не соответствует приложению.\r\n"
    "Возможно файл не является базой программы Kadrolix.\r\n"
    "Для загрузки базы с первой версии программы Kadrolix воспользуйтесь импортом."_w;
constexpr int kMaxDebtLines = 20;

std::string S(std::string_view text) { return std::string(text); }

void Finish(const TCatalogueLifeCycle::TDone& done, bool result) {
  if (done) done(result);
}

void ShowError(std::string_view caption, const std::string& text) {
  Services().MessageBox(S(caption), text, MB_OK | MB_ICONERROR);
}

void ShowFailure(std::string_view caption, std::exception_ptr failure) {
  ShowError(caption, MessageOfFailure(failure, "Непредвиденная ошибка."_w));
}

bool AnythingModified() {
  return DataBaseModified() || (CatTree() && CatTree()->IsModified()) ||
         (FilterStore() && FilterStore()->IsModified());
}

constexpr std::string_view kGoesOnEmptyText = "\r\nПрограмма продолжит работу с пустой базой."_w;

// What stays open after another catalogue could not be read.
std::string StillOpenText() {
  if (!TCatalogueLifeCycle::IsCatalogueOpen()) return S(kGoesOnEmptyText);
  return S("\r\nОткрытой осталась прежняя база "_w) + MessagePathText(MainDataBase()->FileName) + ".";
}

// The engine's change stamps when a save began: a change after that moves one of them.
struct TSaveMark {
  std::uint64_t last = 0, layout = 0;
  bool operator==(const TSaveMark&) const = default;
};

bool IsCompatible(const fs::path& file) {
  return IsCompatibleDataBaseFile(file, kCatalogueSignature, kCurrentCatalogueVersion);
}

// Frees Values on a pool thread: a save's lists of tens of thousands of paths keep the UI thread a while.
template <class... T>
void FreeOffUiThread(T&&... values) {
  auto held = std::make_shared<std::tuple<std::decay_t<T>...>>(std::move(values)...);
  QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}

// Whether a save's carried-out changes left any of these undone (a commit never touches NewImages).
bool AnyUndone(const TPendingFileChanges& notDone) {
  return !notDone.ImageDeletions.empty() || !notDone.DescriptionDeletions.empty() || !notDone.Descriptions.empty();
}

// What a save could not carry out of its file changes, by record, and that it waits for the next save;
// '' when nothing. Lines start with a line break.
std::string NotSavedYetText(const TSDataBase& db, const TPendingFileChanges& notDone) {
  const auto keysOf = [](std::initializer_list<const TPathList*> lists) {
    std::set<int> keys;
    for (const TPathList* list : lists)
      for (const fs::path& file : *list) {
        const std::string folder = file.parent_path().filename().string();
        int key = -1;
        const auto [end, ec] = std::from_chars(folder.data(), folder.data() + folder.size(), key);
        if (ec == std::errc() && end == folder.data() + folder.size() && key >= 0) keys.insert(key);
      }
    return keys;
  };
  const auto listed = [&db](const std::set<int>& keys, std::string_view one, std::string_view many) {
    if (keys.empty()) return std::string();
    constexpr int kMaxLines = 10;
    std::string text = "\r\n" + S(keys.size() == 1 ? one : many);
    int shown = 0;
    for (const int key : keys) {
      if (++shown > kMaxLines) {
        text += "\r\n ...";
        break;
      }
      const bool named = key < db.SlotCount() && !db.IsDeleted(key) && !GetRecordTitle(db, key).empty();
      text += "\r\n - " + (named ? GetRecordTitle(db, key) : S("запись "_w) + std::to_string(key));
    }
    return text;
  };
  std::string text = listed(keysOf({&notDone.Descriptions, &notDone.DescriptionDeletions}),
                            "Описание этой записи ещё не сохранено:"_w, "Описания этих записей ещё не сохранены:"_w) +
                     listed(keysOf({&notDone.ImageDeletions}), "Изображения этой записи ещё не удалены:"_w,
                            "Изображения этих записей ещё не удалены:"_w);
  if (text.empty()) return text;
  return text + S("\r\nБаза осталась изменённой: сохраните её снова, когда причина будет устранена."_w);
}

// What the load job hands over: the catalogue it read, and the failures of its trees, which do not stop
// the opening.
struct TLoaded {
  std::unique_ptr<TOpenCatalogue> open;
  std::vector<std::string> warnings;
  std::string recovered;  // what was done with the changes of a run that ended without finishing
  bool keptJournal = false;  // that run's journal stays for a later run: the catalogue is only read
  std::shared_ptr<TCatalogueLock> lock;  // taken before the job; goes with the catalogue, or is dropped
  std::shared_ptr<TLinkTitles> linkTitles;  // read ahead when the tree lists records
};

}  // namespace

// ---- Pure rules ------------------------------------------------------------------------------------------

std::optional<fs::path> DatabasePathFromArguments(const std::vector<std::string>& parameters,
                                                  const fs::path& programFolder) {
  for (const std::string& parameter : parameters) {
    if (!parameter.starts_with(kDbArgument)) continue;
    std::string text = parameter.substr(kDbArgument.size());
    if (text.empty()) return fs::path();
    if (text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (text.empty()) return fs::path();
    if (text.front() == '/' || text.find(":\\") != std::string::npos || text.starts_with("\\\\"))
      return fs::path(text);
    if (text.front() == '\\') text.erase(0, 1);
    for (char& c : text)
      if (c == '\\') c = '/';
    return programFolder / fs::path(text);
  }
  return std::nullopt;
}

bool IsDemoDataBase(const fs::path& fileName) { return fileName.filename() == "DemoDataBase.kxb"; }

bool IsCatalogueFile(const fs::path& fileName) {
  // The highest byte sorts after every version text, so only the signature decides.
  return IsCompatibleDataBaseFile(fileName, kCatalogueSignature, std::string(32, '\xFF'));
}

void DeleteCatalogueContent(const fs::path& dataFolder) {
  std::error_code error;
  if (!fs::is_directory(dataFolder, error)) return;
  std::string failure;
  const auto note = [&failure](const std::exception_ptr& caught) {
    if (failure.empty()) failure = MessageOfFailure(caught, "Не удалось удалить данные базы."_w);
  };
  for (const char* name : {"Categories.ini", "Categories.ini.bak", "Filter.ini", "Filter.ini.bak"}) {
    const fs::path file = dataFolder / name;
    if (!fs::exists(fs::symlink_status(file, error))) continue;
    if (!fs::remove(file, error) && error && failure.empty())
      failure = S("Не удалось удалить файл "_w) + MessagePathText(file);
  }
  std::vector<fs::path> records;
  for (fs::directory_iterator it(dataFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsDigitsOnly(name)) records.push_back(it->path());
  }
  for (const fs::path& folder : records) {
    try {
      const fs::file_status status = fs::symlink_status(folder, error);
      if (fs::is_symlink(status))
        fs::remove(folder, error);  // the link only, never what it points to
      else if (fs::is_directory(status))
        DeleteFolderTree(folder);
    } catch (...) {
      note(std::current_exception());
    }
  }
  if (!failure.empty()) throw Exception(failure);
}

std::string ExpiredDebtsMessage(const TSDataBase& dataBase, std::string_view today) {
  if (!dataBase.FieldExists("Debtor") || !dataBase.FieldExists("DebtToDate")) return {};
  int count = 0;
  std::string lines;
  for (int key = 0; key < dataBase.SlotCount(); ++key) {
    if (dataBase.IsDeleted(key) || dataBase.IsEmptyValue(key, "Debtor")) continue;
    const std::string due = dataBase.GetValue(key, "DebtToDate").AsString();
    if (due == TSDataBase::kBlankDate || DateTextCompare(due, today) != -1) continue;
    if (++count <= kMaxDebtLines)
      lines += "\r\n  " + dataBase.GetValue(key, "Debtor").AsString() + ":   " + GetRecordTitle(dataBase, key);
  }
  if (count == 0) return {};
  if (count > kMaxDebtLines) lines += "\r\n...";
  return S("Обнаружены истекшие долги ("_w) + std::to_string(count) + "):" + lines;
}

// ---- The life cycle --------------------------------------------------------------------------------------

TCatalogueLifeCycle::TCatalogueLifeCycle(TMainWindow& window, TLifeCycleViews& views, TLifeCycleDialogs& dialogs,
                                         TSettings& settings, QObject* parent)
    : QObject(parent), window_(window), views_(views), dialogs_(dialogs), settings_(settings) {}

// A job still running is cancelled and waited for by its destructor (it is a child of this object).
TCatalogueLifeCycle::~TCatalogueLifeCycle() = default;

bool TCatalogueLifeCycle::IsCatalogueOpen() { return MainDataBase() && !MainDataBase()->FileName.empty(); }

bool TCatalogueLifeCycle::EditingAllowed() const { return !busy_ && !readOnlyMode_ && IsCatalogueOpen(); }

bool TCatalogueLifeCycle::CanEdit() {
  if (busy_) {
    Services().ShowMessage(S("Дождитесь окончания загрузки или сохранения базы."_w));
    return false;
  }
  if (readOnlyMode_) {
    Services().ShowMessage(S("База защищена от редактирования"_w));
    return false;
  }
  if (!IsCatalogueOpen()) {
    Services().ShowMessage(S("Сначала создайте новую базу или загрузите существующую."_w));
    return false;
  }
  return true;
}

bool TCatalogueLifeCycle::ImageQueueEmpty() const { return !imageQueue_ || imageQueue_->IsEmpty(); }

// Images still queued for the catalogue that goes would be written into the wrong record folders.
void TCatalogueLifeCycle::ClearImageQueue() {
  if (imageQueue_) imageQueue_->Clear();
}

void TCatalogueLifeCycle::StartJob(std::unique_ptr<TJob> job, std::function<void(const std::string&)> finished) {
  TJob* raw = job.release();
  raw->setParent(this);
  busy_ = true;
  connect(raw, &TJob::Finished, this, [this, raw, finished = std::move(finished)](const std::string& error) {
    busy_ = false;
    raw->deleteLater();
    dialogs_.EndWatch();
    try {
      finished(error);
    } catch (...) {
      ShowFailure(kApplicationTitle, std::current_exception());
    }
  });
  dialogs_.WatchJob(*raw);
  raw->Start();
}

// The catalogue that goes drops what was not saved: the caller has saved it or the user declined. Its
// added images and staged descriptions are rolled back before it is freed.
void TCatalogueLifeCycle::Replace(std::unique_ptr<TOpenCatalogue> next) {
  ClearImageQueue();
  // A read-only mode that came with a catalogue another copy has open goes with that catalogue.
  if (heldElsewhere_) {
    heldElsewhere_ = false;
    readOnlyMode_ = false;
  }
  views_.CatalogueClosed();
  DataBaseModified() = false;
  try {
    FinishPendingFileChanges();
  } catch (...) {
    ShowFailure(kApplicationTitle, std::current_exception());
  }
  ReplaceOpenCatalogue(std::move(next));
}

void TCatalogueLifeCycle::CloseCatalogue() {
  if (busy_) return;
  Replace(nullptr);
}

void TCatalogueLifeCycle::InstallUnnamed() {
  auto open = std::make_unique<TOpenCatalogue>();
  open->DataBase = std::make_unique<TSDataBase>();
  AddDefaultFields(*open->DataBase, fs::path());
  open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
  Replace(std::move(open));
  window_.RebuildFilterTree();
  window_.RebuildCategoryTree();
  views_.PrepareTable(false);
  window_.RefreshGrid();
  window_.UpdateControls();
  window_.UpdateCaption();
}

// ---- Opening ---------------------------------------------------------------------------------------------

bool TCatalogueLifeCycle::CheckDatabaseLogin(const fs::path& fileName) {
  std::string login, password;
  try {
    ReadDataBaseLogin(login, password, fileName);
  } catch (...) {
    ShowFailure(kApplicationTitle, std::current_exception());
    return false;
  }
  if (login.empty() || password.empty()) return true;
  return dialogs_.AskDatabaseLogin(fileName, login, password);
}

void TCatalogueLifeCycle::OpenStartupDatabase(const std::vector<std::string>& parameters, TDone done) {
  fs::path file;
  if (const auto named = DatabasePathFromArguments(parameters, GetProgramFolder()))
    file = *named;
  else if (settings_.IsLoadDefaultDB)
    file = ExpandProgramRelativePath(settings_.DefaultDBPath);
  if (!file.empty() && IsCompatible(file) && CheckDatabaseLogin(file)) {
    LoadDatabaseAs(file, true, std::move(done));
    return;
  }
  InstallUnnamed();
  Finish(done, false);
}

void TCatalogueLifeCycle::LoadDatabase(const fs::path& fileName, TDone done) {
  LoadDatabaseAs(fileName, false, std::move(done));
}

// Another copy of the program that has the catalogue open would lose its work to our next save, and we
// ours to its: the user decides whether it is opened here read-only.
bool TCatalogueLifeCycle::LockForOpening(const fs::path& fileName, std::shared_ptr<TCatalogueLock>& lock,
                                         bool& readOnly) {
  readOnly = false;
  if (LockCatalogueFile(fileName, lock) != TCatalogueLock::TResult::HeldElsewhere) return true;
  const std::string question = HeldElsewhereText(fileName) +
                               S("\r\nСохранять изменения в неё может только та копия.\r\n"
                                 "Открыть базу здесь только для чтения?"_w);
  readOnly = Services().MessageBox(S(kLoadCaption), question, MB_YESNO | MB_ICONQUESTION) == IDYES;
  return readOnly;
}

void TCatalogueLifeCycle::LoadDatabaseAs(const fs::path& fileName, bool atStartup, TDone done,
                                         std::shared_ptr<TCatalogueLock> lock) {
  std::error_code error;
  if (busy_ || !fs::is_regular_file(fileName, error)) return Finish(done, false);
  bool readOnly = false;
  if (!lock && !LockForOpening(fileName, lock, readOnly)) {
    if (atStartup) InstallUnnamed();
    return Finish(done, false);
  }

  auto loaded = std::make_shared<TLoaded>();
  loaded->lock = std::move(lock);
  // The view is refreshed and sorted in the job too, by the field the table will show: on a large
  // catalogue that is most of what would otherwise keep the UI thread busy after the load.
  const std::string sortField = settings_.Main.SortFieldName;
  const bool treeListsRecords = settings_.Main.IsDisplayRecordsInCatTree;
  auto job = std::make_unique<TJob>([fileName, loaded, sortField, readOnly, treeListsRecords](TJobContext& ctx) {
    auto open = std::make_unique<TOpenCatalogue>();
    // A run that may write the catalogue first finishes or takes back what a killed one left beside it,
    // before anything of it is read. A copy that only reads it touches no journal.
    // The file's identity is wanted only at the first change: it is hashed once the load has the
    // processor no more (the two beside each other slow the open).
    if (!readOnly)
      open->Journal = TPendingJournal::Open(fileName.parent_path(), fileName, loaded->recovered,
                                            TPendingJournal::THashAhead::Later);
    loaded->keptJournal = !readOnly && !open->Journal;
    open->DataBase = std::make_unique<TSDataBase>();
    TSDataBase& db = *open->DataBase;
    db.Progress = ctx.ProgressCallback();
    std::string failure;
    const bool read = db.LoadFromFile(fileName, &failure);
    db.Progress = nullptr;
    if (!read) throw Exception(failure);
    // The upgrade rewrites the file and the record folders, which belong to the copy that has it open.
    if (readOnly && IsDataBaseOutdatedOf(db))
      throw Exception(HeldElsewhereText(fileName) +
                      S("\r\nЕё структуру нужно обновить, поэтому здесь её можно будет открыть, когда она будет "
                        "закрыта там."_w));
    if (loaded->keptJournal && IsDataBaseOutdatedOf(db))
      throw Exception(loaded->recovered + S("\r\nСтруктуру базы нужно обновить, поэтому её можно будет открыть, "
                                            "когда прерванные изменения удастся довести до конца."_w));
    // The trees of a readable catalogue never stop its opening: what could be read is kept and the
    // failure shown.
    ctx.ProgressText(S("Загрузка дерева фильтров"_w));
    open->FilterStore = std::make_unique<TFilter>(TFilter::FileNameOf(db));
    try {
      open->FilterStore->Load();
    } catch (const Exception& e) {
      loaded->warnings.push_back(e.Message());
    }
    ctx.ProgressText(S("Загрузка дерева категорий"_w));
    open->CatTree = std::make_unique<TCatTree>(open->DataBase.get());
    try {
      open->CatTree->Load();
    } catch (const Exception& e) {
      loaded->warnings.push_back(e.Message());
    }
    // The tree's first sort compares its links' texts: read here, they cost the UI thread nothing.
    if (treeListsRecords)
      loaded->linkTitles = ReadLinkTitles(*open->CatTree, [&db](int key) { return GetRecordTitle(db, key); });
    open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
    open->DataSet->Refresh();
    open->DataSet->Sort(sortField, sortField, false);
    // The status bar's totals are made here, not on the UI thread: the view's from its copies of their
    // columns, the whole catalogue's from its records.
    GetViewTotals(*open->DataSet);
    CatalogueTotalSize(*open);
    if (open->Journal) open->Journal->HashAhead();
    loaded->open = std::move(open);
  });
  StartJob(std::move(job), [this, fileName, atStartup, loaded, done, readOnly](const std::string& failure) {
    if (!failure.empty()) {
      loaded->lock.reset();
      // Nothing of the file stays under its name: a save could otherwise write the half-read catalogue
      // over the real one. The catalogue that was open is still in place, untouched, and stays.
      const bool keepOpen = !atStartup && MainDataBase();
      ShowError("Загрузка базы"_w, failure + (keepOpen ? StillOpenText() : S(kGoesOnEmptyText)));
      if (!keepOpen) InstallUnnamed();
      return Finish(done, false);
    }
    loaded->open->FileLock = std::move(loaded->lock);
    Replace(std::move(loaded->open));
    if (readOnly || loaded->keptJournal) {
      readOnlyMode_ = true;
      readOnlyPassword_.clear();
      heldElsewhere_ = true;
    }
    if (loaded->keptJournal)
      loaded->recovered += S("\r\nБаза открыта только для чтения, чтобы журнал прерванных изменений сохранился, "
                             "пока их не удастся довести до конца. Устраните причину (например, освободите место "
                             "на диске) и снимите запрет редактирования (Ctrl+Shift+F1) или откройте базу снова."_w);
    if (!loaded->recovered.empty()) Services().ShowMessage(loaded->recovered);
    for (const std::string& warning : loaded->warnings) ShowError("Загрузка базы"_w, warning);
    AfterLoad(fileName, done, std::move(loaded->linkTitles));
  });
}

void TCatalogueLifeCycle::AfterLoad(const fs::path& fileName, TDone done, std::shared_ptr<TLinkTitles> linkTitles) {
  dialogs_.SetLoadingText(S("Создание дерева фильтров"_w));
  window_.RebuildFilterTree();
  if (FilterStore()) FilterStore()->SetModified(false);
  dialogs_.SetLoadingText(S("Создание дерева категорий"_w));
  window_.ShowLoadedCategoryTree(std::move(linkTitles));
  if (CatTree()) CatTree()->SetModified(false);
  dialogs_.SetLoadingText(S("Обновление структуры базы"_w));
  if (IsDataBaseOutdated()) {
    // The upgrade changes values: the view is made again afterwards.
    UpgradeOpenCatalogue(fileName, [this, fileName, done] { FinishOpen(fileName, false, done); });
    return;
  }
  FinishOpen(fileName, true, done);
}

void TCatalogueLifeCycle::UpgradeOpenCatalogue(const fs::path& fileName, std::function<void()> then) {
  if (!IsDemoDataBase(fileName)) {
    const std::string question = S("Сейчас будет обновлена структкура базы "_w) + MessagePathText(fileName) +
                                 S("\r\nРекомендуется предварительно сделать ее резервную копию.\r\n"
                                   "Желаете создать резервную базу?"_w);
    if (Services().MessageBox(S("Kadrolix: Обновление базы"_w), question, MB_YESNO | MB_ICONQUESTION) == IDYES)
      dialogs_.ShowBackupWindow();
  }
  // The job is handed the open catalogue whole and gives it back when it ends; meanwhile the window shows
  // none and the UI thread touches nothing of it. The upgrade works on the object it was handed: its
  // engine, its pending lists and its modified flag.
  views_.CatalogueClosed();
  auto held = std::make_shared<std::unique_ptr<TOpenCatalogue>>(ReplaceOpenCatalogue(nullptr));
  const TImageSettValues image = settings_.Image;
  auto job = std::make_unique<TJob>([held, image](TJobContext& ctx) {
    TOpenCatalogue& open = **held;
    TSDataBase& db = *open.DataBase;
    db.Progress = ctx.ProgressCallback();
    try {
      UpgradeDatabase(open, image);
    } catch (...) {
      db.Progress = nullptr;
      throw;
    }
    db.Progress = nullptr;
  });
  StartJob(std::move(job), [this, held, then = std::move(then)](const std::string& failure) {
    ReplaceOpenCatalogue(std::move(*held));
    window_.RebuildFilterTree();
    window_.RebuildCategoryTree();
    if (!failure.empty()) {
      // The steps before the failure stay applied in memory; the catalogue keeps them as unsaved changes.
      ShowError("Kadrolix: Обновление базы"_w, failure);
      DataBaseModified() = true;
      then();
      return;
    }
    dialogs_.SetLoadingText(S("Сохранение обновленний базы"_w));
    // A save that did not run leaves the upgrade marked modified, so closing still asks about it.
    SaveDatabase([then](bool) { then(); });
  });
}

void TCatalogueLifeCycle::FinishOpen(const fs::path& fileName, bool rowsReady, TDone done) {
  dialogs_.SetLoadingText(S("Подготовка таблицы"_w));
  views_.PrepareTable(rowsReady);
  // The top row becomes current. The refresh selects the active record, so that is made the top row's
  // record first: the current record and its card are then shown once rather than twice.
  const auto topKey = [] {
    const auto& view = MainDataSet();
    return view && view->Count() > 0 ? view->KeyAt(0) : -1;
  };
  if (topKey() >= 0) settings_.Main.ActiveRecordKey = topKey();
  window_.RefreshGrid();
  window_.UpdateControls();
  window_.UpdateCaption();
  // Rows the refresh sorted only now (after an upgrade, or by another field) have another top row.
  if (topKey() >= 0 && topKey() != settings_.Main.ActiveRecordKey) window_.SelectRow(0);
  if (settings_.Main.IsCheckDebtsOnLoad) ShowExpiredDebts();
  settings_.Main.AddRecentDatabase(codepage::StoredPathText(fileName));
  Finish(done, true);
}

void TCatalogueLifeCycle::ShowExpiredDebts() {
  if (!MainDataBase()) return;
  const std::string text = ExpiredDebtsMessage(*MainDataBase(), TodayDateText());
  if (!text.empty()) Services().ShowMessage(text);
}

// The question about unsaved changes before another catalogue takes the place of this one. "No" only
// permits dropping them: they are dropped when the replacement happens (Replace), so a cancelled file
// choice, an incompatible file or a refused login keeps them.
void TCatalogueLifeCycle::AskBeforeReplace(TDone proceed, std::string question) {
  if (busy_) return Finish(proceed, false);
  if (!MainDataBase() || !FilterStore() || !CatTree()) return Finish(proceed, true);
  if (!AnythingModified()) {
    SaveTreeOptions();
    return Finish(proceed, true);
  }
  // Another copy holds the catalogue: nothing can be saved here, so there is nothing to ask (what a copy
  // that only reads changes is its view, a node folded or opened).
  if (heldElsewhere_) return Finish(proceed, true);
  if (!ImageQueueEmpty() &&
      Services().MessageBox(S("Очередь загрузки изображений не пуста."_w),
                            S("К некоторым записям еще не подгружены изображения.\r\n"
                              "Если продолжить, эти изображения не будут добавлены к записям.\r\nПродолжить?"_w),
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
    return Finish(proceed, false);
  if (question.empty()) question = S("База отредактирована. Сохранить изменения?"_w);
  switch (Services().MessageBox(S(kSaveCaption), question,
                                MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      actSaveDBExecute(std::move(proceed));
      return;
    case IDNO:
      return Finish(proceed, true);
    default:
      return Finish(proceed, false);
  }
}

void TCatalogueLifeCycle::QuerySaveChanges(TDone done, std::string question, std::function<void()> saved) {
  if (busy_) return Finish(done, false);
  if (!MainDataBase() || !FilterStore() || !CatTree()) return Finish(done, true);
  const bool modified = AnythingModified();
  AskBeforeReplace([this, modified, done, saved](bool go) {
    if (!go) return Finish(done, false);
    // Changes that are gone by now were written by "Yes".
    if (modified && !AnythingModified() && saved) saved();
    if (modified && AnythingModified()) {
      // "No": the changes are dropped now, the added files rolled back.
      DataBaseModified() = false;
      CatTree()->SetModified(false);
      FilterStore()->SetModified(false);
      SaveTreeOptions();
    }
    try {
      FinishPendingFileChanges();
    } catch (...) {
      ShowFailure(kApplicationTitle, std::current_exception());
    }
    Finish(done, true);
  }, std::move(question));
}

void TCatalogueLifeCycle::OpenChosen(const fs::path& fileName, TDone done) {
  if (!IsCompatible(fileName)) {
    ShowError("Загрузка базы"_w, S(kIncompatibleText));
    return Finish(done, false);
  }
  if (!CheckDatabaseLogin(fileName)) return Finish(done, false);
  LoadDatabase(fileName, [this, done](bool opened) {
    window_.UpdateCaption();
    window_.UpdateControls();
    Finish(done, opened);
  });
}

void TCatalogueLifeCycle::actLoadDBExecute(TDone done) {
  if (busy_) return Finish(done, false);
  if (readOnlyMode_) {
    Services().ShowMessage(S("База защищена от редактирования"_w));
    return Finish(done, false);
  }
  AskBeforeReplace([this, done](bool go) {
    if (!go) return Finish(done, false);
    fs::path file;
    if (!Services().OpenFileDialog(std::string(), S(kCatalogueFilter), file)) return Finish(done, false);
    OpenChosen(file, done);
  });
}

std::vector<std::string> TCatalogueLifeCycle::RecentDatabases() const { return settings_.Main.LastLoadedDbs; }

void TCatalogueLifeCycle::RecentDatabaseClick(int index, TDone done) {
  if (busy_) return Finish(done, false);
  if (readOnlyMode_) {
    Services().ShowMessage(S("База защищена от редактирования"_w));
    return Finish(done, false);
  }
  const std::vector<std::string>& recent = settings_.Main.LastLoadedDbs;
  if (index < 0 || index >= static_cast<int>(recent.size())) return Finish(done, false);
  const fs::path file = codepage::PathOfStoredText(recent[static_cast<std::size_t>(index)]);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    ShowError("Загрузка базы"_w, S("Файл базы не найден:\r\n"_w) + MessagePathText(file));
    return Finish(done, false);
  }
  AskBeforeReplace([this, file, done](bool go) {
    if (!go) return Finish(done, false);
    OpenChosen(file, done);
  });
}

// ---- New catalogue ---------------------------------------------------------------------------------------

void TCatalogueLifeCycle::actNewDBExecute(TDone done) {
  if (busy_) return Finish(done, false);
  if (MainDataBase() && AnythingModified() &&
      Services().MessageBox(S(kSaveCaption), S("Желаете сохранить изменения в базе, перед созданием новой?"_w),
                            MB_YESNO | MB_ICONQUESTION) == IDYES) {
    actSaveDBExecute([this, done](bool saved) {
      if (!saved) return Finish(done, false);
      CreateChosen(done);
    });
    return;
  }
  CreateChosen(std::move(done));
}

void TCatalogueLifeCycle::CreateChosen(TDone done) {
  fs::path file = "MyDataBase.kxb";
  if (!Services().SaveFileDialog(std::string(), S(kCatalogueFilter), file)) return Finish(done, false);
  if (file.extension().empty()) file += ".kxb";
  // The new catalogue holds its file from the start; one that another copy has open is not written over.
  std::shared_ptr<TCatalogueLock> lock;
  if (LockCatalogueFile(file, lock) == TCatalogueLock::TResult::HeldElsewhere) {
    ShowError("Создание базы"_w, HeldElsewhereText(file) + S("\r\nСоздать новую базу на её месте нельзя."_w));
    return Finish(done, false);
  }
  std::error_code error;
  bool wasCatalogue = false;
  if (fs::exists(file, error)) {
    if (Services().MessageBox(S("Создание базы"_w),
                              S("Вы выбрали существющую базу. Желаете создать новую поверх нее?"_w),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
      return Finish(done, false);
    wasCatalogue = IsCatalogueFile(file);
  }

  // The new file is written before anything of the open catalogue is dropped: a failure changes nothing.
  auto db = std::make_unique<TSDataBase>();
  try {
    AddDefaultFields(*db, file);
  } catch (...) {
    ShowFailure("Создание базы"_w, std::current_exception());
    return Finish(done, false);
  }
  db->CreationDate = TodayDateText();
  db->Signature = kCatalogueSignature;
  db->SetVersion(kCurrentCatalogueVersion);
  std::string failure;
  if (!db->SaveToFile(file, &failure)) {
    ShowError("Создание базы"_w, failure);
    return Finish(done, false);
  }
  // A folder that the save has only now made takes the lock file now.
  if (!lock) LockCatalogueFile(file, lock);

  auto open = std::make_unique<TOpenCatalogue>();
  open->DataBase = std::move(db);
  open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
  open->FileLock = std::move(lock);
  std::string recovered;  // the old catalogue's content goes anyway
  open->Journal = TPendingJournal::Open(file.parent_path(), file, recovered);
  Replace(std::move(open));
  // Only a catalogue's own content goes: files of anything else that shares the folder stay.
  if (wasCatalogue) {
    try {
      DeleteCatalogueContent(file.parent_path() / "Data");
    } catch (...) {
      ShowFailure("Создание базы"_w, std::current_exception());
    }
  }
  for (void (*recreate)() : {RecreateFilter, RecreateCatTree}) {
    try {
      recreate();
    } catch (...) {
      ShowFailure("Создание базы"_w, std::current_exception());
    }
  }
  if (FilterStore()) FilterStore()->SetModified(false);
  if (CatTree()) CatTree()->SetModified(false);
  window_.RebuildFilterTree();
  window_.RebuildCategoryTree();
  views_.PrepareTable(false);
  window_.RefreshGrid();
  DataBaseModified() = false;
  window_.UpdateControls();
  window_.UpdateCaption();
  Finish(done, true);
}

// ---- Saving ----------------------------------------------------------------------------------------------

void TCatalogueLifeCycle::actSaveDBExecute(TDone done) {
  SaveDatabase([this, done](bool saved) {
    // The save button follows the modified flag: a failed save leaves it enabled.
    window_.UpdateControls();
    Finish(done, saved);
  });
}

// The active category and filter and the hot keys are kept in the catalogue's own files.
void TCatalogueLifeCycle::SaveTreeOptions() {
  if (heldElsewhere_) return;
  if (CatTree()) CatTree()->SaveOptions();
  if (FilterStore()) FilterStore()->SaveOptions();
}

void TCatalogueLifeCycle::SaveDatabase(TDone done) {
  if (busy_ || heldElsewhere_) return Finish(done, false);
  TSDataBase* db = MainDataBase().get();
  if (!db || db->FileName.empty()) return Finish(done, false);
  if (!ImageQueueEmpty() &&
      Services().MessageBox(S("Продолжить сохранение?"_w),
                            S("В списке загрузок обнаружены незагруженные изображения. Если продолжить, эти "
                              "изображения не будут добавлены в базу.\r\nМожно не закрывать это окно и "
                              "дождаться загрузки изображений.\r\nПродолжить сохранение?"_w),
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
    return Finish(done, false);
  if (!DataBaseModified()) return SaveTrees(std::move(done));

  // The job writes the engine while the UI thread keeps it in place: meanwhile it is only read. Saving
  // makes every editing road refuse; the modified flag starts clear, so that a change that comes in
  // anyway sets it again and is kept for the next save, and so are the pending file changes listed after
  // this point.
  TOpenCatalogue& open = OpenCatalogue();
  const std::string previousDate = db->ModificationDate;
  db->ModificationDate = TodayDateText();
  dialogs_.SetLoadingText(S("Сохранение базы"_w));
  const fs::path file = db->FileName;
  const TSaveMark mark{db->LastStamp(), db->LayoutStamp()};
  // The pending lists as the save begins, taken as texts: the job makes the paths of them (Written).
  auto taken = std::make_shared<const TPendingTexts>(PendingTextsOf(open.Pending));
  auto written = std::make_shared<TPendingFileChanges>();
  // What the save carries out beside the file is kept in the journal before the file is replaced, with
  // the category file written aside: a run killed after the replace is finished by the next one.
  // Filled by the job, ahead of the journal's mark: copying a long list is slow.
  auto commit = std::make_shared<TPendingFileChanges>();
  auto aside = std::make_shared<std::vector<TAsideFile>>();
  std::shared_ptr<TPendingJournal> journal = open.Journal;
  std::optional<TCatTree::TOptions> asideTree;
  if (journal && CatTree() && CatTree()->IsModified() && !CatTree()->GetFileName().empty()) {
    // The text as Save would write it, so that the file put in place need not be written again: the flag
    // starts clear, and a change of the tree while the save runs sets it again and has it written.
    views_.StoreCategoryExpansion();
    const fs::path target = CatTree()->GetFileName();
    CatTree()->KeepBackupIfNeeded(target);
    aside->push_back({AsideFileOf(target), target, CatTree()->FileText()});
    asideTree = CatTree()->Options();
    CatTree()->SetModified(false);
  }
  open.Saving = true;
  open.Modified = false;
  auto job = std::make_unique<TJob>([db = static_cast<const TSDataBase*>(db), file, journal, commit, taken,
                                     written, aside](TJobContext& ctx) {
    *written = PendingFromTexts(*taken);
    *commit = ChangesToCommit(*written);
    std::string failure;
    WriteAsideFiles(*aside, journal.get());
    const auto mark = [&](int fd) {
      if (journal) journal->MarkCommitted(*commit, *aside, fd);
    };
    if (!db->WriteToFile(file, &failure, ctx.ProgressCallback(), mark)) throw Exception(failure);
  });
  StartJob(std::move(job), [this, db, previousDate, mark, taken, written, done, journal, commit, aside,
                            asideTree](const std::string& failure) {
    TOpenCatalogue& open = OpenCatalogue();
    if (!failure.empty()) {
      std::string shown = failure;
      if (journal) {
        const std::string more = journal->AfterSave(*commit, *aside, false);
        if (!more.empty()) shown += "\r\n" + more;
      }
      // The file stays as it was, and so does everything else: the pending changes wait, the catalogue
      // stays modified.
      open.Saving = false;
      open.Modified = true;
      if (asideTree && CatTree()) CatTree()->SetModified(true);
      db->ModificationDate = previousDate;
      ShowError(kSaveCaption, shown);
      FreeOffUiThread(std::move(*written), std::move(*commit));
      return Finish(done, false);
    }
    const bool changedMeanwhile = open.Modified || mark != TSaveMark{db->LastStamp(), db->LayoutStamp()} ||
                                  !SamePending(open.Pending, *taken);
    // The file holds the catalogue as it was at the start: its deleted slots may be reused now, unless
    // the catalogue changed after that (the next save marks them).
    if (!changedMeanwhile) db->MarkDeletedSlotsReusable();
    // Once the save's files are handled and the category file put in place, the journal keeps only what
    // is pending since; the job settles it, as rewriting it after many files is long. When a file failed,
    // the category file may not stand: the journal is settled after the trees are saved, as it is when
    // the job did not get so far.
    auto savedNames = std::make_shared<std::set<std::string>>();
    auto journalFailure = std::make_shared<std::string>();
    auto settled = std::make_shared<bool>(false);
    FinishFileChangesAfterSave(
        taken, written, commit, aside, asideTree, changedMeanwhile,
        [journal, commit, aside, savedNames, journalFailure, settled](bool filesDone) {
          if (!journal) return;
          *savedNames = journal->SavedNames(*commit, *aside);
          if (!filesDone) return;
          *journalFailure = journal->AfterSave(*savedNames, *aside);
          *settled = true;
        },
        [journal, aside, savedNames, journalFailure, settled, done](bool saved) {
          if (journal && !*settled) *journalFailure = journal->AfterSave(*savedNames, *aside);
          FreeOffUiThread(std::move(*savedNames));
          if (!journalFailure->empty()) ShowError(kSaveCaption, *journalFailure);
          Finish(done, saved);
        });
  });
}

// Only now that the file holds the catalogue do the removed images and descriptions go for good: a job
// handles the files the pending lists named when the save began (Commit, which the save took of Written)
// and puts the files written Aside in place, and works out, off the UI thread, what stays pending of them;
// then it runs Alongside, told whether every file was handled. Entries listed since stay for the next save.
void TCatalogueLifeCycle::FinishFileChangesAfterSave(std::shared_ptr<const TPendingTexts> taken,
                                                     std::shared_ptr<TPendingFileChanges> written,
                                                     std::shared_ptr<TPendingFileChanges> commit,
                                                     std::shared_ptr<const std::vector<TAsideFile>> aside,
                                                     std::optional<TCatTree::TOptions> asideTree,
                                                     bool changedMeanwhile, std::function<void(bool)> alongside,
                                                     TDone done) {
  dialogs_.SetLoadingText(S("Обработка изображений и описаний"_w));
  auto failure = std::make_shared<std::string>();
  auto left = std::make_shared<TPendingFileChanges>();
  auto notDone = std::make_shared<TPendingFileChanges>();
  auto job = std::make_unique<TJob>([written, commit, aside, failure, left, notDone, alongside](TJobContext&) {
    *failure = CarryOutSave(*commit, *aside, notDone.get());
    // A change that failed (a full disk) stays pending, in the lists and in the journal, for the next save:
    // Commit keeps only what was carried out.
    if (AnyUndone(*notDone)) RemoveHandledChanges(*commit, *notDone);
    *left = *written;
    RemoveHandledChanges(*left, *commit);
    if (alongside) alongside(failure->empty());
  });
  StartJob(std::move(job), [this, taken, written, commit, left, notDone, asideTree, changedMeanwhile, failure,
                            done](const std::string& error) {
    TOpenCatalogue& open = OpenCatalogue();
    // Image deletions held for their replacements were not carried out: they stay listed. Unless the
    // lists changed meanwhile, what stays is what the job worked out.
    if (SamePending(open.Pending, *taken))
      std::swap(open.Pending, *left);
    else
      RemoveHandledChanges(open.Pending, *commit);
    open.Saving = false;
    const bool undone = AnyUndone(*notDone);
    const std::string notSaved = undone && MainDataBase() ? NotSavedYetText(*MainDataBase(), *notDone) : std::string();
    if (changedMeanwhile || undone) open.Modified = true;
    FreeOffUiThread(std::move(*written), std::move(*commit), std::move(*left), std::move(*notDone), taken);
    if (!error.empty() || !failure->empty()) {
      ShowError(kSaveCaption, (error.empty() ? *failure : error) + notSaved);
      // The category file may not stand: the tree is written again.
      if (asideTree && CatTree()) CatTree()->SetModified(true);
      if (!undone) return SaveTrees(done);
      return SaveTrees([done](bool) { Finish(done, false); });
    }
    SaveTrees(done, asideTree && CatTree() && !CatTree()->IsModified() ? asideTree : std::nullopt);
  });
}

void TCatalogueLifeCycle::SaveTrees(TDone done, std::optional<TCatTree::TOptions> placedTree) {
  bool saved = true;
  if (TCatTree* tree = CatTree().get()) {
    if (placedTree) {
      dialogs_.SetLoadingText(S("Сохранение категорий"_w));
      tree->TakeSavedFile(*placedTree);
    } else if (tree->IsModified()) {
      dialogs_.SetLoadingText(S("Сохранение категорий"_w));
      views_.StoreCategoryExpansion();
      std::string failure;
      if (!tree->Save(&failure)) {
        ShowError("Сохранение категорий"_w, failure);
        saved = false;
      }
    }
    tree->SaveOptions();
  }
  if (TFilter* filters = FilterStore().get()) {
    if (filters->IsModified()) {
      dialogs_.SetLoadingText(S("Сохранение фильтров"_w));
      views_.StoreFilterExpansion();
      std::string failure;
      if (!filters->Save(&failure)) {
        ShowError("Сохранение фильтров"_w, failure);
        saved = false;
      }
    }
    filters->SaveOptions();
  }
  Finish(done, saved);
}

// ---- Backup, password, read-only lock --------------------------------------------------------------------

void TCatalogueLifeCycle::RemindAboutBackup(bool Enabled, TDone done) {
  if (busy_ || !Enabled || !IsCatalogueOpen() || !settings_.Backup.IsBackupDue() ||
      IsDemoDataBase(MainDataBase()->FileName))
    return Finish(done, true);
  settings_.Backup.ScheduleNextBackup();
  const std::string text = S("Последний раз напоминание о создании резервной копии базы производилось более "_w) +
                           std::to_string(settings_.Backup.DaysInterval) +
                           S(" дней тому назад.\r\nЖелаете создать резервную базу?"_w);
  if (Services().MessageBox(S("Резервное копирование"_w), text, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return Finish(done, true);
  if (DataBaseModified() &&
      Services().MessageBox(S(kSaveCaption),
                            S("База была изменена.\r\nЖелаете сохранить изменения перед созданием резервной базы?"_w),
                            MB_YESNO | MB_ICONQUESTION) == IDYES) {
    actSaveDBExecute([this, done](bool) {
      dialogs_.ShowBackupWindow();
      Finish(done, true);
    });
    return;
  }
  dialogs_.ShowBackupWindow();
  Finish(done, true);
}

void TCatalogueLifeCycle::actShowBackupWindowExecute(TDone done) {
  if (busy_ || !IsCatalogueOpen()) return Finish(done, false);
  if (DataBaseModified() &&
      Services().MessageBox(S(kSaveCaption), S("Желаете сохранить изменения в базе, перед созданием резервной копии?"_w),
                            MB_YESNO | MB_ICONQUESTION) == IDYES) {
    actSaveDBExecute([this, done](bool saved) {
      // A backup after a failed save would miss the changes the user wanted in it.
      if (!saved) return Finish(done, false);
      dialogs_.ShowBackupWindow();
      Finish(done, true);
    });
    return;
  }
  dialogs_.ShowBackupWindow();
  Finish(done, true);
}

void TCatalogueLifeCycle::actSetPasswordDBExecute() {
  if (!CanEdit()) return;
  dialogs_.ShowLoginEdit();
  window_.UpdateStatusBar();
  window_.UpdateControls();
}

void TCatalogueLifeCycle::actDBReadOnlyModeExecute(TDone done) {
  if (busy_) return Finish(done, false);
  // That lock has no password: the other copy's lock on the file is what keeps it.
  if (readOnlyMode_ && heldElsewhere_) return ReopenForEditing(std::move(done));
  std::string typed;
  if (!dialogs_.AskReadOnlyPassword(readOnlyMode_, typed)) return Finish(done, false);
  if (readOnlyMode_) {
    if (typed != readOnlyPassword_) {
      Services().ShowMessage(S("Не верно введен пароль. Защита редактирования не была снята."_w));
      return Finish(done, false);
    }
    readOnlyMode_ = false;
    readOnlyPassword_.clear();
    Services().ShowMessage(S("Защита редактирования снята."_w));
  } else {
    readOnlyPassword_ = std::move(typed);
    readOnlyMode_ = true;
  }
  window_.UpdateControls();
  if (readOnlyMode_) Services().ShowMessage(S("База защищена от редактирования"_w));
  Finish(done, true);
}

// What was read while another copy had the catalogue open may be older than its file by now: the
// catalogue is read again under its own lock. While the other copy still has it, it can only be closed here.
void TCatalogueLifeCycle::ReopenForEditing(TDone done) {
  const fs::path file = MainDataBase()->FileName;
  std::shared_ptr<TCatalogueLock> lock;
  if (LockCatalogueFile(file, lock) == TCatalogueLock::TResult::HeldElsewhere) {
    const std::string question =
        HeldElsewhereText(file) + S("\r\nРедактировать её здесь нельзя, пока она открыта там.\r\n"
                                    "Закрыть её в этой копии программы?"_w);
    if (Services().MessageBox(S("Запрет редактирования базы"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return Finish(done, false);
    InstallUnnamed();
    return Finish(done, true);
  }
  LoadDatabaseAs(file, false, [this, done](bool opened) {
    // A journal that still could not be finished keeps the catalogue read-only (the load said why).
    if (opened && !readOnlyMode_) Services().ShowMessage(S("Защита редактирования снята."_w));
    Finish(done, opened);
  }, std::move(lock));
}
