/*
 * Stores files dropped on a record as a background job and hands the outcome back. Each .txt file
 * is read as description text. Other files are copied into the catalogue as record images, or,
 * when copying is off, kept by their own path. After that the record's image list and thumbnails
 * are rebuilt. TDropJob runs this through TJob and passes the outcome to the take callback. When
 * the outcome is not taken, its destructor deletes the copied images again.
 */
#include "DroppedFilesU.h"

#include <QObject>
#include <algorithm>
#include <system_error>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"

namespace fs = std::filesystem;

bool IsDroppedTextFile(const fs::path& file) { return codepage::HasExtension(file, ".txt"); }

std::string LostLettersNotice(const fs::path& textFile) {
  return std::string("В тексте файла \""_w) + codepage::PathText(textFile.filename()) +
         std::string("\" есть знаки, которых нет в кодировке Windows-1251. В описании они заменены знаком \"?\"."_w);
}

namespace {

TDroppedFile StoreOne(const TDropInput& input, const fs::path& file) {
  TDroppedFile dropped;
  dropped.File = file;
  if (IsDroppedTextFile(file)) {
    dropped.IsText = true;
    std::error_code error;
    // A missing text file gives Found false and no text rather than an error.
    dropped.Found = fs::is_regular_file(file, error);
    bool lossless = true;
    if (dropped.Found) dropped.Text = LoadOutsideTextFile(file, &lossless);
    dropped.LostLetters = !lossless;
    return dropped;
  }
  // When copying is off, a regular file is kept by its own path and nothing is written.
  if (!input.CopyImages) {
    std::error_code error;
    if (fs::is_regular_file(file, error)) dropped.Stored = file;
    return dropped;
  }
  // Any failure of the copy becomes the file's Reason with an empty Stored, so one bad file does
  // not stop the rest.
  try {
    dropped.Stored =
        AddRecordImageFileOf(input.CatalogueDir, input.Key, file, input.Options.IsResize, input.Options, &dropped.Reason);
  } catch (...) {
    dropped.Stored.clear();
    dropped.Reason = MessageOfFailure(std::current_exception(), {});
  }
  return dropped;
}

}  // namespace

void StoreDroppedFiles(const TDropInput& input, TDropOutcome& outcome, TJobContext* ctx) {
  outcome.CatalogueDir = input.CatalogueDir;
  outcome.CopiedImages = input.CopyImages;
  const std::size_t count = input.Files.size();
  bool stored = false;
  for (std::size_t i = 0; i < count; ++i) {
    // On cancel the files done so far stay in the outcome, and the image list and thumbnails are
    // not rebuilt.
    if (ctx && ctx->Cancelled()) return;
    if (ctx)
      ctx->ProgressText(std::string("Добавление файлов: "_w) + std::to_string(i + 1) + "/" + std::to_string(count));
    outcome.Files.push_back(StoreOne(input, input.Files[i]));
    stored = stored || !outcome.Files.back().Stored.empty();
  }
  // Rebuilding happens only when images were copied and at least one was stored; when copying is
  // off, Stored holds the user's own path.
  if (!input.ListImages || !stored || !input.CopyImages) return;
  TPathList files;
  GetRecordImagesOf(input.CatalogueDir, files, input.Key);
  // Paths listed in Deletions are left out of both the image list and the rebuilt thumbnails.
  for (fs::path& image : files)
    if (std::find(input.Deletions.begin(), input.Deletions.end(), image) == input.Deletions.end())
      outcome.Images.push_back(std::move(image));
  RebuildThumbnails(input.CatalogueDir, input.Key, outcome.Images, input.Options.ThumbnailHeight,
                    input.Options.ThumbnailWidth);
}

void RemoveStoredImages(const TDropOutcome& outcome) {
  if (!outcome.CopiedImages) return;  // the user's own files
  for (const TDroppedFile& dropped : outcome.Files) {
    // Text files and files that failed to store left nothing in the catalogue to remove.
    if (dropped.IsText || dropped.Stored.empty()) continue;
    std::error_code error;
    fs::remove(dropped.Stored, error);
    fs::remove(GetThumbnailFileName(dropped.Stored), error);
  }
}

TDropTarget TDropTarget::Of(const TSDataBase& dataBase, int key) { return {&dataBase, dataBase.LayoutStamp(), key}; }

bool TDropTarget::StillThere(const TSDataBase* current) const {
  // The target still stands only when it is the same database object with the same layout stamp,
  // and the key is an in-range slot that is not deleted.
  return current && current == DataBase && current->LayoutStamp() == Layout && Key >= 0 &&
         Key < current->SlotCount() && !current->IsDeleted(Key);
}

TDropJob::TDropJob(TDropInput input, TTake take) : outcome_(std::make_shared<TDropOutcome>()) {
  // The input is shared with the worker lambda, so it lives as long as the work needs it, whatever
  // happens to the job object.
  auto shared = std::make_shared<const TDropInput>(std::move(input));
  job_ = std::make_unique<TJob>(
      [shared, outcome = outcome_](TJobContext& ctx) { StoreDroppedFiles(*shared, *outcome, &ctx); },
      [this, take = std::move(take)] {
        taken_ = true;  // should Take fail halfway, what it took stays
        taken_ = take(*outcome_);
      });
}

TDropJob::~TDropJob() {
  // A finished job may be sending its Finished right now: it goes at the next turn of the event loop.
  if (job_->IsFinished())
    job_.release()->deleteLater();
  else
    job_.reset();  // cancels and waits for the work
  // This runs only after the job is handed to the event loop or stopped, so the work no longer
  // writes into outcome_ while files are removed.
  if (!taken_) RemoveStoredImages(*outcome_);
}
