#include "WebSearchThreadU.h"

#include "CodePageU.h"
#include "CommonU.h"
#include "dmWebU.h"

TWebSearchTread::TWebSearchTread(TdmWeb& web, int mode) : web_(web), mode_(mode) {}

TWebSearchTread::~TWebSearchTread() {
  Terminate();
  handOver_.Stop();
  if (thread_.joinable()) thread_.join();
}

void TWebSearchTread::Start(const TWebSearchInputs& inputs, QObject* owner) {
  if (started_) return;
  started_ = true;
  hasOwner_ = owner != nullptr;
  owner_ = owner;
  TWebSearchInputs copy = inputs;
  copy.Query = Trim(copy.Query);
  thread_ = std::thread([this, copy = std::move(copy)] { Run(copy); });
}

void TWebSearchTread::Terminate() { terminated_.store(true); }

void TWebSearchTread::Run(const TWebSearchInputs& inputs) {
  web_.SetDownloadCancel(&terminated_);
  web_.ResetDownloadReport();
  const TdmWeb::TDownloadReport& report = web_.DownloadReport();
  try {
    switch (mode_) {
      case wsmSearch:
        Search(inputs.Query);
        if (web_.SearchResults.IsEmpty() && report.Arrived == 0) downloadError_ = report.FirstError;
        break;
      case wsmThumbnails:
        Thumbnails(inputs.SelectedLink, inputs.IsSkipImageSelection);
        // Every page of this walk is the film's own page or one of its images pages.
        downloadError_ = report.FirstError;
        break;
      case wsmFilmInfo:
        FilmInfo(inputs.SelectedLink);
        // The film page is the first page the plug-in asks for; a secondary page after it may fail and only
        // leaves its values empty.
        if (report.FirstPageFailed) downloadError_ = report.FirstError;
        break;
      case wsmImageUrls: ImageUrls(); break;
      default: break;
    }
  } catch (...) {
    // A failure ends the step; the window shows what the lists hold, without a message.
  }
  // A stop is no failure of the site.
  if (Terminated()) downloadError_.clear();
  web_.SetDownloadCancel(nullptr);
  finished_.store(true);
  try {
    Post([this] { Complete(); });
  } catch (...) {
    // Without memory for the hand-over the completion is lost; the thread must still end.
  }
}

void TWebSearchTread::Search(const std::string& query) {
  web_.SearchResults.Clear();
  if (!web_.PluginManager) return;
  TWebPluginManager& plugins = *web_.PluginManager;
  const int start = plugins.GetActiveIndex();
  const int count = plugins.CheckedCount();
  if (start < 0 || start >= count) return;
  // Each checked plug-in at most once from the active one; the first that finds hits stays active, and
  // when none does the one chosen before is active again.
  int i = start;
  do {
    if (TPlugin* plugin = plugins.ActivePlugin()) plugin->SearchWeb(query);
    if (Terminated() || !web_.SearchResults.IsEmpty()) return;
    i = (i + 1) % count;
    plugins.SetActiveIndex(i);
    Post([this, i] {
      if (OnPluginSelected) OnPluginSelected(i);
    });
  } while (!Terminated() && i != start);
}

void TWebSearchTread::Thumbnails(const std::string& link, bool skipDownload) {
  if (link.empty()) return;
  TWebImageList& images = web_.WebImages;
  images.Clear();
  PostStatus(std::string("Поиск миниатюр изображений"_w));
  TPlugin* plugin = web_.PluginManager ? web_.PluginManager->ActivePlugin() : nullptr;
  if (!plugin) return;
  plugin->GetThumbnails(link);
  if (skipDownload) return;
  // Only images whose picture came stay; the next one takes the place of a dropped one.
  for (int i = 0; i < images.Count() && !Terminated();) {
    PostStatus(std::string("Загрузка миниатюр ("_w) + std::to_string(i + 1) + "/" + std::to_string(images.Count()) +
               ")");
    if (web_.DownloadThumbnail(images.GetItem(i))) {
      // A copy, so that the window shows it while the list is still the worker's.
      Post([this, picture = images.GetItem(i).Bitmap.copy()] {
        if (OnThumbnail) OnThumbnail(picture);
      });
      ++i;
    } else
      images.Delete(i);
  }
}

void TWebSearchTread::FilmInfo(const std::string& link) {
  if (link.empty()) return;
  if (TPlugin* plugin = web_.PluginManager ? web_.PluginManager->ActivePlugin() : nullptr)
    plugin->GetMovieInfo(link);
}

void TWebSearchTread::ImageUrls() {
  PostStatus(std::string("Поиск изображений"_w));
  TPlugin* plugin = web_.PluginManager ? web_.PluginManager->ActivePlugin() : nullptr;
  if (!plugin) return;
  TWebImageList& images = web_.WebImages;
  const int selected = images.SelectedCount();
  int n = 0;
  for (int i = 0; i < images.Count() && !Terminated(); ++i) {
    TWebImage& image = images.GetItem(i);
    if (!image.Selected) continue;
    ++n;
    PostStatus(std::string("Поиск изображений: "_w) + std::to_string(n) + std::string(" из "_w) +
               std::to_string(selected));
    if (Terminated()) break;
    // The plug-in's answer replaces the address AddThumbnail gave, an empty one too.
    image.ImageUrl = plugin->GetImageUrl(image.ThumbnailUrl);
  }
}

void TWebSearchTread::Post(std::function<void()> work) {
  // Runs on the UI thread, where the destructor also stops the hand-over: the worker is alive here.
  handOver_.Post([this, work = std::move(work)] {
    if (hasOwner_ && !owner_) return;
    work();
  });
}

void TWebSearchTread::PostStatus(std::string text) {
  Post([this, text = std::move(text)] {
    if (OnStatus) OnStatus(text);
  });
}

void TWebSearchTread::Complete() {
  if (completed_) return;
  completed_ = true;
  // A copy: the completion may free the worker, and with it OnTerminate.
  const TNotifyEvent done = OnTerminate;
  if (done) done();
}
