#pragma once
// TfmWebSearch: the web-search window. It shows what its rules (TWebSearchRules) hold and routes the
// user's input to them: the plug-in list, the query box and the hits, the loading page, the film page's
// editors and the thumbnails. The rules tell it which parts changed (IWebSearchWindow); the film page's
// boxes write [WebSearch] at once. Opened modally by the main window for the selected records and by the
// record window for its record.

#include <QDialog>
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WebSearchRulesU.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QListWidget;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class TSTimerBitBtn;
class TSDataBase;
class TWebResultsModel;
class TWebThumbnailsModel;

// Opens a hit's film page in the browser: only an http or https address (any letter case, blanks around it
// ignored); anything else is refused with a warning and false.
bool OpenFilmPageLink(std::string_view link);

// The context of a web search in the running program: the web data module, the open catalogue and its
// editing entry point, [WebSearch], [RecordWindow] and [Main] IsUseCatFilter of the settings, the main
// window, and a write that makes the record [Main] ActiveRecordKey. No editor: the caller sets it.
TWebSearchContext ProgramWebSearchContext();

class TfmWebSearch : public QDialog, public IWebSearchWindow {
  Q_OBJECT

 public:
  TfmWebSearch(QWidget* owner, TWebSearchContext context);
  ~TfmWebSearch() override;

  // Opening: the window's place and boxes from [WebSearch], the user fields' values and captions, then
  // the rules start on the records (main window) or on the record window's record.
  void PrepareForRecords(const std::vector<int>& keys);
  void PrepareForEditor(const TEditorTitle& title);
  TWebSearchRules& Rules() { return *rules_; }

  // IWebSearchWindow
  void Changed(unsigned parts) override;
  TFilmPageValues FilmPageValues() const override;
  void CloseWindow() override;

  // Every way of closing ends here: the place is written to [WebSearch], then the rules close (the worker
  // is stopped and waited for). Once.
  void done(int result) override;
  // The query box takes the focus when the window opens on a record not searched yet.
  void showEvent(QShowEvent* event) override;

  // Handlers.
  void btnOpenFilmUrlClick();
  void lblHintOnErrorsClick();
  // Space over the thumbnails: every image of the grid's selected rectangle.
  void ToggleSelectedThumbnails();
  // The "..." button of a field: the extended selection over the catalogue's values replaces the editor's
  // text when accepted.
  void ExtSelect(QWidget* editor, const std::string& fieldName);

  // Controls, by their names.
  QWidget *pnlTop, *pnlBottom;
  QLabel* lblPlugin;
  QComboBox* cbPlugins;
  QPushButton* btnPluginOptions;
  QStackedWidget* pc;
  QWidget *tsSearchResults, *tsDownload, *tsFilmInfo, *tsThumbnails;
  // Results.
  QLabel* lblSearchWord;
  QComboBox* cbSearchWord;
  QPushButton* btnSearch;
  QWidget* pnlSearchResults;
  QHeaderView* hdrResults;
  QTableView* dgResults;
  QLabel* lblResultsCount;
  QCheckBox *chbFilterResultsByQuery, *chbDownloadImages, *chbSkipImageSelection;
  QWidget* pnlSearchSeparator;
  QLabel *lblNoSearchResults, *lblHintOnErrors;
  // Loading.
  QLabel *imgDownloading, *lblDownloadingStatus, *lblTimePastCaption, *lblTimePast, *lblDownloadStatusHint;
  QListWidget* lvArrivedThumbnails;  // the thumbnails that came so far, while they load
  QPushButton* btnAbortThread;
  QTimer Timer1;
  // Film.
  QCheckBox *chbFields, *chbCheckAllFields;
  QGroupBox* gbFields;
  QCheckBox *chbName, *chbOrig, *chbGenre, *chbYear, *chbTime, *chbProducer, *chbProducedBy, *chbActors,
      *chbPremiere, *chbRating, *chbImdbRating;
  QLineEdit *edName, *edOrig, *medTime, *edImdbRating, *edImdbVotes;
  QComboBox *cbGenre, *cbYear, *cbProducer, *cbProducedBy, *cbRating;
  QPlainTextEdit* memActors;
  QDateEdit* dtpPremiere;
  QToolButton *btnExtSelectGenre, *btnExtSelectProducer, *btnExtSelectProducedBy, *btnExtSelectActors;
  QCheckBox *chbUserFields, *chbCheckAllUserFields;
  QGroupBox* gbUserFields;
  std::array<QCheckBox*, 6> chbUserField{};
  std::array<QComboBox*, 6> cbUserField{};
  std::array<QToolButton*, 6> btnExtSelectUserField{};
  QCheckBox *chbDescription, *chbAppendDescription;
  QGroupBox* gbDescription;
  QPlainTextEdit* redDescr;
  QCheckBox *chbImages, *chbDeleteOldImages;
  // Images.
  QTableView* dgThumbnails;
  QLabel* lblImageCount;
  QCheckBox *chbSelectAllThumbs, *chbSelectCoverThumbs, *chbSelectPosterThumbs, *chbSelectFrameThumbs;
  QMenu* pmThumbnails;
  QAction* N1;
  // Bottom.
  QPushButton *btnOpenFilmUrl, *btnClose, *btnBack, *btnAddRecord, *btnEditRecord, *btnSkip;
  TSTimerBitBtn* btnNext;
  QLabel* lblBatchNotice;  // what a batch could not do so far, told without stopping it

  TWebResultsModel& ResultsModel() const { return *resultsModel_; }
  TWebThumbnailsModel& ThumbnailsModel() const { return *thumbnailsModel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTopBar();
  void BuildResultsPage();
  void BuildLoadingPage();
  void BuildFilmPage();
  void BuildThumbnailsPage();
  void BuildBottomBar();
  void ConnectBoxes();
  void LoadWindowSettings();
  void SaveWindowPlace();
  void FillUserFields();
  // The boxes as [WebSearch] and the rules hold them, their groups shown or hidden; signals blocked.
  void ShowBoxes();
  void ShowControls();
  void ShowPlugins();
  void ShowQueries();
  void ShowResults();
  void ShowThumbnails();
  void ShowArrivedThumbnails();
  void ShowFilmValues();
  void ShowBusyPicture(const std::string& name);
  // The catalogue whose values the "..." buttons offer.
  const TSDataBase* ValuesCatalogue() const;
  bool KeyOverThumbnails(QKeyEvent* event);
  void SizeResultColumns();
  bool KeyOverResults(QKeyEvent* event);

  std::unique_ptr<TWebSearchRules> rules_;
  TWebResultsModel* resultsModel_ = nullptr;
  TWebThumbnailsModel* thumbnailsModel_ = nullptr;
  bool built_ = false;
  bool showing_ = false;  // widgets are being set from the rules: their signals are not the user's
  bool closed_ = false;
  bool countdownShown_ = false;
  int countdownPageShows_ = -1;
  TWebSearchPage shownPage_ = TWebSearchPage::Results;
  bool pageShown_ = false;  // shownPage_ holds a page shown already
  std::string busyPicture_;
};
