#pragma once
// Writing the film values the user left ticked in the web-search window into a record: into a record of a
// catalogue (through the editing entry point, with the record folder's pending lists), or into the editors
// of the open record window, which stores nothing until it applies. The chosen web images are handed to
// the image queue in both cases.
//
// The window copies in what its film page holds and the settings it works with; nothing here reads a
// widget or the program's settings store. Used on the user-interface thread only. Texts are Windows-1251.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "CalendarU.h"
#include "CodePageU.h"
#include "SettingsU.h"

class TCatalogueEdits;
class TOpenCatalogue;
class TSDataBase;
class TWebImageList;

// What the editors of the film page hold.
struct TFilmPageValues {
  std::string Name, OrigName, Genre;
  std::string Year;  // the year box's text
  std::string Time;  // the running-time editor's text "hh:mm"
  std::string Producer, ProducedBy, Actors;
  int Rating = -1;  // the selected item of the rating box (0 to 10); -1 when none is selected
  std::string ImdbRating, ImdbVotes;
  bool HasPremiere = false;  // the premiere picker's check mark
  TDate Premiere = 0;
  std::array<std::string, 6> UserFields;
  std::string Description;  // the description editor's text
};

struct TApplyToRecordInput {
  TFilmPageValues Page;
  TWebSettValues Web;                    // [WebSearch]: which values are taken
  TRecordWindowSettValues RecordWindow;  // [RecordWindow]: FileUrlPosition and the defaults of a new record
  bool UseCatFilter = false;             // [Main] IsUseCatFilter
  bool CatFilterByChildElements = true;  // [Main] IsCatFilterByChildElements
  // Nobody is there to answer a question (a batch walking by itself): with no web image chosen, the record's
  // old images stay rather than the user being asked whether to delete them.
  bool Unattended = false;
};

// Queues the full-size image Url for record Key (the program passes TImageDownloader::Add). Hold: the hold
// of the record's old images that the image is to replace (RecordFolderU: HoldForReplacement), 0 for none;
// the download carries it, so that its end ends that hold.
using TQueueImage = std::function<void(int key, const std::string& url, std::uint64_t hold)>;

struct TApplyToRecordResult {
  bool RecordUpdated = false;
  int Key = -1;       // the record written: the caller's SearchRecordKey and [Main] ActiveRecordKey
  std::string Error;  // the message for the caller to show when the write failed
  // The chosen images (with images taken) and those of them that could not be queued, having no full-size
  // address: the caller tells the user about these.
  int ImagesChosen = 0;
  int ImagesNotQueued = 0;
  // Unattended, old images to be deleted but no web image chosen: the old images were kept unasked.
  bool OldImagesKept = false;
};

// "N из M выбранных изображений не добавлены в очередь загрузки...": the message about chosen images that
// could not be queued; '' when every chosen image was.
std::string ImagesNotQueuedText(const TApplyToRecordResult& result);

inline constexpr std::string_view kApplyToRecordError = "Ошибка при обновлении полей записи."_w;

// The editors of the open record window, as ApplyToRecord fills them.
class IRecordEditorTarget {
 public:
  enum class TEditor {
    Name, OrigName, Genre, Year, Time, ProducedBy, Actors, Producer, ImdbRating, ImdbVotes,
    UserField1, UserField2, UserField3, UserField4, UserField5, UserField6,
  };

  virtual ~IRecordEditorTarget() = default;
  // The record the window edits and its catalogue.
  virtual int RecordKey() const = 0;
  virtual const TSDataBase& RecordCatalogue() const = 0;
  virtual void SetEditorText(TEditor editor, const std::string& text) = 0;
  virtual void SetRating(int item) = 0;
  // Ticks the premiere and shows Date.
  virtual void SetPremiere(TDate date) = 0;
  // Every image the window lists joins its removed images (deleted when its changes are saved); the list
  // is emptied. Hold, when not 0: web images were queued under that hold to take their place, and the old
  // images go only once one of them is stored.
  virtual void RemoveAllImages(std::uint64_t hold) = 0;
  virtual std::string DescriptionText() const = 0;
  virtual void SetDescriptionText(const std::string& text) = 0;
};

// Writes the ticked values into record Key of Catalogue through Edits (IsNew: a record just appended,
// which takes the record window's defaults), stages the description with "IsDescr", lists the old images
// for deletion (holds them for their replacements when web images are queued) and queues the chosen web
// images; WebImages is emptied after queuing. A value or description the page leaves blank keeps the stored
// one. On a failure what was written stays,
// RecordUpdated is false and Error holds kApplyToRecordError; a key that is no live record is such a
// failure before anything is written. The question about deleting the old images goes through the
// services.
TApplyToRecordResult ApplyToRecord(TOpenCatalogue& catalogue, TCatalogueEdits& edits, int key, bool isNew,
                                   const TApplyToRecordInput& input, TWebImageList& webImages,
                                   const TQueueImage& queueImage);
// The same into the record window's editors: the catalogue is not touched; images are queued for the
// window's record.
TApplyToRecordResult ApplyToRecord(IRecordEditorTarget& target, const TApplyToRecordInput& input,
                                   TWebImageList& webImages, const TQueueImage& queueImage);

// Whether a link's address names a file of the user's: a file: URL, or an absolute path ("/...", "C:\...",
// "\\server\...") as the link dialog writes it. A web address is none.
bool IsFileLinkAddress(std::string_view address);
// The links ("<a" ... "</a>", letter case ignored) of the description Old that a new text takes over: those
// to the user's files, each once and not when NewText holds the same link already, each followed by CR LF.
// Any other link (the site's own under its text) belongs to Old's text and goes with it.
std::string CarriedLinksText(std::string_view old, std::string_view newText);
// The description that takes the web text New (trimmed): appended to Old after CR LF, or in its place with
// Old's carried links (CarriedLinksText) kept above it (FileUrlPosition 0) or below it. Appending an empty
// text leaves Old as it is.
std::string ComposeDescription(std::string_view old, std::string_view newText, bool append, int fileUrlPosition);
