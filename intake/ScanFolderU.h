#pragma once
// The auto-fill scan: the walk through a folder tree that makes a scan record for every video file that
// passes the filters, fills it from the file name, the description file beside it, the default values and
// the file's technical data, and then, when asked, merges the records of one folder. It runs on a worker as
// a job; everything it needs is copied into the request before it starts.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JobU.h"
#include "ScanStoreU.h"
#include "SettingsU.h"

class TCatTree;

// Progress of the scan: wParam the scan database's slot count after each new record, lParam 0; the job's
// progress text is the name of that record's file.
inline constexpr int WM_AUTOSCANFOUND = 0x402;

// What a scan needs, copied from the settings and the open catalogue on the user-interface thread.
struct TScanRequest {
  std::filesystem::path Folder;
  TAutoSettValues Auto;               // [Auto]: filters, parsing, default values, technical data
  int FileUrlPosition = 0;            // [RecordWindow]: the file link above (0) or below the description
  std::string FileUrlText;            // [RecordWindow]: the link's caption
  std::string GenreSeparator = ", ";  // the separators of Genre and Actors ('' leaves the items as written)
  std::string ActorsSeparator = ", ";
  std::string Today;                  // the Date of every record
  int CategoryId = 0;                 // a category of the open catalogue that every record joins; 0 for none
};

// The request for a scan of Folder with the program's settings values: the category is kept only when
// IsAddRecordsToCurrentCategory is set and the tree holds it. Today comes from the services.
TScanRequest MakeScanRequest(const std::filesystem::path& folder, const TAutoSettValues& autoSett,
                             const TRecordWindowSettValues& recordSett, const TCatTree* tree, int categoryId);

// How the scan reports and is stopped: Found after each new record (the slot count and the file's name);
// Cancelled is asked before each file and each folder. Either may be empty.
struct TScanMonitor {
  std::function<void(int slotCount, const std::string& fileName)> Found;
  std::function<bool()> Cancelled;
};

// Walks the folder: the entries of each folder (its regular files and its sub-folders, a sub-folder being
// an entry of size 0 without technical data) in name order, letter case ignored, then its sub-folders in
// that order, depth first. Symbolic links are never followed nor taken; folders whose names begin with a
// point are entries but are not walked. A folder that cannot be listed gives nothing. The new records join the store's records
// (their view is left for RefreshView). A failure on one file (an unreadable description) raises, the
// records made so far staying. False when the monitor cancelled the scan.
bool ScanFolder(TScanStore& store, const TScanRequest& request, const TScanMonitor& monitor = {});

// Merges the live records of each folder into the first of them (key order), as MergeScanEntries does.
void GroupScanEntriesByFolder(TScanStore& store);
// Merges the records into the first: its Time and Size become the sums (0 when a sum does not fit), its
// description the file links of all of them, one per line, an empty line and its own rest; the others are
// deleted with their side entries. Fewer than two keys do nothing.
void MergeScanEntries(TScanStore& store, const std::vector<int>& keys);

// The scan as a job: ScanFolder, then the grouping when IsGroupFilesInDir, reporting WM_AUTOSCANFOUND with
// the file name as text and stopping between files on a cancel. The store is the job's while it runs;
// the caller leaves it alone until Finished. Apply refreshes the store's view; after a cancel or a failure
// the records found so far stay in the store, and the caller refreshes the view itself.
std::unique_ptr<TJob> MakeScanJob(std::shared_ptr<TScanStore> store, TScanRequest request,
                                  QObject* parent = nullptr);
