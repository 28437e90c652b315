#pragma once
// TfmRecord: the modal window in which one record is created (mode 0), edited (mode 1) or an auto-fill
// entry is edited (mode 2). It holds the editors, the collapsible field panels, the image, description and
// category tabs, and routes their events into TRecordForm, which holds the rules.

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueEditsU.h"
#include "HighlightU.h"
#include "MainWindowU.h"
#include "DroppedFilesU.h"
#include "RecordFormU.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QToolBar;
class QToolButton;
class TRollPanel;

class TfmRecord : public QDialog {
  Q_OBJECT

 public:
  // MainWindow hears about the record's place in the view (may be null); Scan serves mode 2.
  TfmRecord(QWidget* owner, TMainWindow* mainWindow, TScanEntries* scan = nullptr);
  ~TfmRecord() override;

  void Prepare(TSDataBase& dataBase, TSDataSet& dataSet, TRecordMode mode, int key);
  // The saved size, place, tab and panel states.
  void RestoreLayout();
  bool Saved() const { return form_.Saved; }
  bool CategoriesChanged() const { return form_.CategoriesEdited; }
  TRecordForm& Form() { return form_; }
  // The action of that name; null when there is none.
  QAction* Action(const QString& name) const;
  TRollPanel* Panel(const QString& name) const;
  THighlightWorker& Highlighter() { return *highlighter_; }

  // Commands (also reached through the actions and buttons).
  void actApplyExecute();
  void actApplyAndCloseExecute();
  void NavigateExecute(int step);
  void AddImageFiles(const std::vector<std::filesystem::path>& files);
  // The pictures over the whole screen from image Index on (nothing without images).
  void PreviewImage(int index);
  // Tests look at the viewer in place of showing it modally.
  std::function<void(QDialog& viewer)> PreviewShown;
  void HighlightDescription();
  // Technical data: the file dialog, then the chosen files read by a job behind the progress window (which
  // can cancel it) and put into the editors; a failure shows its message and changes nothing.
  void actTechInfoExecute();
  void TakeTechInfoFiles(const std::vector<std::filesystem::path>& files);
  bool ReadingTechInfo() const { return techJob_ != nullptr; }
  // The range window, then the range of episodes ticked or unticked.
  void SelectEpisodeRange(bool tick);
  // The track dialog for a new track (row -1) or for row Row.
  void EditAudioTrack(int row);
  // Stores a new record first when the user agrees, then opens the web search, which fills Form() as its
  // IRecordEditorTarget, and shows what it took.
  void actWebSearchExecute();
  // Tests answer the track dialog in place of showing it modally.
  std::function<void(class TfmEditAudio& dialog)> EditAudioShown;
  // Files dropped on the window (local files only); false when none was.
  // The files are stored by a job; the list and the description show them once it is over.
  bool DropUrls(const QList<QUrl>& urls);
  bool Dropping() const { return drop_ != nullptr; }

  // Editors, by their names.
  QLineEdit *edName, *edOrig, *cbGenre, *cbYear, *medTime, *edSize, *edImdbRating, *edImdbVotes, *edNFilm, *edNDisc,
      *edVideoBitrate, *edFrameWidth, *edFrameHeight, *edNSeason, *edEpisodesCount, *cbProducedBy, *cbProducer;
  QComboBox *cbLang, *cbSubtitle, *cbRating, *cbDebtor, *cbMedium, *cbGroup, *cbVideoCodec, *cbVideoContainer,
      *cbQuality;
  std::array<QComboBox*, 6> cbUser;
  QCheckBox *chbDebtor, *chbDebtTerm, *chbSerial, *chbPremiere;
  QWidget *pnlDebtor, *pnlDebtTerm, *pnlSerial;
  QDateEdit *dmpDebtFrom, *dmpDebtTo, *dtpPremiere, *dtpCreationDate;
  QLabel *lblEditDateVal, *lblAudioTracks;
  QListWidget *chlbEpisodes, *lbAudio, *chlbCat, *dgImages;
  QPlainTextEdit* memActors;
  QTextEdit* redDescr;
  QLabel *img, *pnlImgInfo, *pnlImagesInfo;
  QWidget *pnlImages, *pnlImg;
  // The image commands of the list and the picture; the saving of the shown picture (its panel's).
  QMenu *pmImages, *pmImage;
  QTabWidget* pc;
  QScrollArea* sbarEdit;
  QWidget* pnlEdit;
  QSplitter* splitter;       // the edit column and the tabs
  QSplitter* imageSplitter;  // the image list and the picture
  QToolButton* btnEgoismPannels;
  QPushButton *btnClose, *btnApplyAndClose, *btnApply, *btnPrevRec, *btnNextRec, *btnOpenRecFolder, *btnTechInfo,
      *btnWebSearch;

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWidgets();
  QWidget* BuildEditPanels();
  QWidget* BuildImagesTab();
  QWidget* BuildDescriptionTab();
  QWidget* BuildCategoriesTab();
  void BuildActions();
  // FieldPanel: one of the edit column's panels, which the fold-all buttons and selfish panels act on.
  TRollPanel* AddPanel(const QString& name, const QString& caption, bool TRecordWindowSettValues::*expanded,
                       std::vector<std::pair<QString, QString>> summaries, QWidget* parent, bool fieldPanel);
  QAction* MakeAction(const QString& name, const QString& caption, const QString& shortcut);

  // Values <-> editors.
  void ShowValues();
  void CollectValues();
  void UpdateSummaries();
  void UpdateNavigation();
  void FillValueLists();
  // Gives Box its field's values now if it has not had them since FillValueLists; the text typed stays.
  void FillValueList(QComboBox* box);
  void FillEpisodes();
  void FillAudio();
  void FillCategories();
  void ShowDebtorPanels();

  // Images.
  // The list anew, with picture Row shown (the current one when -1); the picture is read once.
  void RefreshImageList(int row = -1);
  void ShowImage(int row);
  // The shown picture scaled into the picture label.
  void FitShownPicture();
  int CurrentImageRow() const;
  void DeleteSelectedImages();
  void MoveCurrentImage(int to);
  void actImgAddExecute();
  void actImgAddFromBufferExecute();
  void actImgSaveToFileExecute();
  // The image commands enabled while there are images; the saving of the shown picture while it shows one.
  void UpdateImageActions();

  // Description.
  void redDescrChange();
  void ApplyHighlightRuns(const std::vector<THighlightRun>& runs);
  void AddFileLink();
  void LoadDescriptionFromFile();
  void SaveDescriptionToFile();

  // False, with a message, when the description or the actors hold characters the catalogue cannot keep.
  bool CheckMultiLineTexts();
  void SetAllPanelsRolled(bool rolled);
  void SaveLayout();
  void ApplySplitterRatios();
  void StoreSplitterRatios();

  TRecordForm form_;
  std::unique_ptr<TDropJob> drop_;  // files dropped on the window, stored off the UI thread
  std::unique_ptr<TJob> techJob_;   // the technical data being read off the UI thread
  std::unique_ptr<THighlightWorker> highlighter_;
  std::map<QString, QAction*> actions_;
  struct TPanelInfo {
    TRollPanel* panel;
    bool TRecordWindowSettValues::*expanded;
    bool fieldPanel;  // one of the panels of the edit column
  };
  std::map<QString, TPanelInfo> panels_;
  // The one-line editors and value boxes with the value each edits; ShowValues and CollectValues walk them.
  std::vector<std::pair<QLineEdit*, std::string TRecordValues::*>> lineValues_;
  std::vector<std::pair<QComboBox*, std::string TRecordValues::*>> boxValues_;
  // The value boxes still to be given their field's values, with the field.
  std::map<QComboBox*, std::string> unfilledLists_;
  bool closed_ = false;
  bool showing_ = false;  // editors are being filled: their change signals are not the user's
  bool applyingRuns_ = false;
  QPixmap shownPicture_;  // the shown image at its own size
  TCatalogueEdits::TSubscription storedImages_;
};

// The web-search window lives in a library above this one: the program hands the record window the routine
// that opens it for the window's record. Without one, the web search stays disabled.
using TRecordWebSearchOpener = std::function<void(TfmRecord& window)>;
void SetRecordWebSearchOpener(TRecordWebSearchOpener opener);

// The record window of the run while one is open (null otherwise).
extern QPointer<TfmRecord> fmRecord;

// Opens the record window modally on the open catalogue: a new record (mode 0, key -1) or record Key
// (mode 1). Nothing while a record window is open already.
TRecordWindowResult OpenRecordWindow(QWidget* owner, int mode, int key);
