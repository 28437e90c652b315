/*
 * Functions that work on the one open-catalogue object, reached through accessors such as
 * MainDataBase() and OpenCatalogue(). Creating, emptying or closing a catalogue swaps that object
 * through ReplaceOpenCatalogue, and the filter store and category tree are rebuilt only after the
 * new database is in place. The record-folder wrappers pass the open catalogue's directory to the
 * matching routines that take one, so each raises when nothing is open. Pending file changes are
 * committed or taken back in FinishPendingFileChanges, and a reused record slot keeps the files
 * those lists still name.
 */
#include "dmMainU.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>
#include <system_error>

#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "PendingJournalU.h"
#include "SettingsU.h"
#include "TextFormsU.h"

namespace fs = std::filesystem;
using codepage::PathText;

// The old store is freed first, so with no catalogue open none is left; loading happens only when
// the new filter got a file name.
void RecreateFilter() {
  FilterStore().reset();
  if (!MainDataBase()) return;
  FilterStore() = std::make_unique<TFilter>(TFilter::FileNameOf(*MainDataBase()));
  if (!FilterStore()->FileName.empty()) FilterStore()->Load();
}

// Same order as RecreateFilter; a catalogue without a file name (not yet saved) gets an empty tree
// with nothing to load.
void RecreateCatTree() {
  CatTree().reset();
  if (!MainDataBase()) return;
  CatTree() = std::make_unique<TCatTree>(MainDataBase().get());
  if (!MainDataBase()->FileName.empty()) CatTree()->Load();
}

namespace {
// A new open-catalogue object holding DataBase and its view; the catalogue that was open is freed with its
// object.
void OpenInPlace(std::unique_ptr<TSDataBase> dataBase) {
  auto open = std::make_unique<TOpenCatalogue>();
  open->DataBase = std::move(dataBase);
  // The view is built after open->DataBase is filled.
  open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
  ReplaceOpenCatalogue(std::move(open));
}
}  // namespace

void CreateNewDataBase(const fs::path& FileName) {
  auto dataBase = std::make_unique<TSDataBase>();
  AddDefaultFields(*dataBase, FileName);
  dataBase->CreationDate = TodayDateText();
  dataBase->Signature = kCatalogueSignature;
  dataBase->SetVersion(kCurrentCatalogueVersion);
  OpenInPlace(std::move(dataBase));
  std::exception_ptr failure;
  // Both are run even when the first throws; only Exception is caught, and any other exception
  // type leaves at once, skipping the second.
  for (void (*recreate)() : {RecreateFilter, RecreateCatTree}) {
    try {
      recreate();
    } catch (const Exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  // Only the first failure is raised, after both objects exist.
  if (failure) std::rethrow_exception(failure);
}

void CreateEmptyDataBase() { OpenInPlace(std::make_unique<TSDataBase>()); }

// The pending lists name files of this catalogue (FinishPendingFileChanges has handled them before): they go
// with it, so the next catalogue's save or close cannot delete them under its own flag.
void CloseDataBase() { ReplaceOpenCatalogue(nullptr); }

bool IsDataBaseOutdated() { return MainDataBase() && IsDataBaseOutdatedOf(*MainDataBase()); }

void FinishPendingFileChanges() {
  if (!MainDataBase()) return;
  TOpenCatalogue& open = OpenCatalogue();
  // Whether the changes are made final or undone follows the modified flag alone.
  const bool commit = DataBaseModified();
  std::string failure = FinishFileChanges(open.Pending, commit);
  // Dropped changes are taken back whole: the renames too, and files created but not yet listed. Changes
  // made final leave nothing for the next opening to take back.
  if (open.Journal) {
    // The journal is dropped on commit and rolled back otherwise; its failure is reported only
    // when the pending lists gave none.
    const std::string more = commit ? open.Journal->Drop() : open.Journal->RollBack();
    if (failure.empty()) failure = more;
  }
  if (!failure.empty()) throw Exception(failure);
}

// ---- File dialogs ---------------------------------------------------------------------------------------

// "All files" matches every name: a pattern in brackets would match none.
const TFileDialogSetup kImageSaveDialog{"", "jpg", "JPG-файл (*.jpg)|*.jpg|Все файлы (*.*)|*.*"_w};
const TFileDialogSetup kDescriptionSaveDialog{"", "txt", "Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_w};
const TFileDialogSetup kVideoOpenDialog{
    "Выбор видеофайлов"_w, "avi",
    "Видео файлы|*.avi;*.mkv;*.mka;*.mks;*.mpg;*.qt;*.mov;*.mpeg;*.ogm;*.ogg;*.vob;*.mp4;*.mpgv;*.mpv;*.m1v;*.m2v;"
    "*.asf;*.wma;*.wmv;*.rm;*.rmvb;*.ra;*.ifo;*.dat;*.aiff;*.aifc;*.ts;|Все файлы (*.*)|*.*"_w};

// ---- Record folders of the open catalogue ---------------------------------------------------------------

fs::path MainCatalogueDir() {
  // Every record-folder wrapper below reaches the catalogue through here, so this is their one
  // check for an open catalogue.
  if (!MainDataBase()) throw Exception(std::string("Каталог не открыт."_w));
  return MainDataBase()->GetFileDir();
}

fs::path GetRecordFolder(int Key) { return GetRecordFolderOf(MainCatalogueDir(), Key); }

fs::path GetThumbnailFolder(int Key) { return GetThumbnailFolderOf(MainCatalogueDir(), Key); }

void DeleteRecordFolder(int Key) { DeleteRecordFolder(MainCatalogueDir(), Key); }

void GetRecordImages(TPathList& List, int Key) { GetRecordImagesOf(MainCatalogueDir(), List, Key); }

void AppendRecordImages(int Key, TPathList& List) { AppendRecordImagesOf(MainCatalogueDir(), Key, List); }

fs::path AddRecordImage(int Key, QImage& Bitmap, bool Resize, std::string* Error) {
  return AddRecordImageOf(MainCatalogueDir(), Key, Bitmap, Resize, CurrentImageSettings(), Error);
}

fs::path AddRecordImageFile(int Key, const fs::path& FileName, bool Resize, std::string* Error) {
  return AddRecordImageFileOf(MainCatalogueDir(), Key, FileName, Resize, CurrentImageSettings(), Error);
}

std::string GetDescription(int Key) { return GetDescriptionOf(MainCatalogueDir(), Key); }

void SetDescription(const std::string& Text, int Key) {
  SetDescriptionOf(MainCatalogueDir(), Text, Key, PendingDescriptions());
}

void DeleteDescription(int Key) { DeleteDescriptionOf(MainCatalogueDir(), Key, PendingDescriptions()); }

void ClearRecordFolderForNewRecord(const fs::path& CatalogueDir, int Key, const TPendingFileChanges& Pending) {
  const fs::path folder = RecordFolderPath(CatalogueDir, Key);
  std::error_code error;
  // symlink_status does not follow a link, so a link standing in the folder's place is seen as a
  // link.
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::is_symlink(status)) {
    fs::remove(folder, error);  // the link only, never what it points to
    return;
  }
  // A missing path or a plain file: nothing to clear.
  if (!fs::is_directory(status)) return;

  // Every pending image is kept together with its thumbnail; paths are normalised lexically here
  // and again at the comparison, so both sides are compared in the same form.
  std::set<fs::path> kept;
  const auto keep = [&kept](const fs::path& file) { kept.insert(file.lexically_normal()); };
  for (const TPathList* list : {&Pending.ImageDeletions, &Pending.NewImages}) {
    for (const fs::path& image : *list) {
      keep(image);
      keep(GetThumbnailFileName(image));
    }
  }
  for (const TPathList* list : {&Pending.Descriptions, &Pending.DescriptionDeletions})
    for (const fs::path& file : *list) keep(file);

  std::vector<fs::path> files, folders;
  // The error-code overloads are used; the loop stops at the first error, which is raised after
  // it.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // A link to a folder counts as a file, so only the link is removed, never its target.
    const bool isFolder = it->is_directory(error) && !it->is_symlink(error);
    (isFolder ? folders : files).push_back(it->path());
  }
  if (error) throw Exception(std::string("Не удалось прочитать директорию "_w) + PathText(folder));
  for (const fs::path& file : files) {
    if (kept.contains(file.lexically_normal())) continue;
    // remove returns false without an error for a file already gone, which is not a failure.
    if (!fs::remove(file, error) && error) throw Exception(std::string("Не удалось удалить файл "_w) + PathText(file));
  }
  // Deepest first; a folder that still holds kept files stays.
  std::sort(folders.rbegin(), folders.rend());
  // Removing a folder that is not empty fails into error, which is ignored, so the folder stays.
  for (const fs::path& sub : folders) fs::remove(sub, error);
}

int AppendRecordWithFolder(TSDataBase& DataBase, const TPendingFileChanges& Pending) {
  const int key = DataBase.AppendRecord();
  // A catalogue without a file name has no record folders to clear.
  if (!DataBase.FileName.empty()) ClearRecordFolderForNewRecord(DataBase.GetFileDir(), key, Pending);
  return key;
}
