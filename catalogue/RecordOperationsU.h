#pragma once
// Operations on whole records and on the whole catalogue that several windows share: free film and disc
// numbers, the duplicate-title check, duplicating a record with its folder, copying values between
// catalogues, totals, keeping the view in step with one record, setting one field over many records, and
// the display and file-name forms of a record's title. Without a database argument they work on the open
// catalogue (dmMainU). Texts are Windows-1251.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "IntegerListU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SettingsU.h"

class TCatTree;

// ---- Free numbers -------------------------------------------------------------------------------------

// The smallest number from 1 up that no live record holds in the integer field, counting the Reserved
// numbers (decimal texts of numbers handed out but not stored yet) as held; entries that are not positive
// decimal numbers are ignored. Values of 0 and below never count.
int NextFreeNumberOf(const TSDataBase& DataBase, std::string_view FieldName,
                     const std::vector<std::string>& Reserved = {});
// The same on the open catalogue; raises "Нельзя сгенерировать номер диска, т.к. база не создана." when
// none is open.
int NextFreeNumber(std::string_view FieldName);
int NextFreeNumberExcept(std::string_view FieldName, const std::vector<std::string>& Reserved);

// ---- Duplicates ---------------------------------------------------------------------------------------

// Whether a live record other than ExceptKey has the same Name or the same OrigName (exact, whole text; an
// empty text never matches). Message gets the question to ask about the first match in key order.
bool FindDuplicateTitleExcept(const TSDataBase& DataBase, std::string_view Name, std::string_view OrigName,
                              int ExceptKey, std::string& Message);
bool FindDuplicateTitle(const TSDataBase& DataBase, std::string_view Name, std::string_view OrigName,
                        std::string& Message);

// What a copy of a record takes from the settings of the run.
struct TDuplicateOptions {
  bool NewFilmNumber = true;  // [Main] IsGenerateNewFilmNumberOnRecordDublicate
  TImageSettValues Image;     // [Image]: the copied images are added with these
};

// Makes the live record DstKey a copy of the live record SrcKey: its values (with a new film number when
// Options say so), copies of the images that are not queued for deletion in Pending (listed in its
// NewImages), the description (staged in its Descriptions) and the category links of Tree (none when
// null; a tree of another catalogue is left alone). The copy's folder is emptied first
// (ClearRecordFolderForNewRecord), so a reused slot shows nothing of an old record. Nothing happens unless
// both records are live.
void DuplicateRecord(TSDataBase& DataBase, int SrcKey, int DstKey, const TDuplicateOptions& Options,
                     TPendingFileChanges& Pending, TCatTree* Tree);

// Stores every value of SrcKey into DstKey for the fields both catalogues have with the same name and type.
void CopyRecordFields(const TSDataBase& SrcDataBase, int SrcKey, TSDataBase& DstDataBase, int DstKey);

// ---- Totals (megabytes, minutes) ----------------------------------------------------------------------

std::int64_t GetTotalSize(const TSDataBase* DataBase);  // over the live records; 0 for none
// GetTotalSize of Open's catalogue, summed again only when its values or fields changed since.
std::int64_t CatalogueTotalSize(TOpenCatalogue& Open);
std::int64_t GetTotalTime(const TSDataBase* DataBase);
std::int64_t GetDataSetSize(const TSDataSet* DataSet);  // over the rows of the view; 0 for none
std::int64_t GetDataSetTime(const TSDataSet* DataSet);
// Size and Time over listed keys at once, a key listed twice counted twice and deleted ones skipped. A
// list of much of the catalogue is summed in key order, the order the values lie in memory, rather than
// in the list's order: on a large sorted view that is most of what the sums cost.
struct TViewTotals {
  std::int64_t Size = 0, Time = 0;
};
TViewTotals GetKeysTotals(const TSDataBase& DataBase, const std::vector<int>& Keys);
// The same over the rows of the view, from the copies of the two columns that the view keeps
// (TSDataSet::SumIntegerColumns): a keystroke's view sums without reading the records.
TViewTotals GetViewTotals(const TSDataSet& DataSet);
// Over the listed view rows; rows outside the view are skipped.
std::int64_t GetRowsSize(const TSDataSet& DataSet, const TIntegerList& Rows);
std::int64_t GetRowsTime(const TSDataSet& DataSet, const TIntegerList& Rows);

// ---- One record in the view ---------------------------------------------------------------------------

// After record Key was added or edited: puts it in the view's rows when it belongs to the active category
// (or the category filter is off) and passes the filter, else takes it out. True when it is in the rows.
// Every other record keeps its place in the view's category mask. The caller sorts or repaints.
// UseCatFilter is [Main] IsUseCatFilter, ByChildElements [Main] IsCatFilterByChildElements; Tree the
// catalogue's category tree (null: no category is active).
bool RefreshRecordInDataSet(const TSDataBase& DataBase, TSDataSet& DataSet, int Key, bool UseCatFilter,
                            bool ByChildElements, const TCatTree* Tree);

// ---- One field over many records ----------------------------------------------------------------------

// Stores Value into the field of every listed live record and dates each edit today. "Time" takes a
// running time "h:mm", other integer fields a decimal number (0 when unreadable), other fields the text.
// The value is converted before any record is changed, so a running time that cannot be read raises
// EConvertError and changes nothing; so does an unknown field. The caller marks the catalogue modified.
void SetFieldOfRecords(TSDataBase& DataBase, const TIntegerList& Keys, std::string_view FieldName,
                       std::string_view Value);

// ---- Titles and file names ----------------------------------------------------------------------------

// "Name (OrigName) (Year)" with the empty parts left out; '' for a deleted slot.
std::string GetRecordTitle(const TSDataBase& DataBase, int Key);
// Whether a change of these fields (none named: any field) may change GetRecordTitle's text.
bool TitleFieldsChanged(const std::vector<std::string>& Fields);
// The title as a file or folder name: separators become "; ", ":" becomes ".", then MakeSafeFileName, trimmed.
std::string GetRecordFileTitle(const TSDataBase& DataBase, int Key, std::size_t MaxBytes = 255);
// Characters that file names cannot hold are replaced: "?" and "!" by ".", '"' by "'", "<" and ">" removed,
// "*" by ". ", "|" by "; ", "/" by "; ", control characters removed. A name of dots only gets "_" in place
// of each dot, so it never means a folder. The name is then cut so that its UTF-8 form (the file system's)
// takes at most MaxBytes bytes, never inside a character; callers that add an extension pass less.
std::string MakeSafeFileName(std::string_view Text, std::size_t MaxBytes = 255);
// The same replacements on a name as the file system spells it (UTF-8 bytes, any alphabet), cut to at most
// MaxBytes bytes, never inside a character. A letter is never replaced: only the characters above are.
std::string MakeSafeNativeFileName(std::string_view Name, std::size_t MaxBytes = 255);

// ---- Odds and ends ------------------------------------------------------------------------------------

// The media-information library in the program folder.
std::filesystem::path GetMediaInfoLibPath();
// Deletes from List every entry that ToRemove holds (without regard to letter case); the rest keep their order.
void RemoveStrings(std::vector<std::string>& List, const std::vector<std::string>& ToRemove);
