// The web-search window offscreen over a fake plug-in and an open catalogue: a search by Enter, a hit picked by
// a double click, the thumbnails, the film page and its write into the record; the plug-in list, the thumbnail
// grid's keys, clicks and narrow widths; the boxes that write [WebSearch]; outside texts kept plain; the links
// it opens; its place; the batch question and the countdown button.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "EventLoop.h"
#include "MainWindowU.h"
#include "OpenCatalogueU.h"
#include "PluginFixture.h"
#include "QtBytes.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "STimerBitBtn.h"
#include "ScriptedServices.h"
#include "TestShots.h"
#include "UnattendedWalk.h"
#include "WebImagesU.h"
#include "WebSearchGridsU.h"
#include "dmMainU.h"
#include "dmWebU.h"
#include "fmWebSearchTypeU.h"
#include "fmWebSearchU.h"

namespace {

namespace fs = std::filesystem;
using TPage = TWebSearchPage;
using TTester = QAbstractItemModelTester;
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

std::string Utf8(const QString& text) { return Utf8Of(text); }
std::string U(std::string_view windows1251) { return codepage::ToUtf8(windows1251); }

class WebSearchWindowTest : public PluginFolderTest {
 protected:
  void SetUp() override {
    PluginFolderTest::SetUp();
    CreateNewDataBase(temp_ / "catalogue" / "Films.kxb");
    sett.IsCloseWindowOnApply = true;
  }
  void TearDown() override {
    window.reset();
    DestroyWebDataModule();
    PluginFolderTest::TearDown();
  }

  // The web data module over the plug-ins put so far; pages come from the map.
  void CreateWeb() {
    CreateWebDataModule(Plugins());
    dmWeb->Download = [this](const TPageRequest& request) {
      std::lock_guard lock(mutex);
      TDownloadResult result;
      const auto it = pages.find(request.Url);
      result.Ok = it != pages.end();
      if (result.Ok) result.Bytes = it->second;
      return result;
    };
  }

  int AddRecord(const std::string& name, int year = 0) {
    TSDataBase& db = *MainDataBase();
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    db.SetValue(key, "Year", Variant(year));
    return key;
  }
  std::string Field(int key, std::string_view field) { return MainDataBase()->GetValue(key, field).AsString(); }

  // The thumbnails of a film page, each a picture of the map.
  void Thumbnails(const std::string& link, const std::vector<std::string>& names) {
    ServeFakeThumbnails(pages, link, names);
  }

  void Open(const std::vector<int>& keys) {
    if (!dmWeb) CreateWeb();
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Catalogue = &OpenCatalogue();
    context.Edits = &CatalogueEdits();
    context.Settings = &sett;
    context.QueueImage = [this](int key, const std::string& url, std::uint64_t) { queued.emplace_back(key, url); };
    window = std::make_unique<TfmWebSearch>(nullptr, std::move(context));
    resultsTester = std::make_unique<TTester>(&window->ResultsModel(), kFatal);
    thumbnailsTester = std::make_unique<TTester>(&window->ThumbnailsModel(), kFatal);
    window->PrepareForRecords(keys);
    window->show();
  }

  TPage Page() const { return window->Rules().CurrentPage(); }
  QWidget* ShownPage() const { return window->pc->currentWidget(); }
  // Waits until no step runs; the page it ended on.
  TPage Settle() {
    EXPECT_TRUE(WaitFor([&] { return !window->Rules().WorkerRunning(); }));
    return Page();
  }

  // Searches the query by Enter in the query box.
  void Search() {
    QTest::keyClick(window->cbSearchWord->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(ShownPage(), window->tsDownload);
    ASSERT_EQ(Settle(), TPage::Results);
  }

  QPoint CellCentre(QTableView* grid, const QModelIndex& index) { return grid->visualRect(index).center(); }

  // Searches "film" with one hit and goes on to its three thumbnails.
  void ToThumbnails() {
    Put("good");
    pages["search:film"] = "Film|Film|2001|http://f/1\n";
    Thumbnails("http://f/1", {"a", "b", "c"});
    Open({AddRecord("film")});
    Search();
    window->btnNext->click();
    ASSERT_EQ(Settle(), TPage::Images);
  }
  std::vector<bool> Chosen() const {
    std::vector<bool> chosen;
    for (int i = 0; i < dmWeb->WebImages.Count(); ++i) chosen.push_back(dmWeb->WebImages.GetItem(i).Selected);
    return chosen;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (int i = 0; i < dmWeb->WebImages.Count(); ++i) captions.push_back(dmWeb->WebImages.GetItem(i).Caption);
    return captions;
  }

  TScopedScriptedServices services;
  TScopedOpenCatalogue catalogue;
  TWebSettValues sett;
  std::mutex mutex;
  std::map<std::string, std::string> pages;
  std::vector<std::pair<int, std::string>> queued;
  std::unique_ptr<TfmWebSearch> window;
  std::unique_ptr<TTester> resultsTester, thumbnailsTester;
};

// ------------------------------------------------------------------------------------------- one record

TEST_F(WebSearchWindowTest, SearchPickThumbnailsAndFilmPageWriteTheRecord) {
  Put("good");
  const int key = AddRecord(std::string("Брат"_w), 1997);
  pages[std::string("search:Брат"_w)] = std::string("Брат 2|Brat 2|2000|http://f/2\nБрат|Brat|1997|http://f/1\n"_w);
  Thumbnails("http://f/1", {"a", "b", "c"});
  pages["http://f/1"] = std::string("0|Брат\n1|Brat\n2|1997\n3|драма\n4|96\n20|Текст\n"_w);
  Open({key});
  EXPECT_EQ(Utf8(window->cbSearchWord->currentText()), U("Брат"_w));
  // Opened on a record not searched yet: the query takes the keys, and the search's switches are in view.
  EXPECT_EQ(window->focusWidget(), window->cbSearchWord);
  EXPECT_TRUE(window->chbDownloadImages->isVisible());

  Search();
  EXPECT_EQ(ShownPage(), window->tsSearchResults);
  ASSERT_EQ(window->ResultsModel().rowCount(), 2);
  std::vector<std::string> header;
  for (int section = 0; section < 4; ++section)
    header.push_back(Utf8(window->hdrResults->model()->headerData(section, Qt::Horizontal).toString()));
  EXPECT_EQ(header, (std::vector<std::string>{"#", U("Название"_w), U("Оригинал"_w), U("Год"_w)}));
  // The hit of the record's year is chosen and drawn bold with its year green; the other is not.
  EXPECT_EQ(window->dgResults->currentIndex().row(), 1);
  const QModelIndex match = window->ResultsModel().index(1, 3), other = window->ResultsModel().index(0, 3);
  EXPECT_TRUE(match.data(TWebResultsModel::YearMatchRole).toBool());
  EXPECT_EQ(match.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0x80, 0));
  EXPECT_FALSE(other.data(TWebResultsModel::YearMatchRole).toBool());
  EXPECT_EQ(Utf8(window->lblResultsCount->text()), U("Результатов: 2"_w));

  // A double click on the hit goes on to its thumbnails.
  const QPoint hit = CellCentre(window->dgResults, window->ResultsModel().index(1, 1));
  QTest::mouseClick(window->dgResults->viewport(), Qt::LeftButton, {}, hit);
  QTest::mouseDClick(window->dgResults->viewport(), Qt::LeftButton, {}, hit);
  ASSERT_EQ(Settle(), TPage::Images);
  EXPECT_EQ(ShownPage(), window->tsThumbnails);
  const TWebThumbnailsModel& thumbnails = window->ThumbnailsModel();
  ASSERT_EQ(thumbnails.ImageCount(), 3);
  // The loading page listed each thumbnail as it came.
  EXPECT_EQ(window->lvArrivedThumbnails->count(), 3);
  EXPECT_EQ(Utf8(thumbnails.index(0, 1).data().toString()), "b");
  EXPECT_EQ(window->dgThumbnails->visualRect(thumbnails.index(0, 1)).size(),
            QSize(kThumbnailCellSide, kThumbnailCellSide));
  // A click chooses the first; Enter goes on to the film page.
  QTest::mouseClick(window->dgThumbnails->viewport(), Qt::LeftButton, {},
                    CellCentre(window->dgThumbnails, thumbnails.index(0, 0)));
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Utf8(window->lblImageCount->text()), U("Выбрано изображений: 1 из 3"_w));
  QTest::keyClick(window->dgThumbnails, Qt::Key_Return);
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  EXPECT_EQ(ShownPage(), window->tsFilmInfo);

  EXPECT_EQ(Utf8(window->edName->text()), U("Брат"_w));
  EXPECT_EQ(Utf8(window->cbGenre->currentText()), U("драма"_w));
  EXPECT_EQ(Utf8(window->cbYear->currentText()), "1997");
  EXPECT_EQ(Utf8(window->medTime->text()), "01:36");
  EXPECT_EQ(Utf8(window->chbImages->text()), U("Изображения (1 шт)"_w));
  EXPECT_TRUE(window->btnEditRecord->isVisible());
  EXPECT_EQ(Utf8(window->windowTitle()), U("Веб-поиск:   Брат / Brat (1997)"_w));

  // What the user types over the film page is what the record takes.
  window->edName->setText(codepage::ToQString("Брат (правка)"_w));
  window->btnEditRecord->click();
  EXPECT_EQ(Field(key, "Name"), std::string("Брат (правка)"_w));
  EXPECT_EQ(Field(key, "Genre"), std::string("драма"_w));
  EXPECT_EQ(MainDataBase()->GetValue(key, "Time").ToInteger(), 96);
  EXPECT_EQ(queued, (std::vector<std::pair<int, std::string>>{{key, "full:http://f/a.bmp"}}));
  EXPECT_FALSE(window->isVisible());  // closed after the write
  EXPECT_TRUE(services->messages.empty());
}

// The site's texts reach the window as plain text: no markup of theirs is read, no link of theirs is live.
// Long values on the film page read from their beginning in every line edit, also one the extended selection
// filled. With KADROLIX_TEST_SHOTS set to a path prefix the page is saved as "<prefix>long-values.png".
TEST_F(WebSearchWindowTest, FilledLineEditsShowTheBeginningOfLongValues) {
  Put("good");
  const std::string directors(
      "Николай Струмилин, Анна Варвара Бельская, Пётр Константинович Огородников, Глеб Струмилин, "
      "Ольга Струмилина, Бруно Виттих"_w);
  const std::string title("Очень длинное название фильма, которое не помещается в поле ввода целиком"_w);
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  pages["http://f/1"] = "0|" + title + "\n1|" + title + "\n3|" + directors + "|, \n7|" + directors +
                        "|, \n12|" + directors + "|, \n14|" + directors + "|, \n";
  sett.IsDownloadImages = false;
  sett.IsSetUserField = true;
  SetExtSelectionOpener([&](QWidget*, const TSDataBase&, const std::string&, bool, std::string& value) {
    value = directors;
    return true;
  });
  Open({AddRecord("film")});
  window->resize(640, 560);
  Search();
  window->btnNext->click();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  // The second user field, empty from the page, is filled by the extended selection.
  ASSERT_TRUE(window->cbUserField[1]->currentText().isEmpty());
  window->btnExtSelectUserField[1]->click();
  SetExtSelectionOpener({});
  RunFor(50);
  EXPECT_EQ(Utf8(window->cbProducer->currentText()), U(directors));
  EXPECT_EQ(Utf8(window->cbUserField[1]->currentText()), U(directors));
  int filled = 0;
  for (QWidget* group : {static_cast<QWidget*>(window->gbFields), static_cast<QWidget*>(window->gbUserFields)})
    for (QLineEdit* edit : group->findChildren<QLineEdit*>()) {
      if (edit->text().isEmpty()) continue;
      ++filled;
      SCOPED_TRACE(Utf8(edit->parentWidget()->objectName() + "/" + edit->objectName()));
      EXPECT_EQ(edit->cursorPosition(), 0);
    }
  EXPECT_GE(filled, 7);
  SaveTestShot(*window, "long-values");
}

TEST_F(WebSearchWindowTest, TextsFromTheSiteStayPlainText) {
  Put("good");
  const std::string title = "<img src=\"file:///etc/x\">&amp;";
  const std::string description = "<b>bold</b> <a href=\"javascript:alert(1)\">link</a> &lt;";
  const std::string link = "http://f/1?<b>x</b>";
  pages["search:film"] = title + "|<i>orig</i>|2001|" + link + "\n";
  pages[link] = "0|" + title + "\n20|" + description + "\n";
  sett.IsDownloadImages = false;
  Open({AddRecord("film")});
  Search();
  EXPECT_EQ(Utf8(window->ResultsModel().index(0, 1).data().toString()), title);
  // The tool tip with the link is markup: the link stands in it escaped.
  const std::string hint = Utf8(window->btnOpenFilmUrl->toolTip());
  EXPECT_NE(hint.find("http://f/1?&lt;b&gt;x&lt;/b&gt;)"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("<b>"), std::string::npos) << hint;
  window->btnNext->click();
  ASSERT_EQ(Settle(), TPage::FilmInfo);
  EXPECT_EQ(Utf8(window->redDescr->toPlainText()), description);
  EXPECT_EQ(Utf8(window->edName->text()), title);
  EXPECT_EQ(Utf8(window->windowTitle()), U("Веб-поиск:   "_w) + title + " / <i>orig</i> (2001)");
  for (QLabel* label : window->findChildren<QLabel*>()) {
    SCOPED_TRACE(Utf8(label->objectName()));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(window->FilmPageValues().Description, description);
}

// ------------------------------------------------------------------------------------------- plug-in list

// The selections the rules make (the saved default, the plug-in that found the hits) are only shown; the
// user's pick makes a plug-in active and drops the hits of the other.
TEST_F(WebSearchWindowTest, PluginListShowsTheRulesChoiceAndActsOnlyOnTheUsersPick) {
  Put("named_search", "a.kpw");
  Put("named_search", "b.kpw");
  sett.DefaultPluginIndex = 1;
  Open({AddRecord("film")});
  EXPECT_EQ(window->cbPlugins->count(), 2);
  EXPECT_EQ(window->cbPlugins->currentIndex(), 1);
  EXPECT_EQ(dmWeb->PluginManager->GetActiveIndex(), 1);

  // Only a.kpw finds the film: the search turns to it, and its hits stay.
  pages["search:a.kpw:film"] = "Film|Film|2001|http://f/1\n";
  Search();
  EXPECT_EQ(window->cbPlugins->currentIndex(), 0);
  EXPECT_EQ(dmWeb->PluginManager->GetActiveIndex(), 0);
  EXPECT_EQ(window->ResultsModel().rowCount(), 1);

  QTest::keyClick(window->cbPlugins, Qt::Key_Down);
  EXPECT_EQ(window->cbPlugins->currentIndex(), 1);
  EXPECT_EQ(dmWeb->PluginManager->GetActiveIndex(), 1);
  EXPECT_EQ(window->ResultsModel().rowCount(), 0);
  EXPECT_FALSE(window->btnNext->isEnabled());
}

// ------------------------------------------------------------------------------------------- batch

// In a batch "Далее" counts down on each page until the mouse moves over the bottom bar; "Пропустить" goes
// to the next record and closes the window after the last.
TEST_F(WebSearchWindowTest, BatchCountdownStopsOverTheBottomBarAndSkipWalksTheRecords) {
  Put("good");
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  sett.IsTimeredClickNextButton = true;
  sett.IsAutoSearchOnRecordChange = true;
  Open({AddRecord("film"), AddRecord("film")});
  ASSERT_EQ(Settle(), TPage::Results);
  EXPECT_TRUE(window->btnSkip->isVisible());
  EXPECT_FALSE(window->btnEditRecord->isVisible());
  EXPECT_TRUE(window->btnNext->TimerEnabled());
  EXPECT_EQ(Utf8(window->btnNext->text()), U("Далее (30)"_w));
  EXPECT_EQ(Utf8(window->windowTitle()), U("Пакетный Веб-поиск [1/2]:   \"film\""_w));
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), window->pnlBottom->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window->pnlBottom, &move);
  EXPECT_FALSE(window->btnNext->TimerEnabled());
  EXPECT_EQ(Utf8(window->btnNext->text()), U("Далее"_w));

  window->btnSkip->click();
  ASSERT_EQ(Settle(), TPage::Results);
  EXPECT_EQ(window->Rules().KeyPosition(), 1);
  EXPECT_TRUE(window->btnNext->TimerEnabled());  // afresh on the next record's page
  EXPECT_EQ(Utf8(window->windowTitle()), U("Пакетный Веб-поиск [2/2]:   \"film\""_w));
  window->btnSkip->click();
  EXPECT_FALSE(window->isVisible());
}

// An unattended batch: the countdown presses "Далее" on every page, and chosen images the plug-in finds no
// full-size address for stop nothing. Every record is written; the window shows the count so far as the walk
// goes on, and the count of the whole batch is told once, when the window closes. With KADROLIX_TEST_SHOTS
// set to a path prefix the window at the third record is saved as "<prefix>batch-notice.png".
TEST_F(WebSearchWindowTest, AnUnattendedBatchWritesEveryRecordAndTellsTheImagesNotQueuedOnceAtTheEnd) {
  Put("good");
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  pages["http://f/1"] = "0|Written\n";
  Thumbnails("http://f/1", {"a", "nofull"});
  sett.IsTimeredClickNextButton = true;
  sett.IsAutoSearchOnRecordChange = true;
  sett.IsSkipImageSelection = true;
  const std::vector<int> keys = {AddRecord("film"), AddRecord("film"), AddRecord("film")};
  Open(keys);
  const auto notQueued = [](int lost, int chosen) {
    return std::to_string(lost) + std::string(" из "_w) + std::to_string(chosen) +
           std::string(" выбранных изображений не добавлены в очередь загрузки: плагин не нашёл их полноразмерных "
                       "адресов."_w);
  };
  std::vector<std::string> notices;  // what the window showed on reaching each further record
  ASSERT_NO_FATAL_FAILURE(WalkUnattended(*window, *services, [&] {
    if (window->Rules().KeyPosition() > static_cast<int>(notices.size())) {
      notices.push_back(window->lblBatchNotice->isVisible() ? codepage::FromQString(window->lblBatchNotice->text())
                                                             : std::string());
      if (notices.size() == 2) SaveTestShot(*window, "batch-notice");
    }
  }));
  for (const int key : keys) EXPECT_EQ(Field(key, "Name"), "Written");
  std::vector<std::pair<int, std::string>> expectedQueue;
  for (const int key : keys) expectedQueue.emplace_back(key, "full:http://f/a.bmp");
  EXPECT_EQ(queued, expectedQueue);
  EXPECT_EQ(notices, (std::vector<std::string>{notQueued(1, 2), notQueued(2, 4)}));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, notQueued(3, 6));
}

// A batch walking by itself asks nobody whether to delete old images it has nothing to put in their place: they
// stay, and the records that kept them are counted in the one message at the end.
TEST_F(WebSearchWindowTest, AnUnattendedBatchKeepsOldImagesUnaskedWhenNoWebImageIsChosen) {
  Put("good");
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  pages["http://f/1"] = "0|Written\n";
  Thumbnails("http://f/1", {"a"});
  sett.IsTimeredClickNextButton = true;
  sett.IsAutoSearchOnRecordChange = true;
  sett.IsSelectAllImages = false;  // offered, none chosen
  sett.IsSetImage = true;
  sett.IsDeleteOldImages = true;
  const std::vector<int> keys = {AddRecord("film"), AddRecord("film")};
  std::vector<fs::path> old;
  for (const int key : keys) {
    QImage picture(20, 10, QImage::Format_RGB888);
    picture.fill(Qt::green);
    old.push_back(GetRecordFolderOf(*MainDataBase(), key) / (ImageNumberText(0) + ".jpg"));
    SaveBitmapAsJpeg(picture, old.back());
    MainDataBase()->SetValue(key, "ImageCount", Variant(1));
  }
  Open(keys);
  ASSERT_NO_FATAL_FAILURE(WalkUnattended(*window, *services));
  for (const int key : keys) {
    EXPECT_EQ(Field(key, "Name"), "Written");
    EXPECT_EQ(Field(key, "ImageCount"), "1");
  }
  EXPECT_TRUE(OpenCatalogue().Pending.ImageDeletions.empty());
  for (const fs::path& file : old) EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text,
            std::string("Старые изображения оставлены в записях: 2 (изображения для загрузки не выбраны)."_w));
}

// A film whose chosen images have no full-size address keeps its old images too; the message at the end says
// that this, not a missing choice, kept them.
TEST_F(WebSearchWindowTest, AnUnattendedBatchSaysWhyOldImagesStayedWhenTheChosenHadNoFullSizeAddress) {
  Put("good");
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  pages["http://f/1"] = "0|Written\n";
  Thumbnails("http://f/1", {"nofull", "nofull2"});
  sett.IsTimeredClickNextButton = true;
  sett.IsAutoSearchOnRecordChange = true;
  sett.IsSkipImageSelection = true;
  sett.IsSetImage = true;
  sett.IsDeleteOldImages = true;
  const std::vector<int> keys = {AddRecord("film"), AddRecord("film")};
  std::vector<fs::path> old;
  for (const int key : keys) {
    QImage picture(20, 10, QImage::Format_RGB888);
    picture.fill(Qt::green);
    old.push_back(GetRecordFolderOf(*MainDataBase(), key) / (ImageNumberText(0) + ".jpg"));
    SaveBitmapAsJpeg(picture, old.back());
    MainDataBase()->SetValue(key, "ImageCount", Variant(1));
  }
  Open(keys);
  ASSERT_NO_FATAL_FAILURE(WalkUnattended(*window, *services));
  for (const int key : keys) {
    EXPECT_EQ(Field(key, "Name"), "Written");
    EXPECT_EQ(Field(key, "ImageCount"), "1");
  }
  for (const fs::path& file : old) EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text,
            std::string("4 из 4 выбранных изображений не добавлены в очередь загрузки: плагин не нашёл их "
                        "полноразмерных адресов.\r\nСтарые изображения оставлены в записях: 2 (выбранные "
                        "изображения нельзя загрузить: плагин не нашёл их полноразмерных адресов)."_w));
}

// A record the walk cannot write (deleted meanwhile) stops a batch walking by itself no more than a box would:
// it is passed and counted in the one message at the end.
TEST_F(WebSearchWindowTest, AnUnattendedBatchGoesPastARecordItCannotWriteAndTellsItAtTheEnd) {
  Put("good");
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  pages["http://f/1"] = "0|Written\n";
  sett.IsTimeredClickNextButton = true;
  sett.IsAutoSearchOnRecordChange = true;
  sett.IsDownloadImages = false;
  const std::vector<int> keys = {AddRecord("film"), AddRecord("film"), AddRecord("film")};
  Open(keys);
  ASSERT_NO_FATAL_FAILURE(WalkUnattended(*window, *services, [&] {
    if (window->Rules().KeyPosition() == 1 && !MainDataBase()->IsDeleted(keys[1])) MainDataBase()->DeleteRecord(keys[1]);
  }));
  EXPECT_EQ(Field(keys[0], "Name"), "Written");
  EXPECT_EQ(Field(keys[2], "Name"), "Written");
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text,
            std::string("Не удалось записать записей: 1 ("_w) + std::string(kApplyToRecordError) + ")");
}

// ------------------------------------------------------------------------------------------- thumbnails

TEST_F(WebSearchWindowTest, ThumbnailGridKeepsAColumnAtANarrowWidth) {
  ToThumbnails();
  window->dgThumbnails->setFixedWidth(kThumbnailCellSide / 2);
  ASSERT_TRUE(WaitFor([&] { return window->ThumbnailsModel().columnCount() == 1; }));
  const TWebThumbnailsModel& model = window->ThumbnailsModel();
  EXPECT_EQ(model.rowCount(), 3);
  std::vector<std::string> shown;
  for (int row = 0; row < model.rowCount(); ++row) shown.push_back(Utf8(model.index(row, 0).data().toString()));
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c"}));
  window->dgThumbnails->setFixedWidth(kThumbnailCellSide * 2 + 40);
  ASSERT_TRUE(WaitFor([&] { return window->ThumbnailsModel().columnCount() == 2; }));
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.ImageAt(model.index(1, 1)), -1);
  EXPECT_FALSE(model.flags(model.index(1, 1)).testFlag(Qt::ItemIsSelectable));
}

TEST_F(WebSearchWindowTest, ThumbnailKeysClicksAndMenuChooseAndOrderTheImages) {
  ToThumbnails();
  QTableView* grid = window->dgThumbnails;
  const TWebThumbnailsModel& model = window->ThumbnailsModel();
  const auto cell = [&](int image) { return CellCentre(grid, model.IndexOfImage(image)); };

  // Space over the selected cells "b" and "c".
  grid->setCurrentIndex(model.IndexOfImage(1));
  grid->selectionModel()->select(QItemSelection(model.IndexOfImage(1), model.IndexOfImage(2)),
                                 QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, true, true}));
  // Ctrl+A ticks "Все": every image.
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(window->chbSelectAllThumbs->isChecked());
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, true, true}));
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, false, false}));
  // Alt+click puts "c" first and chooses it; the menu puts the current cell's "b" first.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::AltModifier, cell(2));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, false, false}));
  grid->setCurrentIndex(model.IndexOfImage(2));
  window->N1->trigger();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(Utf8(window->lblImageCount->text()), U("Выбрано изображений: 2 из 3"_w));
  // Backspace goes back to the hits.
  QTest::keyClick(grid, Qt::Key_Backspace);
  EXPECT_EQ(Page(), TPage::Results);
}

// The popup menu of a poster, by the mouse as the user works it: a right click on the second poster opens it,
// a click on its item puts that poster first.
TEST_F(WebSearchWindowTest, ThePostersMenuClickedByTheMouseMovesThePosterFirst) {
  ToThumbnails();
  QTableView* grid = window->dgThumbnails;
  const TWebThumbnailsModel& model = window->ThumbnailsModel();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const QPoint second = CellCentre(grid, model.IndexOfImage(1));
  // The right press, then the menu request the window system makes of it.
  QTest::mousePress(grid->viewport(), Qt::RightButton, {}, second);
  QContextMenuEvent request(QContextMenuEvent::Mouse, second, grid->viewport()->mapToGlobal(second));
  QApplication::sendEvent(grid->viewport(), &request);
  QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, second);
  ASSERT_TRUE(WaitFor([&] { return window->pmThumbnails->isVisible(); }));
  const QRect item = window->pmThumbnails->actionGeometry(window->N1);
  QTest::mouseMove(window->pmThumbnails, item.center());
  EXPECT_TRUE(WaitFor([&] { return window->pmThumbnails->activeAction() == window->N1; }));
  QTest::mouseClick(window->pmThumbnails, Qt::LeftButton, {}, item.center());
  EXPECT_TRUE(WaitFor([&] { return !window->pmThumbnails->isVisible(); }));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, false, false}));
}

// The menu's one item lies under the pointer as it opens: a click without a move first, right where the
// right click was or a few pixels on, chooses it as well.
TEST_F(WebSearchWindowTest, ThePostersMenuClickedWhereTheRightClickWasMovesThePosterFirst) {
  ToThumbnails();
  QTableView* grid = window->dgThumbnails;
  const TWebThumbnailsModel& model = window->ThumbnailsModel();
  QMenu* menu = window->pmThumbnails;
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Where the left click lands, from the point of the right click.
  for (const QPoint fromRightClick : {QPoint(0, 0), QPoint(3, 2)}) {
    SCOPED_TRACE(testing::Message() << "clicked at " << fromRightClick.x() << "," << fromRightClick.y());
    const std::vector<std::string> before = Captions();
    ASSERT_EQ(before.size(), 3u);
    const QPoint second = CellCentre(grid, model.IndexOfImage(1));
    const QPoint global = grid->viewport()->mapToGlobal(second);
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, second);
    QContextMenuEvent request(QContextMenuEvent::Mouse, second, global);
    QApplication::sendEvent(grid->viewport(), &request);
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, second);
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    // Sent to the menu as the window system hands a click on it over: its own and the screen's position.
    const QPoint at = global + fromRightClick;
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, menu->mapFromGlobal(QPointF(at)), QPointF(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(menu, &click);
    }
    EXPECT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
    EXPECT_EQ(Captions(), (std::vector<std::string>{before[1], before[0], before[2]}));
  }
}

// ------------------------------------------------------------------------------------------- boxes, place

TEST_F(WebSearchWindowTest, FilmPageBoxesWriteTheirSwitchesAtOnce) {
  Put("good");
  sett.IsSetUserField = false;
  Open({AddRecord("film")});
  EXPECT_TRUE(window->chbName->isChecked());
  window->chbName->click();
  EXPECT_FALSE(sett.IsSetName);
  window->chbCheckAllFields->setChecked(true);
  window->chbCheckAllFields->setChecked(false);
  for (bool TWebSettValues::*field :
       {&TWebSettValues::IsSetName, &TWebSettValues::IsSetOrig, &TWebSettValues::IsSetGenre, &TWebSettValues::IsSetYear,
        &TWebSettValues::IsSetTime, &TWebSettValues::IsSetProducer, &TWebSettValues::IsSetProducedBy,
        &TWebSettValues::IsSetActors, &TWebSettValues::IsSetPremiere, &TWebSettValues::IsSetRating,
        &TWebSettValues::IsSetImdbRating})
    EXPECT_FALSE(sett.*field);
  // A group box shows or hides its group as it writes its switch.
  EXPECT_TRUE(window->gbUserFields->isHidden());
  window->chbUserFields->click();
  EXPECT_TRUE(sett.IsSetUserField);
  EXPECT_FALSE(window->gbUserFields->isHidden());
  window->chbUserField[3]->click();
  EXPECT_TRUE(sett.IsSetUserField4);
  // Unticking "Поиск изображений" hides "Загрузить все изображения".
  window->chbDownloadImages->click();
  EXPECT_FALSE(sett.IsDownloadImages);
  EXPECT_TRUE(window->chbSkipImageSelection->isHidden());
}

// The "..." buttons open the extended selection the program hands in, for their field, with the editor's
// text, and an accepted selection replaces that text; without a selection to open they are disabled.
TEST_F(WebSearchWindowTest, DotsButtonsOpenTheHandedSelectionForTheirField) {
  Put("good");
  SetExtSelectionOpener({});
  Open({AddRecord("film")});
  EXPECT_FALSE(window->btnExtSelectGenre->isEnabled());
  resultsTester.reset();
  thumbnailsTester.reset();
  window.reset();

  std::vector<std::pair<std::string, std::string>> asked;
  SetExtSelectionOpener([&](QWidget*, const TSDataBase&, const std::string& field, bool multi, std::string& value) {
    EXPECT_TRUE(multi);
    asked.emplace_back(field, value);
    value += ", drama";
    return field == "Genre";  // the actors' selection is cancelled
  });
  Open({AddRecord("film")});
  window->cbGenre->setEditText("comedy");
  window->memActors->setPlainText("A. Actor");
  window->btnExtSelectGenre->click();
  window->btnExtSelectActors->click();
  SetExtSelectionOpener({});
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"Genre", "comedy"}, {"Actors", "A. Actor"}}));
  EXPECT_EQ(window->cbGenre->currentText(), "comedy, drama");
  EXPECT_EQ(window->memActors->toPlainText(), "A. Actor");
}

TEST_F(WebSearchWindowTest, PlaceIsReadOnOpenAndWrittenOnCloseAndClosingEmptiesTheLists) {
  Put("good");
  sett.WindowXPos = 120;
  sett.WindowYPos = 80;
  sett.WindowWidth = 900;
  sett.WindowHeight = 700;
  pages["search:film"] = "Film|Film|2001|http://f/1\n";
  Open({AddRecord("film")});
  EXPECT_EQ(window->pos(), QPoint(120, 80));
  EXPECT_EQ(window->size(), QSize(900, 700));
  Search();
  EXPECT_EQ(dmWeb->SearchResults.Count(), 1);
  window->move(150, 90);
  window->resize(950, 720);
  window->btnClose->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ((std::vector<int>{sett.WindowXPos, sett.WindowYPos, sett.WindowWidth, sett.WindowHeight}),
            (std::vector<int>{150, 90, 950, 720}));
  EXPECT_TRUE(dmWeb->SearchResults.IsEmpty());
  EXPECT_EQ(window->ResultsModel().rowCount(), 0);
}

// ------------------------------------------------------------------------------------------- links

TEST_F(WebSearchWindowTest, OnlyHttpAndHttpsFilmPagesAreOpened) {
  const struct {
    std::string link;
    std::string opened;  // empty: refused
  } cases[] = {
      {"http://site/film/1", "http://site/film/1"},
      {"  HTTPS://site/film/2 ", "HTTPS://site/film/2"},
      {"file:///etc/passwd", ""},
      {"/usr/bin/xterm", ""},
      {"javascript:alert(1)", ""},
      {"mailto:a@b.c", ""},
      {"www.site.ru/film", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    services->openedUrls.clear();
    services->openedFiles.clear();
    services->messages.clear();
    EXPECT_EQ(OpenFilmPageLink(c.link), !c.opened.empty());
    EXPECT_EQ(services->openedUrls, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    EXPECT_TRUE(services->openedFiles.empty());
    EXPECT_EQ(services->messages.size(), c.opened.empty() ? 1u : 0u);
  }

  // The button opens the hit of the grid's current row, by the same rule.
  Put("good");
  pages["search:film"] = "Film|Film|2001|file:///bin/sh\nFilm 2|Film 2|2002|http://f/2\n";
  Open({AddRecord("film")});
  Search();
  services->messages.clear();
  window->dgResults->setCurrentIndex(window->ResultsModel().index(0, 1));
  window->btnOpenFilmUrl->click();
  window->dgResults->setCurrentIndex(window->ResultsModel().index(1, 1));
  window->btnOpenFilmUrl->click();
  EXPECT_EQ(services->openedUrls, std::vector<std::string>{"http://f/2"});
  EXPECT_TRUE(services->openedFiles.empty());
  EXPECT_EQ(services->messages.size(), 1u);
}

// ------------------------------------------------------------------------------------------- batch question

TEST(WebSearchTypeTest, TheQuestionShowsTheCountAndStoresItsBoxesEitherWay) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "Ok" : "Отмена");
    TWebSettValues sett;
    sett.IsAutoSearchOnRecordChange = true;
    TfmWebSearchType dialog(nullptr, sett);
    EXPECT_EQ(Utf8(dialog.windowTitle()), U("Тип Веб-поиска"_w));
    dialog.SetRecordCount(3);
    EXPECT_EQ(Utf8(dialog.rbBatchWebSearch->text()), U("Пакетный Веб-поиск (записей: 3)"_w));
    EXPECT_TRUE(dialog.chbAutoStartSearch->isChecked());
    EXPECT_FALSE(dialog.chbTimeredClickNextButton->isChecked());
    dialog.chbAutoStartSearch->setChecked(false);
    dialog.chbTimeredClickNextButton->setChecked(true);
    dialog.rbStandardWebSearch->setChecked(true);
    dialog.show();
    (ok ? dialog.btnOk : dialog.btnCancel)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Accepted(), ok);
    EXPECT_FALSE(dialog.BatchChosen());
    EXPECT_FALSE(sett.IsAutoSearchOnRecordChange);
    EXPECT_TRUE(sett.IsTimeredClickNextButton);
  }
}

// ------------------------------------------------------------------------------------------- countdown button

TEST(STimerBitBtnTest, CaptionFollowsTheCountdownAndTheLimitIsChecked) {
  TSTimerBitBtn button;
  EXPECT_EQ(Utf8(button.text()), "ButtonText");
  button.SetText(std::string("Далее"_w));
  button.SetSecondsToAutoClick(30);
  EXPECT_EQ(Utf8(button.text()), U("Далее"_w));
  button.SetTimerEnabled(true);
  EXPECT_EQ(Utf8(button.text()), U("Далее (30)"_w));
  EXPECT_TRUE(button.Timer().isActive());
  EXPECT_EQ(button.Timer().interval(), 1000);
  button.TimerTick();
  EXPECT_EQ(Utf8(button.text()), U("Далее (29)"_w));
  button.SetSecondsToAutoClick(60000);
  EXPECT_THROW(button.SetSecondsToAutoClick(60001), Exception);
  EXPECT_EQ(button.SecondsToAutoClick(), 60000);
  button.SetTimerEnabled(false);
  EXPECT_FALSE(button.Timer().isActive());
  EXPECT_EQ(Utf8(button.text()), U("Далее"_w));
}

// At 0 the countdown and its timer are off before the click: a click handler that turns the event loop
// meets no further tick, and the button, disabled or not, clicks exactly once.
TEST(STimerBitBtnTest, ACountdownThatRunsOutClicksOnceWithItsTimerStopped) {
  TSTimerBitBtn button;
  button.setEnabled(false);
  button.Timer().setInterval(10);
  button.SetSecondsToAutoClick(2);
  int clicks = 0;
  bool timerOffInClick = false;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    ++clicks;
    timerOffInClick = !button.Timer().isActive() && !button.TimerEnabled();
    RunFor(100);  // a modal question, a page that processes its events
  });
  button.SetTimerEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return clicks > 0; }));
  RunFor(100);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(timerOffInClick);
  EXPECT_EQ(button.SecondsToAutoClick(), 0);
  EXPECT_EQ(Utf8(button.text()), "ButtonText");
}

}  // namespace
