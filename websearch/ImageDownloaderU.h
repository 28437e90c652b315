#pragma once
// The background downloader of the full-size images chosen in a web search: a queue of groups, one per
// record, worked through by one thread, one image at a time. When every image of a group has been tried,
// the downloaded ones are stored as new images of the record and the group leaves the queue. Registered
// windows hear of every change (TImageDownloadEvent) on the user-interface thread, synchronously: the
// worker goes on only after every listener has handled the notice, so a listener sees the queue in the
// state the notice describes.
//
// Threads: the queue (groups, their images, each image's state) is guarded by the queue lock, the one lock
// of the program. The worker holds it only to pick the next image, to set states and to take a group out;
// never while it downloads, stores files or waits for the user-interface thread. Everything else the worker
// needs is copied in on the user-interface thread (the proxy settings, the temporary folder, the place and
// the [Image] settings of a finished group). What touches the catalogue (the pending list of new images,
// the modified flag, the notices to the views) runs on the user-interface thread through a hand-over.
//
// Each group carries the catalogue it was queued for (TOpenCatalogue::Serial); its images are stored only
// into that catalogue, and only while its record is live.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SettingsU.h"

struct TCatalogueChange;

// The codes of the downloader's notices; the key is the record's, -1 with ideAllCleared.
enum TImageDownloadEvent : std::uint8_t {
  ideImageQueued = 0,   // an image was added to a record's group
  ideGroupStarted = 1,  // the worker begins a pass over a group
  ideImageDone = 2,     // the worker finished one image (downloaded or failed)
  ideGroupSaved = 3,    // a finished group's images were stored as record images (only when one was)
  ideGroupCreated = 4,  // a group was created for a record
  ideAllCleared = 5,    // every group was removed
  ideGroupRemoved = 6,  // a finished group was removed from the queue
  ideOldImagesKept = 7,  // none queued by a write was stored: the record keeps the old images they were to replace
};

// The state of one queued image.
enum TImageState : std::uint8_t { isPending = 0, isLoading = 1, isDone = 2, isFailed = 3, isCancelled = 4 };

// An answer larger than this is no image the program takes.
inline constexpr std::int64_t kMaxDownloadedImageBytes = 32 * 1024 * 1024;

// A window that hears the notices; called on the user-interface thread.
class IImageDownloaderListener {
 public:
  virtual ~IImageDownloaderListener() = default;
  virtual void ImageDownloaderEvent(int key, TImageDownloadEvent event) = 0;
};

// What the downloader asks of the program about the catalogue. Called on the user-interface thread only.
class IImageDownloaderStore {
 public:
  virtual ~IImageDownloaderStore() = default;

  // The open catalogue's serial; 0 when none is open (nothing is queued then).
  virtual std::uint64_t CurrentCatalogue() = 0;

  // Where a finished group's images go, copied for the worker.
  struct TTarget {
    std::filesystem::path CatalogueDir;
    TImageSettValues Image;
  };
  // Nullopt when Catalogue is no longer the open one or record Key is not a live record of it: nothing is
  // stored for the group.
  virtual std::optional<TTarget> StoreTarget(std::uint64_t catalogue, int key) = 0;

  enum class TAccept { Taken, Busy, Gone };
  // Takes the image files just written into record Key's folder into the catalogue: listed as new images
  // (so that dropping the catalogue's changes removes them), the catalogue marked modified, the views told.
  // Busy while the catalogue cannot change (a save is running): the downloader asks again a little later.
  // Gone when the catalogue or the record has gone meanwhile: the downloader deletes the files.
  // Holds: the holds the files' downloads carried (never 0): the old images they held go with the next save.
  virtual TAccept AcceptImages(std::uint64_t catalogue, int key, const std::vector<std::filesystem::path>& files,
                               const std::vector<std::uint64_t>& holds) = 0;
  // No image queued under Hold for record Key was stored (each failed or was cancelled): the old images it
  // held stay the record's. Taken when the hold was there (the downloader tells its listeners:
  // ideOldImagesKept), Gone when it was not, Busy as above.
  virtual TAccept KeepOldImages(std::uint64_t catalogue, int key, std::uint64_t hold) = 0;
};

// The program's store: the open catalogue (OpenCatalogue()), changed through CatalogueEdits(), and the
// [Image] settings of Settings.
std::unique_ptr<IImageDownloaderStore> MakeOpenCatalogueImageStore();

// What the manager window shows of one group.
struct TImageGroupView {
  int RecordKey = -1;
  int Count = 0;   // images in the group
  int Done = 0;    // downloaded
  int Failed = 0;
  bool operator==(const TImageGroupView&) const = default;
};

class TImageDownloader {
 public:
  // Starts the worker, paused. Store answers the catalogue questions (the program's store when null);
  // TempFolder is where downloads land before they are stored (the program's TMP folder when empty).
  explicit TImageDownloader(std::unique_ptr<IImageDownloaderStore> store = nullptr,
                            std::filesystem::path tempFolder = {});
  // Ends the worker: stops it, wakes it, cancels the running download, breaks a hand-over it waits for,
  // forgets every listener, clears the queue and joins the thread. Images still queued are lost.
  ~TImageDownloader();
  TImageDownloader(const TImageDownloader&) = delete;
  TImageDownloader& operator=(const TImageDownloader&) = delete;

  // --- User-interface thread.

  // Queues Url for record Key of the open catalogue: nothing for Key < 0, an empty Url or no open catalogue.
  // The record's group is found or made (ideGroupCreated), the image appended (ideImageQueued); the worker
  // resumes when AutoResume is set. Hold (0 for none): the hold of the record's old images that the image
  // is to replace; once every image queued under it has ended, the store is told whether one was stored.
  void Add(int key, const std::string& url, std::uint64_t hold = 0);
  bool AutoResume = true;

  void AddListener(IImageDownloaderListener* listener);
  void RemoveListener(IImageDownloaderListener* listener);

  // The worker stops before its next image and waits; the image in progress finishes.
  void PauseDownloads();
  void ResumeDownloads();
  bool IsPaused() const;

  // Pauses, cancels and removes every group (ideAllCleared with -1).
  void Clear();
  // Removes the group at Index (its download cancelled); false outside the list.
  bool DeleteGroup(int index);
  // Cancels and drops the images of the group at Index ("Прервать" of the manager). The empty group has
  // nothing left to do, so it leaves the queue at once, with ideGroupRemoved: a paused worker makes no pass
  // that would remove it, and the listeners' counts would stay stale. False outside the list.
  bool ClearGroup(int index);
  // What the queue does when the catalogue changes: a catalogue opened or closed empties it; deleted
  // records lose their groups.
  void CatalogueChanged(const TCatalogueChange& change);

  // The proxy of [Inet] for every later download.
  void SetInetSettings(const TInetSettValues& inet);

  // --- Queries; any thread.
  int GroupCount() const;
  int IndexOfGroup(int key) const;  // -1 when none
  bool IsEmpty() const;
  int ImageCount() const;
  int CountByState(TImageState state) const;
  // (done + failed) * 100 / all images; -1 when there is no image.
  int ProgressPercent() const;
  // Nullopt outside the list.
  std::optional<TImageGroupView> GroupView(int index) const;
  std::vector<TImageGroupView> Snapshot() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
