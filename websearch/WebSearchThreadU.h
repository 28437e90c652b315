#pragma once
// The web-search worker: one step of the web-search window on a thread of its own, so that the window stays
// responsive while a plug-in downloads pages. The steps: 0 search (the checked plug-ins asked in turn from
// the active one until one finds hits), 1 the thumbnails of a hit with their pictures, 2 the film's values,
// 3 the full-size addresses of the selected thumbnails.
//
// Threads: while the step runs, the web data module's SearchResults, WebImages, Movie, the plug-in
// manager's active index and the page downloader belong to the worker; the owner reads none of them until
// the completion (OnTerminate) runs on the UI thread. Status texts and the plug-in the search moved to reach
// the UI thread by posted hand-overs. The inputs are copied in by Start; the worker reaches no other
// program-wide object and no control.
//
// The owner (on the UI thread) may free the worker at any time, also from its completion: the destructor
// stops the step, ends its page download, drops the pending hand-overs and waits for the thread, so no
// event runs after it. The events must not throw: they run from the event loop.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "HandOverU.h"

class TdmWeb;

enum TWebSearchMode : int { wsmSearch = 0, wsmThumbnails = 1, wsmFilmInfo = 2, wsmImageUrls = 3 };

// What a step needs from the window, copied when it starts.
struct TWebSearchInputs {
  std::string Query;                  // the search; trimmed by Start
  std::string SelectedLink;           // the hit of the thumbnails and the film information
  bool IsSkipImageSelection = false;  // thumbnails: keep them all without downloading their pictures
};

class TWebSearchTread {
 public:
  using TStatusEvent = std::function<void(const std::string& text)>;
  using TPluginEvent = std::function<void(int checkedIndex)>;
  using TNotifyEvent = std::function<void()>;
  using TThumbnailEvent = std::function<void(const QImage& picture)>;

  // Suspended until Start. Web outlives the worker.
  TWebSearchTread(TdmWeb& web, int mode);
  ~TWebSearchTread();
  TWebSearchTread(const TWebSearchTread&) = delete;
  TWebSearchTread& operator=(const TWebSearchTread&) = delete;

  // Set before Start; each runs on the UI thread.
  TStatusEvent OnStatus;          // a text for the window's status line
  TPluginEvent OnPluginSelected;  // the search moved on to the checked plug-in of this index
  TNotifyEvent OnTerminate;       // the step ended, normally, by Terminate or by a failure; once
  TThumbnailEvent OnThumbnail;    // a thumbnail's picture came (a copy), in the order they come

  // Runs the step with a copy of Inputs; once (later calls do nothing). With an Owner, no event runs after
  // the owner has gone.
  void Start(const TWebSearchInputs& inputs, QObject* owner = nullptr);
  // Asks the step to stop at its next check and ends its page download at once, and every later one.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // The step has ended; its completion may still be on its way.
  bool Finished() const { return finished_.load(); }
  int Mode() const { return mode_; }
  // The step could not have the pages it stands on: a search that found nothing because none of its pages
  // arrived, a thumbnail walk one of whose pages failed, a film whose film page (the first page the plug-in
  // asked for) failed. The reason of the first failed download; '' otherwise and after a stop. Read once the
  // step has ended.
  const std::string& DownloadError() const { return downloadError_; }

 private:
  void Run(const TWebSearchInputs& inputs);
  void Search(const std::string& query);
  void Thumbnails(const std::string& link, bool skipDownload);
  void FilmInfo(const std::string& link);
  void ImageUrls();
  // Hand-overs to the UI thread, dropped once the owner or the worker has gone.
  void Post(std::function<void()> work);
  void PostStatus(std::string text);
  void Complete();

  TdmWeb& web_;
  const int mode_;
  std::atomic<bool> terminated_{false};  // also the stop of the step's downloads
  std::atomic<bool> finished_{false};
  std::string downloadError_;  // written by the step before finished_, read after it
  bool started_ = false;
  bool completed_ = false;
  bool hasOwner_ = false;
  QPointer<QObject> owner_;
  THandOver handOver_;
  std::thread thread_;
};
