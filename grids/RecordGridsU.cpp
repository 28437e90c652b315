/*
 * Ties the table view and the thumbnail list to one open data set: Attach builds a model for each,
 * while the selection and marks objects, not Qt's selection, keep the current row, the marked rows
 * and the top rows. Mouse, key and wheel events reach them through an event filter on both views
 * and their viewports. Apply and ShowCurrentRow then push the resulting cursor and scroll
 * positions back into the views, with applying_ set so the scroll bars' signals do not feed back.
 * Record changes are applied in place where that is possible, with false returned when a change
 * cannot be applied. An idle timer builds sort keys in short slices.
 */
#include "RecordGridsU.h"

#include <QActionGroup>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "CategoryTreeU.h"
#include "DragOriginU.h"
#include "CodePageQtU.h"
#include "GridColumnsU.h"
#include "IntegerListU.h"
#include "OpenCatalogueU.h"
#include "RecordOperationsU.h"
#include "ViewColumnsU.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "ThumbGridU.h"

namespace {

constexpr int kCell = TThumbGridGeometry::kCellSide;

// Alt is dropped; only Shift and Ctrl reach the selection.
unsigned ModifiersOf(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? kShift : kNoModifier) | (modifiers & Qt::ControlModifier ? kCtrl : kNoModifier);
}

// Any other key returns false and leaves gridKey unset.
bool GridKeyOf(int key, TGridKey& gridKey) {
  switch (key) {
    case Qt::Key_Up: gridKey = TGridKey::Up; return true;
    case Qt::Key_Down: gridKey = TGridKey::Down; return true;
    case Qt::Key_Left: gridKey = TGridKey::Left; return true;
    case Qt::Key_Right: gridKey = TGridKey::Right; return true;
    case Qt::Key_PageUp: gridKey = TGridKey::PageUp; return true;
    case Qt::Key_PageDown: gridKey = TGridKey::PageDown; return true;
    case Qt::Key_Home: gridKey = TGridKey::Home; return true;
    case Qt::Key_End: gridKey = TGridKey::End; return true;
    default: return false;
  }
}

// Sets a view's model and frees the selection model the view made for the old one.
void SetModel(QAbstractItemView& view, QAbstractItemModel* model) {
  // The old selection model is read before setModel, which installs a new one.
  QItemSelectionModel* old = view.selectionModel();
  view.setModel(model);
  delete old;
}

}  // namespace

TRecordGrids::TRecordGrids(TWidgets widgets, QObject* parent)
    : QObject(parent), widgets_(widgets), pictures_(TGridPictures::Standard()) {
  QTableView& table = *widgets_.table;
  // The sort keys are made on this thread, between events, rather than by a worker: they point into the
  // database's values, which only this thread changes, so slices need neither locks nor copies, and each
  // slice of a few milliseconds leaves the grids answering.
  sortKeysTimer_ = new QTimer(this);
  // An interval of 0 fires whenever the event loop is idle, so slices run back to back between
  // other events.
  sortKeysTimer_->setInterval(0);
  ConnectGuarded(sortKeysTimer_, &QTimer::timeout, this, [this] {
    constexpr std::chrono::milliseconds kSlice{4};
    // The timer stops once PrepareSortKeys reports the keys done, or at once when no catalogue is
    // attached.
    if (!view_ || view_->PrepareSortKeys(kSlice)) sortKeysTimer_->stop();
  });
  tableDelegate_ = new TRecordTableDelegate(pictures_, this);
  // Settings are read at each paint, so a changed option shows at the next repaint with no
  // rewiring.
  tableDelegate_->Options = [this] {
    if (!settings_) return TTableCellOptions{};
    return TTableCellOptions{settings_->IsTableDisplayRatingAsNumber, settings_->IsDisplayImageCount,
                             settings_->IsDisplaySerialWithName};
  };
  // The table passes true to CategoryImages, the cards false.
  tableDelegate_->CategoryImages = [this](int key) { return CategoryImages(key, true); };
  table.setItemDelegate(tableDelegate_);
  // The marks and the cursor are ours: the view neither selects nor scrolls by itself.
  table.setSelectionMode(QAbstractItemView::NoSelection);
  table.setEditTriggers(QAbstractItemView::NoEditTriggers);
  table.setAutoScroll(false);
  table.setSortingEnabled(false);
  table.setWordWrap(false);
  table.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  table.setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  table.setStyleSheet(QStringLiteral("QTableView { gridline-color: #C0C0C0; }"));
  table.viewport()->setMouseTracking(true);
  QHeaderView* header = table.horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Section -1 shows no arrow until ShowSortMarks places one.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setHighlightSections(false);
  header->setSectionsMovable(false);
  // Captions start at the left like the cells, so a narrow column still shows their beginning.
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ConnectGuarded(header, &QHeaderView::sectionClicked, this, [this](int section) {
    // Ctrl is read at the click itself, because the signal carries no modifiers.
    HeaderClicked(section, QApplication::keyboardModifiers() & Qt::ControlModifier);
  });
  connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    // Widths set by BuildGridHeader or AutoFitColumn are not written back; sections past the
    // column settings' count are ignored.
    if (!buildingHeader_ && settings_ && section < settings_->Columns.Count()) settings_->Columns.SetWidth(section, size);
  });

  QListView& thumbs = *widgets_.thumbs;
  thumbDelegate_ = new TThumbCardDelegate(pictures_, this);
  thumbDelegate_->Colours = [this]() -> const TMinicardSetts* { return settings_ ? &settings_->Minicard : nullptr; };
  thumbDelegate_->CategoryImages = [this](int key) { return CategoryImages(key, false); };
  thumbs.setItemDelegate(thumbDelegate_);
  thumbs.setViewMode(QListView::ListMode);
  thumbs.setFlow(QListView::LeftToRight);
  thumbs.setWrapping(true);
  thumbs.setResizeMode(QListView::Adjust);
  thumbs.setMovement(QListView::Static);
  thumbs.setUniformItemSizes(true);
  thumbs.setGridSize(QSize(kCell, kCell));
  thumbs.setSpacing(0);
  thumbs.setSelectionMode(QAbstractItemView::NoSelection);
  thumbs.setEditTriggers(QAbstractItemView::NoEditTriggers);
  thumbs.setAutoScroll(false);
  thumbs.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  thumbs.viewport()->setMouseTracking(true);

  // Keys arrive at the views and mouse, wheel and resize events at their viewports, so the filter
  // sits on both.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(&table), static_cast<QAbstractItemView*>(&thumbs)}) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    const TGrid grid = view == &table ? TGrid::Table : TGrid::Thumbs;
    // The table's scroll value counts rows; the cards' counts pixels, and adding half a cell
    // rounds it to the nearest card row. Scrolls made by ScrollTo run with applying_ set and are
    // ignored here.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, grid](int value) {
      // The user moved the scroll bar: the selection's idea of the top row follows.
      if (!applying_) selection_.SetTopRow(grid, grid == TGrid::Thumbs ? (value + kCell / 2) / kCell : value);
    });
  }

  // A marks change repaints the same row range in both models, since both show the marks.
  marks_.OnRepaintRows = [this](int first, int last) {
    if (tableModel_) tableModel_->RefreshRows(first, last);
    if (thumbModel_) thumbModel_->RefreshRows(first, last);
  };
  marks_.OnStatusText = [this](const std::string& text) {
    if (OnSelectedText) OnSelectedText(text);
  };
  selection_.OnActiveRecordKey = [this](int key) {
    if (settings_) settings_->ActiveRecordKey = key;
  };
  selection_.OnEditRecord = [this] {
    if (OnEditRecord) OnEditRecord();
  };
  // Without a hint timer the grids show no hints.
  if (widgets_.hintTimer)
    ConnectGuarded(widgets_.hintTimer, &QTimer::timeout, this, [this] {
      // The timer acts as a single shot; MouseEvent starts it again.
      widgets_.hintTimer->stop();
      SyncOptions();
      // queryKeyboardModifiers reads the keys held now rather than those of the last event.
      selection_.HintTimerTick(ModifiersOf(QApplication::queryKeyboardModifiers()));
      if (selection_.HintShown()) {
        // The hint goes to the grid in view, whichever widget set the timer.
        const TGrid grid = ViewMode() == 0 ? TGrid::Table : TGrid::Thumbs;
        if (OnShowHint) OnShowHint(grid);
        ViewOf(grid)->setCursor(Qt::WhatsThisCursor);
      } else if (OnHideHint) {
        OnHideHint();
      }
    });
}

// Detach unhooks the models from the views before they are freed with this object.
TRecordGrids::~TRecordGrids() { Detach(); }

void TRecordGrids::PrepareSortKeys() {
  // Starting the running timer restarts it, so repeated calls queue one job.
  if (view_) sortKeysTimer_->start();
}

// ---- The open catalogue -------------------------------------------------------------------------------

void TRecordGrids::Attach(TSDataSet& view, TCoverCache& covers, TMainSett& settings) {
  // Detaching first frees the previous catalogue's models. The marks get the data set before the
  // models, whose selection lambdas ask the marks.
  Detach();
  view_ = &view;
  covers_ = &covers;
  settings_ = &settings;
  marks_.SetDataSet(&view);
  tableModel_ = std::make_unique<TRecordTableModel>(view, settings);
  thumbModel_ = std::make_unique<TThumbListModel>(view, covers);
  tableModel_->SetSelection([this](int row) { return marks_.Contains(row); });
  thumbModel_->SetSelection([this](int row) { return marks_.Contains(row); });
  SetModel(*widgets_.table, tableModel_.get());
  SetModel(*widgets_.thumbs, thumbModel_.get());
  SyncOptions();
  // SyncOptions and UpdateVisibleRows run last, once both models and the widgets' sizes are in
  // place.
  UpdateVisibleRows();
}

void TRecordGrids::Detach() {
  // Without a catalogue there is nothing to undo, and the pointers are already null.
  if (!view_) return;
  // The timer stops first so no slice runs on the data set being dropped; the views lose their
  // models before the models are freed.
  sortKeysTimer_->stop();
  SetModel(*widgets_.table, nullptr);
  SetModel(*widgets_.thumbs, nullptr);
  tableModel_.reset();
  thumbModel_.reset();
  marks_.SetDataSet(nullptr);
  selection_.Reset(0);
  view_ = nullptr;
  covers_ = nullptr;
  settings_ = nullptr;
}

std::vector<int> TRecordGrids::CategoryImages(int key, bool sortByName) const {
  // Without a tree hook, or with a null tree, no icons are drawn.
  TCatTree* tree = CategoryTree ? CategoryTree() : nullptr;
  if (!tree) return {};
  return CategoryImagesOf(*tree, key, sortByName);
}

void TRecordGrids::SyncOptions() {
  if (!settings_) return;
  selection_.Options.IsShowTableHint = settings_->IsShowTableHint;
  selection_.Options.IsMoveCursorOnWheelScrolling = settings_->IsMoveCursorOnWheelScrolling;
  // A null IsReadOnly hook counts as writable. These options are copied again before each mouse,
  // wheel and hint event, so changed settings apply without notice.
  selection_.Options.ReadOnlyMode = IsReadOnly && IsReadOnly();
}

// ---- Columns, header and sort -------------------------------------------------------------------------

void TRecordGrids::ApplyColumnSettings() {
  if (!view_ || !settings_) return;
  ::ApplyColumnSettings(*view_, settings_->Columns);
  // A set view_ implies both models, since Attach sets them together and Detach clears them
  // together.
  tableModel_->Refresh();
  BuildGridHeader();
  PrepareSortKeys();
}

void TRecordGrids::BuildGridHeader() {
  if (!view_ || !settings_) return;
  // Only columns present in both the view and the column settings get a width.
  buildingHeader_ = true;
  for (int column = 0; column < view_->FieldCount() && column < settings_->Columns.Count(); ++column)
    widgets_.table->setColumnWidth(column, settings_->Columns.GetWidth(column));
  buildingHeader_ = false;
  ShowSortMarks();
}

void TRecordGrids::ShowSortMarks() {
  if (!view_ || !settings_) return;
  int section = -1;
  // The first column holding the sort field wins; a sort field shown in no column leaves section
  // -1 and hides the arrow.
  for (int column = 0; column < view_->FieldCount() && section < 0; ++column)
    if (view_->Column(column).Values.FieldName == settings_->SortFieldName) section = column;
  widgets_.table->horizontalHeader()->setSortIndicator(
      section, settings_->IsSortDirectionDown ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (!OnSortText) return;
  const TSDataBase* db = view_->DataBase();
  const auto captionOf = [db](std::string_view field) {
    // A missing database or field gives an empty caption rather than a lookup.
    return db && db->FieldExists(field) ? db->FieldInfoByName(field).GetCaption() : std::string();
  };
  // OnSortText gets the primary's caption alone and the full hint from the table model's sort
  // state.
  OnSortText(captionOf(settings_->SortFieldName), tableModel_->SortState().HintText(captionOf));
}

void TRecordGrids::SetSortField(std::string_view field, bool toggle) {
  if (!tableModel_) return;
  // The sort state changes here, but the rows are reordered only by SortAndRefresh.
  tableModel_->SetSortField(field, toggle);
  ShowSortMarks();
}

void TRecordGrids::SortAndRefresh() {
  if (!view_) return;
  // The marks are row numbers, so they are cleared before the rows are reordered.
  marks_.Clear();
  // The table model sorts the shared data set; the cards only refresh to show the new order.
  tableModel_->SortView();
  thumbModel_->Refresh();
  ShowSortMarks();
  UpdateVisibleRows();
  PrepareSortKeys();
}

bool TRecordGrids::RecordAdded(int key) {
  if (!view_ || !settings_ || !view_->DataBase()) return false;
  const int count = view_->Count(), row = view_->IndexOfKey(key);
  // A new record the view does not show needs only the model counts to still match; the marks are
  // cleared anyway.
  if (row < 0) {
    if (tableModel_->rowCount() != count || thumbModel_->rowCount() != count) return false;
    marks_.Clear();
    return true;
  }
  // The new record must be the view's last row with both models one row short; any other state
  // returns false with nothing changed.
  if (row != count - 1 || tableModel_->rowCount() != row || thumbModel_->rowCount() != row) return false;
  // The other rows keep the order the last sort gave them; one search finds the new row's place in it.
  const int to = view_->SortedRowOf(row, settings_->SortFieldName, settings_->SortFieldNameOld,
                                    settings_->IsSortDirectionDown);
  if (to < 0) return false;
  marks_.Clear();
  // The table model announces the insert, the thumb model nests its own inside it, and the data
  // set moves the row within both. With ten old rows and the new one at row 10 sorted to 3, both
  // models insert at 3 while row 10 moves to 3.
  tableModel_->InsertRow(to, [&] { thumbModel_->InsertRow(to, [&] { view_->MoveRow(row, to); }); });
  PrepareSortKeys();
  return true;
}

bool TRecordGrids::RowsRemoved(const TSDataSet* view) {
  // Only removals from the attached view are handled; false otherwise.
  if (!view_ || view != view_ || !view_->DataBase()) return false;
  marks_.Clear();
  tableModel_->Refresh();
  thumbModel_->Refresh();
  UpdateVisibleRows();
  PrepareSortKeys();
  return true;
}

void TRecordGrids::HeaderClicked(int section, bool ctrl) {
  if (!view_ || section < 0 || section >= view_->FieldCount()) return;
  if (ctrl) {
    // The override cursor shows while the widths are measured, which can scan every row.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AutoFitColumn(section);
    QApplication::restoreOverrideCursor();
    ShowSortMarks();  // the header's own click handling moved the mark
    return;
  }
  // A plain click goes through the same SortMenuChosen hook as the sort menu, by field name.
  if (SortMenuChosen) SortMenuChosen(view_->Column(section).Values.FieldName);
}

int TRecordGrids::AutoFitColumn(int column) {
  if (!view_ || !tableModel_) return -1;
  const QFontMetrics metrics(widgets_.table->font());
  TCatTree* tree = CategoryTree ? CategoryTree() : nullptr;
  // For the category column the model gets the most categories any shown record holds, so the
  // icons fit; other columns pass 0.
  const int most = tree && view_->Column(column).Values.FieldName == "CatLabel" ? MostCategoriesInView(*view_, *tree) : 0;
  const int width = tableModel_->AutoFitColumn(
      column, [&](const QString& text) { return metrics.horizontalAdvance(text); },
      widgets_.table->viewport()->width(), most);
  // A negative width leaves the column as it was; a set width is not written to the settings.
  if (width >= 0) {
    buildingHeader_ = true;
    widgets_.table->setColumnWidth(column, width);
    buildingHeader_ = false;
  }
  return width;
}

void TRecordGrids::BuildSortMenu(QMenu& menu) {
  // The menu is emptied even when there is no catalogue, leaving it blank.
  menu.clear();
  const TSDataBase* db = view_ ? view_->DataBase() : nullptr;
  if (!db || !settings_) return;
  // The group makes the field actions exclusive, so one at most is checked: the current sort
  // field.
  auto* group = new QActionGroup(&menu);
  for (int i = 0; i < db->FieldCount(); ++i) {
    const std::string name = db->Field(i).GetName();
    QAction* item = menu.addAction(codepage::ToQString(db->Field(i).GetCaption()));
    item->setCheckable(true);
    item->setChecked(name == settings_->SortFieldName);
    group->addAction(item);
    // The field name is captured by value, so each action keeps its own field.
    ConnectGuarded(item, &QAction::triggered, this, [this, name] {
      if (SortMenuChosen) SortMenuChosen(name);
    });
  }
}

// ---- View mode, current row, geometry -----------------------------------------------------------------

int TRecordGrids::ViewMode() const { return widgets_.thumbs->isVisibleTo(widgets_.thumbs->parentWidget()) ? 1 : 0; }

void TRecordGrids::SetViewMode(int mode) {
  // Any integer folds to 0 or 1, negatives included: -1 gives 1, 2 gives 0.
  mode = ((mode % 2) + 2) % 2;
  if (settings_) settings_->TableMode = mode;
  widgets_.table->setVisible(mode == 0);
  widgets_.thumbs->setVisible(mode == 1);
  if (!view_) return;
  UpdateVisibleRows();
  // Laying the cards out at once gives the list positions before ShowCurrentRow scrolls it.
  if (mode == 1) widgets_.thumbs->doItemsLayout();
  // With no selected rows nothing is scrolled.
  if (selection_.Count() > 0) ShowCurrentRow(selection_.CurrentRow());
}

void TRecordGrids::UpdateVisibleRows() {
  // Clamping the row height at 1 keeps the division defined; a 400 px viewport with 20 px rows
  // gives 20 visible rows.
  const int rowHeight = std::max(1, widgets_.table->verticalHeader()->defaultSectionSize());
  selection_.SetVisibleRows(TGrid::Table, widgets_.table->viewport()->height() / rowHeight);
  UpdateThumbGridSize();
}

void TRecordGrids::UpdateThumbGridSize() {
  const QSize area = widgets_.thumbs->viewport()->size();
  selection_.SetThumbColumns(TThumbGridGeometry(area.width(), 0).ColCount());
  // Only whole card rows count as visible.
  selection_.SetVisibleRows(TGrid::Thumbs, area.height() / kCell);
}

void TRecordGrids::ScrollTo(TGrid grid, int topRow) {
  QAbstractItemView* view = grid == TGrid::Table ? static_cast<QAbstractItemView*>(widgets_.table)
                                                 : static_cast<QAbstractItemView*>(widgets_.thumbs);
  // The table scrolls per item, so its value is a row; the cards scroll per pixel, so the row is
  // multiplied by the cell side.
  view->verticalScrollBar()->setValue(grid == TGrid::Table ? topRow : topRow * kCell);
}

void TRecordGrids::ShowCurrentRow(int row) {
  // A row outside the view is ignored, so a key that is no longer shown moves nothing.
  if (!view_ || row < 0 || row >= view_->Count()) return;
  selection_.SelectRow(row);
  tableModel_->SetCurrentRow(row);
  applying_ = true;
  // The table keeps its current column, clamped to the model's columns; NoUpdate moves only the
  // current index, since the views select nothing.
  const int column = std::max(0, widgets_.table->currentIndex().column());
  if (tableModel_->columnCount() > 0)
    widgets_.table->selectionModel()->setCurrentIndex(tableModel_->index(row, std::min(column, tableModel_->columnCount() - 1)),
                                                      QItemSelectionModel::NoUpdate);
  widgets_.thumbs->selectionModel()->setCurrentIndex(thumbModel_->index(row), QItemSelectionModel::NoUpdate);
  // applying_ is set while both scroll, so their scroll bars' signals do not reset the selection's
  // top rows.
  ScrollTo(TGrid::Table, selection_.TopRow(TGrid::Table));
  ScrollTo(TGrid::Thumbs, selection_.TopRow(TGrid::Thumbs));
  applying_ = false;
}

void TRecordGrids::ResetSelection(int row) {
  if (!view_) return;
  selection_.Reset(row);
  // An empty view gets the reset but no cursor placement.
  if (view_->Count() > 0) ShowCurrentRow(selection_.CurrentRow());
}

void TRecordGrids::RefreshRow(int row) {
  if (tableModel_) tableModel_->RefreshRow(row);
  if (thumbModel_) thumbModel_->RefreshRows(row, row);
}

bool TRecordGrids::RecordsChanged(const std::vector<int>& keys, const std::vector<std::string>& fields) {
  TSDataBase* db = view_ ? view_->DataBase() : nullptr;
  if (!db || !settings_ || keys.empty()) return false;
  std::vector<int> rows;
  const TCatTree* tree = CategoryTree ? CategoryTree() : nullptr;
  for (int key : keys) {
    const bool shown = view_->IndexOfKey(key) >= 0;
    // When RefreshRecordInDataSet's result differs from whether the key was shown before, nothing
    // more is done here and false is returned; keys before it are already refreshed.
    if (RefreshRecordInDataSet(*db, *view_, key, settings_->IsUseCatFilter, settings_->IsCatFilterByChildElements,
                               tree) != shown)
      return false;
    if (shown) rows.push_back(view_->IndexOfKey(key));
  }
  const auto named = [&fields](std::string_view field) {
    // An empty field list counts as every field changed.
    return fields.empty() || std::find(fields.begin(), fields.end(), field) != fields.end();
  };
  if (!rows.empty() && (named(settings_->SortFieldName) || named(settings_->SortFieldNameOld))) {
    // Only one shown record can be moved into its sorted place; more return false.
    if (rows.size() > 1) return false;
    const int from = rows.front();
    const int to = view_->SortedRowOf(from, settings_->SortFieldName, settings_->SortFieldNameOld,
                                      settings_->IsSortDirectionDown);
    if (to < 0) return false;
    if (to != from) {
      // The marks and the current row follow their records.
      const int current = view_->KeyAt(selection_.CurrentRow());
      const TIntegerList marked = [this] {
        TIntegerList list;
        marks_.GetKeys(list);
        return list;
      }();
      // As in RecordAdded, the table model wraps the thumb model's move, which wraps the data
      // set's own move.
      tableModel_->MoveRow(from, to, [&] { thumbModel_->MoveRow(from, to, [&] { view_->MoveRow(from, to); }); });
      rows.front() = to;
      marks_.Clear();
      marks_.SelectKeys(marked);
      // A current key of -1 leaves the cursor where the move put it.
      if (current >= 0) ShowCurrentRow(view_->IndexOfKey(current));
    }
  }
  for (int row : rows) {
    // Both models get the field list, so they can limit what they refresh.
    tableModel_->RecordChanged(row, fields);
    thumbModel_->RecordChanged(row, fields);
  }
  // Changed values can make earlier sort keys stale, so they are rebuilt.
  PrepareSortKeys();
  return true;
}

void TRecordGrids::Apply(int currentBefore) {
  const int current = selection_.CurrentRow();
  if (current != currentBefore && OnCurrentRowChanged) {
    OnCurrentRowChanged(current);  // the window's SelectRow places the cursors through ShowCurrentRow
  } else {
    // With the current row unchanged, or no hook, only the scroll positions are applied.
    applying_ = true;
    ScrollTo(TGrid::Table, selection_.TopRow(TGrid::Table));
    ScrollTo(TGrid::Thumbs, selection_.TopRow(TGrid::Thumbs));
    applying_ = false;
  }
}

// ---- Events -------------------------------------------------------------------------------------------

TGrid TRecordGrids::GridOf(QObject* watched) const {
  // Every object that is not the thumbnail list or its viewport counts as the table.
  return watched == widgets_.thumbs || watched == widgets_.thumbs->viewport() ? TGrid::Thumbs : TGrid::Table;
}

QWidget* TRecordGrids::ViewOf(TGrid grid) const {
  return grid == TGrid::Table ? static_cast<QWidget*>(widgets_.table) : static_cast<QWidget*>(widgets_.thumbs);
}

int TRecordGrids::RowAt(TGrid grid, const QPoint& position) const {
  const QModelIndex index = grid == TGrid::Table ? widgets_.table->indexAt(position) : widgets_.thumbs->indexAt(position);
  // A point on no card or cell gives -1.
  return index.isValid() ? index.row() : -1;
}

bool TRecordGrids::eventFilter(QObject* watched, QEvent* event) {
  const bool onViewport = watched == widgets_.table->viewport() || watched == widgets_.thumbs->viewport();
  const bool onView = watched == widgets_.table || watched == widgets_.thumbs;
  // Events of other objects pass on untouched.
  if (!onViewport && !onView) return false;
  const TGrid grid = GridOf(watched);
  bool handled = false;
  GuardSlot([&] {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Leave:
        // Mouse, wheel and resize events count only on a viewport and keys only on a view, so none
        // is handled twice.
        if (onViewport) handled = MouseEvent(grid, event);
        break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (onView) handled = KeyEvent(grid, event);
        break;
      case QEvent::Wheel:
        if (onViewport) handled = WheelEvent(grid, event);
        break;
      case QEvent::Resize:
        // A resize updates the visible rows and still reaches the view.
        if (onViewport) UpdateVisibleRows();
        break;
      default:
        break;
    }
  });
  // True keeps the event from the view's own handling.
  return handled;
}

bool TRecordGrids::MouseEvent(TGrid grid, QEvent* event) {
  if (!view_) return false;
  SyncOptions();
  // Leave returns false so the view still sees the mouse go.
  if (event->type() == QEvent::Leave) {
    const int before = selection_.CurrentRow();
    selection_.MouseLeave(grid);
    Apply(before);
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const unsigned modifiers = ModifiersOf(mouse->modifiers());
  const int row = RowAt(grid, mouse->position().toPoint());
  // Any button other than right or middle, none included, counts as left.
  const TMouseButton button = mouse->button() == Qt::RightButton    ? TMouseButton::Right
                              : mouse->button() == Qt::MiddleButton ? TMouseButton::Middle
                                                                    : TMouseButton::Left;
  const int before = selection_.CurrentRow();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // The press point is kept to measure the drag distance.
      pressPosition_ = mouse->position().toPoint();
      ViewOf(grid)->setFocus(Qt::MouseFocusReason);
      selection_.MouseDown(grid, row, button, modifiers);
      Apply(before);
      // Presses, releases and double clicks are swallowed, so the view's own click selection never
      // runs.
      return true;
    case QEvent::MouseButtonRelease:
      selection_.MouseUp(grid, row, button, modifiers);
      Apply(before);
      return true;
    case QEvent::MouseButtonDblClick:
      // A double click reaches the selection alone; no scrolling follows here.
      selection_.DoubleClick(grid);
      return true;
    case QEvent::MouseMove: {
      if (settings_ && settings_->IsAutoFocus) {
        QWidget* focus = QApplication::focusWidget();
        // Auto focus takes the focus from any widget but the search box, so typing in it is not
        // cut off by a pass of the mouse.
        if (focus != ViewOf(grid) && (!widgets_.searchBox || focus != widgets_.searchBox)) ViewOf(grid)->setFocus();
      }
      selection_.MouseMove(modifiers);
      // While the hint timer runs each move restarts it and hides a shown hint, so a hint appears
      // only after the mouse rests.
      if (selection_.HintTimerActive()) {
        if (widgets_.hintTimer) widgets_.hintTimer->start();
        if (OnHideHint) OnHideHint();
      } else {
        ViewOf(grid)->unsetCursor();
      }
      // A drag needs the left button held, the selection's consent and a move of at least the
      // system's drag distance, measured as dx + dy from the press.
      if ((mouse->buttons() & Qt::LeftButton) && selection_.DragStarted() &&
          (mouse->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance())
        StartDrag(grid);
      // Moves return false so the view still tracks hovering.
      return false;
    }
    default:
      return false;
  }
}

void TRecordGrids::StartDrag(TGrid grid) {
  // The marked records travel as their keys; the category tree takes them.
  auto* data = new QMimeData;
  // The keys go as the text of RecordKeysText and the drag carries the open catalogue's serial
  // through PutDragOrigin.
  data->setData(kRecordKeysMime, codepage::ToByteArray(RecordKeysText(marks_.Keys())));
  PutDragOrigin(*data, OpenCatalogue().Serial);
  auto* drag = new QDrag(ViewOf(grid));
  drag->setMimeData(data);
  // exec blocks until the drop ends; copy is the default action.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  selection_.EndDrag();
  // The marked rows are repainted once the drag has ended.
  for (int row : marks_.LiveRows()) RefreshRow(row);
}

bool TRecordGrids::KeyEvent(TGrid grid, QEvent* event) {
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  const bool press = event->type() == QEvent::KeyPress;
  const unsigned modifiers = ModifiersOf(keyEvent->modifiers());
  // Delete, Return and Enter presses are swallowed even with no hook set.
  if (press && (keyEvent->key() == Qt::Key_Delete || keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)) {
    if (keyEvent->key() == Qt::Key_Delete) {
      if (OnDeleteRecord) OnDeleteRecord();
    } else if (OnEditRecord) {
      OnEditRecord();
    }
    return true;
  }
  TGridKey key;
  if (!GridKeyOf(keyEvent->key(), key)) {
    // A letter or digit over a grid starts a search rather than the view's own jump to a matching row.
    const bool plain = !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // A key that is no navigation key is swallowed only when OnTypeToSearch takes it; Ctrl or Alt
    // chords, releases and keys without text pass to the view.
    return press && plain && OnTypeToSearch && !keyEvent->text().isEmpty() && OnTypeToSearch(keyEvent->text());
  }
  // Navigation keys are swallowed even with no catalogue.
  if (!view_) return true;
  if (press) {
    // Left and right in the table scroll one column, since the horizontal bar counts items, rather
    // than moving the cursor.
    if (grid == TGrid::Table && (key == TGridKey::Left || key == TGridKey::Right)) {
      QScrollBar* bar = widgets_.table->horizontalScrollBar();
      bar->setValue(bar->value() + (key == TGridKey::Left ? -1 : 1));
      return true;
    }
    selection_.KeyDown(grid, key, modifiers);
    // The cursor moves at once; the record follows on release, so a held key does not build every card.
    applying_ = true;
    if (grid == TGrid::Table && tableModel_->columnCount() > 0)
      widgets_.table->selectionModel()->setCurrentIndex(
          tableModel_->index(selection_.CurrentRow(), std::max(0, widgets_.table->currentIndex().column())),
          QItemSelectionModel::NoUpdate);
    if (grid == TGrid::Thumbs)
      widgets_.thumbs->selectionModel()->setCurrentIndex(thumbModel_->index(selection_.CurrentRow()),
                                                         QItemSelectionModel::NoUpdate);
    ScrollTo(grid, selection_.TopRow(grid));
    applying_ = false;
    return true;
  }
  // Auto-repeat also sends releases, which are skipped so the record follows only the real
  // release.
  if (keyEvent->isAutoRepeat()) return true;
  selection_.KeyUp(grid, key, modifiers);
  // The hook gets the current row on every real release, whether or not it moved.
  if (OnCurrentRowChanged) OnCurrentRowChanged(selection_.CurrentRow());
  return true;
}

bool TRecordGrids::WheelEvent(TGrid grid, QEvent* event) {
  auto* wheel = static_cast<QWheelEvent*>(event);
  if (!view_) return true;
  SyncOptions();
  // A notch is 120; touch pads send parts of one.
  wheelRemainder_ += -wheel->angleDelta().y();
  // Division truncates toward zero, so the remainder keeps its sign: -180 adds 180 for one step
  // and leaves 60, and a following -60 makes 120 for another step.
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  if (steps == 0) return true;
  const int before = selection_.CurrentRow();
  // Each notch is a separate step of one row, so the selection applies its rules once per notch.
  for (int i = 0; i < std::abs(steps); ++i) selection_.Wheel(grid, steps > 0 ? 1 : -1, ModifiersOf(wheel->modifiers()));
  Apply(before);
  return true;
}
