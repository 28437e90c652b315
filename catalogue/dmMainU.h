#pragma once
// The state of the open catalogue, shared by the whole program: the catalogue itself, its view, the flag of
// unsaved changes, and the record-folder routines on the open catalogue. Creating a new catalogue, closing
// it, and ending the file changes that wait for the next save live here too. The main window drives them.
// The data module's dialogs and image lists belong to the windows and live with them.
//
// Everything here is used on the user-interface thread only.

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "CategoryTreeU.h"
#include "FilterU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

// The open catalogue's pieces (MainDataBase(), MainDataSet(), DataBaseModified(), FilterStore(), CatTree() and
// the pending lists) are accessors into the one open-catalogue object: OpenCatalogueU.h. The view is made
// on the object's own DataBase variable, so it reads whichever engine that variable holds.

// Each frees the old object and makes a new one for MainDataBase, then loads it from its file. The new
// object is in place even when loading fails; the failure is raised after.
void RecreateFilter();
void RecreateCatTree();

// Makes MainDataBase and its view MainDataSet: the default fields for FileName, dated today, with the
// program's signature and the current version, and the folder "Data" beside it; then the saved filters and
// the category tree. A catalogue still open is closed (CloseDataBase) once the new one is made; the caller
// saves the new one at once. When one
// of the two trees cannot be loaded, the other is made all the same and the first failure raised.
void CreateNewDataBase(const std::filesystem::path& FileName);
// Makes an empty MainDataBase and its view, for a catalogue file to be read into.
void CreateEmptyDataBase();
// Frees the open catalogue with its view, its saved filters and its category tree, and forgets its pending
// file changes and its modified flag; the caller has ended the changes before (FinishPendingFileChanges).
void CloseDataBase();
// Whether the open catalogue needs the schema upgrade (false when none is open).
bool IsDataBaseOutdated();
// Ends the file changes of the open catalogue that wait for a save: with unsaved changes they are made
// final (images and descriptions removed, staged descriptions written), otherwise they are undone (added
// images and staged descriptions deleted). A file that fails does not stop the others; the four pending
// lists are empty afterwards and the first failure is raised then. Nothing when no catalogue is open.
// (FinishFileChanges in RecordFolderU.h is the same on lists it is handed, for a job.)
void FinishPendingFileChanges();

// ---- File dialogs of the data module (texts Windows-1251; filters "caption|patterns|...") ----------------

struct TFileDialogSetup {
  std::string_view Title;             // '' for the dialog's own
  std::string_view DefaultExtension;  // without the point
  std::string_view Filter;
};
extern const TFileDialogSetup kImageSaveDialog;        // saving an image
extern const TFileDialogSetup kDescriptionSaveDialog;  // saving a description
extern const TFileDialogSetup kVideoOpenDialog;        // choosing video files for auto-fill

// ---- Record folders of the open catalogue --------------------------------------------------------------
// All of these raise when no catalogue is open.

// The folder of the open catalogue file, with a trailing separator.
std::filesystem::path MainCatalogueDir();
std::filesystem::path GetRecordFolder(int Key);
std::filesystem::path GetThumbnailFolder(int Key);
// Deletes the record's folder with everything in it and makes it again, empty.
void DeleteRecordFolder(int Key);
void GetRecordImages(TPathList& List, int Key);
void AppendRecordImages(int Key, TPathList& List);
// Stores a picture or a picture file as the record's next image with the [Image] settings of the run; an
// empty path when nothing was added.
// The caller lists the new file in PendingNewImages.
std::filesystem::path AddRecordImage(int Key, QImage& Bitmap, bool Resize, std::string* Error = nullptr);
std::filesystem::path AddRecordImageFile(int Key, const std::filesystem::path& FileName, bool Resize,
                                         std::string* Error = nullptr);
std::string GetDescription(int Key);
void SetDescription(const std::string& Text, int Key);
void DeleteDescription(int Key);

// Gives a record slot an empty folder: everything in the record folder is removed except the files that a
// list of Pending still names (with their thumbnails), which their commit or roll-back handles. Used when a
// new record takes a slot, whose folder may still hold the files of a record deleted before the last save.
void ClearRecordFolderForNewRecord(const std::filesystem::path& CatalogueDir, int Key,
                                   const TPendingFileChanges& Pending);
// AppendRecord on the database with the new record's folder emptied as above; returns the key.
int AppendRecordWithFolder(TSDataBase& DataBase, const TPendingFileChanges& Pending);

// ---- A fresh open-catalogue state for the life of an object (tests, tools) -----------------------------
// Puts the open catalogue aside and starts with none; the destructor drops what was made meanwhile and puts
// the old one back.
class TScopedOpenCatalogue {
 public:
  TScopedOpenCatalogue() : saved_(ReplaceOpenCatalogue(nullptr)) {}
  ~TScopedOpenCatalogue() { ReplaceOpenCatalogue(std::move(saved_)); }
  TScopedOpenCatalogue(const TScopedOpenCatalogue&) = delete;
  TScopedOpenCatalogue& operator=(const TScopedOpenCatalogue&) = delete;

 private:
  std::unique_ptr<TOpenCatalogue> saved_;
};
