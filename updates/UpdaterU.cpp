/*
 * RunUpdateCheck downloads the update list and turns the answer into a filtered list or an error.
 * TUpdater runs it on its own thread and posts the result through its hand-over, where Apply and
 * the completion handler run. The worker polls cancel_, which the destructor sets.
 */
#include "UpdaterU.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <cstring>

#include "CodePageU.h"
#include "PageDownloadU.h"
#include "SDownloaderU.h"
#include "TextU.h"

TUpdateCheckResult RunUpdateCheck(const TUpdateCheckInput& input, const std::function<bool()>& cancel) {
  TUpdateCheckResult result;
  TSDownloader downloader;
  ApplyInetSettingsTo(downloader, input.Inet);
  downloader.Url = input.Url;
  downloader.CancelToken = cancel;
  // One byte more than a list may have, so that a larger answer is told from a list of the largest size.
  downloader.MaxTextSize = TUpdateList::kMaxListSize + 1;
  downloader.Download();
  result.EmptyAnswer = Trim(downloader.Text).empty();
  // Size is checked first, so an answer cut off at kMaxListSize + 1 bytes reports its size rather
  // than a parse error. After that come the downloader's error, cancelling and the status, and
  // only then parsing.
  if (downloader.Text.size() > TUpdateList::kMaxListSize) {
    result.Error = std::string("Список обновлений больше 1 МБ."_w);
  } else if (!downloader.ErrorText().empty()) {
    result.Error = downloader.ErrorText();
  } else if (downloader.Aborted() || (cancel && cancel())) {
    result.Error = std::string("Проверка обновлений прервана."_w);
  } else if (downloader.Status() != 200) {
    result.Error = std::string("Сервер обновлений ответил кодом "_w) + std::to_string(downloader.Status()) + ".";
  } else {
    result.Error = result.List.LoadFromText(downloader.Text, true);
  }
  // EmptyAnswer was set above and stays even on error, but a failed check leaves no items.
  if (result.Error.empty())
    result.List.FilterNewVersions(input.Plugins, input.Update);
  else
    result.List.Clear();
  return result;
}

TUpdater::~TUpdater() {
  // Cancel first so a running download can end early, then stop the hand-over before waiting for
  // the thread.
  cancel_ = true;
  handOver_.Stop();
  Join();
}

std::string TUpdater::GetInstallationKey() {
  struct statvfs info;
  std::memset(&info, 0, sizeof info);
  if (statvfs("/", &info) != 0) return {};
  // Only the low 32 bits count: an id of 0x100000005 gives "5".
  return std::to_string(static_cast<std::uint32_t>(info.f_fsid & 0xFFFFFFFFu));
}

std::string TUpdater::GetCheckUrl(std::string_view serverUrl) {
  while (!serverUrl.empty() && serverUrl.back() == '/') serverUrl.remove_suffix(1);
  return std::string(serverUrl) + "/update/update.php?key=" + GetInstallationKey();
}

bool TUpdater::StartCheck(TUpdateCheckInput input, std::function<void()> onDone) {
  if (checking_) return false;
  // Joining is needed even though no check runs. Assigning to a std::thread that is still joinable
  // ends the program, and the previous worker may still be returning after posting its result.
  Join();
  checking_ = true;
  cancel_ = false;
  thread_ = std::thread([this, input = std::move(input), onDone = std::move(onDone)] {
    auto result = std::make_shared<TUpdateCheckResult>(RunUpdateCheck(input, [this] { return cancel_.load(); }));
    handOver_.Post([this, result, onDone] {
      checking_ = false;
      Apply(std::move(*result));
      if (onDone) onDone();
    });
  });
  return true;
}

void TUpdater::Apply(TUpdateCheckResult result) {
  Items = std::move(result.List.Items);
  EmptyAnswer = result.EmptyAnswer;
  CheckError = std::move(result.Error);
}

void TUpdater::Join() {
  if (thread_.joinable()) thread_.join();
}
