/*
 * Turns the ticked web plug-in items of an update list into download jobs, fetches each job's file
 * into memory and takes it only after checking the status, the announced length and, when given,
 * the SHA-256. An accepted file replaces the plug-in file, after the old one is copied to
 * "<name>.bak" beside it. TPluginDownloader runs InstallPlugin for each job on its own thread with
 * one shared downloader. It posts the item name, the progress texts and the final lists of
 * installed files and failures through handOver_. ReloadPlugins then reloads the folder; for each
 * installed file that the manager newly skips, it renames the backup back or removes the file.
 */
#include "PluginDownloadU.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "PageDownloadU.h"
#include "PluginManagerU.h"
#include "SDownloaderU.h"
#include "SafeFileU.h"
#include "TextU.h"

// Only items of kind ukPluginWeb that are Selected become jobs, in list order. The checksum is
// trimmed so that blanks around it in the list do not break the comparison in InstallPlugin.
std::vector<TPluginDownloadJob> SelectedPluginJobs(const TUpdateList& list) {
  std::vector<TPluginDownloadJob> jobs;
  for (const auto& item : list.Items)
    if (item->Kind == ukPluginWeb && item->Selected)
      jobs.push_back({item->Name, item->Url, item->FileName, Trim(item->Sha256)});
  return jobs;
}

namespace {
// The name is converted to UTF-8 before it is joined to the folder, so every path built here and
// in ReloadPlugins names the same file.
std::filesystem::path PluginPath(const std::filesystem::path& folder, const std::string& fileName) {
  return folder / codepage::ToUtf8(fileName);
}
}  // namespace

// ReloadPlugins looks for the backup under this same name when it restores a refused file.
std::filesystem::path PluginBackupPath(const std::filesystem::path& folder, const std::string& fileName) {
  return PluginPath(folder, fileName + ".bak");
}

// Integer division truncates. For example, 1536 bytes received of 10240 announced reads "1/10 KB",
// and an announced total of 0 shows as "0 KB".
std::string ProgressText(std::uint64_t received, std::uint64_t total) {
  return std::to_string(received / 1024) + "/" + std::to_string(total / 1024) + " KB";
}

std::string InstallPlugin(TSDownloader& downloader, const TPluginDownloadJob& job, const std::filesystem::path& folder,
                          const TPluginProgress& progress) {
  // The name is refused before any download, so a name with a folder part never reaches
  // PluginPath.
  if (!IsPluginFileName(job.FileName)) return std::string("недопустимое имя файла плагина"_w);
  // Holds the last total that the progress callback reported. It stays 0 when no callback came,
  // and the length check below then refuses the body.
  std::uint64_t announced = 0;
  downloader.Url = job.Url;
  // The body stays in the downloader's Text instead of a file, so it can be checked before
  // anything in the folder is touched.
  downloader.SaveToFile = false;
  downloader.KeepZeroBytes = true;
  // The callback captures announced and progress by reference. It is cleared right after Download,
  // so the shared downloader keeps no reference to them once this function returns.
  downloader.OnDownloadProgress = [&](TSDownloader&, std::uint32_t total, std::uint32_t received) {
    announced = total;
    if (progress) progress(received, total);
  };
  downloader.Download();
  downloader.OnDownloadProgress = nullptr;
  if (!downloader.ErrorText().empty()) return downloader.ErrorText();
  if (downloader.Status() != 200)
    return std::string("сервер ответил кодом "_w) + std::to_string(downloader.Status());
  const std::string& body = downloader.Text;
  // An announced length of 5000 with 4096 bytes received is refused. An empty body is refused even
  // when 0 was announced.
  if (body.empty() || announced != body.size()) return std::string("файл получен не полностью"_w);
  if (!job.Sha256.empty()) {
    // Qt's toHex gives lower-case hex. SameText compares it with the list's value, which is
    // trimmed in SelectedPluginJobs.
    const QByteArray sum = QCryptographicHash::hash(QByteArray(body.data(), static_cast<qsizetype>(body.size())),
                                                    QCryptographicHash::Sha256).toHex();
    if (!codepage::SameText(std::string_view(sum.constData(), static_cast<std::size_t>(sum.size())), job.Sha256))
      return std::string("контрольная сумма файла не совпадает"_w);
  }
  // The old file is copied to the backup first, and only then is the new body written over the
  // target. A throw from either step becomes a message with the write-failure prefix. The
  // error_code form of exists treats a path it cannot check as absent instead of throwing.
  const std::filesystem::path target = PluginPath(folder, job.FileName);
  try {
    std::error_code ec;
    if (std::filesystem::exists(target, ec))
      std::filesystem::copy_file(target, PluginBackupPath(folder, job.FileName),
                                 std::filesystem::copy_options::overwrite_existing);
    WriteFileAtomically(target, body);
  } catch (...) {
    return MessageOfFailure(std::current_exception(), "не удалось записать файл: "_w);
  }
  return {};
}

// Left, the default outcome, falls through to the final message, which says that the file could
// not be removed.
std::string RefusedPluginText(const TRefusedPlugin& refused) {
  switch (refused.Outcome) {
    case TRefusedPlugin::Restored:
      return std::string("новая версия не загрузилась ("_w) + refused.Reason + std::string("), возвращена прежняя"_w);
    case TRefusedPlugin::Removed:
      return std::string("плагин не загрузился ("_w) + refused.Reason + std::string("), файл удалён"_w);
    case TRefusedPlugin::Left:
      break;
  }
  return std::string("плагин не загрузился ("_w) + refused.Reason + std::string("), файл удалить не удалось"_w);
}

// Only entries that this LoadFromDir call appends past skippedBefore are examined, so plug-ins
// skipped by earlier loads are not reported again.
std::vector<TRefusedPlugin> ReloadPlugins(TWebPluginManager& manager, const std::filesystem::path& folder,
                                          const std::vector<std::string>& installed) {
  const std::size_t skippedBefore = manager.Skipped().size();
  manager.LoadFromDir(folder);
  std::vector<TRefusedPlugin> refused;
  for (std::size_t i = skippedBefore; i < manager.Skipped().size(); ++i) {
    const TSkippedPlugin& skipped = manager.Skipped()[i];
    const std::string name = codepage::PathText(skipped.FileName.filename());
    // A skipped file counts only when its bare name exactly matches one installed job's FileName.
    // Other plug-ins refused in the folder are left as they are.
    if (std::find(installed.begin(), installed.end(), name) != installed.end())
      refused.push_back({name, skipped.Reason});
  }
  // If renaming the backup over the file fails, control falls through to removal. Removal happens
  // only when the target itself is a regular file, because symlink_status does not follow a link.
  // When neither step succeeds, the outcome stays Left.
  for (TRefusedPlugin& file : refused) {
    const std::filesystem::path target = PluginPath(folder, file.FileName);
    const std::filesystem::path backup = PluginBackupPath(folder, file.FileName);
    std::error_code ec;
    if (std::filesystem::exists(backup, ec)) {
      std::filesystem::rename(backup, target, ec);
      if (!ec) {
        manager.AddPlugin(target);
        file.Outcome = TRefusedPlugin::Restored;
        continue;
      }
    }
    // No earlier version to take its place: the file written by the install goes, and only that file.
    if (std::filesystem::symlink_status(target, ec).type() == std::filesystem::file_type::regular &&
        std::filesystem::remove(target, ec))
      file.Outcome = TRefusedPlugin::Removed;
  }
  return refused;
}

TPluginDownloader::TPluginDownloader(std::vector<TPluginDownloadJob> jobs, std::filesystem::path folder,
                                     TInetSettValues inet, TEvents events)
    : jobs_(std::move(jobs)), folder_(std::move(folder)), inet_(std::move(inet)), events_(std::move(events)) {}

// cancel_ is set first, so that the CancelToken and the job loop see it. The thread is joined here
// because Run uses this object's members, which are destroyed only after the destructor body ends.
TPluginDownloader::~TPluginDownloader() {
  cancel_ = true;
  handOver_.Stop();
  if (thread_.joinable()) thread_.join();
}

// Must be called at most once: assigning to a thread_ that is still joinable calls std::terminate.
void TPluginDownloader::Start() { thread_ = std::thread([this] { Run(); }); }

// Each event runs through handOver_, and the posted closures hold copies of the callback and the
// text because the worker's locals go out of scope. A failed job is recorded and the next job
// follows. An exception ends the loop and adds one general failure, and Done still receives both
// lists.
void TPluginDownloader::Run() {
  std::vector<std::string> installed, failures;
  auto post = [this](const std::function<void(const std::string&)>& event, std::string text) {
    if (event) handOver_.Post([event, text] { event(text); });
  };
  try {
    TSDownloader downloader;
    ApplyInetSettingsTo(downloader, inet_);
    downloader.CancelToken = [this] { return cancel_.load(); };
    for (const TPluginDownloadJob& job : jobs_) {
      // Cancellation is checked between jobs. A download already running learns of it through the
      // CancelToken.
      if (cancel_) break;
      post(events_.ItemName, job.Name);
      const std::string error = InstallPlugin(downloader, job, folder_, [&](std::uint64_t received, std::uint64_t total) {
        post(events_.Status, ProgressText(received, total));
      });
      if (error.empty())
        installed.push_back(job.FileName);
      else
        failures.push_back(job.Name + ": " + error);
    }
  } catch (...) {
    failures.push_back(MessageOfFailure(std::current_exception(), "Ошибка обновления"_w));
  }
  post(events_.Status, std::string("Таймаут"_w));
  if (events_.Done)
    handOver_.Post([done = events_.Done, installed, failures] { done(installed, failures); });
}
