#pragma once
// TfmImport: the import wizard. Its pages: the kind of source and the target, advice on preparing a
// workbook, the workbook's columns mapped to fields, and the import's log. The workbook is read and the
// import runs as jobs behind the loading window; the rules are ImportRulesU's.

#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "ImportRulesU.h"
#include "WorkbookReaderU.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class TJob;

// What the wizard needs of the main window.
struct TImportHost {
  // Whether the user may open the catalogue file (its login, when it has one).
  std::function<bool(const std::filesystem::path&)> CheckLogin;
  // Before the open catalogue is replaced: asks about its unsaved changes and saves or drops them, then
  // Done(Proceed: true to go on, false when the user stays; Saved: the changes were written).
  std::function<void(std::function<void(bool proceed, bool saved)>)> QuerySave;
  // The open catalogue is about to leave its place: nothing may keep a pointer into it.
  std::function<void()> ReleaseCatalogue;
  // The catalogue in place (the one that was open, or a new one) is to be shown afresh.
  std::function<void()> ShowCatalogue;
  // Given to an import into the open catalogue as its job's read-ahead (TImportRun::ReadAhead); Linked
  // tells whether the new records are to join a new category.
  std::function<void(const TOpenCatalogue& target, const std::vector<int>& keys, bool linked)> ReadAhead;
};

class TfmImport final : public QDialog {
  Q_OBJECT

 public:
  TfmImport(QWidget* owner, TImportHost host);
  ~TfmImport() override;

  void Prepare();
  void EnterPage();
  void UpdateNextButton();
  void RunImport();
  void ShowTitleRow();
  void ShowFieldChoice(int column);
  void DeleteGridColumn();
  void DeleteGridRow();

  // Widgets, by their names.
  QTabWidget* pc;
  QRadioButton *rbImportTypeKadrolix, *rbImportTypeExcel, *rbImportToNewDB, *rbImportToCurrentDb;
  QLabel *lblImportFrom, *lblImportTo, *lblImportStatus;
  QCheckBox *chbImportImages, *chbImportDescriptions, *chbAddRecsToCat;
  QLineEdit *edCatName, *edGenreSeparator, *edLangSeparator, *edSubtitlesSeparator;
  QLineEdit* edAddToDescr[3];
  QPlainTextEdit *memoInstructions, *redLog;
  QTableWidget* sgExcel;
  QComboBox* cbExcelFieldName;
  QPushButton *btnExcelScan, *btnExcelDelRow, *btnExcelDelCol, *btnNext, *btnBack, *btnCancel;
  QProgressBar* prbImport;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildPages();
  TImportSource Source() const;
  void SetPage(TImportPage page);
  void btnNextClick();
  void btnBackClick();
  void lblImportFromClick();
  void lblImportToClick();
  void SourceKindChanged();
  void TargetKindChanged();
  void ReadWorkbookAsync();
  void FillGrid();
  void cbExcelFieldNameSelect(int index);
  void StartImport(std::shared_ptr<TCatalogueLock> targetLock);
  void ImportFinished(const std::string& error);
  void AppendLog();
  void SetRunning(bool running);

  TImportHost host_;
  std::filesystem::path source_, target_;
  TWorkbook book_;
  TColumnMap map_;
  std::shared_ptr<TImportRun> run_;
  QPointer<TJob> job_;
};
