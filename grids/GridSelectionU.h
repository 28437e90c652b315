#pragma once
// How the mouse, the keyboard and the wheel change the current record, the top rows and the marks of the
// main window's two record grids (the table and the thumbnail grid). Widget-free: the grids translate their
// events into these calls (a row is always a view row; the thumbnail grid passes the view row of the cell
// under the pointer, -1 for an empty cell or outside the cells) and then read back CurrentRow, TopRow and
// the flags, and repaint the marks through the selection's own callbacks.
//
// Grid rows: in the table one view row is one grid row; in the thumbnail grid view row r lies on grid row
// r / Columns. Top rows and visible rows are grid rows.
//
// Every handler does nothing on an empty view, and top rows stay within 0 .. max(0, grid rows - visible
// rows), so a view shorter than the grid never scrolls to a negative top row.

#include <functional>

#include "SelectedKeysU.h"

enum class TGrid { Table = 0, Thumbs = 1 };
enum class TMouseButton { Left, Right, Middle };
enum class TGridKey { Up, Down, Left, Right, PageUp, PageDown, Home, End };

// Keyboard state at the moment of an event.
inline constexpr unsigned kNoModifier = 0, kShift = 1, kCtrl = 2;

struct TGridSelectionOptions {
  bool ReadOnlyMode = false;                  // no drag of records
  bool IsShowTableHint = true;                // Ctrl over a grid shows the row hint after the timer
  bool IsMoveCursorOnWheelScrolling = false;  // the wheel moves the current record rather than scrolling
};

class TGridSelection {
 public:
  // Rows the table scrolls per wheel notch; the thumbnail grid scrolls one.
  static constexpr int kTableWheelRows = 5;

  explicit TGridSelection(TSelectedKeys& selection) : selection_(selection) {}

  TGridSelectionOptions Options;
  // The record that became the active one (the program's ActiveRecordKey setting).
  std::function<void(int key)> OnActiveRecordKey;
  // A double click asks for the record window.
  std::function<void()> OnEditRecord;

  // --- Geometry, given by the grids whenever it changes.
  void SetThumbColumns(int columns) { columns_ = columns > 0 ? columns : 1; }
  // Fully visible grid rows (at least one is assumed).
  void SetVisibleRows(TGrid grid, int rows) { visible_[Index(grid)] = rows > 0 ? rows : 1; }
  // The grid was scrolled by its scroll bar; the top row is kept within the grid's rows.
  void SetTopRow(TGrid grid, int top) { SetTop(grid, top); }
  int ThumbColumns() const { return columns_; }
  int GridRowCount(TGrid grid) const;
  int GridRowOf(TGrid grid, int row) const { return grid == TGrid::Thumbs ? row / columns_ : row; }

  // --- State read back by the grids.
  int Count() const;  // view rows
  int CurrentRow() const { return current_; }
  int TopRow(TGrid grid) const { return top_[Index(grid)]; }
  int VisibleRows(TGrid grid) const { return visible_[Index(grid)]; }
  int AnchorRow() const { return anchor_; }
  int LastClickRow() const { return lastClick_; }
  bool KeyNavigation() const { return keyNavigation_; }
  // Set while the records under the pointer may be dragged: the grid begins the drag once the pointer
  // passes the system's drag distance, and calls EndDrag when it ends.
  bool DragStarted() const { return dragStarted_; }
  bool HintTimerActive() const { return hintTimer_; }
  bool HintShown() const { return hintShown_; }
  TSelectedKeys& Selection() { return selection_; }

  // --- Events.
  // Makes Row current and scrolls both grids to it; a row outside the view does nothing.
  void SelectRow(int row);
  // After the view was rebuilt: the marks become the current row alone (clamped into the view), the
  // anchor and the last click follow it.
  void Reset(int currentRow);
  void MouseDown(TGrid grid, int row, TMouseButton button, unsigned modifiers);
  void MouseUp(TGrid grid, int row, TMouseButton button, unsigned modifiers);
  void MouseMove(unsigned modifiers);
  void HintTimerTick(unsigned modifiers);
  void MouseLeave(TGrid grid);
  void DoubleClick(TGrid grid);
  void EndDrag() { dragStarted_ = false; }
  // Whether the grid's cursor may move to Row: a record, in the visible grid and not the row just below
  // the visible rows (unless keys move it), or with Ctrl and Shift both held.
  bool CanSelectCell(TGrid grid, int row, bool gridVisible, unsigned modifiers) const;
  // True when the key was handled (the grid does not move its cursor itself).
  bool KeyDown(TGrid grid, TGridKey key, unsigned modifiers);
  void KeyUp(TGrid grid, TGridKey key, unsigned modifiers);
  // Steps: notches, positive downwards.
  void Wheel(TGrid grid, int steps, unsigned modifiers);

  // Whether a marked row lies after From (exclusive) up to To (inclusive), walking from From to To.
  bool HasSelectedBetween(int from, int to) const;

 private:
  static int Index(TGrid grid) { return grid == TGrid::Thumbs ? 1 : 0; }
  int MaxTop(TGrid grid) const;
  void SetTop(TGrid grid, int top);
  void ScrollToRow(TGrid grid, int row);
  bool InView(int row) const { return row >= 0 && row < Count(); }
  // The current row clamped into the view (the view may have shrunk under it).
  int Current() const;
  bool BelowVisibleRows(TGrid grid, int row) const { return GridRowOf(grid, row) >= TopRow(grid) + visible_[Index(grid)]; }
  void MakeActive(int row);
  bool TableKeyDown(TGridKey key, unsigned modifiers);
  bool ThumbKeyDown(TGridKey key, unsigned modifiers);
  void MoveCursor(TGrid grid, int row);

  TSelectedKeys& selection_;
  int columns_ = 1;
  int visible_[2] = {1, 1};
  int top_[2] = {0, 0};
  int current_ = 0;
  int anchor_ = 0;
  int lastClick_ = 0;
  bool keyNavigation_ = false;
  bool dragStarted_ = false;
  bool doubleClicked_ = false;
  bool hintTimer_ = false;
  bool hintShown_ = false;
};
