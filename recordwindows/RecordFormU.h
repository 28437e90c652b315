#pragma once
// The record window's rules without widgets: the values its editors hold, loading them from a record,
// checking and saving them back, the panel summaries, the disc copies, navigation through the view, the
// image list with its hand-over to the catalogue's pending lists and its roll-back, the description links
// and the category list. The window (fmRecordU) shows these values and routes its events here; tests drive
// this class with scripted services and no screen.
//
// Used on the user-interface thread only. Texts are Windows-1251.

#include <QImage>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ApplyToRecordU.h"
#include "CalendarU.h"
#include "DroppedFilesU.h"
#include "OpenCatalogueU.h"
#include "ScanEntriesU.h"
#include "SettingsU.h"
#include "TextFormsU.h"

class TSDataBase;
class TSDataSet;
struct TCatalogueChange;
class TMainWindow;
class TJobContext;

enum class TRecordMode : std::uint8_t { New = 0, Edit = 1, Scan = 2 };

// What the editors of the record window hold. Number boxes hold their text as typed; Rating is the item
// index of the rating box, -1 while the stored rating is none of its items.
struct TRecordValues {
  std::string Name, OrigName, Genre, Year, Time, Size, Lang, Subtitles;
  int Rating = 0;
  std::string ImdbRating, ImdbVotes;
  bool HasDebtor = false, HasDebtTerm = false;
  std::string Debtor;
  TDate DebtFrom = 0, DebtTo = 0;
  bool IsSerial = false;
  std::string Season, EpisodesCount;
  std::vector<bool> Episodes;  // one tick per episode item, episode n at n - 1
  std::string Medium, Group, NFilm, NDisc;
  TTextList AudioTracks;
  std::string VideoCodec, VideoContainer, Quality, VideoBitrate, FrameWidth, FrameHeight;
  bool HasPremiere = false;
  TDate Premiere = 0;
  TDate CreationDate = 0;
  std::string EditDate;  // shown only; '' for none
  std::string ProducedBy, Producer, Actors;
  std::array<std::string, 6> UserFields;
};

// One item of the category list: the category's path, its id and icon, and whether the record is in it.
struct TCategoryItem {
  std::string Path;
  int Id = 0;
  int ImageIndex = 0;
  bool Checked = false;
};

// The web search fills the form's values, image lists and description through IRecordEditorTarget; the
// catalogue hears of them only when the form applies.
class TRecordForm final : public IRecordEditorTarget {
 public:
  // MainWindow is told about the record's new place in the view (modes 0 and 1; may be null); Scan
  // serves mode 2. The [RecordWindow] and [Image] settings are copied from the program's settings store
  // (defaults without one); the window writes the layout back.
  explicit TRecordForm(TMainWindow* mainWindow = nullptr, TScanEntries* scan = nullptr);
  ~TRecordForm() override;
  TRecordForm(const TRecordForm&) = delete;
  TRecordForm& operator=(const TRecordForm&) = delete;

  TRecordWindowSettValues Sett;
  TImageSettValues ImageSett;

  // --- State.
  TRecordMode Mode = TRecordMode::New;
  TSDataBase* DataBase = nullptr;
  TSDataSet* DataSet = nullptr;
  int Key = -1;
  bool Saved = false;             // an apply succeeded during the window's life
  bool CategoriesEdited = false;  // the category list was changed, or a new record went to the active category
  TRecordValues Values;
  TPathList Images;         // the record's images in display order, entry 0 the cover
  std::string Description;  // lines joined by CR LF
  TPathList AddedImages;    // copied into the record folder since the last apply
  TPathList RemovedImages;  // taken out of the list since the last apply
  std::vector<TCategoryItem> Categories;

  // Readies the form for a record. Mode 0 appends a new record with an empty folder; modes 1 and 2 load
  // record Key. Images and description come from the record folder (mode 1, without the images waiting
  // for deletion) or from the scan entry (mode 2).
  void Prepare(TSDataBase& dataBase, TSDataSet& dataSet, TRecordMode mode, int key);
  // "Создание новой записи" for a new record, else the title, " / " and the original title (the parts set).
  std::string Caption() const;
  bool CanGoPrevious() const;
  bool CanGoNext() const;
  bool CanWebSearch() const { return Mode != TRecordMode::Scan; }
  bool CanAddFromClipboard() const { return Mode != TRecordMode::Scan; }

  // --- Checks and saving.
  // The message naming every box whose text cannot be read, '' when all can.
  std::string ValidationMessage() const;
  // The message above when there is one; false then.
  bool ValidateNumbers();
  // Asks when the number of languages and of audio tracks differ; false when the user declines.
  bool CheckAudioAgainstLanguages();
  // The duplicate question, the checks and the save; false when refused (every edit stays).
  bool ApplyChanges();
  // After a successful apply that keeps the window open: mode 0 becomes mode 1 and the record is loaded
  // again from the catalogue.
  void ReloadAfterApply();
  // Moves to the previous (-1) or next (+1) row of the view, applying first when the settings say so.
  // False when nothing moved.
  bool Navigate(int step);
  // The window closes: without any apply a new record is discarded; images added since the last apply
  // are deleted; the main window's active record becomes this one when it is a live catalogue record.
  void Close();

  // --- Summaries of collapsed panels: label name -> text.
  std::map<std::string, std::string> Summaries() const;
  std::string EpisodesSummary() const;
  int AudioTrackCount() const { return static_cast<int>(Values.AudioTracks.size()); }
  // The readable text of an audio track; the record's audio stored as plain text reads as it stands.
  std::string AudioTrackText(int row) const;

  // --- Small field commands.
  void GenerateDiscNumber();
  // Bytes typed by the user: digits kept, divided by 2^20, halves to even.
  void SetSizeFromBytes(std::string_view bytes);
  // Minutes typed by the user; false (nothing changed) when the text is not all digits.
  bool SetTimeFromMinutes(std::string_view minutes);
  void SetDebtor(bool ticked);
  void SetDebtTerm(bool ticked);
  // Grows or shrinks the episode list to Count items; ticks of the items kept stay.
  void SetEpisodeCount(int count);

  // --- Images.
  // Adds a picture file (copied into the record folder in modes 0 and 1); false with the message shown
  // when nothing was added.
  bool AddImageFile(const std::filesystem::path& file);
  bool AddImagePicture(QImage picture);
  // Takes the listed rows out of the list (no file is deleted).
  void DeleteImages(std::vector<int> rows);
  bool MoveImage(int from, int to);
  // A change of the open catalogue: images stored into the record's folder meanwhile (by the image
  // downloader) join the end of the list; when the downloads meant to replace the old images the web
  // search removed have ended with none stored, those come back to its top. True when the list changed.
  bool TakeStoredImages(const TCatalogueChange& change);

  // --- Description.
  // Dropped files: a ".txt" file (any letter case) replaces the description, anything else is added as
  // an image (copied into the record folder in modes 0 and 1). In two steps, so that a job stores the
  // files off the UI thread (DroppedFilesU): the job's input (no files while the view is empty), then its
  // outcome taken in the order dropped. False when the form is no longer on the record the drop was meant
  // for: nothing is taken then (the caller drops the outcome). Failures gets the message of each picture
  // refused.
  TDropInput DropInput(const std::vector<std::filesystem::path>& files) const;
  bool TakeDroppedFiles(const TDropInput& input, const TDropOutcome& outcome, std::vector<std::string>& failures);
  // A link to a file that opens it whatever letters its path holds, with its caption as the setting
  // [RecordWindow] FileUrlText says, and a line end.
  static std::string FileLinkMarkup(const std::filesystem::path& file, std::string_view fileUrlText);
  // The links to the files at the top or the bottom of the description, as [RecordWindow] FileUrlPosition says.
  void AddFileLinksToDescription(const std::vector<std::string>& files);
  // The description without the run of style names some pasted pages bring; true when it was there.
  static bool RemoveStyleNameRun(std::string& text);

  // --- Categories.
  void SetCategoryChecked(int index, bool checked);
  void SetAllCategoriesChecked(int mode);  // 0 untick all, 1 tick all, 2 invert

  // The value list of a box: the field's distinct values over the open catalogue, sorted; empty for a user
  // field whose value generation is off.
  std::vector<std::string> ValueList(std::string_view fieldName) const;

  // --- Technical data, series and audio tracks (RecordFormTechU.cpp).
  // Reading the technical data of video files is a job that the window watches: the request is copied on
  // the UI thread, ReadTechInfoOf runs on the job's thread, and TakeTechInfo puts what was read into the
  // editors on the UI thread once the job has finished.
  struct TTechInfoRequest {
    std::vector<std::filesystem::path> Files;
    // The program folder's MediaInfo library: while it exists the library reads every file, otherwise the
    // AVI and Matroska readers do by extension.
    std::filesystem::path MediaInfoLibrary;
  };
  static TTechInfoRequest TechInfoRequestOf(std::vector<std::filesystem::path> files);
  struct TTechInfo {
    std::vector<std::filesystem::path> Files;  // the files read; none: nothing to take
    std::int64_t Minutes = 0, Size = 0;
    std::string FrameWidth, FrameHeight, VideoCodec, VideoContainer, VideoBitrate, AudioCodec;
    int AudioTracks = 0;
  };
  // Reads the files on a scan store of its own (neither the catalogue nor an open auto-fill scan sees its
  // records) and merges them as the auto-fill merges the parts of one film: the sum of all running times
  // and sizes, the video data and tracks of the first file. Touches nothing but the files. Stops between
  // files when the job is cancelled (Context may be null). A file that cannot be opened for reading (gone,
  // a folder, a pipe) raises "Не удалось прочитать файл", so that nothing is taken.
  static TTechInfo ReadTechInfoOf(const TTechInfoRequest& request, const TJobContext* context = nullptr);
  // Puts what was read into the editors (an empty track list leaves the tracks as they were), adds the file
  // links when the settings say so, proposes the title from the first file while both titles are empty,
  // and remembers that file's folder for the next dialog.
  void TakeTechInfo(const TTechInfo& info);
  // The file name without the first occurrence of its extension: film.avi.avi -> film.avi.
  static std::string TitleFromFileName(const std::filesystem::path& file);
  // Ticks (or unticks) episodes From..To, From below 1 counting as 1; the walk stops at the last item and
  // a reversed range changes nothing.
  void SelectEpisodeRange(int from, int to, bool tick);
  void SetAllEpisodes(int mode);  // 0 untick all, 1 tick all, 2 invert
  // The question that multiplies the running time by the ticked episodes; '' when the command does not
  // apply (no series, one item or none, a zero or unreadable time, one episode ticked or none).
  std::string RecalculateTimeQuestion() const;
  // Asks that question and, on Yes, multiplies the time. False when nothing changed.
  bool RecalculateTimeByEpisodes();
  // The series text the editors make; '' when the series box is off.
  std::string SeriesTextOfValues() const;
  // The refusal shown when that text would not fit the series field; '' when it fits.
  std::string SeriesLengthMessage() const;
  // A track is added, or row Row replaced, only while the packed list still fits the track field; false
  // with the message shown otherwise (the list unchanged).
  bool AddAudioTrack(const std::string& track);
  bool ReplaceAudioTrack(int row, const std::string& track);
  void DeleteAudioTrack(int row);
  // Before the web search: a new record must be stored first, which the user is asked to agree to. False
  // when the search does not start (declined, or the apply refused).
  bool ReadyForWebSearch();
  // The characters the track field can hold; 255 without a catalogue.
  std::size_t AudioCodecCapacity() const;

  // --- The web search's values (IRecordEditorTarget).
  int RecordKey() const override { return Key; }
  const TSDataBase& RecordCatalogue() const override { return *DataBase; }
  void SetEditorText(TEditor editor, const std::string& text) override;
  void SetRating(int item) override { Values.Rating = item; }
  void SetPremiere(TDate date) override;
  void RemoveAllImages(std::uint64_t hold) override;
  std::string DescriptionText() const override { return Description; }
  void SetDescriptionText(const std::string& text) override { Description = text; }

 private:
  void LoadRecord();
  void SaveRecordFiles();   // images and description: what may fail before any field is written
  void SaveRecordFields();
  void SaveImages();
  void FillCategoryList(const std::vector<int>& ids);
  std::vector<int> CheckedCategoryIds() const;
  void LoadSharedLists();
  void DeleteUnappliedImages();
  void DropUnappliedHolds();
  std::string Text(std::string_view field) const;
  void Put(std::string_view field, const std::string& text);
  void PutInteger(std::string_view field, int value);
  std::string FieldCaption(std::string_view field, std::string_view fallback) const;

  TMainWindow* mainWindow_;
  TScanEntries* scan_;
  int rowBeforeApply_ = -1;  // the record's view row before the last apply
  // The images each web search removed for the downloads it queued, by its hold, in the list's order: held
  // in the catalogue when the window applies, unless the downloads have ended by then.
  std::vector<std::pair<std::uint64_t, TPathList>> replacing_;
  // The record's audio as loaded when it is plain text rather than a track list; '' otherwise.
  std::string plainAudio_;
  std::vector<int> discMates_;  // the other records of the disc the last apply wrote to
};
