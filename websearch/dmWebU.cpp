/*
 * Builds and runs the web data module. The constructor makes the image downloader first,
 * subscribes it to catalogue edits, wires the page downloader's cancel check and the Download
 * function to it, and loads the plug-in manager last; the destructor takes them apart in reverse.
 * DownloadPage keeps a running report of arrivals and failures for the worker. SetSearchRecordKey
 * copies the record's values and the field captions on the UI thread. The settings hooks and the
 * global dmWeb are set up and torn down here.
 */
#include "dmWebU.h"

#include "CommonU.h"
#include "ErrorsU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDownloaderU.h"
#include "SettingsU.h"

std::unique_ptr<TdmWeb> dmWeb;

TdmWeb::TdmWeb(const std::filesystem::path& pluginsFolder) {
  // Any failure while the holders are built turns into this one Exception. Members that were
  // already made are freed as the constructor unwinds.
  try {
    ImageDownloader = std::make_unique<TImageDownloader>();
    catalogueChanges_ = CatalogueEdits().Subscribe([this](const TCatalogueChange& change) {
      if (ImageDownloader) ImageDownloader->CatalogueChanged(change);
    });
    PageDownloader = std::make_unique<TSDownloader>();
    // The downloader asks this check while it runs, so a worker's stop ends the transfer under
    // way.
    PageDownloader->CancelToken = [this] { return DownloadsCancelled(); };
    Download = [this](const TPageRequest& request) { return DownloadWith(*PageDownloader, request); };
    PluginManager = std::make_unique<TWebPluginManager>(pluginsFolder);
  } catch (...) {
    throw Exception(std::string("Ошибка во время инициализации модуля данных"_w));
  }
}

TdmWeb::~TdmWeb() {
  DetachSettings();
  // A plug-in may call back while it is destroyed: the holders must outlive it.
  PluginManager.reset();
  // The subscription ends before the image downloader goes. A catalogue change can then never
  // reach a freed downloader.
  catalogueChanges_ = {};
  ImageDownloader.reset();
}

void TdmWeb::ShowPluginOptions(int index) {
  if (!PluginManager || index < 0 || index >= PluginManager->Count()) return;
  // Refreshes the copied captions, which the options window lists.
  SetSearchRecordKey(searchRecordKey_);
  PluginManager->GetElem(index).Plugin().ShowOptionsWindow();
}

void TdmWeb::UnloadPlugins() {
  if (!PluginManager) return;
  try {
    // Failures are swallowed so that the module's end can go on.
    PluginManager->UnloadAll();
  } catch (...) {
  }
}

const std::string& TdmWeb::DownloadPage(const std::string& url) {
  PageText.clear();
  if (!PluginManager || PluginManager->NoActivePlugin() || !Download || DownloadsCancelled()) return PageText;
  TPageRequest request = PageRequest;
  request.Url = url;
  TDownloadResult result = Download(request);
  if (result.Ok) {
    ++downloadReport_.Arrived;
  } else if (!DownloadsCancelled()) {
    TDownloadReport& report = downloadReport_;
    // Set only when this is the first download counted. With Arrived 0 and Failed 0 it becomes
    // true; after one arrival, a later failure leaves it false. Cancelled downloads never reach
    // this branch.
    report.FirstPageFailed = report.FirstPageFailed || (report.Arrived == 0 && report.Failed == 0);
    ++report.Failed;
    if (report.FirstError.empty()) report.FirstError = result.Error;
  }
  // A failed transfer reaches the plug-in as the part of the page that arrived.
  PageText = std::move(result.Bytes);
  return PageText;
}

bool TdmWeb::DownloadThumbnail(TWebImage& image) const {
  return !DownloadsCancelled() && ::DownloadThumbnail(image, Download, PageRequest);
}

bool TdmWeb::DownloadsCancelled() const {
  const std::atomic<bool>* cancel = downloadCancel_.load();
  return cancel && cancel->load();
}

int TdmWeb::DownloadThumbnails() {
  // Walks from the end, so Delete(i) shifts only the images already visited.
  for (int i = WebImages.Count() - 1; i >= 0; --i)
    if (!DownloadThumbnail(WebImages.GetItem(i))) WebImages.Delete(i);
  return WebImages.Count();
}

void TdmWeb::SetSearchRecordKey(int key) {
  searchRecordKey_ = key;
  recordValues_ = {};
  fieldCaptions_ = {};
  const TSDataBase* db = MainDataBase().get();
  if (!db) return;
  // A missing column leaves its caption empty.
  for (int i = 0; i < 6; ++i) {
    const int column = db->FieldIndex("UserField" + std::to_string(i + 1));
    if (column >= 0) fieldCaptions_[static_cast<std::size_t>(i)] = db->Field(column).GetCaption();
  }
  // Captions are copied even without a record. The values are copied only for an existing,
  // undeleted slot.
  if (key < 0 || key >= db->SlotCount() || db->IsDeleted(key)) return;
  if (db->FieldExists("Name")) recordValues_[0] = db->GetValue(key, "Name").AsString();
  if (db->FieldExists("OrigName")) recordValues_[1] = db->GetValue(key, "OrigName").AsString();
  if (db->FieldExists("Year")) {
    const int year = db->GetValue(key, "Year").ToInteger();
    // A year of 0 stays empty.
    if (year != 0) recordValues_[2] = std::to_string(year);
  }
}

std::string TdmWeb::SearchRecordValue(std::uint8_t fieldId) const {
  if (searchRecordKey_ < 0 || fieldId >= recordValues_.size()) return {};
  return recordValues_[fieldId];
}

std::string TdmWeb::UserFieldCaption(std::uint8_t fieldId) const {
  if (fieldId < pfUserField1 || fieldId > pfUserField6) return {};
  // pfUserField1..pfUserField6 map to positions 0..5.
  return fieldCaptions_[static_cast<std::size_t>(fieldId - pfUserField1)];
}

void TdmWeb::ApplySettings(const TSettings& settings) {
  Movie.SetUserSeparators(settings.RecordWindow.Separators);
  if (PageDownloader) ApplyInetSettingsTo(*PageDownloader, settings.Inet);
  if (ImageDownloader) ImageDownloader->SetInetSettings(settings.Inet);
}

void TdmWeb::AttachSettings(TSettings& settings) {
  // A store attached earlier stops calling the manager.
  DetachSettings();
  attached_ = &settings;
  settings.LoadWebPlugins = [this](TIniFile& ini) {
    if (PluginManager) PluginManager->LoadSettings(ini);
  };
  settings.SaveWebPlugins = [this](TIniFile& ini) {
    if (PluginManager) PluginManager->SaveSettings(ini);
  };
  ApplySettings(settings);
}

void TdmWeb::DetachSettings() {
  if (!attached_) return;
  attached_->LoadWebPlugins = nullptr;
  attached_->SaveWebPlugins = nullptr;
  attached_ = nullptr;
}

void CreateWebDataModule(const std::filesystem::path& pluginsFolder) {
  // The previous module, if any, unloads its plug-ins and ends before the new one loads its own.
  DestroyWebDataModule();
  dmWeb = std::make_unique<TdmWeb>(pluginsFolder);
}

void CreateWebDataModule() { CreateWebDataModule(GetPluginsFolder()); }

void DestroyWebDataModule() {
  if (!dmWeb) return;
  dmWeb->UnloadPlugins();
  dmWeb.reset();
}
