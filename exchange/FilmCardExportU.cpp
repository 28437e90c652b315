/*
 * Writes HTML film cards. For one record, the images not queued for deletion are copied beside the
 * card, with thumbnails when the card options ask for them. The card's HTML is then built and
 * saved. SaveFilmCardToFile makes the folders first, then the images, then the card, adding each
 * file to TWrittenFiles with whether it is new, and stops at the first failure with its message.
 * TCardFolder picks plain new-file writes in a folder of the export's own or written-aside
 * replacement in a shared one. ExportFilmCards runs this per key into one folder, stops at a
 * cancel or the first failure, and ends the deferred syncs before composing the failure text.
 */
#include "FilmCardExportU.h"

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SafeFileU.h"
#include "TextFormsU.h"

namespace fs = std::filesystem;
using codepage::PathText;

// The parts are joined with '/' whatever the platform's separator is. Each part is encoded on its
// own, so the joining slashes are never encoded.
std::string RelativeAddress(const fs::path& Relative) {
  std::string address;
  for (const fs::path& part : Relative) {
    if (!address.empty()) address += '/';
    address += PercentEncode(part.native());
  }
  return address;
}

void FinishExportSync(TDeferredSync& Sync, TExportResult& Result, std::string& Failure) {
  try {
    Sync.Finish();
  } catch (const Exception& e) {
    // A failed Finish aborts the result and adds its message after any earlier failure on a new
    // line, so the first cause stays first.
    Result.Aborted = true;
    Failure = Failure.empty() ? e.what() : Failure + "\r\n" + e.what();
  }
}

namespace {

// The image File copied to Target. In a folder of the export's own (TCardFolder::kOwn) nothing else stands,
// so nothing is looked at first and no file is written aside: a card is mostly such calls, and the looks
// and temporary files cost more than the writing.
bool CopyImage(const fs::path& File, const fs::path& Target, TCardFolder Into, TFileFailure* Failure = nullptr) {
  try {
    // The whole source is read before the target is touched, so an unreadable image leaves nothing
    // written at Target.
    const std::string bytes = ReadWholeFile(File);
    if (Into == TCardFolder::kOwn)
      WriteNewFile(Target, bytes);
    else
      WriteFileAtomically(Target, bytes, false, TAtomicFile::kReplaceLink);
    return true;
  } catch (const EInOutError& e) {
    if (Failure) *Failure = {e.Reason(), e.Message()};
    return false;
  } catch (const Exception& e) {
    if (Failure) *Failure = {{}, e.Message()};
    return false;
  }
}

bool WriteThumbnail(const fs::path& Image, const fs::path& Target, const TImageSettValues& Sizes, TCardFolder Into,
                    TFileFailure* Failure = nullptr) {
  const fs::path own = GetThumbnailFileName(Image);
  std::error_code error;
  // The record's own thumbnail is used only when it is a regular file, with a link not followed.
  // When it is missing or its copy fails, the thumbnail is made from the image instead.
  if (fs::is_regular_file(fs::symlink_status(own, error))) {
    // An own folder's thumbnail folder was made with the card's.
    if (Into == TCardFolder::kShared) MakeFolders(Target.parent_path(), error);
    if (CopyImage(own, Target, Into, Failure)) return true;
  }
  return MakeThumbnailFile(Image, Target, Sizes.ThumbnailWidth, Sizes.ThumbnailHeight);
}

}  // namespace

std::string RecordFileFailureText(std::string_view What, const std::string& Title, const fs::path& File,
                                  const TFileFailure& Failure) {
  const std::string text =
      std::string(What) + std::string(" записи «"_w) + Title + std::string("» в "_w) + PathText(File);
  if (!Failure.Reason.empty()) return text + ": " + Failure.Reason + ".";
  return Failure.Message.empty() ? text + "." : text + ".\r\n" + Failure.Message;
}

bool CopyImageFile(const fs::path& File, const fs::path& Target, TFileFailure* Failure) {
  return CopyImage(File, Target, TCardFolder::kShared, Failure);
}

bool WriteThumbnailOf(const fs::path& Image, const fs::path& Target, const TImageSettValues& Sizes) {
  return WriteThumbnail(Image, Target, Sizes, TCardFolder::kShared);
}

namespace {

std::string CannotCreate(const fs::path& folder) {
  return std::string("Не удалось создать каталог "_w) + PathText(folder) + std::string("\r\nЭкспорт прерван."_w);
}

// The folder made, or found as a folder (an own folder the export made for an earlier card).
void MakeOwnFolder(const fs::path& folder, std::error_code& error) {
  error.clear();
  // A false return with no error means something already stood there; it is accepted only as a
  // directory (link not followed), else not_a_directory.
  if (fs::create_directory(folder, error) || error) return;
  if (!fs::is_directory(fs::symlink_status(folder, error)) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
}

}  // namespace

std::string SaveFilmCardToFile(const TExportSource& Source, int Key, const fs::path& FileName,
                               const fs::path& ImagesFolder, TWrittenFiles& Written) {
  TExportedFiles files(Source, Key);
  return SaveFilmCardToFile(Source, Key, FileName, ImagesFolder, Written, files);
}

std::string SaveFilmCardToFile(const TExportSource& Source, int Key, const fs::path& FileName,
                               const fs::path& ImagesFolder, TWrittenFiles& Written, TExportedFiles& Files,
                               TCardFolder Into, const fs::path& FinalFolder) {
  const TSDataBase& dataBase = *Source.DataBase;
  // A deleted record is refused before any folder or file is made.
  if (dataBase.IsDeleted(Key)) return std::string("Запись удалена: карта фильма не сохранена."_w);
  const bool own = Into == TCardFolder::kOwn;
  const auto makeFolder = [&](const fs::path& folder, std::error_code& error) {
    if (own)
      MakeOwnFolder(folder, error);
    else
      Written.MakeFolders(folder, error);
  };
  // In an own folder nothing stood before, so every file is new. In a shared one, this must be
  // asked before the write, since afterwards the file stands.
  const auto isNewAt = [own](const fs::path& file) { return own || !TWrittenFiles::Stands(file); };
  const fs::path folder = FileName.parent_path();
  // Where the user will find a file: its place in the final folder when the card is made elsewhere first.
  const auto shown = [&](const fs::path& file) {
    // For a card staged as "S/x.html" with FinalFolder "F", "S/x.html.files/a.jpg" is shown as
    // "F/x.html.files/a.jpg".
    return FinalFolder.empty() ? file : FinalFolder / file.lexically_relative(folder);
  };
  // Wanted by a failure only: a card made whole never reads it.
  const auto title = [&] { return GetRecordTitle(dataBase, Key); };
  std::error_code error;
  makeFolder(folder, error);
  if (error) return CannotCreate(shown(folder));
  const TPathList& images = Files.Images();
  const fs::path imageFolder = folder / ImagesFolder;
  // The image folder is made only when there are images and ImagesFolder is not ''. With '' the
  // images go into the card's folder, already made above.
  if (!images.empty() && !ImagesFolder.empty()) {
    makeFolder(imageFolder, error);
    if (error) return CannotCreate(shown(imageFolder));
  }
  const bool thumbnails = Source.CardOptions.FilmCard.IsUseThumbnailsInFilmCard;
  if (!images.empty() && thumbnails) {
    // Made here to be noted with the rest; one that cannot be made fails the first thumbnail.
    std::error_code ignored;
    // Every image lands in imageFolder, so the first image's thumbnail name gives the thumbnail
    // folder for all of them.
    makeFolder(GetThumbnailFileName(imageFolder / images.front().filename()).parent_path(), ignored);
  }
  TPathList cardImages;
  for (const fs::path& image : images) {
    const fs::path target = imageFolder / image.filename();
    const bool isNew = isNewAt(target);
    TFileFailure failure;
    if (!CopyImage(image, target, Into, &failure))
      return RecordFileFailureText("Не удалось скопировать изображение"_w, title(), shown(target), failure);
    Written.Add(target, isNew);
    if (thumbnails) {
      const fs::path thumb = GetThumbnailFileName(target);
      const bool thumbIsNew = isNewAt(thumb);
      if (!WriteThumbnail(image, thumb, Source.Image, Into, &failure))
        return RecordFileFailureText("Не удалось создать эскиз"_w, title(), shown(thumb), failure);
      Written.Add(thumb, thumbIsNew);
    }
    // The card refers to each copy by its address relative to the card's folder.
    cardImages.push_back(RelativeAddress(ImagesFolder / image.filename()));
  }
  TCatList categories;
  if (Source.Tree) Source.Tree->GetRecordCategories(Key, categories);
  // Null, not an empty list, is passed when there is no tree, so the card can tell "no categories
  // kept" from "none assigned".
  const TCatList* cats = Source.Tree ? &categories : nullptr;
  const TFilmCardSettValues& card = Source.CardOptions.FilmCard;
  const bool isNew = isNewAt(FileName);
  try {
    const std::string html = BuildFilmCardHtml(dataBase, Key, cardImages, TextLines(Files.Description()),
                                               card.HighLightedItems, card.CoverWidthRatio / 100.0,
                                               card.IsDisplayEmptyFields, true, cats, false, "", Source.CardOptions);
    if (own)
      SaveTextToNewFile(html, FileName);
    else
      SaveTextToFile(html, FileName);
  } catch (const EInOutError& e) {
    return RecordFileFailureText("Не удалось сохранить карту фильма"_w, title(), shown(FileName), {e.Reason(), e.Message()});
  } catch (const Exception& e) {
    return RecordFileFailureText("Не удалось сохранить карту фильма"_w, title(), shown(FileName), {{}, e.Message()});
  }
  Written.Add(FileName, isNew);
  return {};
}

TExportResult ExportFilmCards(const TExportSource& Source, const fs::path& Folder, const TExportControl& Control) {
  TExportResult result;
  TWrittenFiles written;
  std::error_code folderError;
  // The error is not read here. A folder that cannot be made fails the first card when it makes
  // its folder; with no keys nothing fails.
  fs::create_directories(Folder, folderError);
  TDeferredSync sync(Folder);
  std::string failure;
  const int total = static_cast<int>(Source.Keys.size());
  for (int key : Source.Keys) {
    if (Control.IsCancelled()) {
      result.Aborted = true;
      break;
    }
    // The name stays in Windows-1251 for the messages and is converted to UTF-8 only for the path.
    const std::string name = GetRecordFileTitle(*Source.DataBase, key, kMaxCardTitleBytes) + ".html";
    const fs::path fileName = Folder / codepage::ToUtf8(name);
    const std::string error =
        SaveFilmCardToFile(Source, key, fileName, fs::path(codepage::ToUtf8(name + ".files")), written);
    if (!error.empty()) {
      ++result.Failed;
      // The failed card is not counted as exported, and the loop stops at it.
      result.Aborted = true;
      failure = std::string("Возникла ошибка при сохранении карты фильма "_w) + name + "\r\n" + error;
      break;
    }
    ++result.Exported;
    Control.Report(result.Exported, total);
  }
  // Syncs are finished even after a cancel or failure, and before the failure text is built, so a
  // sync failure joins the same message.
  FinishExportSync(sync, result, failure);
  if (!failure.empty()) result.Error = written.FailureText(failure);
  return result;
}
