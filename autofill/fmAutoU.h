#pragma once
// The auto-fill window: the scan options, the progress of the scan and of the adding, and the result list
// with its preview card, check marks, editing in the record window, grouping and duplicate removal. The
// rules are AutoRulesU's; the scan and the adding run as jobs. A close asked for while a job runs cancels
// it and closes when it has ended.

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SettingsU.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;
class TFilmCardViewer;
class TJob;
class TScanResultsModel;
class TScanStore;
struct TJobProgress;

class TfmAuto final : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAuto(QWidget* owner);
  ~TfmAuto() override;

  // Options from [Auto], the default-value lists from the open catalogue, the category new records join.
  void Prepare(int categoryId);
  // The last added record that the main view shows; -1 when none.
  int LastAddedKey() const { return lastAddedKey_; }
  // The wait after the records of rows 1, 5, 9 ... while adding (tests pass zero).
  void SetAddPause(std::chrono::milliseconds pause) { addPause_ = pause; }
  void ShowPage(int pageIndex);
  int PageIndex() const;
  bool JobRunning() const;
  TScanStore& Store() { return *store_; }

  // Controls the tests reach.
  QComboBox* cbPath;
  QPushButton *btnNext, *btnBack, *BitBtn1;
  QCheckBox* chbClearResults;
  QLabel *lblProcessStatus, *lblCurrentFile;
  QTableView* sgScan;
  QLabel *statbarTotal, *statbarSize;
  QSpinBox* udNDisk;  // the disc number
  TFilmCardViewer* htmlv;

  // The handlers.
  void btnNextClick();
  void btnBackClick();
  void EditScanRecord(int scanKey);
  void btnGroupRecordsClick();
  void ToolButton2Click();  // duplicate removal
  void ShowPreview(int scanKey);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The grid's keys: Enter edits the current result, the space bar toggles the check marks of the
  // selected rows.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  int OptionsFitWidth() const;
  void BuildOptionsPage(QWidget* page);
  void BuildResultsPage(QWidget* page);
  void ReadOptions();
  void StoreOptions();
  void StartScan();
  void ScanEnded(const std::string& error);
  void StartAdding();
  void AddingEnded(const std::string& error);
  void ResultsChanged();
  void UpdateStatusBar();
  void UpdateMediaInfoBox();
  void SetStatusImage(const std::string& name);
  void LoadCategoryIcons();
  QPixmap CategoryIcon(int imageIndex) const;
  void FillPathList();
  void RunJob(std::unique_ptr<TJob> job, void (TfmAuto::*ended)(const std::string&));
  void JobProgress(const TJobProgress& progress);
  void CloseIfAsked();

  struct TOption {
    QCheckBox* box;
    bool TAutoSettValues::*value;
  };
  std::vector<TOption> options_;
  QStackedWidget* pc;
  QWidget* pnlOptions;
  QSplitter* pnlSplit;  // the grid and the card
  QPushButton* lblShowOptions;
  QCheckBox *chbUseFilter, *chbGetAviInfo, *chbUseMediaInfo, *chbDeleteDescrFromBeginingToWord,
      *chbAutoGenerateUniqueNDisk;
  QLineEdit *edFilter, *edDescrWordToDeleteTo;
  QLabel *lblMinFileSize, *imgStatus;
  QComboBox *cbDefValMedium, *cbDefValQuality, *cbDefValGroup;
  std::array<QComboBox*, 6> cbDefValUserField{};
  std::array<QLabel*, 6> lblDefValUserField{};
  QLabel* lblDefValGroup;

  TAutoSettValues sett_;
  std::shared_ptr<TScanStore> store_;
  TScanResultsModel* model_;
  std::unique_ptr<TJob> job_;
  int categoryId_ = 0;
  int lastAddedKey_ = -1;
  int currentRow_ = 0;
  // Set while an arrow key is held on the grid: the preview waits for its release.
  bool arrowHeld_ = false;
  bool closeAsked_ = false;
  std::vector<QPixmap> categoryIcons_;  // Labels.bmp of the program folder, by image index
  std::chrono::milliseconds addPause_{200};
};
