#pragma once
// Files dropped on a record, stored by a job off the UI thread: the worker reads the text files and copies
// the pictures into the record folder (decoding, shrinking, writing each image and its thumbnail); the
// window then takes the outcome into the record on the UI thread. The work reaches nothing program-wide:
// it gets the catalogue's folder, the key, the files and a copy of the [Image] settings values.
//
//   drop_ = std::make_unique<TDropJob>(input, [this](TDropOutcome& outcome) { return Take(outcome); });
//   connect(&drop_->Job(), &TJob::Finished, ...);  drop_->Job().Start();

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JobU.h"
#include "OpenCatalogueU.h"
#include "SettingsU.h"

class TSDataBase;

struct TDropInput {
  std::filesystem::path CatalogueDir;  // the folder of the catalogue file
  // False: pictures are not copied but taken as they are (an auto-fill entry lists the user's own files).
  bool CopyImages = true;
  int Key = -1;
  std::vector<std::filesystem::path> Files;  // in the order dropped
  TImageSettValues Options;
  // The main window's drop: once a picture was stored, the record's images are listed again without
  // Deletions and all their thumbnails made again.
  bool ListImages = false;
  TPathList Deletions;
};

// One dropped file as the work left it.
struct TDroppedFile {
  std::filesystem::path File;
  bool IsText = false;             // ".txt" in any letter case
  std::string Text;                // a text file's lines, each with CR LF ('' when it is missing)
  bool LostLetters = false;        // the text file had characters the code page lacks, now '?'
  std::filesystem::path Stored;    // the picture as stored; empty when it was refused
  bool Found = true;               // a text file that is a regular file
  std::string Reason;              // why a picture was refused ('' when unknown)
};

struct TDropOutcome {
  std::filesystem::path CatalogueDir;  // where pictures were stored
  bool CopiedImages = false;           // false: Stored names the user's own files
  std::vector<TDroppedFile> Files;     // in the order dropped; fewer when the work was cancelled
  TPathList Images;                    // ListImages: the record's images as a save will keep them
};

bool IsDroppedTextFile(const std::filesystem::path& file);
// What the user is told of a text file whose characters the code page lacks became '?'.
std::string LostLettersNotice(const std::filesystem::path& textFile);

// The work of the job: never raises for a file; checks for a cancel between files; reports
// "Добавление файлов: i/n" as progress. Ctx may be null.
void StoreDroppedFiles(const TDropInput& input, TDropOutcome& outcome, TJobContext* ctx = nullptr);
// Deletes the pictures the work stored, with their thumbnails: the outcome was not taken.
void RemoveStoredImages(const TDropOutcome& outcome);

// The record a drop was meant for: the same engine, not loaded or re-laid since (its layout stamp is unique
// in the run), and the record still live.
struct TDropTarget {
  const TSDataBase* DataBase = nullptr;
  std::uint64_t Layout = 0;
  int Key = -1;
  static TDropTarget Of(const TSDataBase& dataBase, int key);
  bool StillThere(const TSDataBase* current) const;
};

// A drop job that owns its outcome, so that whatever ends it, the pictures stored are either taken or
// removed. Take runs on the UI thread after a work that ended without failure or cancel and answers whether
// it took the outcome. The job is not started here.
class TDropJob {
 public:
  using TTake = std::function<bool(TDropOutcome& outcome)>;
  TDropJob(TDropInput input, TTake take);
  // An unfinished job is cancelled and waited for; pictures not taken are removed. May be called from a
  // handler of the job's own Finished.
  ~TDropJob();
  TDropJob(const TDropJob&) = delete;
  TDropJob& operator=(const TDropJob&) = delete;

  TJob& Job() { return *job_; }

 private:
  std::shared_ptr<TDropOutcome> outcome_;
  bool taken_ = false;
  std::unique_ptr<TJob> job_;
};
