#pragma once
// HTML film cards: one record's card written to a file with copies of its images, and the export of a
// card per record into a folder. The built-in card is used, in its export form.

#include <filesystem>
#include <string>
#include <string_view>

#include "ExportSourceU.h"

class TDeferredSync;

// How an export ended. Exported counts what was written whole; a failed card is never counted.
struct TExportResult {
  int Exported = 0;
  int Failed = 0;
  bool Aborted = false;  // cancelled, or stopped by Error
  std::string Error;     // '' or the message, naming the files written so far
};

// The longest card title in UTF-8 bytes. Names stay within 255 bytes: "<title>.html.files", and also the
// temporary file ".<title>.html.tmp<pid>-<n>" a card is written to before it takes its name.
inline constexpr std::size_t kMaxCardTitleBytes = 200;

// Writes the card of record Key to FileName, with its images (those not queued for deletion) copied into
// the card's folder + ImagesFolder ('' puts them beside the card) and, when the card uses thumbnails, their
// thumbnails in "Thumbnails" there. The card refers to the copies by relative addresses. Every file is
// written whole or not at all. '' on success, else the message; the files written are added to Written.
std::string SaveFilmCardToFile(const TExportSource& Source, int Key, const std::filesystem::path& FileName,
                               const std::filesystem::path& ImagesFolder, TWrittenFiles& Written);
// Where a card's files go: a folder where other files may stand, each then written aside and put in place
// whole (a link replaced, never followed); or a folder of the export's own that nothing else writes to and
// that holds none of the card's names (a staging folder), where each file is simply made.
enum class TCardFolder { kShared, kOwn };
// The same with the record's files read through Files, which other parts of an export may share. A card made
// in a folder of its own first names in its messages the files as they will stand in FinalFolder ('' when
// FileName's folder is the card's final one).
std::string SaveFilmCardToFile(const TExportSource& Source, int Key, const std::filesystem::path& FileName,
                               const std::filesystem::path& ImagesFolder, TWrittenFiles& Written,
                               TExportedFiles& Files, TCardFolder Into = TCardFolder::kShared,
                               const std::filesystem::path& FinalFolder = {});

// One card per key of Source into Folder (created): "<title>.html" with "<title>.html.files/", the title
// cut to kMaxCardTitleBytes. Two records of the same title write the same card; the later one stays.
// The first card that fails stops the export.
TExportResult ExportFilmCards(const TExportSource& Source, const std::filesystem::path& Folder,
                              const TExportControl& Control);

// Ends the deferred syncs of an export's files (see TDeferredSync): when the file system cannot put them
// on the disk, the export is failed and the reason added to Failure.
void FinishExportSync(TDeferredSync& Sync, TExportResult& Result, std::string& Failure);

// The address of a file below a page's folder: each part of the relative path percent-encoded as the file
// system's UTF-8 bytes, joined by "/", so that any name reaches its file from any page encoding.
std::string RelativeAddress(const std::filesystem::path& Relative);

// Why a record's file could not be copied or written: the reason alone where there is one the user can act
// on ("нет места на диске"), else the whole message.
struct TFileFailure {
  std::string Reason;
  std::string Message;
};
// "<What> записи «<Title>» в <File>: <reason>.", or the message on a line of its own where no reason is known.
std::string RecordFileFailureText(std::string_view What, const std::string& Title, const std::filesystem::path& File,
                                  const TFileFailure& Failure);

// The image File copied to Target; false when it cannot be read or written, with why in *Failure.
bool CopyImageFile(const std::filesystem::path& File, const std::filesystem::path& Target,
                   TFileFailure* Failure = nullptr);
// A thumbnail of Image written to Target: the record's own thumbnail copied when it has one, else made.
bool WriteThumbnailOf(const std::filesystem::path& Image, const std::filesystem::path& Target,
                      const TImageSettValues& Sizes);
