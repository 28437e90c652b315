#include "CatalogueExportU.h"

#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;

namespace {

bool IsJpegData(std::string_view bytes) { return bytes.size() > 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF"; }

// Copies the record's images and saved description into NewKey of Target; raises on failure. An old folder
// of that key (a "Data" folder kept from another catalogue) is emptied first; a record without files gets
// no folder.
void CopyRecordFiles(const TExportSource& Source, int Key, const TSDataBase& Target, int NewKey,
                     TWrittenFiles& Written) {
  const fs::path dir = Target.GetFileDir();
  const fs::path folder = RecordFolderPath(dir, NewKey);
  const auto failed = [&](const fs::path& file, const TFileFailure& failure) {
    return EInOutError(RecordFileFailureText("Не удалось скопировать изображение"_w,
                                             GetRecordTitle(*Source.DataBase, Key), file, failure));
  };
  DeleteFolderTree(folder);
  int number = 0;
  for (const fs::path& image : ExportedImagesOf(Source, Key)) {
    // A JPEG that has its thumbnail is copied with it as both stand; any other picture is added anew,
    // which makes its thumbnail.
    const fs::path ownThumb = GetThumbnailFileName(image);
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(ownThumb, error))) {
      std::string bytes;
      try {
        bytes = ReadWholeFile(image);
      } catch (const Exception&) {
      }
      if (IsJpegData(bytes)) {
        const fs::path target = folder / (ImageNumberText(number) + ".jpg");
        const fs::path thumb = GetThumbnailFileName(target);
        MakeFolders(thumb.parent_path(), error);
        try {
          WriteFileAtomically(target, bytes, false, TAtomicFile::kReplaceLink);
        } catch (const EInOutError& e) {
          throw failed(target, {e.Reason(), e.Message()});
        } catch (const Exception& e) {
          throw failed(target, {{}, e.Message()});
        }
        Written.Add(target);
        TFileFailure failure;
        if (!CopyImageFile(ownThumb, thumb, &failure)) throw failed(thumb, failure);
        Written.Add(thumb);
        ++number;
        continue;
      }
    }
    std::string failure;
    const fs::path added = AddRecordImageFileOf(dir, NewKey, image, false, Source.Image, &failure);
    if (added.empty()) throw failed(folder, {{}, failure});
    Written.Add(added);
    ++number;
  }
  // The saved description only: a staged one belongs to changes the open catalogue has not saved.
  const std::string description = RecordFileText(*Source.DataBase, Key, kDescriptionFile);
  if (!description.empty()) {
    const fs::path file = GetRecordFolderOf(dir, NewKey) / kDescriptionFile;
    SaveTextToFile(description, file);
    Written.Add(file);
  }
}

// Removes what an export made, whose catalogue file could not be saved at its end: its record folders,
// its "Data" folder when it made it, and the catalogue file when nothing stood there before (a plain file
// only: whatever took its place is not the export's). The sentence for the user.
std::string TakeBack(const fs::path& Path, bool FileStood, const fs::path& Data, bool DataStood,
                     const std::vector<int>& Keys) {
  std::string failure;
  try {
    for (const int key : Keys) DeleteFolderTree(RecordFolderPath(Path.parent_path(), key));
  } catch (const Exception& e) {
    failure = e.what();
  }
  std::error_code error;
  if (!DataStood && fs::is_directory(fs::symlink_status(Data, error))) fs::remove(Data, error);  // when empty
  if (!FileStood && fs::is_regular_file(fs::symlink_status(Path, error)) && !fs::remove(Path, error) && failure.empty())
    failure = std::string("Не удалось удалить файл "_w) + codepage::PathText(Path);
  return failure.empty() ? std::string("Экспорт отменён: записанные им файлы удалены."_w)
                         : std::string("Не все записанные экспортом файлы удалось удалить.\r\n"_w) + failure;
}

}  // namespace

TExportResult ExportCatalogueFile(const TExportSource& Source, const fs::path& Path, const TExportControl& Control) {
  TExportResult result;
  TWrittenFiles written;
  // What stood before the export, which no clean-up of it removes; the schema makes "Data".
  const fs::path data = Path.parent_path() / "Data";
  const bool dataStood = TWrittenFiles::Stands(data);
  const bool fileStood = TWrittenFiles::Stands(Path);
  TSDataBase target;
  AddDefaultFields(target, Path);
  target.CreationDate = Source.Today;
  target.Signature = "Kadrolix";
  target.SetVersion(Source.DataBase->Version);
  std::error_code dirError;
  fs::create_directories(Path.parent_path(), dirError);
  std::string error;
  if (!target.SaveToFile(Path, &error)) {
    result.Aborted = true;
    result.Error = written.FailureText(error);
    return result;
  }
  written.Add(Path, !fileStood);
  std::vector<int> newKeys;  // the record folders this export made
  const int total = static_cast<int>(Source.Keys.size());
  {
    // The record files are synced together at the end; the catalogue that names them is saved after
    // that, with its own full sync.
    TDeferredSync sync(Path.parent_path());
    for (int key : Source.Keys) {
      if (Control.IsCancelled()) {
        result.Aborted = true;
        break;
      }
      const int newKey = target.AppendRecord();
      newKeys.push_back(newKey);
      try {
        CopyRecordFields(*Source.DataBase, key, target, newKey);
        CopyRecordFiles(Source, key, target, newKey, written);
      } catch (const Exception& e) {
        // The failed record is not kept half made.
        target.DeleteRecord(newKey);
        ++result.Failed;
        result.Aborted = true;
        result.Error = e.what();
        break;
      }
      ++result.Exported;
      Control.Report(result.Exported, total);
    }
    FinishExportSync(sync, result, result.Error);
  }
  if (!target.SaveToFile(Path, &error)) {
    // The catalogue file would name none of the record folders beside it: the export is taken back whole.
    result.Aborted = true;
    result.Exported = 0;
    result.Error = result.Error.empty() ? error : result.Error + "\r\n" + error;
    result.Error += "\r\n" + TakeBack(Path, fileStood, data, dataStood, newKeys);
    return result;
  }
  if (!result.Error.empty()) result.Error = written.FailureText(result.Error);
  return result;
}
