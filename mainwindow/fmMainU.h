#pragma once
// TfmMain: the main window's frame. It holds the widgets and routes their events: the panels and
// splitters, the toolbar, menus and popup menus, the information line, the status bar, the timers, the Esc
// key, start-up and closing. Its rules (caption, enabling, placement, panel sizes, Esc) live in
// MainWindowRulesU; the catalogue life cycle is reached through TCatalogueCommands.
//
// An action whose behaviour is not part of the program yet exists with its caption and stays disabled.

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <filesystem>
#include <functional>

#include "CatalogueCommandsU.h"
#include "CatalogueEditsU.h"
#include "CategoryU.h"
#include "DroppedFilesU.h"
#include "ImageDownloaderU.h"
#include "OpenCatalogueU.h"
#include "RecordDeletionU.h"
#include "RecordGridsU.h"
#include "SlotGuardU.h"
#include "TextFormsU.h"

class QAction;
class QFrame;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QSplitter;
class QTableView;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QTreeView;
class QKeyEvent;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class TSDataSet;
class TfmTrayPopup;
class TSettings;
class TFilmCardViewer;
class TfmHint;
class TfmImagePreview;
class TMainTrees;
class TToolbarSkins;
class TUpdater;

// What the main window is started with.
struct TMainStartup {
  QStringList arguments;               // the program's arguments, without the program itself
  TCatalogueCommandsFactory commands;  // the catalogue life cycle; none leaves its actions disabled
  // Called with the settings store once it is made, before it is read (modules that keep sections of
  // their own attach here), and before it is freed at the end, after it was saved.
  std::function<void(TSettings&)> settingsMade = {};
  std::function<void()> settingsEnding = {};
  // The background image downloader the window shows and steers (the status bar, the manager window); none
  // leaves that part of the status bar empty. It outlives the window's use of it: the window lets go of it
  // before settingsEnding.
  TImageDownloader* imageDownloader = nullptr;
};

class TfmMain : public QMainWindow, public TCatalogueShell, public IImageDownloaderListener {
  Q_OBJECT

 public:
  using TStartup = TMainStartup;

  // FormCreate: makes and loads Settings from the program folder, builds the window, opens the start-up
  // catalogue and places the window. A failing step raises its own message; nothing is left behind then.
  explicit TfmMain(TStartup startup = {});
  ~TfmMain() override;

  // TMainWindow
  void UpdateCaption() override;
  void UpdateControls() override;
  void UpdateStatusBar() override;
  void RefreshGrid() override;
  void RebuildCategoryTree() override;
  void ShowLoadedCategoryTree(std::shared_ptr<TLinkTitles> ahead) override;
  void RebuildFilterTree() override;
  void SelectRow(int row) override;
  void SelectRecordByKey(int key) override;

  // TCatalogueShell
  QWidget* OwnerWindow() override { return this; }
  void SetSaveButtonEnabled(bool enabled) override;
  void SetReadOnlyChecked(bool checked) override;
  void BuildRecentMenu() override;
  void FocusGrid() override;

  // TLifeCycleViews. Closing empties what the grids and trees show.
  void CatalogueClosed() override;
  void PrepareTable(bool rowsReady) override;
  void StoreCategoryExpansion() override;
  void StoreFilterExpansion() override;

  void SetSelectedText(const std::string& text);
  // What an import's job reads ahead on its thread for ShowImportedCatalogue (TImportRun::ReadAhead): the
  // texts of the category tree's record links, the new records' among them when Linked, while the tree
  // lists records.
  struct TImportAhead {
    std::shared_ptr<TLinkTitles> linkTitles;
  };
  std::function<void(const TOpenCatalogue&, const std::vector<int>&, bool linked)> ImportReadAhead(
      std::shared_ptr<TImportAhead> into) const;
  // Shows the open catalogue again once an import has put it (back) in place: its view, grids, trees and
  // controls, with what the import read ahead for it (when it is read for this tree).
  void ShowImportedCatalogue(TImportAhead* ahead = nullptr);

  // The image downloader's notices: the status bar's download part, the tray notices, and the card, row
  // and cover of a record whose images were stored.
  void ImageDownloaderEvent(int key, TImageDownloadEvent event) override;
  void HandleImageDownloaderEvent(int key, TImageDownloadEvent event);
  // Text '' empties the download part; otherwise it shows Text, with the title of record Key in its hint.
  void ShowDownloadStatus(const std::string& text, int key);
  void ShowDownloadPaused(bool paused);
  // A click on the download icon pauses a running queue or starts a paused one; on the label it opens the
  // manager window.
  void ImageDownloadIconClick();
  void OpenImageDownloadManager();
  // Table (0) or thumbnails (1), stored as [Main] TableMode.
  void SetViewMode(int mode);
  // The sort menu at the mouse position.
  void ShowSortMenu();
  TRecordGrids& Grids() const { return *grids_; }
  // The search box: shown and focused, or hidden and emptied.
  void ShowSearchBox(bool on);
  // Rebuilds the view's record filter: the chosen filter's conditions, the search box's group.
  void ApplyFilterAndSearch(TSDataSet& dataSet);
  // Searches one field of AllSearchFields for Value (a link of the film card).
  void SearchByFieldValue(const std::string& value, const std::string& fieldName);

  // The current record's images (the cover first, files a save deletes left out), description lines and
  // categories, read by SelectRow.
  TPathList CurrentRecordImages;
  TTextList CurrentRecordDescription;
  TCatList CurrentRecordCategories;
  // Builds and shows the film card of record Key (-1: an empty card) while the card panel is shown.
  void ShowFilmCard(int key);
  void ClearFilmCard();
  // Opens a web address, a file or a folder selection through the one safe routine.
  void OpenLink(const std::string& target);
  // A category link of the card: the category trees select that category.
  std::function<void(int categoryId)> OnCategoryLink;
  TfmHint* fmHint = nullptr;
  TMainTrees& Trees() const { return *trees_; }
  void SetUpdateAvailable(bool value);
  void ShowTreePanel(bool value);
  void ShowCardPanel(bool value);
  // After the tree bars change their widths (a skin): the tree panel takes its share of the window's
  // width again, and is never narrower than its bars while it is shown.
  void FitTreePanelToBars();
  // Opens a side panel to its stored share of the width, or folds it to its strip after storing its share
  // (kept where the panel stood no wider than HeldAt, the least its contents needed).
  void ShowSidePanel(QWidget* panel, double& ratio, bool& shownSetting, const char* action, bool value, int heldAt);
  bool IsTreePanelShown() const;
  bool IsCardPanelShown() const;
  void CheckForUpdates(bool manual);
  // The window closes 100 ms later, through the same question about unsaved changes.
  void CloseDelayed();

  // The action of that name; null when there is none.
  QAction* Action(std::string_view name) const;
  TCatalogueCommands* Commands() const { return commands_.get(); }
  int CreditLabelMode() const { return FCreditLabelMode; }

  // Controls, by their names.
  QWidget* pnlTop;
  QMenuBar* MainMenu;
  QLabel* lblAuthor;
  QToolButton* btnUpdater;
  QWidget* pnlMainToolbar;
  QToolBar* tbMainToolbar;
  QToolButton* btnSave;
  QToolButton* btnOther;
  QToolButton* btnSortDirection;
  QMenu* pmSort;
  QMenu* pmSearchFields;
  QMenu* pmFilmCard;
  QAction* pmiShowAllFilmcardImages;
  QSplitter* Splitter3;
  QWidget* pnlSearch;
  QLineEdit* edSearch;
  QToolButton* btnConfigSearch;
  QToolButton* btnShowSearch;
  QFrame* pnlInfo;
  QLabel* lblInfo;
  QLabel* Label1;
  QSplitter* pnlMain;  // Splitter2 between tree and table, Splitter1 between table and card
  QWidget* pnlTree;
  QWidget* pnlTreeContents;
  QWidget* pnlTreeSeparator;
  QToolButton* btnShowTree;
  QSplitter* spltCatFilter;
  QWidget* pnlCategory;
  QToolBar* tbCategories;
  QLabel* pnlCatTitle;
  QTreeView* tvCat;
  QLabel* lblAboutCatTree;
  QWidget* pnlFilter;
  QToolBar* tbFilters;
  QLabel* pnlFilterTitle;
  QTreeView* tvFilter;
  QLabel* lblAboutFilterTree;
  QWidget* pnlTable;
  QTableView* sg;
  QListView* sgThumb;
  QWidget* pnlCard;
  TFilmCardViewer* htmlv;
  QWidget* pnlCardSeparator;
  QToolButton* btnShowCard;
  QWidget* pnlStatusBar;
  QLabel* lblStatBarRecCount;
  QLabel* lblStatBarTime;
  QLabel* lblStatBarSize;
  QLabel* lblStatBarSelected;
  QLabel* lblStatBarSort;
  QLabel* lblStatBarImageDownload;
  QLabel* imgStatBarImageDownload;
  QMenu* menuView;
  QMenu* miLoadRecentDB;
  QMenu* pmOther;
  TfmTrayPopup* fmTrayPopup;
  // The skins of the main toolbar and the two tree bars.
  std::unique_ptr<TToolbarSkins> ToolbarSkins;

  QTimer timerSearch, timerHint, timerCloseAppDelay, timerExpandCatTreeNodeDelay,
      timerExpandFilterTreeNodeDelay, timerUpdate;

  static constexpr int kSeparatorWidth = 10;

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // FormKeyPress
  // FormCloseQuery, then FormClose. The questions may finish later (a save runs as a job): the close is
  // refused meanwhile and made again once they allow it.
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;  // FormResize
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitDataObjects(const TCatalogueCommandsFactory& factory);
  void ListenToImageDownloader(TImageDownloader* downloader);
  void BuildActions();
  void BuildLayout();
  void BuildMenus();
  void BuildTimers();
  // Takes the keyboard back from a window that has gone (see the definition).
  void ReclaimKeyboard();
  void SetUpGrids();
  void SetUpTrees();
  // Frees the grids and the trees, whose event filters must not outlive the views.
  void ReleaseEventFilters();
  void SetUpGui();
  void PlaceMainWindow();
  // The stored place is that of the window's frame; see the definition.
  void PlaceFrameOnceKnown();
  void SetUpCreditLabel();
  void ApplyPanelSizes();
  // The narrowest the tree panel may be, shown or folded.
  int TreePanelMinimumWidth(bool shown) const;
  void SetSidePanelWidth(QWidget* panel, int width);
  void PanelSplitterMoved();
  void ShowInformation();
  void MenuViewPopup();
  void CategoryTitleClick(bool categories);
  void CreditLabelClick();
  void FormCloseQuery(TCatalogueCommands::TDone done);
  void FormClose();
  void ReleaseWindowObjects();
  // The action runs Body through the slot guard and is enabled by UpdateControls from then on.
  template <class Body>
  void Handle(std::string_view name, Body body);

  // The grids show the open catalogue's view once the table is prepared, and let go of it when it closes.
  void AttachGrids();
  // After the grids took the view's rows: the status bar, and the current record (the active one) selected.
  void ShowGridRows();
  // The table or the thumbnail grid, whichever the view mode shows.
  QWidget* ShownGrid() const;
  void SetUpSearchBox();
  void edSearchChange(const QString& text);
  // timerSearch: the view filtered by the search box and shown again.
  void RunSearch();
  // A key typed over a grid; true when it started a search.
  bool TypeToSearch(const QString& text);
  void PopUpSearchFields();
  void SearchBoxKey(QKeyEvent* event, bool press);
  void SetUpFilmCard();
  // The record of view row Row becomes current: its images, description, categories, card, the grids'
  // cursors; the marks stay as they are.
  void ShowRecordAt(int row);
  void LoadCurrentRecord(int key);
  void ShowCurrentFilmCard();
  void htmlvHotSpotClick(const std::string& link, bool ctrl);
  void ShowHintForGrid(TGrid grid);
  // The one place where the window follows a change of the catalogue: the grids, the trees, the card, the
  // status bar and the save button show what the notice says changed.
  void CatalogueChanged(const TCatalogueChange& change);

  // Where the frame's top left corner has to go once the window manager has framed the window.
  std::optional<QPoint> framePlace_;
  std::unique_ptr<TCatalogueCommands> commands_;
  std::unique_ptr<TDropJob> drop_;  // files dropped on the current record, stored off the UI thread
  std::unique_ptr<TRecordDeletionJob> deletion_;  // the files of records being deleted, staged off the UI thread
  TRecordGrids* grids_ = nullptr;
  std::string FLastCardHtml;
  bool FCardLimitImages = true;
  TMainTrees* trees_ = nullptr;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::set<std::string, std::less<>> handled_;
  std::function<void()> settingsEnding_;
  bool closed_ = false;
  bool keyboardWithHiddenWindow_ = false;  // the last focus change gave the keyboard to a hidden window
  TImageDownloader* imageDownloader_ = nullptr;
  bool closeAsked_ = false;     // the questions of a close are open
  bool closeApproved_ = false;  // they allowed it: the next close goes through
  int FCreditLabelMode = 0;
  TCatalogueEdits::TSubscription editsListening_;

  // ---- Record actions, dropped files and the windows opened from here (fmMainRecordActionsU.cpp) ----
 public:
  // A record leaves the catalogue, the view, its categories and the category tree's nodes; its files go at
  // the next save.
  void DeleteRecordEverywhere(int key);
  // Deletes the records whose files the deletion job staged: the catalogue, the view, their categories
  // and the tree's nodes; the catalogue is marked modified.
  void DeleteRecords(const TRecordDeletionOutcome& outcome);
  // The marked records' files are staged by a job (with a cancel); the records go once it is over
  // (Deleting() false again).
  bool Deleting() const { return deletion_ != nullptr; }
  // Files dropped on the window: they go to the current record (".txt" its description, others images).
  // Dropped files are stored by a job; the record takes them once it is over (Dropping() false again).
  void DropFiles(const std::vector<std::filesystem::path>& files);
  bool Dropping() const { return drop_ != nullptr; }
  // The full-screen viewer on Files from Start. Tests look at the viewer in place of showing it modally.
  void ShowImagePreview(const TPathList& files, int start);
  std::function<void(TfmImagePreview& viewer)> PreviewShown;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetUpRecordActions();
  // The popup menus of the table (pmTable) and of the thumbnail grid (pmSG).
  void BuildGridMenus();
  // A catalogue is open, no job holds it and editing is not locked.
  bool CanEditRecords() const;
  // Starts the job that stages the files of Keys; when it is over the records go, ShowAfter becomes the
  // active record and the grid gets TopRow back.
  void StartRecordDeletion(const std::vector<int>& keys, int showAfter, int topRow);
  // The marked keys, taken once before anything changes the view (the current record when none is marked).
  std::vector<int> MarkedKeys() const;
  int CurrentKey() const;
  void RecDelete();
  void RecDublicate();
  void RecCopyNameOrigYear();
  void RecsGroupToDisk();
  void RecRandom();
  void RecRemoveAllImages();
  void RecSaveCoverToFile();
  void RecSaveDescrToFile();
  void FilmCardSaveToFile();
  void RecSearchWeb();
  void GetTotalTimeMessage();
  void CardImageClicked(const std::string& source);

  // ---- Web search (fmMainWebSearchU.cpp) ----
  // actWebSearch is handled while the web data module exists.
  void SetUpWebSearch();
  // The batch question for two or more marked records, the web-search window over the chosen keys, then
  // the grid shows the record it worked on last.
  void WebSearch();

  // ---- Import (fmMainImportU.cpp) ----
  void SetUpImport();
  // The import wizard; the window shows the catalogue it filled or made.
  void Import();

  // ---- Updates (fmMainUpdatesU.cpp) ----
  void SetUpUpdates();
  // The program's one update list and its check, made at first use, ended (its check stopped and waited
  // for) with the window's objects.
  TUpdater& Updater();
  void AutoUpdateCheckDone();
  void ManualUpdateCheckDone();
  void UpdateManager();
  void UpdateEditor();
  std::unique_ptr<TUpdater> updater_;
  bool updateManagerOpen_ = false;
  bool updateBlinkOn_ = false;

  // ---- Auto-fill (fmMainAutoU.cpp) ----
  void SetUpAuto();
  void SetUpExport();
  void Export();
  // The auto-fill window for the active category; afterwards the grid shows its last added record.
  void Auto();
};

template <class Body>
void TfmMain::Handle(std::string_view name, Body body) {
  QAction* action = Action(name);
  handled_.insert(std::string(name));
  ConnectGuarded(action, &QAction::triggered, this, std::move(body));
}
