#pragma once
// The web data module: everything that web search and the plug-ins share. The web film record, the
// search results and the thumbnails that plug-ins fill through the program's exports; the plug-in manager;
// the HTTP download the plug-ins' pages and the thumbnails go through; and a copy of what the exports
// answer about the catalogue record being searched.
//
// Life: the main window makes the one module with CreateWebDataModule() first of all at start-up and
// ends it with DestroyWebDataModule() when it closes, after the settings were saved. The plug-ins are
// unloaded first, while everything they may call back into still exists.
//
// Threads: the holders are not locked. During a plug-in call the exports change them on the thread of
// the call; the web-search window leaves them alone meanwhile. Only the user-interface thread reads the
// catalogue or the settings: it copies what the exports need (SetSearchRecordKey, ApplySettings).

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "CatalogueEditsU.h"
#include "ImageDownloaderU.h"
#include "PageDownloadU.h"
#include "PluginManagerU.h"
#include "WebImagesU.h"
#include "WebMovieU.h"
#include "WebSearchResultsU.h"

class TSDownloader;
class TSettings;

class TdmWeb {
 public:
  // Makes the holders and the plug-in manager, which loads every plug-in of the folder. Exception "Ошибка
  // во время инициализации модуля данных" when that fails.
  explicit TdmWeb(const std::filesystem::path& pluginsFolder);
  // The plug-ins are unloaded first; the settings store no longer calls the manager.
  ~TdmWeb();
  TdmWeb(const TdmWeb&) = delete;
  TdmWeb& operator=(const TdmWeb&) = delete;

  TWebMovie Movie;
  TWebSearchResultsList SearchResults;
  TWebImageList WebImages;
  std::unique_ptr<TWebPluginManager> PluginManager;

  // The shared page downloader: the plug-ins' pages and the thumbnails. Its proxy follows [Inet]
  // (ApplySettings).
  std::unique_ptr<TSDownloader> PageDownloader;
  // The HTTP client, through PageDownloader unless a test puts another; empty: every download fails.
  // Called on the thread of the plug-in call.
  TDownloadFunction Download;
  // The referrer, extra header lines and cookie switch the plug-in last set; every later download of the
  // pages and thumbnails uses them until the plug-in sets them again.
  TPageRequest PageRequest;

  // Downloads a page with PageRequest's settings; the text stays in PageText until the next download.
  // Empty (and nothing downloaded) while no plug-in is active or the downloads are cancelled.
  const std::string& DownloadPage(const std::string& url);
  std::string PageText;

  // What the page downloads since the last reset came to: the pages that arrived, those that failed (a
  // cancelled download is no failure) with the reason of the first, and whether the first page asked for is
  // one of them. A worker resets it when its step starts and reads it when the step has ended, so that a site
  // or a film page that cannot be had is told apart from a search without hits or a film without values. On
  // the thread of the plug-in call.
  struct TDownloadReport {
    int Arrived = 0;
    int Failed = 0;
    std::string FirstError;
    bool FirstPageFailed = false;
  };
  void ResetDownloadReport() { downloadReport_ = {}; }
  const TDownloadReport& DownloadReport() const { return downloadReport_; }

  // DownloadThumbnail through Download with PageRequest's settings; false while the downloads are cancelled.
  bool DownloadThumbnail(TWebImage& image) const;

  // A worker's stop for the page and thumbnail downloads of its step (null: none), set and cleared on the
  // worker's thread around the step. While it holds true the running download ends at the page
  // downloader's next check and every later one fails at once, so a plug-in that downloads several pages
  // in one call returns quickly.
  void SetDownloadCancel(const std::atomic<bool>* cancel) { downloadCancel_.store(cancel); }
  bool DownloadsCancelled() const;
  // Downloads the thumbnail of every image of WebImages and drops each image that gets no picture; the
  // number of images kept. Never while a plug-in call is in progress: it uses the same downloads.
  int DownloadThumbnails();

  // The catalogue record the web search works on: -1 for none. Set on the user-interface thread, which
  // copies the record's Name, OrigName and Year and the captions of UserField1..UserField6 of the open
  // catalogue, so the exports answer from the copy on any thread.
  int GetSearchRecordKey() const { return searchRecordKey_; }
  void SetSearchRecordKey(int key);
  // What the exports GetFieldValue and GetFieldText answer (empty for other ids).
  std::string SearchRecordValue(std::uint8_t fieldId) const;
  std::string UserFieldCaption(std::uint8_t fieldId) const;

  // Copies what the holders need from the settings (the separators of the list fields) and puts the proxy
  // of [Inet] on the page downloader. Called at start-up after the settings are loaded and after the
  // options window was applied.
  void ApplySettings(const TSettings& settings);
  // Lets the settings store read and write [WebPlugins] through the plug-in manager, and applies the
  // settings. Until DetachSettings (or the module's end).
  void AttachSettings(TSettings& settings);
  void DetachSettings();

  // The background downloader of the images chosen in web searches: made first, ended last. It follows
  // the open catalogue's changes and takes the proxy of [Inet] from ApplySettings.
  std::unique_ptr<TImageDownloader> ImageDownloader;

  // Shows the settings window of the plug-in at Index of the manager (nothing outside the list), after
  // taking a fresh copy of the open catalogue's field captions, which the window lists.
  void ShowPluginOptions(int index);

  // Unloads every plug-in (DestroyPlug while the holders exist); the manager stays, empty.
  void UnloadPlugins();

  // Holders of the exports' answers, valid until the next call of the same export.
  std::string FieldValueAnswer;
  std::string FieldTextAnswer;

 private:
  int searchRecordKey_ = -1;
  std::array<std::string, 3> recordValues_;     // Name, OrigName, Year
  std::array<std::string, 6> fieldCaptions_;    // UserField1..UserField6
  TSettings* attached_ = nullptr;
  TCatalogueEdits::TSubscription catalogueChanges_;
  std::atomic<const std::atomic<bool>*> downloadCancel_{nullptr};
  TDownloadReport downloadReport_;
};

// The one web data module of the run; null before start-up and after the end.
extern std::unique_ptr<TdmWeb> dmWeb;

// Makes dmWeb for the plug-in folder (the program's Plugins folder by default).
void CreateWebDataModule(const std::filesystem::path& pluginsFolder);
void CreateWebDataModule();
// Unloads the plug-ins while dmWeb is still reachable for their last calls, then ends dmWeb.
void DestroyWebDataModule();
