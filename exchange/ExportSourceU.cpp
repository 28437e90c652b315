/*
 * Builds what an export reads from the open catalogue and reads each record's files the way an
 * export shows them. MakeExportSource keeps references to the catalogue and tree and copies the
 * keys and queued deletions. SumExportTotals then fills the totals from GetKeysTotals.
 * TExportReadHold raises the catalogue's Saving flag for its lifetime, so editing is refused while
 * a job reads. TExportedFiles reads a record's images and description once, on first use.
 * TWrittenFiles records each written file and each file or folder made where nothing stood, and
 * turns them into a failure message.
 */
#include "ExportSourceU.h"

#include <algorithm>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "PendingJournalU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;
using codepage::PathText;

TExportSource MakeExportSource(const TSDataBase& DataBase, const std::vector<int>& Keys,
                               const TPathList& ImageDeletions, const TCatTree* Tree) {
  TExportSource source;
  source.DataBase = &DataBase;
  source.Keys = Keys;
  source.ImageDeletions = ImageDeletions;
  source.Tree = Tree;
  return source;
}

void SumExportTotals(TExportSource& Source) {
  const TViewTotals totals = GetKeysTotals(*Source.DataBase, Source.Keys);
  Source.TotalSize = totals.Size;
  Source.TotalTime = totals.Time;
}

TExportReadHold::TExportReadHold(TOpenCatalogue& Open) : open_(Open) {
  // EnsureNotSaving runs before the flag is set, so when a save already runs it raises with Saving
  // untouched; the destructor does not run for a constructor that threw, so that save's flag is
  // never cleared here.
  open_.EnsureNotSaving();
  open_.Saving = true;
}

TExportReadHold::~TExportReadHold() { open_.Saving = false; }

TPathList ExportedImagesOf(const TExportSource& Source, int Key) {
  TPathList files, kept;
  ListJpegFiles(files, RecordFolderPath(Source.DataBase->GetFileDir(), Key));
  // A listed file is dropped only when its path equals one queued in ImageDeletions; the kept
  // files stay in the listing's order.
  for (fs::path& file : files)
    if (std::find(Source.ImageDeletions.begin(), Source.ImageDeletions.end(), file) == Source.ImageDeletions.end())
      kept.push_back(std::move(file));
  return kept;
}

std::string RecordFileText(const TSDataBase& DataBase, int Key, const char* Name) {
  return LoadTextFromFile(RecordFolderPath(DataBase.GetFileDir(), Key) / Name);
}

std::string ExportedDescriptionOf(const TSDataBase& DataBase, int Key) {
  // The staged description wins only when StagedThisRun says it was staged; otherwise the saved
  // description file is read.
  if (StagedThisRun(RecordFolderPath(DataBase.GetFileDir(), Key) / kStagedDescriptionFile))
    return RecordFileText(DataBase, Key, kStagedDescriptionFile);
  return RecordFileText(DataBase, Key, kDescriptionFile);
}

const TPathList& TExportedFiles::Images() {
  // The optional tells "not read yet" apart from an empty result, so an empty list or description
  // is not read again.
  if (!images_) images_ = ExportedImagesOf(source_, key_);
  return *images_;
}

const std::string& TExportedFiles::Description() {
  if (!description_) description_ = ExportedDescriptionOf(*source_.DataBase, key_);
  return *description_;
}

bool TWrittenFiles::Stands(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void TWrittenFiles::MakeFolders(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> missing;  // deepest first
  // Climbs from folder while nothing stands there, deepest first. With only "a" standing, "a/b/c"
  // collects {a/b/c, a/b}, and the reverse loop makes a/b, then a/b/c.
  for (fs::path at = folder; at.has_relative_path() && !Stands(at); at = at.parent_path()) missing.push_back(at);
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    // Made here only when this call made it: another thread may make the same folder at the same time.
    std::error_code ignored;
    if (fs::create_directory(*at, ignored)) newFolders_.push_back(*at);
  }
  // The folder must stand as one (a link to one will do); the error of one that could not be made.
  ::MakeFolders(folder, error);
}

std::string TWrittenFiles::FailureText(const std::string& message) const {
  constexpr std::size_t kNamed = 20;
  std::string text = message + "\r\n";
  // With 25 files, the loop names the first 20 and the last line reads "... и ещё 5".
  if (files_.empty()) return text.append("Ни один файл не был записан."_w);
  text += std::string("Записаны файлы ("_w) + std::to_string(files_.size()) + "):";
  for (std::size_t i = 0; i < files_.size() && i < kNamed; ++i) text += "\r\n" + PathText(files_[i]);
  if (files_.size() > kNamed) text += std::string("\r\n... и ещё "_w) + std::to_string(files_.size() - kNamed);
  return text;
}
