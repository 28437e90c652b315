#pragma once
// The hold of one run of the program on a catalogue file, so that a second copy of the program does not
// write over a catalogue that another has open. It is an flock on the file "<catalogue>.lock" beside the
// catalogue (never inside its "Data" folder, which backups, exports and imports walk). The system drops
// the lock when its holder ends, however it ends, so the lock of a copy that died is free again at once.
//
// The "Data" folder beside a catalogue file is shared by every catalogue file of that folder, so the lock
// of a catalogue also holds that folder, by the same means on "Data.lock" beside it and on the "Data"
// folder itself (where a link in its place leads, so that catalogue folders whose "Data" links lead to
// one folder meet one hold): a second copy that opens, makes, exports into or imports into any catalogue
// file of the folder meets the hold. Catalogues of one folder in one run share the folder's hold. The
// folders are where the catalogue lives as CataloguePlaceU answers it, whatever path led there. A lock
// file's name fits the folder's limit whatever the catalogue's own name.
//
// Where no lock file can be made or locked (a read-only folder or medium, a file system without locks, a
// link in the lock file's place), nothing is held and the catalogue is used as it was before locks.
//
// Qt-free.

#include <filesystem>
#include <memory>

class TCatalogueLock {
 public:
  enum class TResult {
    Taken,          // this run holds the lock now
    HeldElsewhere,  // another process holds it: the catalogue is open in another copy of the program
    NotPossible,    // no lock can be had here; nothing is held
  };

  // Takes the lock of Catalogue and of its folder's "Data" without waiting. Lock holds both when the result
  // is Taken, else is empty; HeldElsewhere when another process holds either.
  static TResult Take(const std::filesystem::path& catalogue, std::shared_ptr<TCatalogueLock>& lock);
  // The lock file of Catalogue: beside the file its path leads to, links resolved and names as stored, so
  // that every spelling of one catalogue meets the same lock.
  static std::filesystem::path LockFileOf(const std::filesystem::path& catalogue);
  // The lock file of the "Data" folder beside Catalogue in the folder it lives in (a link at the catalogue
  // file itself is not followed: the "Data" it uses is the one beside the link).
  static std::filesystem::path DataLockFileOf(const std::filesystem::path& catalogue);

  // Releases the lock. The lock file goes too when this run made it and it is still that file; one that
  // stood before stays, and a link is never removed.
  ~TCatalogueLock();
  TCatalogueLock(const TCatalogueLock&) = delete;
  TCatalogueLock& operator=(const TCatalogueLock&) = delete;

  // Whether this is the lock of Catalogue (its lock file is the one held).
  bool Covers(const std::filesystem::path& catalogue) const;

 private:
  TCatalogueLock(int fd, std::filesystem::path file, bool created);
  // Takes the flock of File alone.
  static TResult TakeFile(const std::filesystem::path& file, std::shared_ptr<TCatalogueLock>& lock);
  // The flock of Folder itself, opened as a folder; nothing is written.
  static TResult TakeFolder(const std::filesystem::path& folder, std::shared_ptr<TCatalogueLock>& lock);
  // The hold of the "Data" lock file File (of the folder File itself, with Folder): the one this run has already, else taken now.
  static TResult TakeShared(const std::filesystem::path& file, std::shared_ptr<TCatalogueLock>& lock,
                            bool folder = false);

  int fd_;
  std::filesystem::path file_;
  bool created_;
  std::shared_ptr<TCatalogueLock> data_;  // the hold of the folder's "Data"; empty where none can be had
  std::shared_ptr<TCatalogueLock> dataFolder_;  // the hold on the "Data" folder itself, where it stands
};
