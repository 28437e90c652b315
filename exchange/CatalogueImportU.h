#pragma once
// Appending records to a catalogue from another catalogue file (with its images and descriptions) or from
// the rows of a workbook. The routines take everything as arguments and touch nothing program-wide, so the
// import job runs them on the catalogue it was handed. Texts are Windows-1251.
//
// The source catalogue is only read: an outdated one is brought to the current schema in memory, and
// nothing in its file or its "Data" folder is written, renamed or created.
// Every new record takes a slot with an empty folder: what a reused slot's folder still held of an earlier
// record (other than the files the pending lists name) is removed first.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ColumnMapU.h"
#include "ImportRowsU.h"
#include "OpenCatalogueU.h"
#include "SettingsU.h"

class TJobContext;
class TSDataBase;

// Progress of an import: wParam the records done, lParam the records to do.
inline constexpr int WM_IMPORTPROGRESS = 0x404;

struct TImportOptions {
  bool Images = false;        // [ImportX] IsImportImages
  bool Descriptions = false;  // [ImportX] IsImportDescriptions
  TImageSettValues Image;     // [Image]: IsResize and the sizes of the copies
  std::string Today;          // today's date text
  TRowOptions Rows;
};

// The import's log, written by the job and read by the window.
class TImportLog {
 public:
  void Add(std::string line);
  // The lines added since the last call.
  std::vector<std::string> TakeNew();
  std::vector<std::string> All() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::size_t taken_ = 0;
};

struct TSourceCatalogue {
  std::unique_ptr<TSDataBase> DataBase;
  // The descriptions that the schema upgrade changed, by key; the others are read from the record folders.
  std::map<int, std::string> Descriptions;
};

// The message of a file that is not a catalogue of this program.
std::string NotACatalogueText();
// Reads the catalogue to import and brings an outdated one to the current schema in memory. Raises
// Exception with the message when the file is not a catalogue of this program or cannot be read.
TSourceCatalogue ReadSourceCatalogue(const std::filesystem::path& file, TImportLog& log, TJobContext* ctx = nullptr);

// Appends every live record of Source to Target in key order: its values (a new film number, today's
// edit date), with Options its images (listed in Target's NewImages) and its description (staged). Keys
// gets the new keys. A cancel stops between records; the records added so far stay.
void AppendCatalogueRecords(const TSourceCatalogue& source, TOpenCatalogue& target, const TImportOptions& options,
                            TImportLog& log, std::vector<int>& keys, TJobContext* ctx = nullptr);
// Appends a record for every row from 1 on that has a title or an original title (the others are logged
// as skipped). A row that cannot be stored stops the import with a message that names the sheet, the row
// and the column; the records before it stay.
void AppendWorkbookRows(std::string_view sheet, const TCellGrid& grid, const TColumnMap& map, TOpenCatalogue& target,
                        const TImportOptions& options, TImportLog& log, std::vector<int>& keys,
                        TJobContext* ctx = nullptr);
