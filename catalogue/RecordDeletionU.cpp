#include "RecordDeletionU.h"

#include <QDebug>
#include <unordered_set>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "PendingJournalU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;

namespace {

bool Present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The outermost of Folder and its parents that is missing ('' when Folder is there).
fs::path OutermostMissing(const fs::path& folder) {
  fs::path missing;
  for (fs::path p = folder; !p.empty() && p != p.parent_path() && !Present(p); p = p.parent_path()) missing = p;
  return missing;
}

// Whether the record may have a description for a save to delete: not when its folder is missing, nor when
// the folder holds neither a saved nor a staged one. Anything else (a link, a file where the folder belongs,
// a folder that cannot be read) is staged as any other, and the staging says what stands in the way.
bool MayHaveDescription(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (status.type() == fs::file_type::not_found) return false;
  if (status.type() != fs::file_type::directory) return true;
  const auto present = [](const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
  };
  return present(folder / kStagedDescriptionFile) || present(folder / kDescriptionFile);
}

void StageOne(const fs::path& dir, int key, TRecordDeletionFiles& files) {
  files.Folder = RecordFolderPath(dir, key);
  // Nothing to delete, nothing written: a delete of most records of a large catalogue, few of which have a
  // folder, would otherwise make tens of thousands of folders only to hold an empty file.
  if (!MayHaveDescription(files.Folder)) return AppendRecordImagesOf(dir, key, files.Images);
  files.MadeFolder = OutermostMissing(files.Folder);
  // The same names the one-record deletion lists (the folder comes with a trailing separator).
  const fs::path folder = GetRecordFolderOf(dir, key);
  AppendRecordImagesOf(dir, key, files.Images);
  const fs::path staged = folder / kStagedDescriptionFile;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(staged, ec);
  if (fs::is_symlink(status))
    files.WasLink = fs::read_symlink(staged);
  else if (fs::exists(status))
    files.WasStaged = ReadWholeFile(staged);
  files.WasStagedHere = StagedThisRun(staged);
  NoteNewPendingFile(dir, staged);
  SaveTextToFile(std::string(), staged);
  files.Staged = staged;
  files.StagedName = staged.lexically_normal().native();
}

// Puts back one record's files; the first failure's message, '' when none.
std::string UndoOne(const TRecordDeletionFiles& files) {
  std::string failure;
  if (!files.Staged.empty()) {
    try {
      if (files.WasStaged) {
        WriteFileAtomically(files.Staged, *files.WasStaged, false, TAtomicFile::kReplaceLink);
      } else {
        if (!fs::remove(files.Staged) && Present(files.Staged)) throw std::runtime_error("remove");
        if (files.WasLink) fs::create_symlink(*files.WasLink, files.Staged);
      }
      if (!files.WasStagedHere) ForgetStaged(files.Staged);
    } catch (...) {
      failure = std::string("Не удалось восстановить файл "_w) + codepage::PathText(files.Staged);
    }
  }
  if (!files.MadeFolder.empty()) {
    // Only the folders the job made, and only while they are empty.
    for (fs::path p = files.Folder; !p.empty(); p = p.parent_path()) {
      std::error_code ec;
      if (!fs::remove(p, ec)) break;
      if (p == files.MadeFolder) break;
    }
  }
  return failure;
}

}  // namespace

TRecordDeletionInput RecordDeletionInputOf(const TSDataBase& DataBase, const std::vector<int>& Keys) {
  TRecordDeletionInput input;
  input.CatalogueDir = DataBase.GetFileDir();
  input.DataBase = &DataBase;
  input.Layout = DataBase.LayoutStamp();
  std::unordered_set<int> seen;
  for (int key : Keys)
    if (!DataBase.IsDeleted(key) && seen.insert(key).second) input.Keys.push_back(key);
  return input;
}

void StageRecordDeletions(const TRecordDeletionInput& Input, TRecordDeletionOutcome& Outcome, TJobContext* Ctx) {
  Outcome.CatalogueDir = Input.CatalogueDir;
  Outcome.Keys = Input.Keys;
  Outcome.Records.clear();
  if (Input.CatalogueDir.empty()) return;
  const std::size_t count = Input.Keys.size();
  Outcome.Records.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      if (Ctx && Ctx->Cancelled()) {
        UndoRecordDeletions(Outcome);
        return;
      }
      if (Ctx)
        Ctx->ProgressText(std::string("Удаление записей: "_w) + std::to_string(i + 1) + "/" + std::to_string(count));
      Outcome.Records.emplace_back().Key = Input.Keys[i];
      StageOne(Input.CatalogueDir, Input.Keys[i], Outcome.Records.back());
    }
  } catch (...) {
    const std::string undo = UndoRecordDeletions(Outcome);
    if (!undo.empty()) qWarning("%s", codepage::ToUtf8(undo).c_str());
    throw;
  }
}

std::string UndoRecordDeletions(TRecordDeletionOutcome& Outcome) {
  std::string first;
  // The staged files this deletion noted are gone again: their journal lines go with them, so that a
  // cancelled deletion leaves nothing beside the catalogue.
  std::vector<fs::path> noted;
  for (auto it = Outcome.Records.rbegin(); it != Outcome.Records.rend(); ++it) {
    const std::string failure = UndoOne(*it);
    if (first.empty()) first = failure;
    if (failure.empty() && !it->Staged.empty() && !it->WasStagedHere) {
      noted.push_back(it->Staged);
    }
  }
  if (!noted.empty()) {
    const std::string failure = ForgetPendingFiles(Outcome.CatalogueDir, noted);
    if (first.empty()) first = failure;
  }
  Outcome.Records.clear();
  return first;
}

bool RecordDeletionStillApplies(const TRecordDeletionInput& Input, const TSDataBase* Current) {
  if (!Current || Current != Input.DataBase || Current->LayoutStamp() != Input.Layout) return false;
  for (int key : Input.Keys)
    if (Current->IsDeleted(key)) return false;
  return true;
}

void TakeRecordDeletions(const TRecordDeletionOutcome& Outcome, TSDataBase& DataBase, TSDataSet* View,
                         TPendingFileChanges& Pending, TCoverCache& Covers,
                         const std::function<void(const std::vector<int>& Keys)>& RemoveLinks) {
  // Each staged description is listed once, as the one-record deletion's check of the list did. The
  // records are distinct, and so are their staged files: only those listed before are looked up, by the
  // names the job made.
  std::unordered_set<std::string> listed;
  listed.reserve(Pending.Descriptions.size());
  for (const fs::path& file : Pending.Descriptions) listed.insert(file.lexically_normal().native());
  Pending.Descriptions.reserve(Pending.Descriptions.size() + Outcome.Records.size());
  for (const TRecordDeletionFiles& files : Outcome.Records) {
    if (!files.Staged.empty() &&
        (listed.empty() ||
         !listed.contains(files.StagedName.empty() ? files.Staged.lexically_normal().native() : files.StagedName)))
      Pending.Descriptions.push_back(files.Staged);
    Pending.ImageDeletions.insert(Pending.ImageDeletions.end(), files.Images.begin(), files.Images.end());
  }
  for (int key : Outcome.Keys) {
    DataBase.DeleteRecord(key);
    Covers.Remove(key);
  }
  if (View) View->RemoveKeys(Outcome.Keys);
  if (RemoveLinks) RemoveLinks(Outcome.Keys);
}

TRecordDeletionJob::TRecordDeletionJob(TRecordDeletionInput input, TTake take)
    : outcome_(std::make_shared<TRecordDeletionOutcome>()) {
  auto shared = std::make_shared<const TRecordDeletionInput>(std::move(input));
  job_ = std::make_unique<TJob>(
      [shared, outcome = outcome_](TJobContext& ctx) { StageRecordDeletions(*shared, *outcome, &ctx); },
      [this, take = std::move(take)] {
        taken_ = true;  // should Take fail halfway, what it took stays
        taken_ = take(*outcome_);
      });
}

TRecordDeletionJob::~TRecordDeletionJob() {
  // A finished job may be sending its Finished right now: it goes at the next turn of the event loop.
  if (job_->IsFinished())
    job_.release()->deleteLater();
  else
    job_.reset();  // cancels and waits for the work, which puts its files back
  if (taken_) return;
  const std::string failure = UndoRecordDeletions(*outcome_);
  if (!failure.empty()) qWarning("%s", codepage::ToUtf8(failure).c_str());
}
