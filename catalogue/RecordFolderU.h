#pragma once
// The folder of one record beside the catalogue file: "Data/<key>/" with the images "000.jpg" upwards (000
// is the cover), their thumbnails in "Thumbnails/", the saved description "Description.txt" and a staged
// "Description.tmp". Edits change the files at once; the four pending lists remember what the next save
// commits and what dropping the changes rolls back.
//
// Every routine takes the catalogue's folder (the folder of the catalogue file) or a catalogue object, whose
// folder is the folder of its file. The forms on the open catalogue (GetRecordFolder(Key),
// SetDescription(Text, Key), ...) belong with the open-catalogue state and forward to these.
//
// Folders are never followed through symbolic links: a record folder or thumbnail folder that is a link is
// refused (and only the link is removed when the folder is deleted); links inside the folder are not
// listed as images and are removed as links.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CoverCacheU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "OpenCatalogueU.h"
#include "SettingsU.h"

class TSDataBase;

// Old name -> new name of each image that a renumbering moved, in list order.
using TRenameMap = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// The files whose change waits for the next save are listed in a TPendingFileChanges (OpenCatalogueU.h) that
// the caller hands in: the open catalogue's own, or one a job or a tool holds.

// The [Image] settings of the run (the defaults when no settings store exists).
TImageSettValues CurrentImageSettings();

// ---- Folders and names --------------------------------------------------------------------------------

inline constexpr const char* kThumbnailFolderName = "Thumbnails";
inline constexpr const char* kDescriptionFile = "Description.txt";
inline constexpr const char* kStagedDescriptionFile = "Description.tmp";

// A record folder, or its thumbnail folder, that is a symbolic link: the program reads, writes and deletes
// nothing through it. The message names the record by its folder's name (LeftRecordsText).
class ELinkedRecordFolder : public Exception {
 public:
  explicit ELinkedRecordFolder(std::string record);
  const std::string& Record() const { return record_; }

 private:
  std::string record_;
};

// CatalogueDir/Data/<Key>/ without touching the disk.
std::filesystem::path RecordFolderPath(const std::filesystem::path& CatalogueDir, int Key);
// The names in the catalogue's folder of record folders (Data/), read once: a slot without a folder there
// needs no clearing. Empty for an unnamed catalogue or a missing folder.
std::unordered_set<std::string> RecordFolderNames(const TSDataBase& db);
// The record folder with a trailing separator, created (with missing parents) when missing. Raises
// "Не удалось создать директорию " + path when it cannot be created, ELinkedRecordFolder when it is a
// symbolic link.
std::filesystem::path GetRecordFolderOf(const std::filesystem::path& CatalogueDir, int Key);
// The record folder with a trailing separator for what only reads it: an empty path when there is none,
// and nothing is created (a catalogue that is only read here gets no folders). Raises as GetRecordFolderOf
// does for a link or a file in its place.
std::filesystem::path RecordFolderToRead(const std::filesystem::path& CatalogueDir, int Key);
// The record folder + "Thumbnails/", created when missing.
std::filesystem::path GetThumbnailFolderOf(const std::filesystem::path& CatalogueDir, int Key);
// The folder of ImageFile + "Thumbnails/" + the file name of ImageFile.
std::filesystem::path GetThumbnailFileName(const std::filesystem::path& ImageFile);
// ThumbFile without its own folder when that is "Thumbnails" (letter case counts): the image the thumbnail
// was made from. Any other path comes back as it is.
std::filesystem::path GetImageFileOfThumbnail(const std::filesystem::path& ThumbFile);
// Deletes the record folder with everything in it, then creates it again, empty.
void DeleteRecordFolder(const std::filesystem::path& CatalogueDir, int Key);

// ---- Images -------------------------------------------------------------------------------------------

// Clears List and fills it with Folder + the name of every "*.jpg" file of Folder (letter case ignored),
// sorted by name without regard to case. Symbolic links and folders are left out; Skipped, when given,
// gets the "*.jpg" names left out as links, pipes, sockets or devices.
void ListJpegFiles(TPathList& List, const std::filesystem::path& Folder, TPathList* Skipped = nullptr);
// The record's images; none when the record has no folder (none is created).
void GetRecordImagesOf(const std::filesystem::path& CatalogueDir, TPathList& List, int Key);
// Appends the record's sorted images to List; any failure raises "Ошибка при удалении изображений.".
void AppendRecordImagesOf(const std::filesystem::path& CatalogueDir, int Key, TPathList& List);
// "000", "001", ... "999", "1000": the number with at least three digits.
std::string ImageNumberText(int Number);
// The record folder + the lowest free number + ".jpg" (nothing is created).
std::filesystem::path GetFreeImageFileName(const std::filesystem::path& CatalogueDir, int Key);
// Like GetFreeImageFileName, but claims the name by creating the file empty with an exclusive open, so
// two writers never get the same number. An empty path when no file can be created.
std::filesystem::path ClaimFreeImageFileName(const std::filesystem::path& CatalogueDir, int Key);
// Deletes an image claimed by ClaimFreeImageFileName that is not kept, and takes its line out of the
// catalogue's journal.
void DiscardClaimedImage(const std::filesystem::path& Image);

// Stores a picture as the record's next image and makes its thumbnail; Bitmap is left at thumbnail size.
// Resize shrinks it first per Options. Returns the new image file, or an empty path when nothing was
// written (empty picture, folder or file not writable); *Error then gets the reason. Never raises.
// The caller appends the returned name to PendingNewImages.
// These two are what a worker thread (the image downloader) calls: everything comes in as arguments (the
// catalogue's folder, the key, the picture, a copy of the [Image] settings values), failures come back as
// text, and nothing program-wide is read or written (no settings store, no services, no pending list, no
// catalogue, no window). Workers adding to the same record at once get distinct numbers.
std::filesystem::path AddRecordImageOf(const std::filesystem::path& CatalogueDir, int Key, QImage& Bitmap,
                                       bool Resize, const TImageSettValues& Options, std::string* Error = nullptr);
// The same for a picture file of a loadable kind; an empty path when it is not one, cannot be loaded or
// is above the size cap (*Error then holds the message for the caller to show). A JPEG that keeps its size
// (no Resize, or one that would not shrink it) is copied byte for byte and its thumbnail made by the
// decoder's reduced decode; with Resize, a large JPEG is decoded at a reduced scale (LoadImageFileToShrink)
// before it is shrunk.
std::filesystem::path AddRecordImageFileOf(const std::filesystem::path& CatalogueDir, int Key,
                                           const std::filesystem::path& FileName, bool Resize,
                                           const TImageSettValues& Options, std::string* Error = nullptr);

// Gives the listed images the lowest free numbers in list order and updates Files to the new names.
// Entries whose file is missing are skipped; no rename overwrites an existing file. The old -> new map
// is applied to the four lists of Pending and returned, so callers with lists of their own can apply it
// too (ApplyRenames). A failing rename raises "Не удалось переименовать файл\r\n%s\r\nв\r\n%s" after the
// renames done so far have been applied. Thumbnails keep their old names (callers rebuild them).
TRenameMap RenumberRecordImages(const std::filesystem::path& CatalogueDir, int Key, TPathList& Files,
                                TPendingFileChanges& Pending);
// Replaces every entry of List that is an old name in Map by its new name.
void ApplyRenames(const TRenameMap& Map, TPathList& List);

// ---- Thumbnails and the grid cover --------------------------------------------------------------------

// Shrinks Bitmap to thumbnail size (by width when wider than high) and saves it in the record's thumbnail
// folder under ImageFile's name. ThumbFile gets that path, or stays empty on any failure (never raises).
void MakeThumbnail(const std::filesystem::path& CatalogueDir, int Key, QImage& Bitmap,
                   std::filesystem::path& ThumbFile, int ThumbHeight, int ThumbWidth,
                   const std::filesystem::path& ImageFile);
void MakeThumbnailFromFile(const std::filesystem::path& CatalogueDir, int Key,
                           const std::filesystem::path& ImageFile, std::filesystem::path& ThumbFile,
                           int ThumbHeight, int ThumbWidth);
void MakeThumbnails(const std::filesystem::path& CatalogueDir, int Key, const TPathList& Files, int ThumbHeight,
                    int ThumbWidth);
// Loads ImageFile, shrinks it to thumbnail size and writes ThumbFile (creating its folder); false on failure.
// The form without sizes takes them from the settings.
bool MakeThumbnailFile(const std::filesystem::path& ImageFile, const std::filesystem::path& ThumbFile,
                       int ThumbWidth, int ThumbHeight);
bool MakeThumbnailFile(const std::filesystem::path& ImageFile, const std::filesystem::path& ThumbFile);
// Deletes the record's thumbnail folder with its content and creates it again, empty.
void ClearThumbnailFolder(const std::filesystem::path& CatalogueDir, int Key);
void RebuildThumbnails(const std::filesystem::path& CatalogueDir, int Key, const TPathList& Files,
                       int ThumbHeight, int ThumbWidth);

// The image that serves as the record's cover: "000.jpg", or when it is missing or listed in Deletions the
// first image by name that is not listed; empty when none is left.
std::filesystem::path CoverFileOf(const std::filesystem::path& CatalogueDir, int Key, const TPathList& Deletions);
// The 128 x 128 grid cover made from the cover's thumbnail (the thumbnail is made when missing). Raises
// Exception with the message when the picture cannot be read or the thumbnail cannot be written. Touches
// nothing program-wide: a worker thread may call it.
QImage MakeCoverPicture(const std::filesystem::path& CatalogueDir, int Key, const std::filesystem::path& CoverFile,
                        int ThumbWidth, int ThumbHeight);

// ---- A record folder of a catalogue that is only read ------------------------------------------------

// What a record folder of another catalogue (an import's source) offers, found without following a
// symbolic link: when "Data" or the record folder is a link, nothing is taken; an image or description
// file that is a link, a pipe, a socket or a device is left out. Skipped names what was left out, for the
// caller's log. Nothing is created.
struct TForeignRecordFiles {
  TPathList Images;                             // the "*.jpg" files, in ListJpegFiles's order
  std::filesystem::path Description;            // "Description.txt" when it is a regular file, else empty
  TPathList Skipped;
};
TForeignRecordFiles ForeignRecordFilesOf(const std::filesystem::path& CatalogueDir, int Key);

// ---- Descriptions -------------------------------------------------------------------------------------

// The file's text as lines, each followed by CR LF (any line end is read); '' when the file is missing.
std::string LoadTextFromFile(const std::filesystem::path& FileName);
// A text file from outside (dropped on a window or chosen by the user) the same way, its bytes read by
// codepage::TextOfFile's rule: UTF-8 when it reads as UTF-8 (composed), else Windows-1251. *Lossless (when
// given) tells whether every character was kept.
std::string LoadOutsideTextFile(const std::filesystem::path& FileName, bool* Lossless = nullptr);
// Writes Text as lines, each followed by CR LF, replacing the file whole. Raises EInOutError on failure.
void SaveTextToFile(const std::string& Text, const std::filesystem::path& FileName);
// The same into a file where nothing stands yet, in a folder its writer alone writes to (WriteNewFile).
void SaveTextToNewFile(const std::string& Text, const std::filesystem::path& FileName);
// The staged description when there is one, else the saved one, else '' (also without a record folder,
// which is not created).
std::string GetDescriptionOf(const std::filesystem::path& CatalogueDir, int Key);
// Stages Text as the record's description ("Description.tmp") and lists it in Staged (the Descriptions
// list of the catalogue's pending changes).
void SetDescriptionOf(const std::filesystem::path& CatalogueDir, const std::string& Text, int Key, TPathList& Staged);
// A list of staged descriptions that a run stages many descriptions into (an import, the demo catalogue):
// each path goes in once, as SetDescriptionOf puts it, with the paths held in a set as well, so that the
// list is not searched for every record. While it is used nothing else appends to the list.
class TStagedList {
 public:
  explicit TStagedList(TPathList& list);
  void Add(const std::filesystem::path& path);
  TPathList& List() { return list_; }

 private:
  TPathList& list_;
  std::unordered_set<std::string> present_;  // the paths in lexically normal form
};
void SetDescriptionOf(const std::filesystem::path& CatalogueDir, const std::string& Text, int Key,
                      TStagedList& Staged);
// Stages an empty description: the record shows none now, the saved one is deleted at save, kept when the
// changes are dropped, and a later SetDescriptionOf before the save wins.
void DeleteDescriptionOf(const std::filesystem::path& CatalogueDir, int Key, TPathList& Staged);

// ---- Commit and roll-back -----------------------------------------------------------------------------
// Each works on the list it is handed (the matching list of a TPendingFileChanges). Each stops at the first
// file it cannot handle and raises; the entries handled before it are taken off the list, the rest stay
// listed. On success the list is emptied. They touch nothing but the listed files, so a job may run them.

void CommitImageDeletions(TPathList& ImageDeletions);    // "Не удалось удалить файл изображения " + path
void CommitDescriptionDeletions(TPathList& Deletions);   // "Не удалось удалить файл описания " + path
void CommitDescriptions(TPathList& Staged);  // "Не удалось удалить пустой файл " / "Не удалось удалить файл " + path
void RollbackNewImages(TPathList& NewImages);            // "Не удалось удалить файл изображения " + path
void RollbackDescriptions(TPathList& Staged);            // "Не удалось удалить файл " + path

// Ends the listed file changes: with Commit they are made final (images and descriptions removed, staged
// descriptions written), otherwise undone (added images and staged descriptions deleted). Images held for
// their replacements are not listed, so they stay. A file that fails does not stop the others; the lists
// are empty afterwards, and Failed (when given) gets the entries that failed, each in its list. Returns the
// first failure's message, '' when every file was handled. Touches nothing but the listed files (a job
// runs it).
std::string FinishFileChanges(TPendingFileChanges& Pending, bool Commit, TPendingFileChanges* Failed = nullptr);

// ---- Old images replaced by downloads -----------------------------------------------------------------
// A write that queues web images to replace a record's old images holds those under a number of its own
// (a hold), which the queued downloads carry. Until one of the images that write queued is stored, the held
// images stay the record's: not listed for deletion, so they are counted, shown as its cover and kept by
// saves. Once one is stored they are listed in ImageDeletions and go with the next save; when none is, they
// simply stay. A file is held by one hold at most, the latest write's: an earlier write's image that is
// stored later does not decide about it.

// The number of a new hold: never 0, never the same twice in a run.
std::uint64_t NewReplacementId();
// Holds Files, old images of record Key, under Hold; files held by another hold move to this one. A hold
// without files is made all the same: the record window makes it at its web search, to hear when the
// downloads end, and gives it the files when it applies.
void HoldForReplacement(TPendingFileChanges& Pending, std::uint64_t Hold, int Key, const TPathList& Files);
// Whether Hold is there, its downloads not ended.
bool AwaitsReplacement(const TPendingFileChanges& Pending, std::uint64_t Hold);
// The files that the holds of record Key hold.
TPathList HeldImagesOf(const TPendingFileChanges& Pending, int Key);
// The downloads of Hold have ended. Stored (one of its images was stored): its files are listed in
// ImageDeletions and go at the next save. Otherwise they stay the record's. Nothing else changes, so a
// deletion listed by anybody else stays listed. False when Hold is not there.
bool EndReplacement(TPendingFileChanges& Pending, std::uint64_t Hold, bool Stored);
// The changes a save carries out now: Pending without the holds, which wait for their downloads.
TPendingFileChanges ChangesToCommit(const TPendingFileChanges& Pending);
// Takes out of each list of Pending every entry that Handled's list of the same name holds; the holds stay.
// Linear in the entries: a save after a large import hands back tens of thousands.
void RemoveHandledChanges(TPendingFileChanges& Pending, const TPendingFileChanges& Handled);
// The texts of a list's paths packed one after another, each ending where Ends says.
struct TPackedTexts {
  std::string Chars;
  std::vector<std::size_t> Ends;
};
// The pending lists as the texts of their paths, which a save takes on the UI thread as it begins: copying a
// path copies each of its parts too, packed texts are a few blocks, so tens of thousands are taken at once.
struct TPendingTexts {
  TPackedTexts ImageDeletions, NewImages, Descriptions, DescriptionDeletions;
  std::map<std::uint64_t, THeldImages> AwaitingReplacement;
};
TPendingTexts PendingTextsOf(const TPendingFileChanges& Pending);
// The lists again from their texts (a job makes them).
TPendingFileChanges PendingFromTexts(const TPendingTexts& Texts);
// Whether Pending lists just what Texts took, in the same order, with the same holds.
bool SamePending(const TPendingFileChanges& Pending, const TPendingTexts& Texts);
// The record's image count: its images on disk less those listed for deletion (held ones count).
int RecordImageCountOf(const std::filesystem::path& CatalogueDir, int Key, const TPendingFileChanges& Pending);

// ---- The same on a catalogue object -------------------------------------------------------------------

std::filesystem::path GetRecordFolderOf(const TSDataBase& DataBase, int Key);
std::filesystem::path GetThumbnailFolderOf(const TSDataBase& DataBase, int Key);
void DeleteRecordFolder(const TSDataBase& DataBase, int Key);
void GetRecordImagesOf(const TSDataBase& DataBase, TPathList& List, int Key);
void AppendRecordImagesOf(const TSDataBase& DataBase, int Key, TPathList& List);
std::filesystem::path GetFreeImageFileName(const TSDataBase& DataBase, int Key);
std::filesystem::path AddRecordImageOf(const TSDataBase& DataBase, int Key, QImage& Bitmap, bool Resize,
                                       const TImageSettValues& Options, std::string* Error = nullptr);
TRenameMap RenumberRecordImages(const TSDataBase& DataBase, int Key, TPathList& Files, TPendingFileChanges& Pending);
void MakeThumbnail(const TSDataBase& DataBase, int Key, QImage& Bitmap, std::filesystem::path& ThumbFile,
                   int ThumbHeight, int ThumbWidth, const std::filesystem::path& ImageFile);
void MakeThumbnailFromFile(const TSDataBase& DataBase, int Key, const std::filesystem::path& ImageFile,
                           std::filesystem::path& ThumbFile, int ThumbHeight, int ThumbWidth);
void MakeThumbnails(const TSDataBase& DataBase, int Key, const TPathList& Files, int ThumbHeight, int ThumbWidth);
void ClearThumbnailFolder(const TSDataBase& DataBase, int Key);
void RebuildThumbnails(const TSDataBase& DataBase, int Key, const TPathList& Files, int ThumbHeight, int ThumbWidth);
std::string GetDescriptionOf(const TSDataBase& DataBase, int Key);
void SetDescriptionOf(const TSDataBase& DataBase, const std::string& Text, int Key, TPathList& Staged);
void DeleteDescriptionOf(const TSDataBase& DataBase, int Key, TPathList& Staged);

// ---- The grid covers -----------------------------------------------------------------------------------
// The grid keeps its covers in a TCoverCache of its own. What a cover needs is copied on the user-interface
// thread (GridCoverInput reads the pending deletions and the settings); the cover itself is made from that
// copy on any thread.

struct TGridCoverInput {
  std::filesystem::path CatalogueDir;
  int Key = -1;
  bool Deleted = false;  // a deleted record shows the "NOCOVER" picture
  TPathList Deletions;   // the record's images queued for deletion: they count as gone
  int ThumbWidth = 0, ThumbHeight = 0;
};
// The input of one record's cover; Key must be a slot of the catalogue.
TGridCoverInput GridCoverInput(const TSDataBase& DataBase, int Key);
// The grid cover: the built-in "NOCOVER" picture for a deleted record or one without images left, else
// the cover image's thumbnail (made when missing) fitted into 128 x 128. Raises Exception with the message
// when the cover cannot be made. Touches nothing program-wide.
QImage MakeGridCover(const TGridCoverInput& Input);
// The same on the user-interface thread: a null picture for a key outside the slots.
QImage MakeGridCover(const TSDataBase& DataBase, int Key);
// Makes the record's cover again and keeps it in Covers; a failure leaves the cover kept before and is
// logged (qWarning) with its message.
void UpdateCoverThumbnail(const TSDataBase& DataBase, TCoverCache& Covers, int Key);
// The cover kept in Covers, else made at once and kept: the synchronous form for callers other than the
// grid, which has its loader. Raises like MakeGridCover.
QImage CoverOf(const TSDataBase& DataBase, TCoverCache& Covers, int Key);
