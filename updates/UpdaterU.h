#pragma once
// The update check: one GET of the update server's list on a worker thread of the updater's own, filtered
// against what is installed and what the user wants to see. The worker works on copies (the address, the
// proxy, the [Update] switches, the installed plug-ins) and hands its result back to the user-interface
// thread, where the list is replaced and the completion handler runs. One check at a time; the updater's
// end stops a running check and waits for its thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "HandOverU.h"
#include "SettingsU.h"
#include "UpdateListU.h"

struct TUpdateCheckInput {
  std::string Url;  // GetCheckUrl
  TInetSettValues Inet;
  TUpdateSettValues Update;
  TInstalledPlugins Plugins;
};

struct TUpdateCheckResult {
  TUpdateList List;
  bool EmptyAnswer = false;  // the answer was empty after trimming
  std::string Error;         // why no list came ("" when one did), Windows-1251
};

// The check itself, on the calling thread: the answer must be status 200 and hold a top-level "update"
// element of at most TUpdateList::kMaxListSize bytes; its items are then filtered. Cancel may end it early
// (an error then).
TUpdateCheckResult RunUpdateCheck(const TUpdateCheckInput& input, const std::function<bool()>& cancel = {});

class TUpdater : public TUpdateList {
 public:
  TUpdater() = default;
  ~TUpdater();
  TUpdater(const TUpdater&) = delete;
  TUpdater& operator=(const TUpdater&) = delete;

  bool EmptyAnswer = false;
  std::string CheckError;  // of the last check, "" when it got a list

  // The low 32 bits of the root file system's id in unsigned decimal; "" when it cannot be read.
  static std::string GetInstallationKey();
  // ServerUrl without its trailing "/", then "/update/update.php?key=" and the key.
  static std::string GetCheckUrl(std::string_view serverUrl);

  // Starts a check on the updater's thread; OnDone runs on the user-interface thread once the list was
  // replaced by its result. False, and nothing started, while a check runs.
  bool StartCheck(TUpdateCheckInput input, std::function<void()> onDone);
  bool IsChecking() const { return checking_; }
  // Takes a result as a finished check does.
  void Apply(TUpdateCheckResult result);

 private:
  void Join();

  std::thread thread_;
  std::atomic<bool> cancel_{false};
  bool checking_ = false;
  THandOver handOver_;
};
