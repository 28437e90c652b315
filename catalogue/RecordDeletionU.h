#pragma once
// Deleting records in two steps, so that the file work of many records runs off the UI thread: a job lists
// each record's images and stages its empty description ("Description.tmp", which a save turns into the
// deletion of the saved description), remembering what it replaced; the UI thread then deletes the records
// from the engine and the view and lists the files in the pending changes, which a save commits and dropping
// the changes rolls back. A cancelled or failing job, or one whose result is not taken, puts back the files
// it wrote, so the records stay as they were.
//
//   deletion_ = std::make_unique<TRecordDeletionJob>(input, [this](TRecordDeletionOutcome& o) { ... });
//   connect(&deletion_->Job(), &TJob::Finished, ...);  deletion_->Job().Start();

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoverCacheU.h"
#include "JobU.h"
#include "OpenCatalogueU.h"

class TSDataBase;
class TSDataSet;

struct TRecordDeletionInput {
  std::filesystem::path CatalogueDir;  // empty: a catalogue without a file has no record folders
  std::vector<int> Keys;               // the live records to delete, in the order given
  // The engine the keys belong to, for the check when the result is taken (never read by the job).
  const TSDataBase* DataBase = nullptr;
  std::uint64_t Layout = 0;
};

// What the job did for one record.
struct TRecordDeletionFiles {
  int Key = -1;
  std::filesystem::path Folder;      // the record folder
  std::filesystem::path MadeFolder;  // the outermost folder the job created for the record ('' none)
  std::filesystem::path Staged;      // the empty staged description written ('' when not yet)
  std::string StagedName;            // its lexically normal form, as pending files are compared
  std::optional<std::string> WasStaged;      // the bytes of the staged description it replaced
  bool WasStagedHere = false;                // and whether this run had staged that one
  std::optional<std::filesystem::path> WasLink;  // or the target of the link it replaced
  TPathList Images;                  // the record's images, to be deleted at save
};

struct TRecordDeletionOutcome {
  std::filesystem::path CatalogueDir;          // as the input gave it
  std::vector<int> Keys;                       // as the input gave them
  std::vector<TRecordDeletionFiles> Records;   // one per key done, with a folder; fewer when stopped
};

// The input for Keys of DataBase: its folder and the keys of live records.
TRecordDeletionInput RecordDeletionInputOf(const TSDataBase& DataBase, const std::vector<int>& Keys);

// The work of the job. Checks for a cancel between records and reports "Удаление записей: i/n". A failure
// raises with its message; a failure or a cancel first puts the files back (Outcome.Records is then empty).
// Ctx may be null.
void StageRecordDeletions(const TRecordDeletionInput& Input, TRecordDeletionOutcome& Outcome,
                          TJobContext* Ctx = nullptr);
// Puts back what the work wrote, last record first, and empties Outcome.Records. Returns the first failure's
// message ('' when every file was put back); a failure does not stop the others.
std::string UndoRecordDeletions(TRecordDeletionOutcome& Outcome);

// Whether the result may be taken: the same engine, not re-laid since, every key still live.
bool RecordDeletionStillApplies(const TRecordDeletionInput& Input, const TSDataBase* Current);

// The UI thread's part: deletes every key of Outcome from DataBase and from View (in one pass), lists the
// staged descriptions (once each) and the images in Pending as the one-record deletion did, and drops the
// records' grid covers. RemoveLinks takes the keys' category links away.
void TakeRecordDeletions(const TRecordDeletionOutcome& Outcome, TSDataBase& DataBase, TSDataSet* View,
                         TPendingFileChanges& Pending, TCoverCache& Covers,
                         const std::function<void(const std::vector<int>& Keys)>& RemoveLinks);

// A deletion job that owns its outcome: whatever ends it, the files written are either taken or put back.
// Take runs on the UI thread after a work that ended without failure or cancel and answers whether it took
// the outcome. The job is not started here.
class TRecordDeletionJob {
 public:
  using TTake = std::function<bool(TRecordDeletionOutcome& outcome)>;
  TRecordDeletionJob(TRecordDeletionInput input, TTake take);
  // An unfinished job is cancelled and waited for; files not taken are put back. May be called from a
  // handler of the job's own Finished.
  ~TRecordDeletionJob();
  TRecordDeletionJob(const TRecordDeletionJob&) = delete;
  TRecordDeletionJob& operator=(const TRecordDeletionJob&) = delete;

  TJob& Job() { return *job_; }

 private:
  std::shared_ptr<TRecordDeletionOutcome> outcome_;
  bool taken_ = false;
  std::unique_ptr<TJob> job_;
};
