#include "ImageDownloaderU.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FailureLogU.h"
#include "HandOverU.h"
#include "ImageProcU.h"
#include "OpenCatalogueU.h"
#include "PageDownloadU.h"
#include "PendingJournalU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDownloaderU.h"
#include "WebImagesU.h"

namespace fs = std::filesystem;

namespace {

// Deletes a file, a missing one included; a failure is only logged (the file is a leftover).
void RemoveFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) LogFailure("Downloaded image not removed: " + codepage::PathText(file), {});
}

// Deletes images written into a record folder that the catalogue did not take, with their thumbnails.
void RemoveStoredImages(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    RemoveFile(GetThumbnailFileName(file));
    RemoveFile(file);
  }
  ForgetDeletedFiles(files);
}

// The picture kinds downloaded as images, by the URL path's extension.
bool IsDownloadedKind(const std::string& extension) {
  const std::string ext = codepage::LowerCase(extension);
  return ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "bmp";
}

// One queued image. Its downloaded file lives in the temporary folder until the image leaves the queue:
// the element deletes it when it is freed, which is after the worker has let go of it.
struct TElement {
  TElement(std::string url, std::uint64_t hold) : Url(std::move(url)), Hold(hold) {}
  ~TElement() {
    if (!File.empty()) RemoveFile(File);
  }
  TElement(const TElement&) = delete;
  TElement& operator=(const TElement&) = delete;

  const std::string Url;
  const std::uint64_t Hold;       // the hold of old images it is to replace; 0 for none
  TImageState State = isPending;  // under the queue lock
  fs::path File;                  // the downloaded picture once done; set by the worker under the lock
  // Read by the running download without the lock (its cancel token), so that a cancel stops it at once.
  std::atomic<bool> CancelRequested{false};

  // Under the lock.
  void Cancel() {
    CancelRequested = true;
    State = isCancelled;
  }
};
using TElementPtr = std::shared_ptr<TElement>;

// The images of one record of one catalogue.
struct TGroup {
  TGroup(int key, std::uint64_t catalogue) : Key(key), Catalogue(catalogue) {}
  const std::uint64_t Id = ++lastId;  // tells groups apart within a pass, also one made where another was
  const int Key;
  const std::uint64_t Catalogue;
  std::vector<TElementPtr> Images;  // under the lock
  bool Removed = false;             // taken out of the queue; the worker drops it when it meets it
  bool Closed = false;              // being stored: an image queued for the record now starts a new group

  int CountByState(TImageState state) const {
    return int(std::count_if(Images.begin(), Images.end(), [&](const TElementPtr& e) { return e->State == state; }));
  }
  bool IsFinished() const { return CountByState(isPending) == 0 && CountByState(isLoading) == 0; }
  void CancelAll() {
    for (const TElementPtr& e : Images) e->Cancel();
  }

 private:
  static inline std::atomic<std::uint64_t> lastId{0};
};
using TGroupPtr = std::shared_ptr<TGroup>;

std::atomic<unsigned> downloadNumber{0};

TImageGroupView ViewOf(const TGroup& g) {
  return TImageGroupView{g.Key, int(g.Images.size()), g.CountByState(isDone), g.CountByState(isFailed)};
}

}  // namespace

struct TImageDownloader::TImpl {
  std::unique_ptr<IImageDownloaderStore> store;
  THandOver handOver;

  // --- The queue lock guards everything from here to the thread.
  mutable std::mutex lock;
  std::condition_variable wake;
  std::vector<TGroupPtr> groups;
  TInetSettValues inet;
  fs::path tempFolder;  // the program's TMP folder is looked up (and made) by the first Add
  bool paused = true;
  bool resumeRequested = false;  // a resume came while a pass ran: another pass follows at once
  bool stopping = false;

  // The user-interface thread's own.
  std::vector<IImageDownloaderListener*> listeners;

  std::thread worker;

  TImpl(std::unique_ptr<IImageDownloaderStore> s, fs::path temp)
      : store(std::move(s)), tempFolder(std::move(temp)) {
    if (!store) store = MakeOpenCatalogueImageStore();
  }

  // Tells every listener, on the user-interface thread, and waits until they have handled it. False when
  // the downloader is ending. Never called under the lock.
  bool Notify(int key, TImageDownloadEvent event) {
    return handOver.Call([this, key, event] {
      const std::vector<IImageDownloaderListener*> targets = listeners;
      for (IImageDownloaderListener* listener : targets)
        // A listener that an earlier one removed hears nothing more.
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
          listener->ImageDownloaderEvent(key, event);
    });
  }

  // Takes the groups out of the queue (under the lock), cancelling their images; they are freed by the
  // caller after the lock is let go, or by the worker when it leaves one.
  std::vector<TGroupPtr> TakeOut(const std::function<bool(const TGroup&)>& which) {
    std::vector<TGroupPtr> taken;
    for (auto it = groups.end(); it != groups.begin();) {
      --it;
      if (!which(**it)) continue;
      (*it)->CancelAll();
      (*it)->Removed = true;
      taken.push_back(std::move(*it));
      it = groups.erase(it);
    }
    return taken;
  }

  bool Stopping() {
    std::lock_guard guard(lock);
    return stopping;
  }

  // Waits up to Time unless the downloader ends meanwhile; false when it does.
  bool Sleep(std::chrono::milliseconds time) {
    std::unique_lock guard(lock);
    return !wake.wait_for(guard, time, [this] { return stopping; });
  }

  // Under the lock: whether a group other than Group still queues an image under Hold.
  bool HasOtherGroup(const TGroup& group, std::uint64_t hold) const {
    return std::any_of(groups.begin(), groups.end(), [&](const TGroupPtr& g) {
      return g.get() != &group && g->Catalogue == group.Catalogue &&
             std::any_of(g->Images.begin(), g->Images.end(), [&](const TElementPtr& e) { return e->Hold == hold; });
    });
  }
  // Under the lock: the holds Group's images carry, less those in Except, each once.
  static std::vector<std::uint64_t> HoldsOf(const TGroup& group, const std::vector<std::uint64_t>& except) {
    std::vector<std::uint64_t> holds;
    for (const TElementPtr& e : group.Images)
      if (e->Hold != 0 && std::find(except.begin(), except.end(), e->Hold) == except.end() &&
          std::find(holds.begin(), holds.end(), e->Hold) == holds.end())
        holds.push_back(e->Hold);
    return holds;
  }

  void Run();
  bool RunPass();
  void WorkOnGroup(const TGroupPtr& group);
  void Download(const TElementPtr& element, const std::string& url);
  bool StoreGroup(const TGroupPtr& group, const std::vector<TElementPtr>& done, std::vector<std::uint64_t>& stored);
  void KeepOldImages(const TGroupPtr& group, const std::vector<std::uint64_t>& stored);
  void KeepOldImagesOf(const std::vector<TGroupPtr>& taken);
};

// ---- The worker -------------------------------------------------------------------------------------------

void TImageDownloader::TImpl::Run() {
  for (;;) {
    {
      std::unique_lock guard(lock);
      wake.wait(guard, [this] { return stopping || !paused; });
      if (stopping) return;
      resumeRequested = false;
    }
    bool passFailed = false;
    try {
      if (!RunPass()) return;
    } catch (...) {
      // Reported once; the worker lives on and waits for the next resume.
      LogFailure("Image download pass failed", std::current_exception());
      passFailed = true;
    }
    std::lock_guard guard(lock);
    if (stopping) return;
    if (passFailed || !resumeRequested) paused = true;
  }
}

// One pass over the queue, each group once, those queued meanwhile included. False when the downloader ends.
bool TImageDownloader::TImpl::RunPass() {
  std::vector<std::uint64_t> visited;
  for (;;) {
    TGroupPtr group;
    {
      std::lock_guard guard(lock);
      if (stopping) return false;
      for (const TGroupPtr& g : groups)
        if (std::find(visited.begin(), visited.end(), g->Id) == visited.end()) {
          group = g;
          break;
        }
    }
    if (!group) return true;
    visited.push_back(group->Id);
    WorkOnGroup(group);
    if (Stopping()) return false;
  }
}

void TImageDownloader::TImpl::WorkOnGroup(const TGroupPtr& group) {
  if (!Notify(group->Key, ideGroupStarted)) return;
  for (std::size_t j = 0;; ++j) {
    TElementPtr element;
    std::string url;
    {
      std::unique_lock guard(lock);
      // The image in progress has finished; a pause holds the worker before the next one.
      wake.wait(guard, [this] { return stopping || !paused; });
      if (stopping || group->Removed) return;
      if (j >= group->Images.size()) break;
      element = group->Images[j];
      if (element->State != isPending) continue;
      element->State = isLoading;  // picked and marked in one hold of the lock
      url = element->Url;
    }
    Download(element, url);
    {
      std::lock_guard guard(lock);
      if (stopping || group->Removed) return;  // no notice of a group that has gone
    }
    if (!Notify(group->Key, ideImageDone)) return;
  }
  std::vector<TElementPtr> done;
  {
    std::lock_guard guard(lock);
    if (stopping || group->Removed || !group->IsFinished()) return;
    group->Closed = true;
    for (const TElementPtr& e : group->Images)
      if (e->State == isDone) done.push_back(e);
  }
  // Each hold of the group ends by its own images: those with one stored in StoreGroup, the rest here.
  std::vector<std::uint64_t> stored;
  if (!done.empty()) StoreGroup(group, done, stored);
  KeepOldImages(group, stored);
  std::vector<TGroupPtr> taken;
  {
    std::lock_guard guard(lock);
    if (stopping) return;
    taken = TakeOut([&](const TGroup& g) { return &g == group.get(); });
  }
  if (!taken.empty()) Notify(group->Key, ideGroupRemoved);
}

void TImageDownloader::TImpl::Download(const TElementPtr& element, const std::string& url) {
  TImageState outcome = isFailed;
  fs::path file;
  try {
    const std::string extension = UrlPathExtension(url);
    if (IsDownloadedKind(extension)) {
      TSDownloader downloader;
      {
        std::lock_guard guard(lock);
        ApplyInetSettingsTo(downloader, inet);
        // The name is the program's own; nothing of the address but its extension reaches the file system.
        file = tempFolder / ("Image-" + std::to_string(++downloadNumber) + "." + codepage::LowerCase(extension));
      }
      // The temporary folder may have been removed since the start.
      std::error_code made;
      fs::create_directories(file.parent_path(), made);
      RemoveFile(file);
      downloader.SaveToFile = true;
      downloader.FileName = file;
      downloader.Url = url;
      downloader.MaxFileSize = kMaxDownloadedImageBytes;
      downloader.CancelToken = [element] { return element->CancelRequested.load(); };
      downloader.Download();
      std::error_code ec;
      if (downloader.ErrorText().empty() && fs::is_regular_file(file, ec) &&
          ReadPictureHeader(file).Fits())
        outcome = isDone;
    }
  } catch (...) {
    // A failure of this image alone: it counts as failed.
  }
  {
    std::lock_guard guard(lock);
    if (element->State == isLoading) {
      element->State = outcome;
      if (outcome == isDone) {
        element->File = file;
        return;
      }
    }
  }
  // Failed or cancelled meanwhile: the file is no image of the queue.
  if (!file.empty()) RemoveFile(file);
}

// Whether the catalogue took any of the images; Stored gets the holds of those it took.
bool TImageDownloader::TImpl::StoreGroup(const TGroupPtr& group, const std::vector<TElementPtr>& done,
                                         std::vector<std::uint64_t>& stored) {
  std::optional<IImageDownloaderStore::TTarget> target;
  if (!handOver.Call([&] { target = store->StoreTarget(group->Catalogue, group->Key); }) || !target) return false;

  // The files are written here, on the worker; the catalogue takes them on the user-interface thread.
  std::vector<std::pair<TElementPtr, fs::path>> written;
  for (const TElementPtr& element : done) {
    fs::path file;
    {
      std::lock_guard guard(lock);
      if (stopping) break;
      if (element->State != isDone) continue;
      file = element->File;
    }
    std::string error;
    const fs::path added =
        AddRecordImageFileOf(target->CatalogueDir, group->Key, file, target->Image.IsResize, target->Image, &error);
    if (added.empty()) {
      LogFailure("Downloaded image not stored: " + error, {});
      std::lock_guard guard(lock);
      if (element->State == isDone) element->State = isFailed;
      continue;
    }
    written.emplace_back(element, added);
  }
  if (written.empty()) return false;

  std::vector<fs::path> all, unused;
  for (const auto& entry : written) all.push_back(entry.second);
  IImageDownloaderStore::TAccept answer = IImageDownloaderStore::TAccept::Gone;
  // Cancels happen on the user-interface thread: what is still done there is what the catalogue takes.
  std::vector<std::uint64_t> holds;
  const auto offer = [&] {
    std::vector<fs::path> taken;
    unused.clear();
    holds.clear();
    {
      std::lock_guard guard(lock);
      for (const auto& [element, file] : written) {
        const bool take = element->State == isDone && !group->Removed;
        (take ? taken : unused).push_back(file);
        if (take && element->Hold != 0 && std::find(holds.begin(), holds.end(), element->Hold) == holds.end())
          holds.push_back(element->Hold);
      }
    }
    answer = taken.empty() ? IImageDownloaderStore::TAccept::Gone
                           : store->AcceptImages(group->Catalogue, group->Key, taken, holds);
  };
  bool saved = false;
  try {
    for (;;) {
      const bool ran = handOver.Call(offer);
      if (ran && answer == IImageDownloaderStore::TAccept::Busy && Sleep(std::chrono::milliseconds(100))) continue;
      saved = ran && answer == IImageDownloaderStore::TAccept::Taken;
      break;
    }
  } catch (...) {
    // Files the catalogue never listed would stay in the record's folder as images of nobody's making.
    RemoveStoredImages(all);
    throw;
  }
  if (!saved) unused = all;
  if (saved) stored = holds;
  RemoveStoredImages(unused);
  if (saved) Notify(group->Key, ideGroupSaved);
  return saved;
}

// The group's holds of which no image was stored (all but Stored): their records keep the old images the
// downloads were to replace, unless another group still queues an image of the hold, whose end decides then.
void TImageDownloader::TImpl::KeepOldImages(const TGroupPtr& group, const std::vector<std::uint64_t>& stored) {
  std::vector<std::uint64_t> holds;
  {
    std::lock_guard guard(lock);
    // A group taken out meanwhile was answered for by the user-interface thread.
    if (stopping || group->Removed) return;
    for (const std::uint64_t hold : HoldsOf(*group, stored))
      if (!HasOtherGroup(*group, hold)) holds.push_back(hold);
  }
  for (const std::uint64_t hold : holds) {
    auto answer = IImageDownloaderStore::TAccept::Gone;
    for (;;) {
      const bool ran = handOver.Call([&] { answer = store->KeepOldImages(group->Catalogue, group->Key, hold); });
      if (ran && answer == IImageDownloaderStore::TAccept::Busy && Sleep(std::chrono::milliseconds(100))) continue;
      if (!ran) return;
      break;
    }
    if (answer == IImageDownloaderStore::TAccept::Taken && !Notify(group->Key, ideOldImagesKept)) return;
  }
}

// On the user-interface thread, for groups it took out of the queue: each hold left without a queued image
// keeps the old images it held. A catalogue busy saving keeps them held, so they stay on disk.
void TImageDownloader::TImpl::KeepOldImagesOf(const std::vector<TGroupPtr>& taken) {
  std::vector<std::uint64_t> answered;
  for (const TGroupPtr& group : taken) {
    std::vector<std::uint64_t> holds;
    {
      std::lock_guard guard(lock);
      for (const std::uint64_t hold : HoldsOf(*group, answered)) {
        answered.push_back(hold);
        if (!HasOtherGroup(*group, hold)) holds.push_back(hold);
      }
    }
    for (const std::uint64_t hold : holds)
      if (store->KeepOldImages(group->Catalogue, group->Key, hold) == IImageDownloaderStore::TAccept::Taken)
        Notify(group->Key, ideOldImagesKept);
  }
}

// ---- The user-interface thread ----------------------------------------------------------------------------

TImageDownloader::TImageDownloader(std::unique_ptr<IImageDownloaderStore> store, fs::path tempFolder)
    : impl_(std::make_unique<TImpl>(std::move(store), std::move(tempFolder))) {
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

TImageDownloader::~TImageDownloader() {
  std::vector<TGroupPtr> taken;
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping = true;
    // Cancels the running download too.
    taken = impl_->TakeOut([](const TGroup&) { return true; });
  }
  impl_->handOver.Stop();
  impl_->wake.notify_all();
  impl_->listeners.clear();
  if (impl_->worker.joinable()) impl_->worker.join();
  taken.clear();  // the downloaded files go with their images
}

void TImageDownloader::Add(int key, const std::string& url, std::uint64_t hold) {
  if (key < 0 || url.empty()) return;
  const std::uint64_t catalogue = impl_->store->CurrentCatalogue();
  if (catalogue == 0) return;
  bool created = false;
  {
    // Only this thread writes the folder; the worker reads it under the lock.
    fs::path folder = impl_->tempFolder.empty() ? GetTempFolder() : fs::path();
    std::lock_guard guard(impl_->lock);
    if (!folder.empty()) impl_->tempFolder = std::move(folder);
    auto it = std::find_if(impl_->groups.begin(), impl_->groups.end(), [&](const TGroupPtr& g) {
      return g->Key == key && g->Catalogue == catalogue && !g->Closed;
    });
    if (it == impl_->groups.end()) {
      impl_->groups.push_back(std::make_shared<TGroup>(key, catalogue));
      it = impl_->groups.end() - 1;
      created = true;
    }
    (*it)->Images.push_back(std::make_shared<TElement>(url, hold));
  }
  if (created) impl_->Notify(key, ideGroupCreated);
  impl_->Notify(key, ideImageQueued);
  if (AutoResume) ResumeDownloads();
}

void TImageDownloader::AddListener(IImageDownloaderListener* listener) {
  if (listener && std::find(impl_->listeners.begin(), impl_->listeners.end(), listener) == impl_->listeners.end())
    impl_->listeners.push_back(listener);
}

void TImageDownloader::RemoveListener(IImageDownloaderListener* listener) {
  std::erase(impl_->listeners, listener);
}

void TImageDownloader::PauseDownloads() {
  std::lock_guard guard(impl_->lock);
  impl_->paused = true;
  impl_->resumeRequested = false;
}

void TImageDownloader::ResumeDownloads() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->paused = false;
    impl_->resumeRequested = true;
  }
  impl_->wake.notify_all();
}

bool TImageDownloader::IsPaused() const {
  std::lock_guard guard(impl_->lock);
  return impl_->paused;
}

void TImageDownloader::Clear() {
  std::vector<TGroupPtr> taken;
  {
    std::lock_guard guard(impl_->lock);
    if (!impl_->stopping) {
      impl_->paused = true;
      impl_->resumeRequested = false;
    }
    taken = impl_->TakeOut([](const TGroup&) { return true; });
  }
  impl_->KeepOldImagesOf(taken);
  taken.clear();
  impl_->Notify(-1, ideAllCleared);
}

bool TImageDownloader::DeleteGroup(int index) {
  std::vector<TGroupPtr> taken;
  {
    std::lock_guard guard(impl_->lock);
    if (index < 0 || index >= int(impl_->groups.size())) return false;
    const TGroup* group = impl_->groups[std::size_t(index)].get();
    taken = impl_->TakeOut([&](const TGroup& g) { return &g == group; });
  }
  const int key = taken.front()->Key;
  impl_->KeepOldImagesOf(taken);
  taken.clear();
  impl_->Notify(key, ideGroupRemoved);
  return true;
}

bool TImageDownloader::ClearGroup(int index) { return DeleteGroup(index); }

void TImageDownloader::CatalogueChanged(const TCatalogueChange& change) {
  using TKind = TCatalogueChange::TKind;
  if (change.Kind == TKind::Opened || change.Kind == TKind::Closed) {
    if (!IsEmpty()) Clear();
    return;
  }
  if (change.Kind != TKind::RecordsDeleted) return;
  std::vector<TGroupPtr> taken;
  {
    std::lock_guard guard(impl_->lock);
    taken = impl_->TakeOut([&](const TGroup& g) {
      return std::find(change.Keys.begin(), change.Keys.end(), g.Key) != change.Keys.end();
    });
  }
  std::vector<int> keys;
  for (const TGroupPtr& g : taken) keys.push_back(g->Key);
  impl_->KeepOldImagesOf(taken);
  taken.clear();
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) impl_->Notify(*it, ideGroupRemoved);
}

void TImageDownloader::SetInetSettings(const TInetSettValues& inet) {
  std::lock_guard guard(impl_->lock);
  impl_->inet = inet;
}

// ---- Queries ------------------------------------------------------------------------------------------------

int TImageDownloader::GroupCount() const {
  std::lock_guard guard(impl_->lock);
  return int(impl_->groups.size());
}

int TImageDownloader::IndexOfGroup(int key) const {
  std::lock_guard guard(impl_->lock);
  for (std::size_t i = 0; i < impl_->groups.size(); ++i)
    if (impl_->groups[i]->Key == key) return int(i);
  return -1;
}

bool TImageDownloader::IsEmpty() const { return GroupCount() == 0; }

int TImageDownloader::ImageCount() const {
  std::lock_guard guard(impl_->lock);
  int count = 0;
  for (const TGroupPtr& g : impl_->groups) count += int(g->Images.size());
  return count;
}

int TImageDownloader::CountByState(TImageState state) const {
  std::lock_guard guard(impl_->lock);
  int count = 0;
  for (const TGroupPtr& g : impl_->groups) count += g->CountByState(state);
  return count;
}

int TImageDownloader::ProgressPercent() const {
  std::lock_guard guard(impl_->lock);
  int all = 0, finished = 0;
  for (const TGroupPtr& g : impl_->groups) {
    all += int(g->Images.size());
    finished += g->CountByState(isDone) + g->CountByState(isFailed);
  }
  return all == 0 ? -1 : finished * 100 / all;
}

std::optional<TImageGroupView> TImageDownloader::GroupView(int index) const {
  std::lock_guard guard(impl_->lock);
  if (index < 0 || index >= int(impl_->groups.size())) return std::nullopt;
  return ViewOf(*impl_->groups[std::size_t(index)]);
}

std::vector<TImageGroupView> TImageDownloader::Snapshot() const {
  std::lock_guard guard(impl_->lock);
  std::vector<TImageGroupView> views;
  for (const TGroupPtr& g : impl_->groups) views.push_back(ViewOf(*g));
  return views;
}

// ---- The program's store --------------------------------------------------------------------------------------

namespace {

class TOpenCatalogueImageStore : public IImageDownloaderStore {
 public:
  std::uint64_t CurrentCatalogue() override {
    const TOpenCatalogue& open = OpenCatalogue();
    return open.DataBase ? open.Serial : 0;
  }

  std::optional<TTarget> StoreTarget(std::uint64_t catalogue, int key) override {
    if (!LiveRecord(catalogue, key)) return std::nullopt;
    return TTarget{OpenCatalogue().DataBase->GetFileDir(), CurrentImageSettings()};
  }

  TAccept AcceptImages(std::uint64_t catalogue, int key, const std::vector<fs::path>& files,
                       const std::vector<std::uint64_t>& holds) override {
    if (!LiveRecord(catalogue, key)) return TAccept::Gone;
    TOpenCatalogue& open = OpenCatalogue();
    if (open.Saving) return TAccept::Busy;
    CatalogueEdits().Change({TCatalogueChange::TKind::Records, {key}}, [&] {
      // Listed first, so that dropping the catalogue's changes removes them again.
      for (const fs::path& file : files) open.Pending.NewImages.push_back(file);
      // Their replacements are stored: the old images these holds held go with the next save.
      for (const std::uint64_t hold : holds) EndReplacement(open.Pending, hold, true);
      ImagesChanged(open, key);
    });
    return TAccept::Taken;
  }

  TAccept KeepOldImages(std::uint64_t catalogue, int key, std::uint64_t hold) override {
    TOpenCatalogue& open = OpenCatalogue();
    if (!open.DataBase || open.Serial != catalogue || !AwaitsReplacement(open.Pending, hold)) return TAccept::Gone;
    if (!LiveRecord(catalogue, key)) {
      // A deleted record's images go with it.
      EndReplacement(open.Pending, hold, true);
      return TAccept::Gone;
    }
    if (open.Saving) return TAccept::Busy;
    CatalogueEdits().Change({TCatalogueChange::TKind::Records, {key}}, [&] {
      EndReplacement(open.Pending, hold, false);
      ImagesChanged(open, key);
    });
    return TAccept::Taken;
  }

 private:
  // The record's image count and cover follow its folder, less the images going at the next save.
  static void ImagesChanged(TOpenCatalogue& open, int key) {
    TSDataBase& db = *open.DataBase;
    if (db.FieldExists("ImageCount")) db.SetValue(key, "ImageCount", RecordImageCountOf(db.GetFileDir(), key, open.Pending));
    open.GridCovers.Remove(key);
  }

  static bool LiveRecord(std::uint64_t catalogue, int key) {
    const TOpenCatalogue& open = OpenCatalogue();
    return open.DataBase && open.Serial == catalogue && key >= 0 && key < open.DataBase->SlotCount() &&
           !open.DataBase->IsDeleted(key);
  }
};

}  // namespace

std::unique_ptr<IImageDownloaderStore> MakeOpenCatalogueImageStore() {
  return std::make_unique<TOpenCatalogueImageStore>();
}
