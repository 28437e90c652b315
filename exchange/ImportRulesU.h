#pragma once
// The import wizard's rules: the mapping choices and their display names, the pages' order, the guard that
// keeps source and target apart, and the import run as a job with what the user-interface thread does
// before and after it. Widget-free. Texts are Windows-1251.

#include <QColor>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogueImportU.h"
#include "ColumnMapU.h"

class TPendingJournal;

class TJob;
class TSDataBase;

enum class TImportSource { Catalogue, Workbook };
enum TImportPage { pgImportType = 0, pgExcelInstructions = 1, pgExcelOptions = 2, pgImportProgress = 3 };

// The field names a column may take, in the combo's order; the first is '' (no field).
const std::vector<std::string>& MappingChoices();
// What the combo and the grid's heading show for a field: the special names' own texts, else the field's
// caption in DataBase (the name itself when there is none).
std::string FieldDisplayName(std::string_view name, const TSDataBase* dataBase);
// "Импорт (<date in words>)" for today's date text.
std::string DefaultCategoryName(std::string_view today);
// The import's own progress, for its status line and the loading window over it: "Импортировано: 3 / 10"
// for a WM_IMPORTPROGRESS report, the reading of the source for a WM_DBLOADPROGRESS one; '' for any other.
std::string ImportProgressText(int message, int wParam, int lParam);

// How a cell of the mapping grid is painted: row 0 (the fields) on the button face, the current cell light
// yellow, the other rows alternately white (odd) and light grey; mapped columns in black with row 0 bold,
// the others in grey; a silver frame about every cell.
struct TMappingCellLook {
  QColor Background;
  QColor Text;
  bool Bold = false;
  bool operator==(const TMappingCellLook&) const = default;
};
inline constexpr int kMappingCellTextLeft = 4, kMappingCellTextTop = 2;
inline const QColor kMappingCellFrame = QColor(192, 192, 192);
TMappingCellLook MappingCellLook(int row, bool mapped, bool current, const QColor& buttonFace);

TImportPage NextPage(TImportPage page, TImportSource source);
TImportPage PreviousPage(TImportPage page, TImportSource source);

// The message when source and target lie in the same folder, or one lies inside the other's "Data" folder
// (judged on canonical paths); '' when they are apart or either is empty.
std::string FolderClashText(const std::filesystem::path& source, const std::filesystem::path& target);
// Whether the file is a catalogue that this program can import (its login is then asked for).
bool IsCatalogueFileForImport(const std::filesystem::path& file);
// The "Data" folder beside a catalogue file.
std::filesystem::path DataFolderOf(const std::filesystem::path& catalogueFile);
// Whether the folder exists and holds anything.
bool FolderHoldsFiles(const std::filesystem::path& folder);

struct TImportRequest {
  TImportSource Source = TImportSource::Catalogue;
  std::filesystem::path SourceFile;
  std::filesystem::path NewTarget;  // empty: the open catalogue (handed to the run as its Target)
  bool WipeData = false;            // the user agreed to empty the new target's "Data" folder
  std::string Sheet;                // the workbook's sheet
  TCellGrid Grid;                       // and its rows
  TColumnMap Map;
  TImportOptions Options;
};

// What the import job and the user-interface thread share. Before the start the UI thread puts the open
// catalogue into Target for an import into it; a new target is made by the job. After the job the UI
// thread takes Target back (InstallImportTarget).
struct TImportRun {
  TImportLog Log;
  std::vector<int> Keys;
  std::unique_ptr<TOpenCatalogue> Target;
  bool NewTarget = false;
  // A new target's file, held from before the job (LockNewTarget); it goes into place with the target.
  std::shared_ptr<TCatalogueLock> TargetLock;
  // A new target's journal, open from before the job (OpenNewTargetJournal); it goes into place with the
  // target, or takes back what the job created when the target is dropped.
  std::shared_ptr<TPendingJournal> Journal;
  bool TookOpenJournal = false;  // the open catalogue's journal was ended for it (same folder)
  // Run by the job on its own thread once the records are appended to the open catalogue (not to a new
  // target): reads ahead what the window shows of the grown catalogue, with the keys of the new records,
  // so that the user-interface thread does not read it once the job is over.
  std::function<void(const TOpenCatalogue& target, const std::vector<int>& keys)> ReadAhead;
};

// Takes the lock of a new target's file before anything is asked or written: '' when the import may go
// there (Lock holds the file, or is empty where no lock can be made), else the message why it may not,
// since another copy of the program has that catalogue open.
std::string LockNewTarget(const std::filesystem::path& file, std::shared_ptr<TCatalogueLock>& lock);

// UI thread, before the job of an import into the new catalogue File (held by LockNewTarget): the journal
// of that catalogue, in which the job's record-folder routines note what they create. An open catalogue of
// the same folder shares its "Data" and the journal's file: its pending file changes are ended first, as
// the swap would end them, and its journal closed, so that the import's files are never taken for its
// changes. What a killed run left in the folder's journal is recovered first, and the log says so. Raises
// the failure of ending the open catalogue's changes; its journal then stays.
void OpenNewTargetJournal(TImportRun& run, const std::filesystem::path& file);

// The job of an import. It fails with the message before anything is added when the source cannot be read,
// and before a new target's folder is touched.
std::unique_ptr<TJob> MakeImportJob(TImportRequest request, std::shared_ptr<TImportRun> run, QObject* parent = nullptr);

// A new empty catalogue for File, not yet in place (the folder made; its "Data" folder emptied when Wipe).
// Raises Exception with the log's message when the folder cannot be made.
std::unique_ptr<TOpenCatalogue> MakeTargetCatalogue(const std::filesystem::path& file, std::string_view today,
                                                    bool wipe, TImportLog& log);

// UI thread, after the job (Error its failure, '' on success): the target goes (back) in place of the open catalogue. A new target replaces
// the open catalogue, whose pending file changes are ended first (kept when KeepChanges, else rolled
// back), and gets its trees and the journal of the run. With records added, the catalogue is marked modified
// and, when CategoryName is not empty, a new category under the root holds them. A new target of a failed
// run is dropped with what its job created (its journal rolled back) and the open catalogue stays. The log ends with "Импорт закончен" on success, else with the failure. Raises the
// failure of ending the old catalogue's changes after the swap.
void InstallImportTarget(TImportRun& run, const std::string& error, bool keepChanges, const std::string& categoryName);
