#pragma once
// The export wizard: the kind of export, the records and the path; the columns and options of the HTML
// list; then the run on the progress page, as a job that the abort button cancels. The rules are
// ExportRulesU's; the exports themselves CatalogueExportU's, HtmlListExportU's and FilmCardExportU's.

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HandOverU.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TCatalogueLock;
class TExportReadHold;
class TJob;
struct TExportResult;
struct TJobProgress;

// The main window's marked records in marking order, with their totals.
struct TExportSelection {
  std::vector<int> Keys;
  std::int64_t TotalSize = 0;  // megabytes
  std::int64_t TotalTime = 0;  // minutes
};

class TfmExport final : public QDialog {
  Q_OBJECT

 public:
  TfmExport(QWidget* owner, TExportSelection selection);
  ~TfmExport() override;

  // Settings into the pages, the first page shown; raises "Ошибка при подготовке окна экспорта.".
  void Prepare();

  QStackedWidget* pc;
  QWidget *tsExportType, *tsHtmlOptions, *tsProgress;
  QPushButton *btnBack, *btnNext, *btnClose;
  QRadioButton *rbExportDataDataSet, *rbExportDataSelected;
  QRadioButton *rbExportTypeKadrolix, *rbExportTypeHtmlList, *rbExportTypeHtmlFilmcard;
  QLineEdit* edPath;
  QPushButton* btnSelectFile;
  QListWidget* chlbExport;
  QToolButton *btnCheckAll, *SpeedButton3, *SpeedButton4, *btnRenameField;
  QLineEdit* edDBName;
  QCheckBox *chbSetRowNumber, *chbReplaceDebtorWithAvailable, *chbExportListWithFilmcards,
      *chbOpenInBrowserOnExport, *chbSetStatistics, *chbSetExportDate;
  QLabel* lblProgressStatus;
  QProgressBar* prgbarMain;
  QPushButton* btnAbortExport;

  bool IsRunning() const;

  // Called on the export's own thread after each record is written (done, total); for tests that act at a
  // chosen record.
  std::function<void(int done, int total)> OnExportStep;

 public slots:
  void btnNextClick();
  void btnBackClick();
  void btnAbortExportClick();
  void btnSelectFileClick();
  void btnCheckAllClick();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void btnRenameFieldClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void BuildPages();
  void LoadExportSettings();
  void SaveExportSettings();
  void FillExportFieldList();
  void UpdateWizardButtons();
  void TypeOrDataClicked();
  int ExportType() const;
  int ExportData() const;
  bool CardsToFolder() const;
  bool ValidateExportPage();
  void RunExport();
  void ExportFinished(const TExportResult& result, const std::string& jobError);
  void MoveItem(int by);

  TExportSelection selection_;
  bool ClearOldData = false;
  // Set by the abort button and a close while the export runs; the export looks at it before each record,
  // so that once the last record is written nothing stops it any more.
  std::shared_ptr<std::atomic<bool>> AbortRequested = std::make_shared<std::atomic<bool>>(false);
  // Declared before the job, so that the job has ended (its destructor waits) before the hold is released
  // and the hand-over stopped.
  std::unique_ptr<TExportReadHold> hold_;
  // The lock of a catalogue file exported to, from the check of the first page until the export ends: no
  // other copy of the program opens it meanwhile.
  std::shared_ptr<TCatalogueLock> targetLock_;
  THandOver handOver_;
  std::unique_ptr<TJob> job_;
  std::shared_ptr<TExportResult> result_;
  bool closeRequested_ = false;
};
