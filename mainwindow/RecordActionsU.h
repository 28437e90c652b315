#pragma once
// What the main window's record actions do to the open catalogue (dmMainU): the records, the view, the
// record folders and the pending lists. No widget is touched here; the window takes the marked keys once,
// before anything changes the view, and hands them in.
// Texts are Windows-1251.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DroppedFilesU.h"
#include "OpenCatalogueU.h"
#include "RecordDeletionU.h"
#include "TextFormsU.h"

class TSDataBase;
class TSDataSet;

// How many titles the delete question lists before it ends with "...".
inline constexpr std::size_t kDeleteQuestionTitles = 30;

// The record to show after Keys are deleted: the key of the view row just before the first of Keys (in
// the given order), or -1 when that record is in row 0 or not in the view.
int RecordBeforeFirst(const TSDataSet& DataSet, const std::vector<int>& Keys);
// "Удалить следующие записи (N штук)?" with the titles of the first kDeleteQuestionTitles records, each on
// a line of its own after " - ", and a last line "..." when more are listed.
std::string DeleteRecordsQuestion(const TSDataBase& DataBase, const std::vector<int>& Keys);

// Deletes one record of the open catalogue: its description and images are queued for deletion at the
// next save, the slot is deleted, the key leaves the view, and RemoveLinks (the category tree's
// RemoveRecordEverywhere when empty) takes its category links away. A deleted or unknown key does nothing.
void DeleteRecordEverywhere(int Key, const std::function<void(int Key)>& RemoveLinks = {});
// The UI thread's part of deleting records whose files a job staged (RecordDeletionU): the records leave
// the open catalogue and its view (in one pass), their files are listed in the pending lists, their grid
// covers dropped, and RemoveLinks (the category tree's RemoveRecordEverywhere of each when empty) takes
// their category links away. The caller marks the catalogue modified.
void DeleteRecordsOfCatalogue(const TRecordDeletionOutcome& Outcome,
                              const std::function<void(const std::vector<int>& Keys)>& RemoveLinks = {});

// A copy of the live record SrcKey in a freshly appended slot (never one deleted since the last save):
// values, a new film number per the settings, images, description and categories; its Date is today.
// Announced as a new record (and new category links): the views take the copy in when it passes the
// category mask and the filter. Returns the new key, or -1 when SrcKey is not a live record of the open
// catalogue.
int DuplicateRecordOfCatalogue(int SrcKey);

// The titles of Keys for the clipboard: each preceded by CR LF, the whole trimmed. FileTitles gives the
// forms usable as file names.
std::string TitlesText(const TSDataBase& DataBase, const std::vector<int>& Keys, bool FileTitles);

// Gives every listed live record the same new disc number, one that no record holds, through the editing
// entry point (the catalogue is marked modified; the views re-decide each record from the notice).
// Returns the number, or 0 when no key was given.
int GroupRecordsToDisc(const std::vector<int>& Keys);

// Queues every file of Images for deletion at the next save, empties Images and sets the record's
// ImageCount to 0; the catalogue is marked modified.
void RemoveAllImagesOfRecord(int Key, TPathList& Images);

// The web search address for a title: the text is trimmed, turned into UTF-8 and percent-encoded, so
// that "&", "#" or blanks in a title cannot change the address.
inline constexpr std::string_view kWebSearchTemplate = "https://www.google.com/search?q=%s";
std::string WebSearchAddress(std::string_view Name, std::string_view OrigName);

// "Общая длительность: " with the days of the view ("... дней /") when the view is filtered, then the
// days of the whole catalogue; days are minutes / 60 / 24 with two decimals.
std::string TotalTimeMessage(bool Filtered, std::int64_t ViewMinutes, std::int64_t AllMinutes);

// Files dropped on the current record Key, in the given order: a ".txt" file (any letter case) becomes
// the record's description (staged; a blank text queues the description for deletion) and its lines
// replace Description; any other file is stored as the record's next image (listed in PendingNewImages).
// Images then holds the record's images again, thumbnails are rebuilt and the grid cover is dropped from
// the cache. Files that could not be taken are listed in Failures with their reason, and so is a text that
// had characters the code page lacks (taken with '?' in their place); the catalogue is
// marked modified when anything was taken.
// In two steps: the input of the job that stores the files off the UI thread (DroppedFilesU), and taking
// its outcome into the open catalogue on the UI thread.
struct TDropResult {
  int Images = 0;
  bool Description = false;
  std::vector<std::string> Failures;
};
TDropInput DropInputOf(int Key, const std::vector<std::filesystem::path>& Files);
TDropResult TakeDroppedFiles(int Key, const TDropOutcome& Outcome, TPathList& Images, TTextList& Description);

// The description lines as one plain text (markup removed), for saving to a file.
std::string DescriptionPlainText(const TTextList& Description);
