#pragma once
// Plug-in updates: the download of a new plug-in file and its putting in place of the old one, and the
// worker that does this for every ticked plug-in item. A file is taken only from a status 200 answer whose
// non-empty body has the announced length and, when the list gives one, the announced SHA-256; only then is
// the old file kept as "<name>.bak" and the new one renamed over it. A refusal leaves the plug-in folder as
// it was. When the reloaded plug-in manager refuses a new file, the backup comes back, or the file goes.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HandOverU.h"
#include "SettingsU.h"
#include "UpdateListU.h"

class TSDownloader;
class TWebPluginManager;

struct TPluginDownloadJob {
  std::string Name;      // for the window
  std::string Url;
  std::string FileName;  // bare, in the plug-in folder
  std::string Sha256;    // hex, "" when the list gives none
};

// The ticked plug-in items of the list, in list order.
std::vector<TPluginDownloadJob> SelectedPluginJobs(const TUpdateList& list);

std::filesystem::path PluginBackupPath(const std::filesystem::path& folder, const std::string& fileName);

// Progress of one download: bytes received and the announced length (0 when none came yet).
using TPluginProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Downloads Job's file through Downloader (its proxy already applied) and installs it in Folder; "" or why
// it was refused (Windows-1251), the folder then untouched.
std::string InstallPlugin(TSDownloader& downloader, const TPluginDownloadJob& job, const std::filesystem::path& folder,
                          const TPluginProgress& progress = {});

// A newly installed file that the reloaded plug-in manager refused, and what became of it.
struct TRefusedPlugin {
  enum TOutcome { Restored, Removed, Left };
  std::string FileName;  // bare
  std::string Reason;    // the manager's, Windows-1251
  TOutcome Outcome = Left;
  bool operator==(const TRefusedPlugin&) const = default;
};

// The reason and what became of the file, for the user's list of updates that were not installed.
std::string RefusedPluginText(const TRefusedPlugin& refused);

// Loads the plug-in folder again; a newly installed file (Installed) that the manager refuses is replaced by
// its backup, which is loaded in its place, or removed when it has none, so that it is not refused again
// at every start. The stored order and ticks are for the caller to apply. Answers the refused files.
std::vector<TRefusedPlugin> ReloadPlugins(TWebPluginManager& manager, const std::filesystem::path& folder,
                                          const std::vector<std::string>& installed);

// "%d/%d KB" of the bytes received and the announced length.
std::string ProgressText(std::uint64_t received, std::uint64_t total);

// The worker: installs every job in turn on a thread of its own; a refused file leaves its old version and
// the next one follows. The texts and the end are handed to the user-interface thread; its end waits for
// the thread, after asking a running download to stop.
class TPluginDownloader {
 public:
  struct TEvents {
    std::function<void(const std::string&)> ItemName;
    std::function<void(const std::string&)> Status;
    // The files installed and the refusals ("<name>: <why>"), after the last job.
    std::function<void(std::vector<std::string> installed, std::vector<std::string> failures)> Done;
  };

  TPluginDownloader(std::vector<TPluginDownloadJob> jobs, std::filesystem::path folder, TInetSettValues inet,
                    TEvents events);
  ~TPluginDownloader();
  TPluginDownloader(const TPluginDownloader&) = delete;
  TPluginDownloader& operator=(const TPluginDownloader&) = delete;

  void Start();

 private:
  void Run();

  std::vector<TPluginDownloadJob> jobs_;
  std::filesystem::path folder_;
  TInetSettValues inet_;
  TEvents events_;
  std::atomic<bool> cancel_{false};
  THandOver handOver_;
  std::thread thread_;
};
