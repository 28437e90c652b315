#pragma once
// The rules of the web-search window, without a widget: the pages and the moves between them, the record
// keys of a batch, the query list, the steps of the worker and their completions, which controls are
// enabled, visible and default, the caption, the counters, the plug-in list, the thumbnails' selection, and
// writing the taken values into the record. fmWebSearch shows what these rules hold and routes the user's
// input to them; tests drive them with a recording window and fake plug-ins.
//
// Used on the user-interface thread only. While a worker runs (page Loading) the web data module's
// SearchResults, Movie and WebImages belong to it: nothing here reads them until its completion runs.
// Texts are Windows-1251.

#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ApplyToRecordU.h"
#include "SettingsU.h"
#include "WebSearchResultsU.h"

class IRecordEditorTarget;
class TCatalogueEdits;
class TMainWindow;
class TOpenCatalogue;
class TWebMovie;
class TWebSearchTread;
class TdmWeb;

enum class TWebSearchPage { Results, FilmInfo, Images, Loading };

// "Результаты поиска", "Описание фильма", "Выбор изображений", "Загрузка": the page's name in messages.
std::string WebSearchPageName(TWebSearchPage page);

// Every "." and "_" becomes a blank, then the text is trimmed.
std::string CleanQueryText(std::string_view text);
// The query list of a record: the cleaned title when not empty, then every trimmed part of the cleaned
// original title split at ";" that is not empty and does not begin with "&#".
std::vector<std::string> QueriesOf(std::string_view name, std::string_view origName);
// The film page's editors as the web film record fills them (FillFilmInfo): ids 0, 1, 20, 2, 3, the running
// time id 4 in whole minutes as "hh:mm" (not a number: 0), 7, 8, the premiere id 9 (checked when not
// empty), the IMDb rating id 10 with "." as the decimal separator DecimalSeparator, 11, the rating id 5 as
// an item 0..10 (not a number: 0), 12, user fields ids 14..19.
TFilmPageValues FilmPageValuesOf(const TWebMovie& movie, char decimalSeparator);

// The shape of the thumbnail grid: at least one column whatever the width; rows enough for Count images.
struct TThumbnailGridShape {
  int Columns = 1;
  int Rows = 0;
};
inline constexpr int kThumbnailCellSide = 150;
TThumbnailGridShape ThumbnailGridShape(int gridWidth, int count);

// What the window's controls show, computed from the rules' state.
struct TWebSearchControls {
  TWebSearchPage Page = TWebSearchPage::Results;
  std::string Caption;  // the window's caption (UpdateCaption)
  bool BackEnabled = false;
  bool NextEnabled = false;
  bool AddVisible = false;
  bool EditVisible = false;
  std::string EditCaption;  // "Ок" from the record window, else "Редактировать"
  bool AbortVisible = false;
  bool OpenUrlVisible = false;
  std::string OpenUrlHint;  // "Открыть страницу фильма в браузере (%s)"
  bool PluginsEnabled = false;
  bool PluginOptionsVisible = false;
  bool PluginOptionsEnabled = false;  // the active plug-in has an options window
  bool SkipVisible = false;
  bool SkipEnabled = false;
  enum class TDefault { None, Add, Edit, Next } Default = TDefault::None;
  bool NextCountdown = false;  // btnNext counts down 30 seconds and presses itself
  int PageShows = 0;           // counts the page changes: the countdown starts anew at each
  bool ResultsPanelShown = false;
  // "Увы, поиск не дал результатов" over an empty view; over the hits too when the chosen hit's film or images
  // page could not be had.
  bool NoResultsVisible = false;
  // What the strip says: "Увы, поиск не дал результатов"; "Поиск прерван." after the user cancelled the
  // search; or, when the search got none of its pages or the chosen hit's film or images page failed, that
  // the page could not be had and why (NoResultsIsError).
  std::string NoResultsText;
  bool NoResultsIsError = false;
  std::string ResultsCount;       // "Результатов: %d" or "Результатов: %d/%d" while filtering
  // In a batch: the chosen images of its records written so far that could not be queued (ImagesNotQueuedText
  // of their sum), the records it could not write, those it left because their film or images page could not
  // be had (each by its place and title, with the reason) and those whose old images were kept unasked; ''
  // while there are none.
  std::string BatchNotice;
  std::string ImagesCaption;      // "Изображения (%d шт)": the selected images
  std::string ImageCount;         // "Выбрано изображений: %d из %d"
  bool TimePastVisible = false;   // the elapsed time on the loading page
  std::string TimePast;           // "00:00:00"
  std::string BusyPicture;        // "LOADING2_01" .. "LOADING2_05"
};

// One item of the plug-in list: the checked plug-in at that position.
struct TPluginComboItem {
  std::string Text;  // display name " (" site ")"
  std::string Name, Site, Version, Author;
  // No verified mark: the program cannot check a plug-in's certificate, as the options window says.
};

// The window's side, implemented by fmWebSearch; a test records the calls.
class IWebSearchWindow {
 public:
  enum TPart : unsigned {
    wpControls = 1,   // Controls(), the page and the boxes of Settings()
    wpResults = 2,    // the result view: rows, the selected row
    wpImages = 4,     // the thumbnails: count, selection, order
    wpQueries = 8,    // the query list and the query text
    wpPlugins = 16,   // the plug-in list and its selected item (shown with its signals blocked)
    wpStatus = 32,    // the status text of the loading page
    wpFilmInfo = 64,  // the film page's editors take FilmValues()
    wpArrived = 128,  // the loading page shows ArrivedThumbnails()
  };
  virtual ~IWebSearchWindow() = default;
  // The rules changed these parts; the window shows them again from the rules.
  virtual void Changed(unsigned parts) = 0;
  // What the film page's editors hold now (read before a write into a record).
  virtual TFilmPageValues FilmPageValues() const = 0;
  // The window is to close (after the last record of a batch, after a write that closes it).
  virtual void CloseWindow() = 0;
};

// What the rules work on, handed in by the caller.
struct TWebSearchContext {
  TdmWeb* Web = nullptr;  // the web data module: the lists, the plug-ins, SearchRecordKey
  // The catalogue searched and its editing entry point; with an Editor they give only the distinct values.
  TOpenCatalogue* Catalogue = nullptr;
  TCatalogueEdits* Edits = nullptr;
  // The record window the search was opened from; null from the main window.
  IRecordEditorTarget* Editor = nullptr;
  // [WebSearch] of the program's settings: the window's boxes write into it at once.
  TWebSettValues* Settings = nullptr;
  TRecordWindowSettValues RecordWindow;  // [RecordWindow]: duplicates, generated values, separators
  bool UseCatFilter = false;             // [Main] IsUseCatFilter
  bool CatFilterByChildElements = true;  // [Main] IsCatFilterByChildElements
  TMainWindow* MainWindow = nullptr;     // selects the record worked on; may be null
  // The chosen images go here; empty: Web->ImageDownloader->Add.
  TQueueImage QueueImage;
  char DecimalSeparator = ',';
  // After every successful write into a record of the catalogue: the caller makes it [Main] ActiveRecordKey.
  std::function<void(int key)> RecordWritten;
};

// The title, original title and year of the record window's editors (FromRecordEditor).
struct TEditorTitle {
  std::string Name, OrigName, Year;
};

class TWebSearchRules {
 public:
  TWebSearchRules(TWebSearchContext context, IWebSearchWindow& window);
  // Close() when it has not run.
  ~TWebSearchRules();
  TWebSearchRules(const TWebSearchRules&) = delete;
  TWebSearchRules& operator=(const TWebSearchRules&) = delete;

  // --- Opening.
  // From the main window: an empty list means the one key -1; more than one key is a batch. Loads the
  // plug-in list and starts the first record.
  void PrepareForRecords(const std::vector<int>& keys);
  // From the record window: its record (Context.Editor->RecordKey()) with the editors' title.
  void PrepareForEditor(const TEditorTitle& title);

  // --- The operations of the window.
  void StartRecord(int key);
  void SetQuery(std::string_view text);  // the query box was edited: RefreshResults, countdown off
  void SelectQuery(int index);           // an item of the query box was picked
  void NextQuery();                      // lblSearchWord: the next query, from the last back to the first
  void StartSearch();
  void RefreshResults();
  void SelectResult(int row);
  void GoNext();  // also the end of btnNext's countdown; without a chosen hit it only stops the countdown
  void GoBack();
  void AbortWork();
  void Skip();  // btnSkip
  void AddRecord();
  void EditRecord();  // refused while the window works on no record (key -1)
  void SelectPlugin(int comboIndex);  // the user picked an item
  void ShowPluginOptions();
  void TogglePluginIndexSaving();  // lblPlugin
  void SortBy(int section);        // a header section of the results
  void StopCountdown();            // the mouse moved over the bottom bar
  void Tick();                     // the busy timer, every second on Loading

  // The boxes of the window that change more than their setting.
  void SetFilterByQuery(bool value);
  void SetDownloadImages(bool value);
  void SetSkipImageSelection(bool value);

  // --- The thumbnails (indexes into WebImages).
  void ToggleImage(int index);
  void MoveImageToFront(int index);  // Alt+click and the menu: first place, selected
  void ToggleImages(int first, int last);  // Space over a range; indexes past the last image are ignored
  void SelectAllImages(bool value);        // also the three kind boxes
  void SelectImageKind(std::uint8_t kind, bool value);
  bool AllImagesSelected() const { return selectAll_; }
  bool KindSelected(std::uint8_t kind) const;

  // Closing: aborts the worker, waits for it, then clears the lists and saves the window's settings
  // (position and size are the window's: it writes them before); a batch that could not queue some of its
  // chosen images, could not write some records, left records whose film pages could not be had or kept
  // records' old images unasked tells it, in one message. Once.
  void Close();

  // --- State.
  TWebSearchControls Controls() const;
  TWebSearchPage CurrentPage() const { return page_; }
  const std::vector<std::string>& Queries() const { return queries_; }
  const std::string& Query() const { return query_; }
  int QueryIndex() const { return queryIndex_; }
  const TSearchResultsDataModel& Results() const { return *results_; }
  int ResultRow() const { return resultRow_; }  // the chosen hit's row of the view; -1 for none
  const std::string& SelectedLink() const { return selectedLink_; }
  const std::string& Status() const { return status_; }
  const std::vector<TPluginComboItem>& PluginItems() const { return pluginItems_; }
  int PluginComboIndex() const { return pluginIndex_; }
  TFilmPageValues FilmValues() const;  // from the film record (FillFilmInfo)
  bool BatchMode() const { return keys_.size() > 1; }
  bool FromRecordEditor() const { return context_.Editor != nullptr; }
  const std::vector<int>& Keys() const { return keys_; }
  int KeyPosition() const { return keyPosition_; }
  int SearchRecordKey() const;
  bool RecordUpdated() const { return recordUpdated_; }
  // True when the record's year is not "0" and equals the hit's year: the row is drawn bold, its year green.
  bool IsYearMatch(const TWebSearchResult& hit) const;
  bool WorkerRunning() const { return worker_ != nullptr; }
  // The pictures of the thumbnails downloaded so far by the running thumbnail step, in the order they came;
  // emptied when such a step starts.
  const std::vector<QImage>& ArrivedThumbnails() const { return arrived_; }
  // The distinct values of a user field 1..6 for its box when [RecordWindow] IsGenerateValuesUserFieldN.
  std::vector<std::string> UserFieldValues(int field) const;
  std::string UserFieldCaption(int field) const;
  TWebSettValues& Settings() { return *context_.Settings; }
  const TWebSearchContext& Context() const { return context_; }

 private:
  void ShowPage(TWebSearchPage page);
  void FillPluginCombo();
  void BuildQueries(int key);
  void RecordTitle(std::string& name, std::string& origName, std::string& year) const;
  void StartWorker(int mode, void (TWebSearchRules::*done)(), std::string_view failure);
  void SearchDone();
  void StartThumbnails();
  void ThumbnailsDone();
  void StartImageUrls();
  void ImageUrlsDone();
  void StartFilmInfo();
  void FilmInfoDone();
  void NextRecord();
  bool Apply(int key, bool isNew);
  void Notify(unsigned parts);
  void ShowResultsPanel(bool show);
  void FinishStep(void (TWebSearchRules::*done)(), std::string_view failure);
  // The chosen hit's film or images page could not be had (stepError_): nothing of the film is offered to
  // write. The window says why on the hits; a batch walking by itself notes the record and goes on.
  void FilmPagesFailed();
  std::string CaptionText() const;
  // What the batch could not do as asked: the chosen images it could not queue, the records it could not
  // write, the records it left because their film pages could not be had, the records whose old images it
  // kept unasked; '' while there is nothing to tell.
  std::string BatchNoticeText() const;
  // A batch walking by itself (its countdown on): nobody is asked anything, what happened is told at its end.
  bool Unattended() const;

  // What Controls() reads of the lists the worker fills; frozen while a worker runs.
  struct TListState {
    int Hits = 0, AllHits = 0;
    bool Filtering = false;
    int Images = 0, SelectedImages = 0;
    bool PluginOptions = false;
  };
  TListState ListState() const;

  TWebSearchContext context_;
  IWebSearchWindow& window_;
  std::unique_ptr<TSearchResultsDataModel> results_;
  std::unique_ptr<TWebSearchTread> worker_;
  QObject guard_;  // the worker's hand-overs target it: dropped once the rules are gone
  std::vector<int> keys_;
  int keyPosition_ = 0;
  TWebSearchPage page_ = TWebSearchPage::Results;
  std::vector<std::string> queries_;
  std::string query_;
  int queryIndex_ = -1;
  int resultRow_ = -1;
  std::string selectedLink_;
  std::string status_;
  std::vector<TPluginComboItem> pluginItems_;
  int pluginIndex_ = -1;
  int elapsedSeconds_ = 0;
  bool abortRequested_ = false;
  bool recordUpdated_ = false;
  bool countdownOff_ = false;  // until the next page change
  bool resultsPanelShown_ = false;
  bool selectAll_ = false;
  bool kindSelected_[3] = {false, false, false};
  bool closed_ = false;
  bool noResultsVisible_ = false;
  std::string searchError_;  // the last search got none of its pages: the download's reason
  std::string pageError_;    // the chosen hit's film or images page could not be had: the download's reason
  bool searchCancelled_ = false;  // the last search was cancelled by the user
  // The batch's chosen images so far and those of them that could not be queued: shown in the window as the
  // walk goes on, told once when the window closes.
  int batchImagesChosen_ = 0, batchImagesNotQueued_ = 0;
  int batchOldImagesKept_ = 0;  // records whose old images stayed because nobody was asked
  int batchOldImagesKeptUnqueued_ = 0;  // ... because none of their chosen images had a full-size address
  int batchWriteFailures_ = 0;  // records the walk could not write and went past, the last one's reason
  std::string batchWriteError_;
  // Records the walk left as they were because their film or images page could not be had: "[2/3] "title":
  // reason" each.
  std::vector<std::string> batchPagesFailed_;
  std::string stepError_;    // the download error of the step that has just ended
  int pageShows_ = 0;
  std::string caption_;  // set at each page change
  TListState frozen_;
  TEditorTitle editorTitle_;
  std::vector<QImage> arrived_;
};
