// The web-search window's rules over a fake plug-in and an open catalogue: a search, a hit, its images and
// film values written into the record; a batch over several records; aborts; closing while a step runs; the
// query list, the thumbnail grid's shape and the countdown of the self-pressing button.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CountdownU.h"
#include "ErrorsU.h"
#include "MainWindowU.h"
#include "EventLoop.h"
#include "OpenCatalogueU.h"
#include "PluginFixture.h"
#include "QtBytes.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "TextFormsU.h"
#include "WebSearchRulesU.h"
#include "dmMainU.h"
#include "dmWebU.h"

namespace {

using namespace std::chrono_literals;
using TPage = TWebSearchPage;

// The window's side: records what it is told and fills its film page from the rules, as fmWebSearch does.
class TRecordingWindow : public IWebSearchWindow {
 public:
  // The window is told which parts changed as a bit set. It copies the rules' film values only
  // when wpFilmInfo is among them, so window.page stays unchanged until that part is reported. It
  // records an arrival count only while the loading page shows, which gives the per-update counts
  // checked after the image step.
  void Changed(unsigned parts) override {
    changes.push_back(parts);
    if ((parts & wpFilmInfo) && rules) page = rules->FilmValues();
    if ((parts & wpArrived) && rules && rules->CurrentPage() == TWebSearchPage::Loading)
      arrivals.push_back(static_cast<int>(rules->ArrivedThumbnails().size()));
  }
  // The rules read the film page back from the window. Writing window.page before EditRecord
  // therefore stands for the user typing over the page.
  TFilmPageValues FilmPageValues() const override { return page; }
  // Only counts closes. The tests use the count to see that applying, finishing a batch or
  // skipping the last record closes exactly once.
  void CloseWindow() override { ++closes; }

  // Set by Open only after the rules are built. Until then Changed ignores the film and arrival
  // parts.
  const TWebSearchRules* rules = nullptr;
  std::vector<unsigned> changes;
  TFilmPageValues page;
  int closes = 0;
  std::vector<int> arrivals;  // the thumbnails shown on the loading page at each of its updates
};

// The main window as the rules see it: the records it was asked to select.
class TSelectingMainWindow : public TMainWindow {
 public:
  // Every other main-window call does nothing here; only the selections are recorded.
  void UpdateCaption() override {}
  void UpdateControls() override {}
  void UpdateStatusBar() override {}
  void RefreshGrid() override {}
  void RebuildCategoryTree() override {}
  void RebuildFilterTree() override {}
  void SelectRow(int) override {}
  // Keys are kept in call order. The batch expects every visited record, skipped ones included,
  // and the record-window case expects none.
  void SelectRecordByKey(int key) override { selected.push_back(key); }
  std::vector<int> selected;
};

// Each case starts with the "good" plug-in in the folder, a web module whose downloads are
// answered from the pages map, and a new empty catalogue.
class WebSearchRulesTest : public PluginFolderTest {
 protected:
  void SetUp() override {
    PluginFolderTest::SetUp();
    Put("good");
    CreateWebDataModule(Plugins());
    // Every request is answered by Serve from the pages map, so no real download takes place.
    dmWeb->Download = [this](const TPageRequest& request) { return Serve(request.Url); };
    CreateNewDataBase(temp_ / "catalogue" / "Films.kxb");
    // With this set, Edit or Add closes the window after applying, which the closes counter shows.
    sett.IsCloseWindowOnApply = true;
  }
  void TearDown() override {
    // The rules hold the web module through their context, so they are freed first: any running
    // step is stopped before the module goes away.
    rules.reset();
    DestroyWebDataModule();
    PluginFolderTest::TearDown();
  }

  // The pages of the map; the blocked address waits until the step is cancelled, then a little longer.
  TDownloadResult Serve(const std::string& url) {
    // The blocked address is how a case holds a step inside its download. The flag tells the
    // waiting case the worker has arrived.
    if (url == blocked) {
      blockEntered = true;
      // Polls once a millisecond, up to 10000 times, until the step is cancelled. The extra 100 ms
      // lets a cancelled step try to finish late, which the closing case checks reaches nothing.
      for (int i = 0; i < 10000 && !dmWeb->DownloadsCancelled(); ++i) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(100ms);
    }
    // Serve runs on the step's worker thread while the case reads the requests, so both sides take
    // this lock.
    std::lock_guard lock(mutex);
    // The address is recorded before the lookup, so requests for missing pages count too.
    requested.push_back(url);
    TDownloadResult result;
    const auto it = pages.find(url);
    // A missing page answers Ok false with no bytes. This is how the countdown case gets a search
    // without a hit: there is no "search:A" entry.
    result.Ok = it != pages.end();
    if (result.Ok) result.Bytes = it->second;
    return result;
  }
  // Returns a copy taken under the lock, so callers can compare snapshots while a step runs.
  std::vector<std::string> Requested() {
    std::lock_guard lock(mutex);
    return requested;
  }

  // Appends a record and fills Name, OrigName and Year. The defaults are an empty original title
  // and year 0. Returns the key from AppendRecord.
  int AddRecord(const std::string& name, const std::string& origName = {}, int year = 0) {
    TSDataBase& db = *MainDataBase();
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "OrigName", Variant(origName));
    db.SetValue(key, "Year", Variant(year));
    return key;
  }
  std::string Text(int key, std::string_view field) { return MainDataBase()->GetValue(key, field).AsString(); }

  // A hit per entry "title|orig|year|link" for the query.
  void Hits(const std::string& query, const std::string& lines) { pages["search:" + query] = lines; }
  // The thumbnails of a film page, each a picture of the map.
  void Thumbnails(const std::string& link, const std::vector<std::string>& names) {
    // The abort case stalls thumbnail loading by blocking the link plus "/images", and the images
    // are later queued as "full:" addresses of the named pictures.
    ServeFakeThumbnails(pages, link, names);
  }

  // Opens the rules for the keys, or for the record window Editor with its title.
  void Open(const std::vector<int>& keys, IRecordEditorTarget* editor = nullptr, const TEditorTitle& title = {}) {
    // A fresh context on each call. Image queueing and record writes are caught in queued and
    // written, and the third queue argument is ignored.
    TWebSearchContext context;
    context.Editor = editor;
    context.Web = dmWeb.get();
    context.Catalogue = &OpenCatalogue();
    context.Edits = &CatalogueEdits();
    context.Settings = &sett;
    context.MainWindow = &mainWindow;
    context.RecordWindow = recordWindow;
    context.QueueImage = [this](int key, const std::string& url, std::uint64_t) { queued.emplace_back(key, url); };
    context.RecordWritten = [this](int key) { written.push_back(key); };
    // make_unique builds the new rules before any old instance in rules is freed. That is why
    // loops reset rules before opening again.
    rules = std::make_unique<TWebSearchRules>(std::move(context), window);
    // Pointed at the new rules before Prepare runs, so the window's updates during preparation can
    // read them.
    window.rules = rules.get();
    // With an editor, the queries and year come from the title: name, original, year. Otherwise
    // they come from the records of the keys.
    if (editor)
      rules->PrepareForEditor(title);
    else
      rules->PrepareForRecords(keys);
  }
  // Waits until no step runs; the page it ended on.
  TPage Settle() {
    // Polls until the worker has stopped. EXPECT rather than ASSERT, so a timeout still returns a
    // page for the caller's own assertion.
    EXPECT_TRUE(WaitFor([&] { return !rules->WorkerRunning(); }));
    return rules->CurrentPage();
  }

  // Scripted message boxes. Cases read services->messages and set messageAnswers to choose
  // replies.
  TScopedScriptedServices services;
  TScopedOpenCatalogue catalogue;
  // Settings the rules read and also write back: SortIndex, IsFilterResultsByQuery,
  // DefaultPluginIndex, IsSelectAllImages.
  TWebSettValues sett;
  TRecordWindowSettValues recordWindow;
  TRecordingWindow window;
  TSelectingMainWindow mainWindow;
  // Declared after the windows and settings it refers to, so it is destroyed before them. TearDown
  // still frees it explicitly because the fields below, which Serve uses on the worker, would
  // otherwise be destroyed first.
  std::unique_ptr<TWebSearchRules> rules;

  // Guards requested and the map lookup in Serve. Cases write pages and blocked only while no step
  // runs.
  std::mutex mutex;
  std::map<std::string, std::string> pages;
  std::vector<std::string> requested;
  std::string blocked;
  // Atomic because the worker sets it while the case polls it.
  std::atomic<bool> blockEntered{false};
  // Pairs of record key and full image address, in the order the rules queued them.
  std::vector<std::pair<int, std::string>> queued;
  std::vector<int> written;
};

// ------------------------------------------------------------------------------------------- one record

TEST_F(WebSearchRulesTest, SearchPickImagesAndFilmValuesAreWrittenIntoTheRecord) {
  // A record with a Cyrillic title, original "Brat" and year 1997, so the second hit below matches
  // both title and year.
  const int key = AddRecord(std::string("Брат"_w), "Brat", 1997);
  // Two hits. The first is from 2000 and the second from 1997, so the preselection has to pick row
  // 1, not the first row.
  Hits(std::string("Брат"_w), std::string("Брат 2|Brat 2|2000|http://f/2\nБрат|Brat|1997|http://f/1\n"_w));
  Thumbnails("http://f/1", {"a", "b", "c"});
  // Film-page lines are "field|value". As checked below, field 4 holds 96 minutes, shown as 01:36
  // and written back as Time 96; 10 holds 7.9, shown as "7,9"; 9 is the premiere date.
  pages["http://f/1"] = std::string("0|Брат\n1|Brat\n2|1997\n4|96\n5|8\n9|12.12.1997\n10|7.9\n11|1234\n20|Текст\n"_w);
  Open({key});
  EXPECT_EQ(rules->Queries(), (std::vector<std::string>{std::string("Брат"_w), "Brat"}));

  // The loading page is set before StartSearch returns; the hits arrive on the worker.
  rules->StartSearch();
  EXPECT_EQ(rules->CurrentPage(), TPage::Loading);
  ASSERT_EQ(Settle(), TPage::Results);
  // The hit of the record's title and year is preselected.
  EXPECT_EQ(rules->Results().Count(), 2);
  EXPECT_EQ(rules->ResultRow(), 1);
  EXPECT_EQ(rules->SelectedLink(), "http://f/1");
  EXPECT_TRUE(rules->IsYearMatch(*rules->Results().GetItem(1)));
  EXPECT_FALSE(rules->IsYearMatch(*rules->Results().GetItem(0)));
  TWebSearchControls c = rules->Controls();
  EXPECT_TRUE(c.NextEnabled);
  EXPECT_EQ(c.ResultsCount, std::string("Результатов: 2"_w));
  EXPECT_EQ(c.Caption, std::string("Веб-поиск:   \"Брат\""_w));
  // Sorted by year, the best hit stays chosen where it went.
  rules->SortBy(rsmYear);
  EXPECT_EQ(sett.SortIndex, rsmYear);
  EXPECT_EQ(rules->Results().GetItem(0)->Year, "1997");
  EXPECT_EQ(rules->ResultRow(), 0);
  EXPECT_EQ(rules->SelectedLink(), "http://f/1");

  // Cleared so only the image step's updates count. {0,1,2,3} is one update with no thumbnail,
  // then one per each of the three thumbnails.
  window.arrivals.clear();
  rules->GoNext();
  ASSERT_EQ(Settle(), TPage::Images);
  ASSERT_EQ(dmWeb->WebImages.Count(), 3);
  // The loading page showed each thumbnail as it came, before the step ended.
  EXPECT_EQ(window.arrivals, (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(rules->ArrivedThumbnails().size(), 3u);
  EXPECT_EQ(rules->ArrivedThumbnails()[0].width(), kWebThumbnailSide);
  // Toggling "a" and moving "c" to the front with its choice leaves c and a chosen and b not,
  // hence 2 of 3. The queue below keeps that order: c, then a.
  rules->ToggleImage(0);
  rules->MoveImageToFront(2);  // "c" first, and chosen
  EXPECT_EQ(rules->Controls().ImageCount, std::string("Выбрано изображений: 2 из 3"_w));

  rules->GoNext();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  c = rules->Controls();
  EXPECT_EQ(c.Caption, std::string("Веб-поиск:   Брат / Brat (1997)"_w));
  EXPECT_EQ(c.ImagesCaption, std::string("Изображения (2 шт)"_w));
  // With a record at hand both Add and Edit show, and Add is the default button.
  EXPECT_TRUE(c.AddVisible);
  EXPECT_TRUE(c.EditVisible);
  EXPECT_EQ(c.Default, TWebSearchControls::TDefault::Add);
  const TFilmPageValues& page = window.page;
  EXPECT_EQ(page.Name, std::string("Брат"_w));
  EXPECT_EQ(page.Year, "1997");
  EXPECT_EQ(page.Time, "01:36");
  EXPECT_EQ(page.Rating, 8);
  EXPECT_EQ(page.ImdbRating, "7,9");
  EXPECT_TRUE(page.HasPremiere);
  EXPECT_EQ(DateToDateText(page.Premiere), "12.12.1997");
  EXPECT_EQ(page.Description, std::string("Текст"_w));

  window.page.Name = std::string("Брат (правка)"_w);  // what the user typed over the film page
  // The name comes from the window's page, so the typed text wins, while Time still comes from the
  // film values. The record is written, selected as the search record and the window closed.
  rules->EditRecord();
  EXPECT_EQ(Text(key, "Name"), std::string("Брат (правка)"_w));
  EXPECT_EQ(MainDataBase()->GetValue(key, "Time").ToInteger(), 96);
  const std::vector<std::pair<int, std::string>> images{{key, "full:http://f/c.bmp"}, {key, "full:http://f/a.bmp"}};
  EXPECT_EQ(queued, images);
  EXPECT_EQ(written, std::vector<int>{key});
  EXPECT_EQ(dmWeb->GetSearchRecordKey(), key);
  EXPECT_TRUE(rules->RecordUpdated());
  EXPECT_EQ(window.closes, 1);
  EXPECT_TRUE(services->messages.empty());
}

// The thumbnails and the film values of the hit are kept while the user goes back and forth on it.
TEST_F(WebSearchRulesTest, GoingBackAndForthOnTheSameHitDownloadsNothingAgain) {
  Hits("film", "Film|Film|2001|http://f/1\n");
  Thumbnails("http://f/1", {"a", "b"});
  pages["http://f/1"] = "0|Film\n";
  // Runs once with images and once without, since the image page is only a step when images are
  // downloaded.
  for (const bool downloadImages : {true, false}) {
    SCOPED_TRACE(downloadImages ? "with images" : "without images");
    sett.IsDownloadImages = downloadImages;
    Open({AddRecord("film")});
    rules->StartSearch();
    ASSERT_EQ(Settle(), TPage::Results);
    const std::vector<TPage> forth = downloadImages ? std::vector<TPage>{TPage::Images, TPage::FilmInfo}
                                                    : std::vector<TPage>{TPage::FilmInfo};
    for (TPage expected : forth) {
      rules->GoNext();
      ASSERT_EQ(Settle(), expected);
    }
    // Snapshot after the first pass forward; the way back and forth again must add no request.
    const std::vector<std::string> before = Requested();
    // Backs through all but the last page in reverse: with images, FilmInfo leads back to Images
    // without a download.
    for (auto it = forth.rbegin() + 1; it != forth.rend(); ++it) {
      rules->GoBack();
      EXPECT_EQ(rules->CurrentPage(), *it);
    }
    rules->GoBack();
    EXPECT_EQ(rules->CurrentPage(), TPage::Results);
    for (TPage expected : forth) {
      rules->GoNext();
      EXPECT_EQ(Settle(), expected);
    }
    // Equal lists prove the thumbnails and film values were kept, not fetched again.
    EXPECT_EQ(Requested(), before);
    EXPECT_EQ(window.page.Name, "Film");
    // Freed before the next loop opens new rules on the same window.
    rules.reset();
  }
}

// The record window's editors, as ApplyToRecord fills them.
class TRecordingEditor : public IRecordEditorTarget {
 public:
  // The editor's record key, here a stored record, so the case can check the catalogue copy stays
  // as it was.
  explicit TRecordingEditor(int key) : key_(key) {}
  int RecordKey() const override { return key_; }
  const TSDataBase& RecordCatalogue() const override { return *MainDataBase(); }
  void SetEditorText(TEditor editor, const std::string& text) override { texts[editor] = text; }
  void SetRating(int item) override { rating = item; }
  void SetPremiere(TDate) override {}
  void RemoveAllImages(std::uint64_t) override {}
  std::string DescriptionText() const override { return description; }
  void SetDescriptionText(const std::string& text) override { description = text; }

  std::map<TEditor, std::string> texts;
  // -1 marks a rating never set, so a stored 6 proves SetRating ran.
  int rating = -1;
  std::string description;

 private:
  int key_;
};

// From the record window: the queries and the best hit come from its editors, every image is taken
// without a choice, and "Ок" fills its editors while the catalogue stays as it was.
TEST_F(WebSearchRulesTest, FromTheRecordWindowItsEditorsAreFilledAndTheCatalogueStaysAsItWas) {
  // Skipping the image choice takes every image, so no thumbnail picture is downloaded.
  sett.IsSkipImageSelection = true;
  sett.IsSetRating = true;
  const int key = AddRecord("stored", "", 1990);
  // UserField1 holds b, b and a. The values offered come back sorted with the duplicate dropped:
  // {"a", "b"}.
  MainDataBase()->SetValue(key, "UserField1", Variant("b"));
  MainDataBase()->SetValue(AddRecord("x"), "UserField1", Variant("b"));
  MainDataBase()->SetValue(AddRecord("y"), "UserField1", Variant("a"));
  recordWindow.IsGenerateValuesUserField1 = true;
  recordWindow.IsGenerateValuesUserField4 = false;
  Hits("typed", "Typed|T|1990|http://f/1\nTyped|T|2001|http://f/2\n");
  Thumbnails("http://f/2", {"a", "b"});
  pages["http://f/2"] = "0|Typed\n5|6\n";
  TRecordingEditor editor(key);
  // The editor's original title "T; Other" is split at ';' into two queries. Its year 2001
  // overrides the stored 1990.
  Open({}, &editor, {"typed", "T; Other", "2001"});
  EXPECT_EQ(rules->Queries(), (std::vector<std::string>{"typed", "T", "Other"}));
  // NextQuery steps typed → T → Other and then wraps to typed.
  rules->NextQuery();
  rules->NextQuery();
  EXPECT_EQ(rules->Query(), "Other");
  rules->NextQuery();
  EXPECT_EQ(rules->Query(), "typed");
  EXPECT_EQ(rules->UserFieldValues(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(rules->UserFieldValues(4).empty());

  rules->StartSearch();
  ASSERT_EQ(Settle(), TPage::Results);
  // The 2001 hit is picked because the editors' year is used, not the stored record's.
  EXPECT_EQ(rules->SelectedLink(), "http://f/2") << "the editors' year, not the stored one";
  rules->GoNext();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  const std::vector<std::string> asked = Requested();
  EXPECT_TRUE(std::none_of(asked.begin(), asked.end(),
                           [](const std::string& url) { return url.find(".bmp") != std::string::npos; }))
      << "no thumbnail picture is downloaded when every image is taken";
  const TWebSearchControls c = rules->Controls();
  EXPECT_FALSE(c.AddVisible);
  EXPECT_TRUE(c.EditVisible);
  EXPECT_EQ(c.EditCaption, std::string("Ок"_w));
  EXPECT_EQ(c.Default, TWebSearchControls::TDefault::Edit);

  // From the record window, Ок fills the editor: name "Typed", rating 6 from field 5, both images
  // queued in list order. The catalogue record, its modified flag and the written list stay
  // untouched, and the window closes.
  rules->EditRecord();
  EXPECT_TRUE(mainWindow.selected.empty()) << "the record window's record is no row to select";
  EXPECT_EQ(editor.texts[IRecordEditorTarget::TEditor::Name], "Typed");
  EXPECT_EQ(editor.rating, 6);
  const std::vector<std::pair<int, std::string>> images{{key, "full:http://f/a.bmp"}, {key, "full:http://f/b.bmp"}};
  EXPECT_EQ(queued, images);
  EXPECT_EQ(Text(key, "Name"), "stored");
  EXPECT_FALSE(DataBaseModified());
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(window.closes, 1);
}

// ------------------------------------------------------------------------------------------------ batch

TEST_F(WebSearchRulesTest, ABatchWritesOnNextSkipsAndClosesAfterTheLastRecord) {
  // With this set, opening and moving to the next record start their searches without a call.
  sett.IsAutoSearchOnRecordChange = true;
  // Without images, GoNext goes straight from the hits to the film page.
  sett.IsDownloadImages = false;
  const int a = AddRecord("A"), b = AddRecord("B"), c = AddRecord("C");
  for (const std::string name : {"A", "B", "C"}) {
    Hits(name, name + "|" + name + "|2000|http://f/" + name + "\n");
    pages["http://f/" + name] = "0|" + name + " film\n";
  }
  Open({a, b, c});
  EXPECT_TRUE(rules->BatchMode());
  ASSERT_EQ(Settle(), TPage::Results);  // the search started by itself
  TWebSearchControls controls = rules->Controls();
  EXPECT_EQ(controls.Caption, std::string("Пакетный Веб-поиск [1/3]:   \"A\""_w));
  EXPECT_TRUE(controls.SkipVisible);
  EXPECT_TRUE(controls.SkipEnabled);

  rules->GoNext();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  controls = rules->Controls();
  EXPECT_FALSE(controls.AddVisible);
  EXPECT_FALSE(controls.EditVisible);
  EXPECT_TRUE(controls.NextEnabled);
  EXPECT_EQ(controls.Default, TWebSearchControls::TDefault::Next);
  // In a batch, Next on the film page writes the record, advances the position and makes the next
  // record the search record.
  rules->GoNext();  // writes A and moves on to B, whose search starts by itself
  EXPECT_EQ(Text(a, "Name"), "A film");
  EXPECT_EQ(rules->KeyPosition(), 1);
  EXPECT_EQ(dmWeb->GetSearchRecordKey(), b);
  ASSERT_EQ(Settle(), TPage::Results);
  EXPECT_EQ(rules->Controls().Caption, std::string("Пакетный Веб-поиск [2/3]:   \"B\""_w));

  // Skip advances without writing, so B keeps its name, yet it is still selected in the main
  // window.
  rules->Skip();
  ASSERT_EQ(Settle(), TPage::Results);
  EXPECT_EQ(rules->KeyPosition(), 2);
  rules->GoNext();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  EXPECT_EQ(rules->Controls().Caption, std::string("Пакетный Веб-поиск [3/3]:   C / C (2000)"_w));
  EXPECT_EQ(window.closes, 0);
  // Next on the last record writes C and closes.
  rules->GoNext();
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(Text(b, "Name"), "B");
  EXPECT_EQ(Text(c, "Name"), "C film");
  EXPECT_EQ(written, (std::vector<int>{a, c}));
  EXPECT_EQ(mainWindow.selected, (std::vector<int>{a, b, c}));

  // Skip on the last record closes too.
  rules.reset();
  Open({a, b});
  Settle();
  rules->Skip();
  Settle();
  rules->Skip();
  EXPECT_EQ(window.closes, 2);
}

// The countdown of "Далее" runs on the batch's pages; without a hit its click does nothing and it stays off
// until the next page.
TEST_F(WebSearchRulesTest, TheCountdownWithoutAHitClicksNothingAndWaitsForTheNextPage) {
  sett.IsTimeredClickNextButton = true;
  Open({AddRecord("A"), AddRecord("B")});
  // No search has run yet, so there is nothing for the countdown to click.
  EXPECT_FALSE(rules->Controls().NextCountdown) << "no search started by itself: nothing to take";
  // No page exists for "search:A", so the search ends without a hit.
  rules->StartSearch();  // no hit
  ASSERT_EQ(Settle(), TPage::Results);
  TWebSearchControls controls = rules->Controls();
  EXPECT_TRUE(controls.NextCountdown);
  EXPECT_TRUE(controls.NoResultsVisible);
  EXPECT_FALSE(controls.NextEnabled);
  const int shows = controls.PageShows;
  const std::vector<std::string> asked = Requested();

  // With no hit, Next stays on the hits page, starts no worker and downloads nothing. The
  // countdown is switched off.
  rules->GoNext();
  EXPECT_EQ(rules->CurrentPage(), TPage::Results);
  EXPECT_FALSE(rules->WorkerRunning());
  EXPECT_EQ(Requested(), asked);
  EXPECT_FALSE(rules->Controls().NextCountdown);

  // A new search shows the hits page again; PageShows grows and the countdown restarts.
  rules->StartSearch();
  ASSERT_EQ(Settle(), TPage::Results);
  controls = rules->Controls();
  EXPECT_TRUE(controls.NextCountdown);
  EXPECT_GT(controls.PageShows, shows);
  // Changing the query stops the countdown.
  rules->SetQuery("B");  // touching the query stops it
  EXPECT_FALSE(rules->Controls().NextCountdown);
}

// --------------------------------------------------------------------------------------------- aborts

TEST_F(WebSearchRulesTest, AnAbortInTheMiddleOfAStepReturnsToTheHitsWithoutImagesOrFilm) {
  Hits("film", "Film|Film|2001|http://f/1\nOther|Other|2002|http://f/2\n");
  Thumbnails("http://f/1", {"a"});
  pages["http://f/1"] = "0|Film\n";
  pages["http://f/2"] = "0|Other\n";
  const struct {
    const char* name;
    bool downloadImages;
    const char* blocked;
    int hits;  // afterwards
  } cases[] = {
      {"thumbnails", true, "http://f/1/images", 2},
      {"film values", false, "http://f/1", 2},
      {"search", true, "search:film", 1},  // the hits that came before the abort ended the step
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sett.IsDownloadImages = c.downloadImages;
    Open({AddRecord("film")});
    rules->StartSearch();
    ASSERT_EQ(Settle(), TPage::Results);
    // The film values of another hit are there before the step.
    rules->SelectResult(1);
    sett.IsDownloadImages = false;
    rules->GoNext();
    ASSERT_EQ(Settle(), TPage::FilmInfo);
    rules->GoBack();
    rules->SelectResult(0);
    sett.IsDownloadImages = c.downloadImages;

    blocked = c.blocked;
    blockEntered = false;
    // The hits page is cut to one hit, so the stalled search, still answered after the cancel,
    // leaves one hit where the other cases keep two.
    if (std::string(c.name) == "search") {
      pages["search:film"] = "Film|Film|2001|http://f/1\n";
      rules->StartSearch();
    } else {
      rules->GoNext();
    }
    // Waits until the worker sits inside the blocked download before aborting.
    ASSERT_TRUE(WaitFor([&] { return blockEntered.load(); }));
    EXPECT_TRUE(rules->Controls().AbortVisible);
    // The cancel lets Serve's poll end; the step then ends on the hits page with images, link and
    // film values all cleared.
    rules->AbortWork();
    EXPECT_EQ(Settle(), TPage::Results);
    EXPECT_EQ(rules->Results().Count(), c.hits);
    EXPECT_TRUE(rules->Controls().ResultsPanelShown);
    EXPECT_TRUE(dmWeb->WebImages.IsEmpty());
    EXPECT_EQ(dmWeb->Movie.GetLink(), "");
    EXPECT_EQ(rules->FilmValues().Name, "");
    blocked.clear();
    // Restores the two-hit page for the next case.
    pages["search:film"] = "Film|Film|2001|http://f/1\nOther|Other|2002|http://f/2\n";
    rules.reset();
  }
}

// Closing, or freeing the rules, while a step waits for its page: the step is stopped and waited for, and
// only then are the lists cleared; nothing of the step reaches the window afterwards.
TEST_F(WebSearchRulesTest, ClosingDuringAStepWaitsForItThenClearsTheListsAndRunsNoLateCompletion) {
  Hits("film", "Film|Film|2001|http://f/1\n");
  for (const bool freeing : {false, true}) {
    SCOPED_TRACE(freeing ? "freed" : "closed");
    Open({AddRecord("film")});
    // The search is held inside its download, so close or free has to stop a running step.
    blocked = "search:film";
    blockEntered = false;
    rules->StartSearch();
    ASSERT_TRUE(WaitFor([&] { return blockEntered.load(); }));
    // Close or free must cancel rather than wait out Serve's ten-second poll; under five seconds
    // shows it did.
    const auto start = std::chrono::steady_clock::now();
    if (freeing)
      rules.reset();
    else
      rules->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Snapshot of window updates, which must not grow while the event loop runs, so no late
    // completion was delivered.
    const std::size_t told = window.changes.size();
    EXPECT_TRUE(dmWeb->SearchResults.IsEmpty()) << "the step's hit came after the lists were cleared";
    RunFor(100);
    EXPECT_EQ(window.changes.size(), told);
    EXPECT_TRUE(dmWeb->SearchResults.IsEmpty());
    // Close here neither calls CloseWindow nor shows a message.
    EXPECT_EQ(window.closes, 0);
    EXPECT_TRUE(services->messages.empty());
    rules.reset();
  }
}

// ------------------------------------------------------------------------------------------ edge cases

// No record to work on (an empty view): the search works on key -1, nothing can be edited, and a new
// record takes the film.
TEST_F(WebSearchRulesTest, WithoutARecordNothingIsEditedAndAddingMakesANewRecord) {
  sett.IsDownloadImages = false;
  Hits("film", "Film|Orig|2001|http://f/1\n");
  pages["http://f/1"] = "0|Film\n1|Orig\n";
  Open({});
  // An empty key list becomes the single key -1, with no queries.
  EXPECT_EQ(rules->Keys(), std::vector<int>{-1});
  EXPECT_TRUE(rules->Queries().empty());
  EXPECT_EQ(rules->Query(), "");
  // Searching with no query shows one message and starts nothing.
  rules->StartSearch();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].caption, std::string("Не задано слово для поиска"_w));

  rules->SetQuery("film");
  rules->StartSearch();
  ASSERT_EQ(Settle(), TPage::Results);
  rules->GoNext();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  const TWebSearchControls controls = rules->Controls();
  EXPECT_TRUE(controls.AddVisible);
  EXPECT_FALSE(controls.EditVisible);
  EXPECT_EQ(controls.Default, TWebSearchControls::TDefault::Add);
  // With key -1 EditRecord changes nothing, shows no message and does not close.
  rules->EditRecord();
  EXPECT_EQ(MainDataBase()->SlotCount(), 0);
  EXPECT_EQ(window.closes, 0);
  EXPECT_EQ(services->messages.size(), 1u) << "refused without a failure";

  // Add appends the first record, key 0, filled from the film values. It is written, marked
  // modified and selected as the search record, and the window closes.
  rules->AddRecord();
  ASSERT_EQ(MainDataBase()->SlotCount(), 1);
  EXPECT_EQ(Text(0, "Name"), "Film");
  EXPECT_EQ(Text(0, "OrigName"), "Orig");
  EXPECT_EQ(dmWeb->GetSearchRecordKey(), 0);
  EXPECT_EQ(written, std::vector<int>{0});
  EXPECT_TRUE(DataBaseModified());
  EXPECT_EQ(window.closes, 1);
}

// Adding a film whose title the catalogue holds asks first; only Yes adds.
TEST_F(WebSearchRulesTest, AddingADuplicateTitleAsksFirst) {
  sett.IsDownloadImages = false;
  // Duplicate checking is on, and a stored "Film" makes the added title a duplicate.
  recordWindow.IsCheckForDublicates = true;
  Hits("film", "Film|Orig|2001|http://f/1\n");
  pages["http://f/1"] = "0|Film\n";
  AddRecord("Film");
  // No first, then Yes. After No the catalogue still has one record, so Yes brings it to two.
  for (const int answer : {IDNO, IDYES}) {
    Open({});
    rules->SetQuery("film");
    rules->StartSearch();
    Settle();
    rules->GoNext();
    ASSERT_EQ(Settle(), TPage::FilmInfo);
    services->messageAnswers = {answer};
    rules->AddRecord();
    EXPECT_EQ(services->messages.back().caption, std::string("Добавление записи"_w));
    EXPECT_EQ(MainDataBase()->SlotCount(), answer == IDYES ? 2 : 1);
    rules.reset();
  }
}

TEST_F(WebSearchRulesTest, AFilterThatHidesEveryHitIsSwitchedOffAfterTheSearch) {
  // Filtering shows only hits holding the query "film".
  sett.IsFilterResultsByQuery = true;
  const struct {
    const char* name;
    std::string hits;
    bool filterAfter;
    std::string count;
  } cases[] = {
      {"no hit holds the query", "Brother|Brat|1997|http://f/1\nBrother 2|Brat 2|2000|http://f/2\n", false,
       std::string("Результатов: 2"_w)},
      {"one hit holds it", "Brother|Brat|1997|http://f/1\nThe film|F|2000|http://f/2\n", true,
       std::string("Результатов: 1/2"_w)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again each pass, since a case may switch it off.
    sett.IsFilterResultsByQuery = true;
    Hits("film", c.hits);
    Open({AddRecord("film")});
    rules->StartSearch();
    ASSERT_EQ(Settle(), TPage::Results);
    // When no hit holds the query, the filter is switched off in the settings and all 2 hits show.
    // Otherwise it stays on and shows shown/total as "1/2".
    EXPECT_EQ(sett.IsFilterResultsByQuery, c.filterAfter);
    EXPECT_EQ(rules->Controls().ResultsCount, c.count);
    rules.reset();
  }
}

// Unticking "Поиск изображений" or "Загрузить все изображения" drops the thumbnails kept for the hit, so
// that the next step loads them as the boxes now say.
TEST_F(WebSearchRulesTest, UntickingAnImageBoxDropsTheKeptThumbnails) {
  // Pairs each box's setter with the setting it writes, so both boxes go through one loop.
  const struct {
    void (TWebSearchRules::*set)(bool);
    bool TWebSettValues::*key;
  } boxes[] = {{&TWebSearchRules::SetDownloadImages, &TWebSettValues::IsDownloadImages},
               {&TWebSearchRules::SetSkipImageSelection, &TWebSettValues::IsSkipImageSelection}};
  Open({AddRecord("film")});
  for (const auto& box : boxes)
    for (const bool value : {true, false}) {
      SCOPED_TRACE(value);
      // One kept image before each call: ticking keeps it, unticking drops it and stores the box.
      dmWeb->WebImages.Add("http://f/a.bmp", 1, "", "");
      (rules.get()->*box.set)(value);
      EXPECT_EQ(sett.*box.key, value);
      EXPECT_EQ(dmWeb->WebImages.IsEmpty(), !value);
      dmWeb->WebImages.Clear();
    }
}

TEST_F(WebSearchRulesTest, ImageSelectionsByKindRangeAndAllAreKeptForTheNextWindow) {
  Open({AddRecord("film")});
  // Three images of kinds 0, 1 and 2, one each.
  for (std::uint8_t kind : {0, 1, 2}) dmWeb->WebImages.Add("http://f/" + std::to_string(kind), kind, "", "");
  const auto selected = [] {
    std::vector<bool> flags;
    for (int i = 0; i < dmWeb->WebImages.Count(); ++i) flags.push_back(dmWeb->WebImages.GetItem(i).Selected);
    return flags;
  };
  // Selecting kind 1 selects only the image of that kind; a kind with no image counts as not
  // selected.
  rules->SelectImageKind(1, true);
  EXPECT_EQ(selected(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(rules->KindSelected(1));
  EXPECT_FALSE(rules->KindSelected(3));
  // Toggles images 1 and 2; indexes past the last image are ignored, so 1 goes off and 2 goes on.
  rules->ToggleImages(1, 10);  // the cells past the last image are no images
  EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));
  rules->SelectAllImages(true);
  EXPECT_EQ(selected(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(rules->KindSelected(0) && rules->KindSelected(1) && rules->KindSelected(2));
  EXPECT_EQ(rules->Controls().ImageCount, std::string("Выбрано изображений: 3 из 3"_w));
  // Closing stores the select-all state and clears the image list.
  rules->Close();
  EXPECT_TRUE(sett.IsSelectAllImages);
  EXPECT_TRUE(dmWeb->WebImages.IsEmpty());
}

// A window that fails while a step's completion shows the result: the failure is reported, and the rules
// leave the loading page all the same.
TEST_F(WebSearchRulesTest, AFailingCompletionIsReportedAndLeavesTheLoadingPage) {
  class TFailingWindow : public TRecordingWindow {
   public:
    // Throws once, on the chosen part, then clears failOn so later updates pass through.
    void Changed(unsigned parts) override {
      if (parts & failOn) {
        failOn = 0;
        throw Exception("drawing failed");
      }
      TRecordingWindow::Changed(parts);
    }
    unsigned failOn = 0;
  };
  sett.IsDownloadImages = false;
  Hits("film", "Film|Film|2001|http://f/1\n");
  pages["http://f/1"] = "0|Film\n";
  const struct {
    unsigned failOn;
    bool toFilm;
    TPage page;
    std::string message;
  } cases[] = {
      {IWebSearchWindow::wpResults, false, TPage::Results, std::string("Ошибка по завершению поиска."_w)},
      {IWebSearchWindow::wpFilmInfo, true, TPage::FilmInfo,
       std::string("Ошибка в веб-поиске. Не удалось настроить вкладку \"Описание фильма\""_w)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TFailingWindow failing;
    // Only web, catalogue, edits and settings are given: no editor, main window, record window or
    // callbacks.
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Catalogue = &OpenCatalogue();
    context.Edits = &CatalogueEdits();
    context.Settings = &sett;
    // A local instance, freed at the end of each pass after its worker has stopped.
    TWebSearchRules failingRules(std::move(context), failing);
    failingRules.PrepareForRecords({AddRecord("film")});
    // The film case needs a hit first, so it searches before the failing step.
    if (c.toFilm) {
      failingRules.StartSearch();
      ASSERT_TRUE(WaitFor([&] { return !failingRules.WorkerRunning(); }));
    }
    failing.failOn = c.failOn;
    // The failure comes in the completion of this step; the page still moves on and the message
    // text tells which step failed.
    c.toFilm ? failingRules.GoNext() : failingRules.StartSearch();
    ASSERT_TRUE(WaitFor([&] { return !failingRules.WorkerRunning(); }));
    EXPECT_EQ(failingRules.CurrentPage(), c.page);
    ASSERT_FALSE(services->messages.empty());
    EXPECT_EQ(services->messages.back().text, c.message);
  }
}

// Every item shows the checked plug-in at its position; picking one makes it active and drops the hits.
TEST_F(WebSearchRulesTest, ThePluginListHoldsTheCheckedPluginsAndAPickDropsTheHits) {
  // Two more plug-ins. The module is built again so it loads them, and downloads are routed to
  // Serve again.
  Put("certified", "a.kpw");
  Put("no_options", "c.kpw");
  DestroyWebDataModule();
  CreateWebDataModule(Plugins());
  dmWeb->Download = [this](const TPageRequest& request) { return Serve(request.Url); };
  // The first plug-in is unticked, so the list shows the other two, no_options first.
  dmWeb->PluginManager->GetElem(0).SetChecked(false);  // a.kpw
  sett.DefaultPluginIndex = 5;  // beyond the list: the first item
  Hits("film", "Film|Film|2001|http://f/1\n");
  Open({AddRecord("film")});
  ASSERT_EQ(rules->PluginItems().size(), 2u);
  EXPECT_EQ(rules->PluginItems()[0].Text, "Fake no_options (http://fake.example)");
  EXPECT_EQ(rules->PluginItems()[1].Name, "Fake good");
  EXPECT_EQ(rules->PluginItems()[1].Version, "1.0");
  EXPECT_EQ(rules->PluginComboIndex(), 0);
  // The first item's plug-in has no options, so the options button is off.
  EXPECT_FALSE(rules->Controls().PluginOptionsEnabled);

  rules->StartSearch();
  ASSERT_EQ(Settle(), TPage::Results);
  ASSERT_EQ(rules->Results().Count(), 1);
  // Picking item 1 makes index 1 active, drops the hits and link, and disables Next.
  rules->SelectPlugin(1);
  EXPECT_EQ(dmWeb->PluginManager->GetActiveIndex(), 1);
  EXPECT_EQ(rules->Results().Count(), 0);
  EXPECT_EQ(rules->SelectedLink(), "");
  EXPECT_FALSE(rules->Controls().NextEnabled);
  EXPECT_TRUE(rules->Controls().PluginOptionsEnabled);

  // With saving on, Close stores the picked index as the default.
  sett.IsSaveDefaultPluginIndex = true;
  rules->Close();
  EXPECT_EQ(sett.DefaultPluginIndex, 1);
}

TEST(WebSearchQueries, AreTheCleanedTitleAndTheOriginalsParts) {
  // Dots and underscores become spaces and the ends are trimmed: "Mr._Bean." gives "Mr  Bean".
  // Original parts are split at ';'. Empty parts and entity-only parts are dropped, and an empty
  // title gives no query.
  const struct {
    const char* name;
    const char* orig;
    std::vector<std::string> queries;
  } cases[] = {
      {"Title", "A; B; &#1;", {"Title", "A", "B"}},
      {"Mr._Bean.", " Orig_Name ;;", {"Mr  Bean", "Orig Name"}},
      {" . _ ", "&#8212; C", {"C"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueriesOf(c.name, c.orig), c.queries);
  }
}

TEST(ThumbnailGrid, HasAtLeastOneColumnAndRowsForEveryImage) {
  const struct {
    int width, count, columns, rows;
  } cases[] = {{0, 5, 1, 5}, {-40, 2, 1, 2}, {149, 0, 1, 0}, {300, 5, 2, 3}, {450, 6, 3, 2}, {451, 7, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.count));
    const TThumbnailGridShape shape = ThumbnailGridShape(c.width, c.count);
    EXPECT_EQ(shape.Columns, c.columns);
    EXPECT_EQ(shape.Rows, c.rows);
  }
}

// ------------------------------------------------------------------------------------------- countdown

TEST(Countdown, RefusesMoreThanAMinuteOfThousandsAndClicksOnceAtZero) {
  TCountdown countdown;
  EXPECT_THROW(
      {
        try {
          // 60000 is the highest value; one more throws with this text.
          countdown.SetSecondsToAutoClick(60001);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Max SecondsToAutoClick value is 60000");
          throw;
        }
      },
      Exception);
  countdown.SetSecondsToAutoClick(60000);
  EXPECT_EQ(countdown.SecondsToAutoClick(), 60000);

  countdown.SetText(std::string("Далее"_w));
  const struct {
    int seconds;
    std::vector<bool> clicks;  // what each tick answers
  } cases[] = {{1, {true, false, false}}, {3, {false, false, true, false}}, {0, {true, false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    countdown.SetSecondsToAutoClick(c.seconds);
    countdown.SetEnabled(true);
    EXPECT_EQ(countdown.Caption(), std::string("Далее ("_w) + std::to_string(c.seconds) + ")");
    std::vector<bool> clicks;
    for (std::size_t i = 0; i < c.clicks.size(); ++i) clicks.push_back(countdown.Tick());
    EXPECT_EQ(clicks, c.clicks);
    // After clicking, the countdown is off at zero and the caption loses its "(n)" suffix.
    EXPECT_FALSE(countdown.Enabled());
    EXPECT_EQ(countdown.SecondsToAutoClick(), 0);
    EXPECT_EQ(countdown.Caption(), std::string("Далее"_w));
  }
}

}  // namespace
