/*
 * Runs the web-search window for one record, for a record being edited, or for a batch of
 * catalogue record keys. It builds queries from the record's title and runs each step on a worker
 * thread: search, then thumbnails, image addresses and film info. The steps move the window
 * between the hits, image-choice, film and loading pages, and the film values are finally written
 * to the record. The results, images and film lists live in the web data module; while `worker_`
 * is set they belong to the step, so nearly every action returns early and `Controls` reads the
 * `frozen_` counts instead. The constructor registers the view, a Prepare call starts work, each
 * step chains `Start*` → `StartWorker` → `FinishStep` → its `*Done`, and `Close` aborts, waits,
 * clears and saves the settings.
 */
#include "WebSearchRulesU.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "KdrxWebConstAPI.h"
#include "MainWindowU.h"
#include "OpenCatalogueU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDownloaderU.h"
#include "ServicesU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "WebImagesU.h"
#include "WebMovieU.h"
#include "WebSearchThreadU.h"
#include "dmMainU.h"
#include "dmWebU.h"

namespace {

using TPage = TWebSearchPage;
using W = IWebSearchWindow;

// A key is live only inside the slot range and not deleted, so the key -1 used for a search with
// no record never reads the catalogue.
bool IsLive(const TSDataBase& db, int key) { return key >= 0 && key < db.SlotCount() && !db.IsDeleted(key); }

// A catalogue without the field gives an empty text instead of a lookup.
std::string TextOf(const TSDataBase& db, int key, std::string_view field) {
  return db.FieldExists(field) ? db.GetValue(key, field).AsString() : std::string();
}

// The catalogue the record's title and the value lists come from.
const TSDataBase* CatalogueOf(const TWebSearchContext& context) {
  // The open catalogue's database is preferred; otherwise the editor's record catalogue is used,
  // and null comes back when neither is present.
  if (context.Catalogue && context.Catalogue->DataBase) return context.Catalogue->DataBase.get();
  return context.Editor ? &context.Editor->RecordCatalogue() : nullptr;
}

void Message(std::string_view caption, std::string_view text) {
  Services().MessageBox(std::string(caption), std::string(text), MB_OK | MB_ICONWARNING);
}

}  // namespace

// ---- Free rules ------------------------------------------------------------------------------------------

std::string WebSearchPageName(TWebSearchPage page) {
  // Used to name the page in the set-up failure message of ShowPage; a value outside the four
  // pages yields an empty name.
  switch (page) {
    case TPage::Results: return std::string("Результаты поиска"_w);
    case TPage::FilmInfo: return std::string("Описание фильма"_w);
    case TPage::Images: return std::string("Выбор изображений"_w);
    case TPage::Loading: return std::string("Загрузка"_w);
  }
  return {};
}

// Dots and underscores become spaces before trimming, so " The.Matrix_Reloaded " becomes "The
// Matrix Reloaded".
std::string CleanQueryText(std::string_view text) {
  std::string clean(text);
  std::replace(clean.begin(), clean.end(), '.', ' ');
  std::replace(clean.begin(), clean.end(), '_', ' ');
  return Trim(clean);
}

// The cleaned name comes first, then each ';'-separated part of the cleaned original name,
// trimmed. For name "Alien" and original "Alien.3;Aliens" this gives {"Alien", "Alien 3",
// "Aliens"}.
std::vector<std::string> QueriesOf(std::string_view name, std::string_view origName) {
  std::vector<std::string> queries;
  if (std::string title = CleanQueryText(name); !title.empty()) queries.push_back(std::move(title));
  const std::string orig = CleanQueryText(origName);
  // The test `start <= size` lets an empty original run once and a trailing ';' yield one empty
  // part; both are skipped by the emptiness check. The loop ends once start passes the end.
  for (std::size_t start = 0; start <= orig.size();) {
    std::size_t end = orig.find(';', start);
    if (end == std::string::npos) end = orig.size();
    // A part beginning with "&#" is a character reference the site left in, not a title.
    if (std::string part = Trim(std::string_view(orig).substr(start, end - start));
        !part.empty() && part.rfind("&#", 0) != 0)
      queries.push_back(std::move(part));
    // Steps past the ';' just found, or one past the end when there was none.
    start = end + 1;
  }
  return queries;
}

// Copies the film fields into page values. A time that is not a number counts as 0 minutes, and
// the premiere date is parsed only when its text is non-empty (0 otherwise).
TFilmPageValues FilmPageValuesOf(const TWebMovie& movie, char decimalSeparator) {
  TFilmPageValues page;
  page.Name = movie.Field(pfName);
  page.OrigName = movie.Field(pfOrigName);
  page.Description = movie.Field(pfDescription);
  page.Year = movie.Field(pfYear);
  page.Genre = movie.Field(pfGenre);
  page.Time = MinutesToTimeText(IntegerOrZero(movie.Field(pfTime)));
  page.Producer = movie.Field(pfProducer);
  page.Actors = movie.Field(pfActors);
  const std::string premiere = movie.Field(pfPremiere);
  page.HasPremiere = !premiere.empty();
  page.Premiere = page.HasPremiere ? DateTextToDate(premiere) : 0;
  // The site's decimal point is replaced by the given separator, so "7.5" with ',' becomes "7,5".
  page.ImdbRating = ReplaceAll(movie.Field(pfImdbRating), ".", std::string(1, decimalSeparator));
  page.ImdbVotes = movie.Field(pfImdbVotes);
  const int rating = IntegerOrZero(movie.Field(pfRating));
  // Ratings outside 0..10 are clamped: 12 gives 10 and -3 gives 0.
  page.Rating = std::clamp(rating, 0, 10);
  page.ProducedBy = movie.Field(pfProducedBy);
  // Each user field i is read from field id pfUserField1 + i.
  for (std::size_t i = 0; i < page.UserFields.size(); ++i)
    page.UserFields[i] = movie.Field(static_cast<std::uint8_t>(pfUserField1 + i));
  return page;
}

// Columns are the grid width divided by the cell side, at least 1, and rows round up. With 4
// columns, 10 images give 2 full rows plus one more for the last 2, so 3; a negative count gives 0
// rows.
TThumbnailGridShape ThumbnailGridShape(int gridWidth, int count) {
  TThumbnailGridShape shape;
  shape.Columns = std::max(1, gridWidth / kThumbnailCellSide);
  const int images = std::max(0, count);
  shape.Rows = images / shape.Columns + (images % shape.Columns ? 1 : 0);
  return shape;
}

// ---- The rules -------------------------------------------------------------------------------------------

TWebSearchRules::TWebSearchRules(TWebSearchContext context, IWebSearchWindow& window)
    : context_(std::move(context)), window_(window) {
  // Every other method dereferences the web module and the settings without checking, so both are
  // required here.
  if (!context_.Web || !context_.Settings) throw Exception("TWebSearchRules: no web data module or settings");
  // The view is the listener of the data module's result list, so each Clear of that list rebuilds
  // it before its pointers could dangle.
  results_ = std::make_unique<TSearchResultsDataModel>(context_.Web->SearchResults);
  context_.Web->SearchResults.AddListener(results_.get());
}

TWebSearchRules::~TWebSearchRules() {
  // Close does nothing if the window already closed the rules.
  Close();
  context_.Web->SearchResults.RemoveListener(results_.get());  // also when Close failed before it did
}

// An empty key list becomes {-1}: one search with no catalogue record behind it. The sort mode and
// select-all choice are taken from the settings. Filling the plug-in combo clears the old hits
// before the first record starts.
void TWebSearchRules::PrepareForRecords(const std::vector<int>& keys) {
  keys_ = keys.empty() ? std::vector<int>{-1} : keys;
  keyPosition_ = 0;
  selectAll_ = Settings().IsSelectAllImages;
  results_->SetSortMode(Settings().SortIndex);
  context_.Web->Movie.SetUserSeparators(context_.RecordWindow.Separators);
  FillPluginCombo();
  StartRecord(keys_.front());
}

// Without an editor nothing starts. The stored title replaces the catalogue as the source of the
// queries and of the best-match title.
void TWebSearchRules::PrepareForEditor(const TEditorTitle& title) {
  if (!context_.Editor) return;
  editorTitle_ = title;
  PrepareForRecords({context_.Editor->RecordKey()});
}

int TWebSearchRules::SearchRecordKey() const { return context_.Web->GetSearchRecordKey(); }

// After Close, or with no parts named, the window is not told.
void TWebSearchRules::Notify(unsigned parts) {
  if (!closed_ && parts) window_.Changed(parts);
}

// ---- Records and queries ---------------------------------------------------------------------------------

void TWebSearchRules::StartRecord(int key) {
  // Ignored while a step runs, because the lists it clears belong to the step. The search key is
  // set after the queries are built from `key`, and RecordTitle later reads that stored key.
  if (worker_) return;
  TdmWeb& web = *context_.Web;
  selectedLink_.clear();
  resultRow_ = -1;
  web.SearchResults.Clear();
  web.WebImages.Clear();
  web.Movie.Clear();
  // Only outside the record editor does the main window move to the record being searched.
  if (!FromRecordEditor() && context_.MainWindow) context_.MainWindow->SelectRecordByKey(key);
  BuildQueries(key);
  web.SetSearchRecordKey(key);
  ShowPage(TPage::Results);
  // These are reset after ShowPage(Results), which sets both: a fresh record shows neither the
  // panel nor the empty-result notice until a search has run.
  resultsPanelShown_ = false;
  noResultsVisible_ = false;
  searchError_.clear();
  pageError_.clear();
  searchCancelled_ = false;
  arrived_.clear();
  Notify(W::wpControls | W::wpArrived);
  // Outside a batch the user starts the search; a batch may start it by itself.
  if (!BatchMode()) return;
  if (Settings().IsAutoSearchOnRecordChange) {
    if (!Trim(query_).empty()) StartSearch();
  } else if (Settings().IsTimeredClickNextButton) {
    // Nothing to take yet: the countdown waits for the next page.
    countdownOff_ = true;
    Notify(W::wpControls);
  }
}

// When the record is neither edited nor live, name and original stay empty. Then there are no
// queries, the query text is empty and queryIndex_ is -1.
void TWebSearchRules::BuildQueries(int key) {
  std::string name, origName;
  if (FromRecordEditor()) {
    name = editorTitle_.Name;
    origName = editorTitle_.OrigName;
  } else if (const TSDataBase* db = CatalogueOf(context_); db && IsLive(*db, key)) {
    name = TextOf(*db, key, "Name");
    origName = TextOf(*db, key, "OrigName");
  }
  queries_ = QueriesOf(name, origName);
  queryIndex_ = queries_.empty() ? -1 : 0;
  query_ = queries_.empty() ? std::string() : queries_.front();
  Notify(W::wpQueries);
}

// All three outputs are cleared first, so a dead record yields empty texts.
void TWebSearchRules::RecordTitle(std::string& name, std::string& origName, std::string& year) const {
  name.clear();
  origName.clear();
  year.clear();
  if (FromRecordEditor()) {
    name = editorTitle_.Name;
    origName = editorTitle_.OrigName;
    year = Trim(editorTitle_.Year);
  } else if (const TSDataBase* db = CatalogueOf(context_); db && IsLive(*db, SearchRecordKey())) {
    const int key = SearchRecordKey();
    name = TextOf(*db, key, "Name");
    origName = TextOf(*db, key, "OrigName");
    const int value = db->FieldExists("Year") ? db->GetValue(key, "Year").ToInteger() : 0;
    // A catalogue year of 0 yields an empty year, as does an editor year of "0" below. An empty
    // year places no condition on SelectBestMatch.
    if (value != 0) year = std::to_string(value);  // no year places no condition on a hit
  }
  if (year == "0") year.clear();
}

// A record with no year never matches, even a hit whose year is empty.
bool TWebSearchRules::IsYearMatch(const TWebSearchResult& hit) const {
  std::string name, origName, year;
  RecordTitle(name, origName, year);
  return !year.empty() && year == hit.Year;
}

// A typed query that is not among the built queries gets index -1. Editing stops the batch
// countdown, and the hits are refiltered because the filter may be the query.
void TWebSearchRules::SetQuery(std::string_view text) {
  query_ = std::string(text);
  const auto it = std::find(queries_.begin(), queries_.end(), query_);
  queryIndex_ = it == queries_.end() ? -1 : static_cast<int>(it - queries_.begin());
  countdownOff_ = true;
  RefreshResults();
  Notify(W::wpControls);
}

// An index outside the query list is ignored.
void TWebSearchRules::SelectQuery(int index) {
  if (index < 0 || index >= static_cast<int>(queries_.size())) return;
  queryIndex_ = index;
  query_ = queries_[static_cast<std::size_t>(index)];
  countdownOff_ = true;
  RefreshResults();
  Notify(W::wpQueries | W::wpControls);
}

void TWebSearchRules::NextQuery() {
  if (queries_.empty()) return;
  // Wraps around: with 3 queries, index 2 goes to 0, and the index -1 of a typed query goes to 0.
  SelectQuery((queryIndex_ + 1) % static_cast<int>(queries_.size()));
}

// ---- Results ---------------------------------------------------------------------------------------------

void TWebSearchRules::RefreshResults() {
  if (worker_) return;  // the view belongs to the running step
  // The view is filtered by the trimmed query only while that setting is on; otherwise an empty
  // filter shows every hit.
  results_->SetFilter(Settings().IsFilterResultsByQuery ? Trim(query_) : std::string());
  std::string name, origName, year;
  RecordTitle(name, origName, year);
  // SelectBestMatch sets the view's row (-1 for an empty view). SelectResult then brings the
  // chosen link and resultRow_ into line with it.
  results_->SelectBestMatch(name, origName, year);
  SelectResult(results_->GetItemIndex());
  Notify(W::wpResults | W::wpControls);
}

// A row outside the view clears the selection and the link, which disables Next on the hits page.
void TWebSearchRules::SelectResult(int row) {
  if (worker_) return;
  // The old link is copied so that the page error is dropped only when the chosen hit really
  // changed.
  const std::string link = selectedLink_;
  if (const TWebSearchResult* hit = results_->GetItem(row)) {
    results_->SetItemIndex(row);
    resultRow_ = row;
    selectedLink_ = hit->Link;
  } else {
    results_->SetItemIndex(-1);
    resultRow_ = -1;
    selectedLink_.clear();
  }
  // What failed was the page of the hit chosen before.
  if (selectedLink_ != link) pageError_.clear();
  Notify(W::wpControls);
}

void TWebSearchRules::SortBy(int section) {
  if (worker_) return;
  // Stored in the settings so the next record or window sorts the same way; the refilter inside
  // RefreshResults applies the mode.
  Settings().SortIndex = section;
  results_->SetSortMode(section);
  RefreshResults();
}

void TWebSearchRules::SetFilterByQuery(bool value) {
  // The choice persists in the settings; refreshing reapplies or drops the query filter.
  Settings().IsFilterResultsByQuery = value;
  RefreshResults();
  Notify(W::wpControls);
}

// ---- Pages -----------------------------------------------------------------------------------------------

void TWebSearchRules::ShowResultsPanel(bool show) {
  resultsPanelShown_ = show;
  // Whether the empty-result notice actually shows is decided in Controls, where the view must
  // also be empty.
  noResultsVisible_ = true;  // while the view is empty
}

void TWebSearchRules::ShowPage(TWebSearchPage page) {
  if (closed_) return;
  // While an abort is pending every page request lands on the hits; the flag stays set until the
  // next step start clears it.
  if (abortRequested_) page = TPage::Results;
  page_ = page;
  // A failed page is told on the hits until the user goes on.
  if (page != TPage::Results) pageError_.clear();
  try {
    unsigned parts = W::wpControls;
    TWebImageList& images = context_.Web->WebImages;
    switch (page) {
      case TPage::Results:
        ShowResultsPanel(true);
        parts |= W::wpResults | W::wpImages;
        break;
      case TPage::Loading: parts |= W::wpStatus | W::wpArrived; break;
      case TPage::FilmInfo:
        // No web image to take: the old ones are not deleted.
        if (images.IsEmpty()) Settings().IsDeleteOldImages = false;
        parts |= W::wpFilmInfo | W::wpImages | W::wpResults;
        break;
      case TPage::Images:
        // Opening the image page resets every kind box and every image to the select-all choice.
        for (bool& kind : kindSelected_) kind = selectAll_;
        if (selectAll_)
          images.SelectAll();
        else
          images.UnselectAll();
        parts |= W::wpImages | W::wpResults;
        break;
    }
    // Each page show restarts the elapsed time and the countdown. It also bumps pageShows_, which
    // Controls hands to the window, and fixes the caption until the next page shows.
    elapsedSeconds_ = 0;
    recordUpdated_ = false;
    countdownOff_ = false;
    ++pageShows_;
    caption_ = CaptionText();
    Notify(parts);
  } catch (const std::exception&) {
    Services().ShowMessage(std::string("Ошибка в веб-поиске. Не удалось настроить вкладку \""_w) +
                           WebSearchPageName(page) + "\"");
  }
}

std::string TWebSearchRules::CaptionText() const {
  // The batch position is 1-based: position 2 of 5 keys shows "[3/5]".
  std::string caption = BatchMode() ? std::string("Пакетный Веб-поиск ["_w) + std::to_string(keyPosition_ + 1) + "/" +
                                          std::to_string(keys_.size()) + "]"
                                    : std::string("Веб-поиск"_w);
  caption += ":   ";
  // While a step runs the view is not read, so the caption falls back to the query.
  const TWebSearchResult* hit = worker_ ? nullptr : results_->GetItem(resultRow_);
  if (!hit) return caption + query_;
  if (page_ == TPage::Results) return caption + "\"" + query_ + "\"";
  return caption + FormatResult(*hit);
}

void TWebSearchRules::Tick() {
  // Only the loading page counts; each call adds one second to the time shown.
  if (page_ != TPage::Loading) return;
  ++elapsedSeconds_;
  Notify(W::wpControls);
}

bool TWebSearchRules::Unattended() const {
  // The countdown runs only in a batch with timed Next, until the user touches a query or a page
  // without a hit stops it.
  return BatchMode() && context_.Settings->IsTimeredClickNextButton && !countdownOff_;
}

void TWebSearchRules::StopCountdown() {
  // Already off: the window is not told again.
  if (countdownOff_) return;
  countdownOff_ = true;
  Notify(W::wpControls);
}

// ---- Moves -----------------------------------------------------------------------------------------------

void TWebSearchRules::GoNext() {
  // No move while a step runs, and none without a chosen hit.
  if (worker_) return;
  if (selectedLink_.empty()) {
    // Also the end of a countdown with no hit chosen: it stays off until the next page.
    StopCountdown();
    return;
  }
  switch (page_) {
    case TPage::Results:
      // With image download on, the thumbnails come first; their step leads on to the image
      // addresses and the film info.
      if (Settings().IsDownloadImages)
        StartThumbnails();
      else
        StartFilmInfo();
      break;
    case TPage::FilmInfo:
      // Only a batch goes on from the film page. A record that could not be written keeps the page while
      // someone is there; walking by itself, the batch notes it and goes on.
      if (!BatchMode()) return;
      // Unattended is read before writing. A failed write stops the walk only when someone is
      // present; otherwise the failure is counted and the batch goes on.
      if (const bool unattended = Unattended(); !Apply(SearchRecordKey(), false) && !unattended) return;
      // After the last key the window is closed, which leads to Close and the batch notice.
      if (keyPosition_ + 1 < static_cast<int>(keys_.size()))
        NextRecord();
      else
        window_.CloseWindow();
      break;
    case TPage::Images: StartImageUrls(); break;
    case TPage::Loading: break;
  }
}

void TWebSearchRules::GoBack() {
  if (worker_) return;
  const TWebSettValues& sett = Settings();
  if (page_ == TPage::FilmInfo) {
    // Back from the film page goes to the hits when no image page would have come before it:
    // download off, selection skipped, or no images.
    const bool noImagePage = !sett.IsDownloadImages || sett.IsSkipImageSelection || context_.Web->WebImages.IsEmpty();
    ShowPage(noImagePage ? TPage::Results : TPage::Images);
  } else if (page_ == TPage::Images) {
    ShowPage(TPage::Results);
  }
}

void TWebSearchRules::NextRecord() {
  // At the last key nothing happens; callers close the window themselves.
  if (keyPosition_ + 1 >= static_cast<int>(keys_.size())) return;
  ++keyPosition_;
  StartRecord(keys_[static_cast<std::size_t>(keyPosition_)]);
}

void TWebSearchRules::Skip() {
  // Skipping is a batch move only; it leaves the record unchanged.
  if (worker_ || !BatchMode()) return;
  if (keyPosition_ + 1 < static_cast<int>(keys_.size()))
    NextRecord();
  else
    window_.CloseWindow();
}

// ---- Steps -----------------------------------------------------------------------------------------------

void TWebSearchRules::StartSearch() {
  if (worker_) return;
  // Cleared first so this step's end is not taken for an abort of the previous one.
  abortRequested_ = false;
  if (Trim(query_).empty()) {
    Message("Не задано слово для поиска"_w,
            "Не задан поисковый запрос. Введите название фильма либо оригинал и попробуйте снова."_w);
    return;
  }
  TdmWeb& web = *context_.Web;
  // Without a manager or an active plug-in there is nothing to ask.
  if (!web.PluginManager || web.PluginManager->NoActivePlugin()) {
    Message("Не выбран плагин веб-поиска."_w,
            "Убедитесь в том, что подключен хотя бы один поисковый плагин (Настройки / Веб-поиск)."_w);
    return;
  }
  selectedLink_.clear();
  resultRow_ = -1;
  searchError_.clear();
  pageError_.clear();
  searchCancelled_ = false;
  // Clearing the result list makes the view rebuild empty before the new hits arrive.
  web.SearchResults.Clear();
  web.Movie.Clear();
  web.WebImages.Clear();
  // The thumbnails of the film looked at before belong to no hit of this search.
  arrived_.clear();
  status_ = std::string("Производится поиск"_w);
  ShowPage(TPage::Loading);
  // Called after the loading page so the empty-result notice is armed for when the search ends
  // with no hits.
  ShowResultsPanel(true);
  StartWorker(wsmSearch, &TWebSearchRules::SearchDone, "Ошибка по завершению поиска."_w);
}

void TWebSearchRules::SearchDone() {
  // A stopped search is no failure of the site.
  searchError_ = abortRequested_ ? std::string() : stepError_;
  searchCancelled_ = abortRequested_;
  // The view is built only now, after the worker has filled the list.
  RefreshResults();
  // A filter that hides every hit is switched off, so that all of them show.
  if (results_->IsEmpty() && !context_.Web->SearchResults.IsEmpty() && Settings().IsFilterResultsByQuery)
    SetFilterByQuery(false);
  ShowPage(TPage::Results);
}

void TWebSearchRules::StartThumbnails() {
  abortRequested_ = false;
  // Compared with the link the images were loaded for; an empty list whose link equals the chosen
  // one also skips the download.
  if (selectedLink_ == context_.Web->WebImages.GetLink()) {
    ThumbnailsDone();  // this hit's thumbnails are there already
    return;
  }
  status_ = std::string("Загрузка миниатюр"_w);
  arrived_.clear();
  ShowPage(TPage::Loading);
  StartWorker(wsmThumbnails, &TWebSearchRules::ThumbnailsDone, "Ошибка по завершению загрузки миниатюр."_w);
}

void TWebSearchRules::ThumbnailsDone() {
  TWebImageList& images = context_.Web->WebImages;
  // The image page is shown unless selection is skipped or there is nothing to choose; otherwise
  // every image is selected and the step goes straight on.
  if (!Settings().IsSkipImageSelection && !images.IsEmpty()) {
    ShowPage(TPage::Images);
    return;
  }
  images.SelectAll();
  StartImageUrls();
}

void TWebSearchRules::StartImageUrls() {
  abortRequested_ = false;
  status_ = std::string("Поиск изображений"_w);
  ShowPage(TPage::Loading);
  StartWorker(wsmImageUrls, &TWebSearchRules::ImageUrlsDone, "Ошибка по завершению поиска ссылок изображений."_w);
}

// The image-address step always leads to the film info step.
void TWebSearchRules::ImageUrlsDone() { StartFilmInfo(); }

void TWebSearchRules::StartFilmInfo() {
  abortRequested_ = false;
  // Returning to the same hit reuses the loaded film values instead of downloading again.
  if (selectedLink_ == context_.Web->Movie.GetLink()) {
    FilmInfoDone();  // this hit's film values are there already
    return;
  }
  status_ = std::string("Загрузка информации о фильме"_w);
  ShowPage(TPage::Loading);
  StartWorker(wsmFilmInfo, &TWebSearchRules::FilmInfoDone, "Ошибка по завершению загрузки информации о фильме."_w);
}

void TWebSearchRules::FilmInfoDone() { ShowPage(TPage::FilmInfo); }

void TWebSearchRules::StartWorker(int mode, void (TWebSearchRules::*done)(), std::string_view failure) {
  // The list counts are frozen now, so Controls never reads lists the worker is filling.
  frozen_ = ListState();
  auto worker = std::make_unique<TWebSearchTread>(*context_.Web, mode);
  // These callbacks update only the rules' own fields and ask the window to redraw the matching
  // part.
  worker->OnStatus = [this](const std::string& text) {
    status_ = text;
    Notify(W::wpStatus);
  };
  worker->OnPluginSelected = [this](int index) {
    pluginIndex_ = index;
    Notify(W::wpPlugins);
  };
  worker->OnThumbnail = [this](const QImage& picture) {
    arrived_.push_back(picture);
    Notify(W::wpArrived);
  };
  // `done` chooses the continuation; `failure` is the message shown if that continuation throws.
  worker->OnTerminate = [this, done, failure] { FinishStep(done, failure); };
  // The inputs are copied before the start, so later edits of the query or selection do not reach
  // the running step.
  const TWebSearchInputs inputs{query_, selectedLink_, Settings().IsSkipImageSelection};
  // worker_ is set before Start, so guards on worker_ hold from the first callback on.
  worker_ = std::move(worker);
  // Its hand-overs target guard_: once the rules are gone, none of them runs.
  worker_->Start(inputs, &guard_);
}

void TWebSearchRules::FinishStep(void (TWebSearchRules::*done)(), std::string_view failure) {
  // The step has ended: its lists are the user-interface thread's again.
  stepError_ = worker_ ? worker_->DownloadError() : std::string();
  worker_.reset();
  try {
    // An abort drops any partly loaded images and film values. A search goes on to SearchDone and
    // shows the hits that came; every other step returns to the hits.
    if (abortRequested_) {
      context_.Web->WebImages.Clear();
      context_.Web->Movie.Clear();
      // An aborted search shows the hits that came; any other step goes back to them.
      if (done != &TWebSearchRules::SearchDone) {
        ShowPage(TPage::Results);
        return;
      }
    }
    // A failed thumbnail or film page goes to FilmPagesFailed. A failed search is recorded in
    // SearchDone, and a failed image-address step still goes on to the film info.
    if (!stepError_.empty() && (done == &TWebSearchRules::ThumbnailsDone || done == &TWebSearchRules::FilmInfoDone)) {
      FilmPagesFailed();
      return;
    }
    (this->*done)();
  } catch (...) {
    // Runs from the event loop: nothing may leave it.
    Services().ShowMessage(std::string(failure));
    // Leave the loading page unless the continuation already started a new step.
    if (page_ == TPage::Loading && !worker_) ShowPage(TPage::Results);
  }
}

// A failure of the thumbnails or the film page lands here, never one of the search.
void TWebSearchRules::FilmPagesFailed() {
  // Nothing of the film is kept: going on with the hit again asks the site anew.
  TdmWeb& web = *context_.Web;
  web.WebImages.Clear();
  web.Movie.Clear();
  if (Unattended()) {
    // Nobody is there to read why: the record is left as it was and named at the batch's end.
    std::string name, origName, year;
    RecordTitle(name, origName, year);
    // The name is preferred; the original title is used when the name is blank. A batch note reads
    // like `[3/10] "Alien": <error>`, without the quoted part when both are blank.
    const std::string title = Trim(name).empty() ? Trim(origName) : Trim(name);
    batchPagesFailed_.push_back("[" + std::to_string(keyPosition_ + 1) + "/" + std::to_string(keys_.size()) + "]" +
                                (title.empty() ? std::string() : " \"" + title + "\"") + ": " + stepError_);
    if (keyPosition_ + 1 < static_cast<int>(keys_.size()))
      NextRecord();
    else
      window_.CloseWindow();
    return;
  }
  // Set after clearing so the hits page shows why; ShowPage clears the page error only for the
  // other pages.
  pageError_ = stepError_;
  ShowPage(TPage::Results);
}

void TWebSearchRules::AbortWork() {
  // Without a running step there is nothing to abort.
  if (!worker_) return;
  try {
    // The flag is set before terminating, so FinishStep, reached later through OnTerminate, sees
    // the abort.
    abortRequested_ = true;
    if (context_.Web->PageDownloader) context_.Web->PageDownloader->Abort();
    worker_->Terminate();
  } catch (const std::exception&) {
    Services().ShowMessage(std::string("Не удалось прервать веб-поиск"_w));
  }
}

// ---- Writing ---------------------------------------------------------------------------------------------

bool TWebSearchRules::Apply(int key, bool isNew) {
  TdmWeb& web = *context_.Web;
  // The values come from the window's film page, so edits made there are what gets written.
  TApplyToRecordInput input{window_.FilmPageValues(), Settings(), context_.RecordWindow, context_.UseCatFilter,
                            context_.CatFilterByChildElements};
  // A batch walking by itself asks nobody: whoever started it may be away.
  input.Unattended = Unattended();
  TQueueImage queue = context_.QueueImage;
  // Without a supplied queue, images are handed to the image downloader when one exists and
  // dropped otherwise.
  if (!queue)
    queue = [&web](int k, const std::string& url, std::uint64_t hold) {
      if (web.ImageDownloader) web.ImageDownloader->Add(k, url, hold);
    };
  TApplyToRecordResult result;
  // The editor writes its own record. The catalogue path writes the given key, new or existing,
  // and with neither an error is returned.
  if (context_.Editor)
    result = ApplyToRecord(*context_.Editor, input, web.WebImages, queue);
  else if (context_.Catalogue && context_.Edits)
    result = ApplyToRecord(*context_.Catalogue, *context_.Edits, key, isNew, input, web.WebImages, queue);
  else
    result.Error = std::string(kApplyToRecordError);
  // Only successful batch writes add to the image sums shown by BatchNoticeText.
  if (result.RecordUpdated && BatchMode()) {
    // The walk goes on by itself: the window shows what could not be queued, and a message waits for the end.
    batchImagesChosen_ += result.ImagesChosen;
    batchImagesNotQueued_ += result.ImagesNotQueued;
    // Old images stay either because no image was chosen or because none of the chosen could be queued.
    if (result.OldImagesKept) ++(result.ImagesChosen > 0 ? batchOldImagesKeptUnqueued_ : batchOldImagesKept_);
  }
  // Only unattended failures are counted, and only the last error text is kept.
  if (!result.RecordUpdated && input.Unattended) {
    ++batchWriteFailures_;
    batchWriteError_ = result.Error;
  }
  Notify(W::wpImages | W::wpControls);
  if (!result.RecordUpdated) {
    if (!input.Unattended) Services().ShowMessage(result.Error);
    return false;
  }
  recordUpdated_ = true;
  // In catalogue mode the written key, which may be new, becomes the search record and is reported
  // to the caller.
  if (!context_.Editor) {
    web.SetSearchRecordKey(result.Key);
    if (context_.RecordWritten) context_.RecordWritten(result.Key);
  }
  if (const std::string lost = ImagesNotQueuedText(result); !lost.empty() && !BatchMode())
    Message("Веб-поиск"_w, lost);
  return true;
}

void TWebSearchRules::AddRecord() {
  // Adding is only for a catalogue search outside a batch, on the film page, with no step running.
  if (worker_ || page_ != TPage::FilmInfo || FromRecordEditor() || BatchMode()) return;
  TOpenCatalogue* catalogue = context_.Catalogue;
  if (!catalogue || !catalogue->DataBase || !context_.Edits) return;
  TSDataBase& db = *catalogue->DataBase;
  if (context_.RecordWindow.IsCheckForDublicates) {
    const TFilmPageValues page = window_.FilmPageValues();
    std::string message;
    // When a duplicate title is found, the record is added only if the user answers yes.
    if (FindDuplicateTitle(db, page.Name, page.OrigName, message) &&
        Services().MessageBox(std::string("Добавление записи"_w), message, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
  }
  bool written = false;
  {
    // One notice for the new record and its values.
    TCatalogueEdits::TBatch batch(*context_.Edits);
    int key = -1;
    try {
      // A catalogue being saved makes this throw; the message is shown and nothing is added.
      catalogue->EnsureNotSaving();
      context_.Edits->Change({TCatalogueChange::TKind::RecordsAdded}, [&](TCatalogueChange& notice) {
        key = AppendRecordWithFolder(db, catalogue->Pending);
        notice.Keys = {key};
      });
    } catch (const std::exception& e) {
      Services().ShowMessage(e.what());
      return;
    }
    // No key means no record was appended, so there is nothing to write.
    if (key < 0) return;
    context_.Web->SetSearchRecordKey(key);
    // The result is kept so the window closes only after the batch scope has ended.
    written = Apply(key, true);
  }
  if (written && Settings().IsCloseWindowOnApply) window_.CloseWindow();
}

void TWebSearchRules::EditRecord() {
  // Nothing to edit on key -1: the catalogue has no such record.
  if (worker_ || page_ != TPage::FilmInfo || BatchMode() || SearchRecordKey() < 0) return;
  // The window closes after a successful write only when the settings ask for it.
  if (Apply(SearchRecordKey(), false) && Settings().IsCloseWindowOnApply) window_.CloseWindow();
}

// ---- Plug-ins --------------------------------------------------------------------------------------------

void TWebSearchRules::FillPluginCombo() {
  // Only checked plug-ins are listed, in the manager's order, so a combo index is an index among
  // checked plug-ins.
  pluginItems_.clear();
  if (const TWebPluginManager* manager = context_.Web->PluginManager.get())
    for (int i = 0; i < manager->CheckedCount(); ++i) {
      const TPlugin& plugin = manager->GetCheckedElem(i)->Plugin();
      TPluginComboItem item;
      item.Name = plugin.GetInfo(piDisplayName);
      item.Site = plugin.GetInfo(piSiteUrl);
      item.Version = plugin.GetInfo(piVersion);
      item.Author = plugin.GetInfo(piAuthor);
      item.Text = item.Name + " (" + item.Site + ")";
      pluginItems_.push_back(std::move(item));
    }
  int index = Settings().DefaultPluginIndex;
  // A saved default outside the list falls back to the first plug-in; an empty list gives -1.
  if (index < 0 || index >= static_cast<int>(pluginItems_.size())) index = 0;
  pluginIndex_ = pluginItems_.empty() ? -1 : index;
  // Selecting runs even with index -1, which clears the hits and the selection.
  SelectPlugin(pluginIndex_);
}

void TWebSearchRules::SelectPlugin(int comboIndex) {
  if (worker_) return;
  TdmWeb& web = *context_.Web;
  // An index outside the combo leaves the active plug-in as it was, but the clearing below still
  // happens.
  if (comboIndex >= 0 && comboIndex < static_cast<int>(pluginItems_.size()) && web.PluginManager) {
    web.PluginManager->SetActiveIndex(comboIndex);
    pluginIndex_ = comboIndex;
  }
  // The hits of another plug-in are no hits of this one.
  web.SearchResults.Clear();
  searchError_.clear();
  pageError_.clear();
  searchCancelled_ = false;
  SelectResult(-1);
  Notify(W::wpPlugins | W::wpResults | W::wpControls);
}

// Opens the options of the active plug-in. With checked flags [yes, no, yes] and active index 1,
// the loop opens manager element 2.
void TWebSearchRules::ShowPluginOptions() {
  if (worker_) return;
  TdmWeb& web = *context_.Web;
  const TWebPluginManager* manager = web.PluginManager.get();
  if (!manager) return;
  // The active index counts the checked plug-ins; the options window takes the manager's position.
  for (int i = 0, checked = 0; i < manager->Count(); ++i) {
    if (!manager->GetElem(i).GetChecked()) continue;
    if (checked++ == manager->GetActiveIndex()) {
      web.ShowPluginOptions(i);
      break;
    }
  }
  // The thumbnails are cleared, so the next image step loads them again.
  web.WebImages.Clear();
  Notify(W::wpImages | W::wpControls);
}

void TWebSearchRules::TogglePluginIndexSaving() {
  // Flips the persisted choice that Close reads when saving the default plug-in.
  Settings().IsSaveDefaultPluginIndex = !Settings().IsSaveDefaultPluginIndex;
  Notify(W::wpControls);
}

// ---- Settings boxes --------------------------------------------------------------------------------------

void TWebSearchRules::SetDownloadImages(bool value) {
  Settings().IsDownloadImages = value;
  // Turning download off drops the loaded thumbnails, unless a step owns them.
  if (!value && !worker_) context_.Web->WebImages.Clear();
  Notify(W::wpImages | W::wpControls);
}

void TWebSearchRules::SetSkipImageSelection(bool value) {
  Settings().IsSkipImageSelection = value;
  // Thumbnails kept without their pictures are no choice to show: they are loaded again.
  if (!value && !worker_) context_.Web->WebImages.Clear();
  Notify(W::wpImages | W::wpControls);
}

// ---- Thumbnails ------------------------------------------------------------------------------------------

void TWebSearchRules::ToggleImage(int index) {
  TWebImageList& images = context_.Web->WebImages;
  // An index outside the image list, or a running step, leaves the choice unchanged.
  if (worker_ || index < 0 || index >= images.Count()) return;
  images.GetItem(index).Selected = !images.GetItem(index).Selected;
  Notify(W::wpImages | W::wpControls);
}

void TWebSearchRules::MoveImageToFront(int index) {
  TWebImageList& images = context_.Web->WebImages;
  if (worker_ || index < 0 || index >= images.Count()) return;
  // The image moved to the front is also selected.
  images.Move(index, 0);
  images.GetItem(0).Selected = true;
  Notify(W::wpImages | W::wpControls);
}

void TWebSearchRules::ToggleImages(int first, int last) {
  TWebImageList& images = context_.Web->WebImages;
  if (worker_) return;
  // The range is clamped to the list: first -2 and last 1 toggle images 0 and 1, and first greater
  // than last toggles nothing.
  for (int i = std::max(0, first); i <= last && i < images.Count(); ++i)
    images.GetItem(i).Selected = !images.GetItem(i).Selected;
  Notify(W::wpImages | W::wpControls);
}

void TWebSearchRules::SelectAllImages(bool value) {
  if (worker_) return;
  // Stored so the next image page opens with the same choice and Close saves it.
  selectAll_ = value;
  for (bool& kind : kindSelected_) kind = value;
  if (value)
    context_.Web->WebImages.SelectAll();
  else
    context_.Web->WebImages.UnselectAll();
  Notify(W::wpImages | W::wpControls);
}

void TWebSearchRules::SelectImageKind(std::uint8_t kind, bool value) {
  // Kinds beyond the kind boxes are ignored.
  if (worker_ || kind >= std::size(kindSelected_)) return;
  kindSelected_[kind] = value;
  context_.Web->WebImages.SelectKind(kind, value);
  Notify(W::wpImages | W::wpControls);
}

bool TWebSearchRules::KindSelected(std::uint8_t kind) const {
  // Kinds beyond the boxes count as not selected.
  return kind < std::size(kindSelected_) && kindSelected_[kind];
}

// ---- Closing ---------------------------------------------------------------------------------------------

void TWebSearchRules::Close() {
  // Runs once, whether from the window or from the destructor.
  if (closed_) return;
  closed_ = true;
  try {
    // Abort first, then wait in the reset, so the lists are the rules' own before clearing.
    AbortWork();
    // Waits for the step to end: only then are the lists ours to clear.
    worker_.reset();
    TdmWeb& web = *context_.Web;
    web.SearchResults.Clear();  // the view is told while it listens, so it holds no freed hit
    web.SearchResults.RemoveListener(results_.get());
    web.WebImages.Clear();
    web.Movie.Clear();
    TWebSettValues& sett = Settings();
    sett.IsSelectAllImages = selectAll_;
    // The active plug-in is saved only when saving was chosen; otherwise, or when it is negative,
    // 0 is saved.
    const int active = web.PluginManager ? web.PluginManager->GetActiveIndex() : 0;
    sett.DefaultPluginIndex = sett.IsSaveDefaultPluginIndex ? std::max(0, active) : 0;
    // The walk is over: what it could not queue is told once, with the sum of the whole batch.
    if (const std::string notice = BatchNoticeText(); !notice.empty()) Message("Пакетный Веб-поиск"_w, notice);
  } catch (const std::exception&) {
    Services().ShowMessage(std::string("Ошибка при закрытии окна"_w));
  }
}

// ---- State -----------------------------------------------------------------------------------------------

TWebSearchRules::TListState TWebSearchRules::ListState() const {
  // Collects the counts that Controls needs; StartWorker freezes it before a step.
  const TdmWeb& web = *context_.Web;
  TListState state;
  state.Hits = results_->Count();
  state.AllHits = web.SearchResults.Count();
  state.Filtering = !results_->GetFilter().empty();
  state.Images = web.WebImages.Count();
  state.SelectedImages = web.WebImages.SelectedCount();
  const TPlugin* plugin = web.PluginManager ? web.PluginManager->ActivePlugin() : nullptr;
  state.PluginOptions = plugin && plugin->HasOptionsWindow();
  return state;
}

TWebSearchControls TWebSearchRules::Controls() const {
  using TDefault = TWebSearchControls::TDefault;
  // During a step the counts frozen at its start are used, so the lists being filled are not read.
  const TListState state = worker_ ? frozen_ : ListState();
  const bool results = page_ == TPage::Results, film = page_ == TPage::FilmInfo, images = page_ == TPage::Images,
             loading = page_ == TPage::Loading;
  TWebSearchControls c;
  c.Page = page_;
  c.Caption = caption_;
  c.BackEnabled = film || images;
  // Next needs a chosen hit on the hits page; it is always on for the image page and, in a batch,
  // on the film page.
  c.NextEnabled = (results && state.Hits > 0 && !selectedLink_.empty()) || images || (film && BatchMode());
  c.AddVisible = film && !FromRecordEditor() && !BatchMode();
  c.EditVisible = film && !BatchMode() && SearchRecordKey() >= 0;
  c.EditCaption = FromRecordEditor() ? std::string("Ок"_w) : std::string("Редактировать"_w);
  c.AbortVisible = loading;
  c.OpenUrlVisible = state.Hits > 0;
  c.OpenUrlHint = std::string("Открыть страницу фильма в браузере ("_w) + selectedLink_ + ")";
  c.PluginsEnabled = results;
  c.PluginOptionsVisible = results;
  c.PluginOptionsEnabled = state.PluginOptions;
  c.SkipVisible = BatchMode();
  c.SkipEnabled = BatchMode() && !loading;
  // Add wins over Edit as the default button; a batch on the film page defaults to Next.
  if (c.AddVisible)
    c.Default = TDefault::Add;
  else if (c.EditVisible)
    c.Default = TDefault::Edit;
  else if (BatchMode() && film)
    c.Default = TDefault::Next;
  c.NextCountdown = BatchMode() && !loading && context_.Settings->IsTimeredClickNextButton && !countdownOff_;
  c.PageShows = pageShows_;
  c.ResultsPanelShown = resultsPanelShown_;
  // A page error always shows the notice; otherwise it shows only when the view is empty after a
  // search armed it.
  c.NoResultsVisible = (noResultsVisible_ && state.Hits == 0) || !pageError_.empty();
  // A page error takes precedence over a search error; a cancelled search comes after both.
  const std::string& failure = pageError_.empty() ? searchError_ : pageError_;
  c.NoResultsIsError = !failure.empty();
  if (c.NoResultsIsError) {
    c.NoResultsText = "Не удалось загрузить страницу сайта:"_w;
    c.NoResultsText.append("\n").append(failure);
  } else if (searchCancelled_) {
    c.NoResultsText = "Поиск прерван."_w;
  } else {
    c.NoResultsText = "Увы, поиск не дал результатов"_w;
  }
  // While filtering, both counts show, e.g. 3 of 10 hits as "3/10".
  c.ResultsCount = std::string("Результатов: "_w) + std::to_string(state.Hits) +
                   (state.Filtering ? "/" + std::to_string(state.AllHits) : std::string());
  c.BatchNotice = BatchNoticeText();
  c.ImagesCaption = std::string("Изображения ("_w) + std::to_string(state.SelectedImages) + std::string(" шт)"_w);
  c.ImageCount = std::string("Выбрано изображений: "_w) + std::to_string(state.SelectedImages) + std::string(" из "_w) +
                 std::to_string(state.Images);
  c.TimePastVisible = loading;
  c.TimePast = SecondsToTimeText(elapsedSeconds_);
  // Cycles through five pictures: 7 elapsed seconds give suffix 3.
  c.BusyPicture = "LOADING2_0" + std::to_string(elapsedSeconds_ % 5 + 1);
  return c;
}

// Builds the batch summary from the running sums, each part on its own line, and gives an empty
// text when nothing went wrong.
std::string TWebSearchRules::BatchNoticeText() const {
  TApplyToRecordResult sum;
  sum.ImagesChosen = batchImagesChosen_;
  sum.ImagesNotQueued = batchImagesNotQueued_;
  std::string text = ImagesNotQueuedText(sum);
  if (batchWriteFailures_ > 0)
    text += (text.empty() ? "" : "\r\n") + std::string("Не удалось записать записей: "_w) +
            std::to_string(batchWriteFailures_) + " (" + batchWriteError_ + ")";
  if (!batchPagesFailed_.empty()) {
    text += (text.empty() ? "" : "\r\n") +
            std::string("Не удалось загрузить страницу сайта, записи оставлены без изменений:"_w);
    // Each failed record is named on its own line after the heading.
    for (const std::string& record : batchPagesFailed_) text += "\r\n" + record;
  }
  if (batchOldImagesKept_ > 0)
    text += (text.empty() ? "" : "\r\n") + std::string("Старые изображения оставлены в записях: "_w) +
            std::to_string(batchOldImagesKept_) + std::string(" (изображения для загрузки не выбраны)."_w);
  if (batchOldImagesKeptUnqueued_ > 0)
    text += (text.empty() ? "" : "\r\n") + std::string("Старые изображения оставлены в записях: "_w) +
            std::to_string(batchOldImagesKeptUnqueued_) +
            std::string(" (выбранные изображения нельзя загрузить: плагин не нашёл их полноразмерных адресов)."_w);
  return text;
}

TFilmPageValues TWebSearchRules::FilmValues() const {
  // While a step runs, empty values are returned instead of reading the film record.
  if (worker_) return {};  // the film record belongs to the running step
  return FilmPageValuesOf(context_.Web->Movie, context_.DecimalSeparator);
}

std::vector<std::string> TWebSearchRules::UserFieldValues(int field) const {
  std::vector<std::string> values;
  // Only user fields 1 to 6 exist.
  if (field < 1 || field > 6) return values;
  const TRecordWindowSettValues& sett = context_.RecordWindow;
  const bool generate[6] = {sett.IsGenerateValuesUserField1, sett.IsGenerateValuesUserField2,
                            sett.IsGenerateValuesUserField3, sett.IsGenerateValuesUserField4,
                            sett.IsGenerateValuesUserField5, sett.IsGenerateValuesUserField6};
  const std::string name = "UserField" + std::to_string(field);
  const TSDataBase* db = CatalogueOf(context_);
  // Values are offered only when generation is on for that field and the catalogue has the field;
  // the distinct values come back sorted.
  if (!generate[field - 1] || !db || !db->FieldExists(name)) return values;
  db->GetDistinctValues(name, values);
  std::sort(values.begin(), values.end());
  return values;
}

std::string TWebSearchRules::UserFieldCaption(int field) const {
  const TSDataBase* db = CatalogueOf(context_);
  if (field < 1 || field > 6 || !db) return {};
  // A catalogue without the field gives an empty caption.
  const int column = db->FieldIndex("UserField" + std::to_string(field));
  return column >= 0 ? db->Field(column).GetCaption() : std::string();
}
