#pragma once
// The main window's two record grids over the open catalogue's view: the table (`sg`, with its header as
// the column and sort control) and the thumbnail grid (`sgThumb`). This class makes their models and
// delegates when a catalogue opens and drops them when it closes, routes the grids' mouse, keyboard and
// wheel events into TGridSelection, and applies what it decides (current row, top rows, marks). The window
// keeps the film card and the status bar; it hears about the current row through OnCurrentRowChanged.

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GridSelectionU.h"
#include "RecordGridDelegatesU.h"
#include "SelectedKeysU.h"

class QListView;
class QMenu;
class QTableView;
class QTimer;
class TCatTree;
class TCoverCache;
class TMainSett;
class TRecordTableModel;
class TSDataSet;
class TThumbListModel;

class TRecordGrids : public QObject {
  Q_OBJECT

 public:
  struct TWidgets {
    QTableView* table = nullptr;
    QListView* thumbs = nullptr;
    QTimer* hintTimer = nullptr;   // the row hint's delay
    QWidget* searchBox = nullptr;  // keeps the focus when the pointer moves over a grid
  };
  TRecordGrids(TWidgets widgets, QObject* parent);
  ~TRecordGrids() override;

  // --- Hooks of the window.
  // A grid made another row current (the window's SelectRow).
  std::function<void(int row)> OnCurrentRowChanged;
  std::function<void()> OnEditRecord;    // double click, Enter
  std::function<void()> OnDeleteRecord;  // Delete
  std::function<void(const std::string& text)> OnSelectedText;  // the selection's status text
  // The sort label's caption (the primary field's caption) and the sort hint.
  std::function<void(const std::string& caption, const std::string& hint)> OnSortText;
  std::function<bool()> IsReadOnly;
  // The row hint: shown over a grid after the hint delay with Ctrl held, hidden otherwise.
  std::function<void(TGrid grid)> OnShowHint;
  std::function<void()> OnHideHint;
  // The category tree of the open catalogue (null without one); categories show as icons in the grids.
  std::function<TCatTree*()> CategoryTree;
  // A character typed over a grid; true when the window took it (a search begins).
  std::function<bool(const QString& text)> OnTypeToSearch;

  // --- The open catalogue.
  // The view, the cover cache and the settings outlive the attachment; Detach before they go.
  void Attach(TSDataSet& view, TCoverCache& covers, TMainSett& settings);
  void Detach();
  bool IsAttached() const { return view_ != nullptr; }
  const TSDataSet* View() const { return view_; }

  // The view's columns from the column settings, then the header.
  void ApplyColumnSettings();
  void BuildGridHeader();
  void ShowSortMarks();
  // A new primary sort field, or the same one flipped with Toggle; the sort label follows.
  void SetSortField(std::string_view field, bool toggle);
  // Sorts the view (the primary falling back to NFilm when the catalogue lacks it), gives both grids the
  // view's rows and clears the marks. The caller selects the current record afterwards.
  void SortAndRefresh();
  // The record of Key has just joined the view as its last row: it goes to its sorted place (the place a
  // whole sort gives it) and both grids take that one row; the marks are cleared, as SortAndRefresh clears
  // them. False, leaving the view as it was, when only SortAndRefresh can place it.
  bool RecordAdded(int key);
  // Rows have just left View, the others keeping the order the last sort gave them: both grids take the
  // rows as they stand, without sorting again; the marks are cleared, as SortAndRefresh clears them. False
  // when the grids show another view.
  bool RowsRemoved(const TSDataSet* view);
  // After SortAndRefresh: Row becomes current and the only mark, the anchor and last click follow it.
  void ResetSelection(int row);
  // Table (0) or thumbnails (1); any other number is taken modulo 2.
  void SetViewMode(int mode);
  int ViewMode() const;
  // The grids' side of making a row current: their cursors and scrolling, the same-disc highlight.
  void ShowCurrentRow(int row);
  int CurrentRow() const { return selection_.CurrentRow(); }
  void RefreshRow(int row);
  // The values of Keys changed (Fields names them; none: anything of the records). The grids read again
  // the changed cells of their rows, and a single record whose change moved it in the sort order moves to
  // its new row with its marks. False when only a whole refresh can show the change: a record joined or
  // left the view, or several records changed a sort field.
  bool RecordsChanged(const std::vector<int>& keys, const std::vector<std::string>& fields);
  // Fits a table column to its content; the new width, or -1 when nothing changed.
  int AutoFitColumn(int column);
  // A click on a header section: sorts by that column, or with Ctrl fits it.
  void HeaderClicked(int section, bool ctrl);
  // pmSort: one radio item per field of the catalogue, the primary sort field marked. Choosing one sorts
  // through SortMenuChosen.
  void BuildSortMenu(QMenu& menu);
  std::function<void(std::string_view field)> SortMenuChosen;
  void UpdateThumbGridSize();

  TSelectedKeys& SelectedKeys() { return marks_; }
  TGridSelection& Selection() { return selection_; }
  TRecordTableModel* TableModel() const { return tableModel_.get(); }
  TThumbListModel* ThumbModel() const { return thumbModel_.get(); }
  TGridPictures& Pictures() { return pictures_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TGrid GridOf(QObject* watched) const;
  QWidget* ViewOf(TGrid grid) const;
  int RowAt(TGrid grid, const QPoint& position) const;
  bool MouseEvent(TGrid grid, QEvent* event);
  bool KeyEvent(TGrid grid, QEvent* event);
  bool WheelEvent(TGrid grid, QEvent* event);
  void StartDrag(TGrid grid);
  void SyncOptions();
  void UpdateVisibleRows();
  // Starts making the sort keys of the shown columns ahead, in slices between events.
  void PrepareSortKeys();
  // Moves the visible grid's cursor and scroll position to what the selection decided, and tells the
  // window when the current row changed.
  void Apply(int currentBefore);
  void ScrollTo(TGrid grid, int topRow);
  std::vector<int> CategoryImages(int key, bool sortByName) const;

  TWidgets widgets_;
  TSDataSet* view_ = nullptr;
  TCoverCache* covers_ = nullptr;
  TMainSett* settings_ = nullptr;
  TGridPictures pictures_;
  std::unique_ptr<TRecordTableModel> tableModel_;
  std::unique_ptr<TThumbListModel> thumbModel_;
  TRecordTableDelegate* tableDelegate_;
  TThumbCardDelegate* thumbDelegate_;
  TSelectedKeys marks_;
  TGridSelection selection_{marks_};
  QPoint pressPosition_;
  int wheelRemainder_ = 0;
  bool buildingHeader_ = false;
  bool applying_ = false;
  QTimer* sortKeysTimer_;  // zero interval: one slice each time the event loop is idle
};
