#pragma once
// Adding the checked scan results to the open catalogue, as a job. Each record gets a fresh slot with an
// empty folder (files that the pending lists still name stay for their commit or roll-back), the scan
// record's values, its categories, copies of its images and its description, and joins the main view when
// it belongs there. The catalogue is changed on the user-interface thread only: the worker hands it slices
// of the rows and waits between them for the pause that lets the user follow the progress.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "JobU.h"

class TScanStore;

// Progress of the adding: wParam the 1-based view row of the record being added, lParam the row count.
inline constexpr int WM_AUTOADDPROGRESS = 0x403;

struct TAddScanOptions {
  // Waited after the records of rows 1, 5, 9, ...; zero for none.
  std::chrono::milliseconds Pause{200};
  // How the worker waits (tests record the pauses); std::this_thread::sleep_for when empty.
  std::function<void(std::chrono::milliseconds)> Sleep;
  bool ResizeImages = false;             // [Image] IsResize
  bool UseCatFilter = false;             // [Main] IsUseCatFilter
  bool CatFilterByChildElements = true;  // [Main] IsCatFilterByChildElements
};

struct TAddScanResult {
  std::vector<int> AddedKeys;  // in the order added
  int LastAddedKey = -1;       // the last added record that the main view shows; -1 for none
};

// Adds the live checked record ScanKey of Store to the open catalogue through the editing entry point and
// answers its key; Result learns of it. Raises when no catalogue is open.
int AddScanRecord(TScanStore& store, int scanKey, const TAddScanOptions& options, TAddScanResult& result);

// The job that adds every live checked row of the store's view in view order, reporting WM_AUTOADDPROGRESS.
// A cancel stops it between records; a failure stops it with its message. Either way the records added so
// far stay, and Result lists them. The store is the job's while it runs.
std::unique_ptr<TJob> MakeAddScanRecordsJob(std::shared_ptr<TScanStore> store, TAddScanOptions options,
                                            std::shared_ptr<TAddScanResult> result, QObject* parent = nullptr);
