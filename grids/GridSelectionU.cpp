/*
 * Keeps the current row, the anchor, the last clicked row and one top row per grid, and drives the
 * shared TSelectedKeys marks from mouse, key and wheel events. Changes of the current row go
 * through SelectRow or MoveCursor, which scroll through ScrollToRow and SetTop so the top stays
 * within MaxTop. A mouse press sets the anchor and makes the row active; the release applies a
 * Ctrl toggle, a Shift range or a plain range from the anchor. A key press moves the cursor and
 * the marks, and the key release fixes the anchor and reports the active record.
 */
#include "GridSelectionU.h"

#include <algorithm>

#include "SDataSetU.h"

int TGridSelection::Count() const {
  const TSDataSet* view = selection_.DataSet();
  return view ? view->Count() : 0;
}

// Thumbnail grid rows round up: 10 records in 4 columns give 3 rows.
int TGridSelection::GridRowCount(TGrid grid) const {
  const int count = Count();
  return grid == TGrid::Thumbs ? (count + columns_ - 1) / columns_ : count;
}

// With 3 grid rows and 5 visible rows the top can only be 0.
int TGridSelection::MaxTop(TGrid grid) const { return std::max(0, GridRowCount(grid) - visible_[Index(grid)]); }

void TGridSelection::SetTop(TGrid grid, int top) { top_[Index(grid)] = std::clamp(top, 0, MaxTop(grid)); }

// Scrolls as little as needed: a row above the top becomes the top, and a row past the visible
// ones becomes the last visible one; for example, top 0, 5 visible rows and grid row 7 give top 3.
void TGridSelection::ScrollToRow(TGrid grid, int row) {
  const int gridRow = GridRowOf(grid, row);
  int top = TopRow(grid);
  if (gridRow < top) top = gridRow;
  else if (gridRow >= top + visible_[Index(grid)]) top = gridRow - visible_[Index(grid)] + 1;
  SetTop(grid, top);
}

// current_ may be left stale when the view shrinks; this keeps the read within 0..Count-1, and
// gives 0 for an empty view.
int TGridSelection::Current() const { return std::clamp(current_, 0, std::max(0, Count() - 1)); }

void TGridSelection::SelectRow(int row) {
  if (!InView(row)) return;
  current_ = row;
  // Both grids are scrolled here, whereas MoveCursor scrolls only the grid that received the keys.
  ScrollToRow(TGrid::Table, row);
  ScrollToRow(TGrid::Thumbs, row);
}

void TGridSelection::MoveCursor(TGrid grid, int row) {
  if (!InView(row)) return;
  current_ = row;
  ScrollToRow(grid, row);
}

void TGridSelection::MakeActive(int row) {
  SelectRow(row);
  // The key reported is the view's record key at that row, not the row number.
  if (OnActiveRecordKey && selection_.DataSet()) OnActiveRecordKey(selection_.DataSet()->KeyAt(row));
}

void TGridSelection::Reset(int currentRow) {
  selection_.Clear();
  dragStarted_ = keyNavigation_ = false;
  // An empty view sets every row and top back to 0 and only refreshes the status bar.
  if (Count() == 0) {
    current_ = anchor_ = lastClick_ = 0;
    top_[0] = top_[1] = 0;
    selection_.UpdateStatusBar();
    return;
  }
  current_ = std::clamp(currentRow, 0, Count() - 1);
  anchor_ = lastClick_ = current_;
  // Setting the current tops again clamps them to the new view's size before SelectRow scrolls to
  // the current row.
  SetTop(TGrid::Table, TopRow(TGrid::Table));
  SetTop(TGrid::Thumbs, TopRow(TGrid::Thumbs));
  SelectRow(current_);
  selection_.SetSelected(current_, true);
}

bool TGridSelection::HasSelectedBetween(int from, int to) const {
  if (from == to) return false;
  const int step = from < to ? 1 : -1;
  // Walks from the row after From toward To, stepping down when To is smaller: from 5 to 2 it
  // checks 4, 3 and 2.
  for (int row = from + step;; row += step) {
    if (selection_.Contains(row)) return true;
    if (row == to) return false;
  }
}

// ---- Mouse --------------------------------------------------------------------------------------------

void TGridSelection::MouseDown(TGrid grid, int row, TMouseButton button, unsigned modifiers) {
  if (!InView(row)) return;
  // Leaving the grid may have left the flag set; a new press starts afresh, or the release that follows
  // would swallow a Ctrl or Shift click.
  dragStarted_ = false;
  // A press on the partly visible row below the visible rows only sets the anchor; the release
  // then scrolls down one row.
  if (BelowVisibleRows(grid, row)) {
    anchor_ = row;
    return;
  }
  // A plain press on an unmarked row marks it alone; a left press on a marked row keeps the marks
  // and flags a drag, except right after a double click or in read-only mode.
  if (!(modifiers & (kCtrl | kShift))) {
    if (!selection_.Contains(row)) {
      selection_.SelectOnly(row);
    } else if (button == TMouseButton::Left && !doubleClicked_ && !Options.ReadOnlyMode) {
      dragStarted_ = true;
    }
    doubleClicked_ = false;
  }
  anchor_ = row;
  MakeActive(row);
}

void TGridSelection::MouseUp(TGrid grid, int row, TMouseButton button, unsigned modifiers) {
  if (button == TMouseButton::Right || !InView(row)) return;
  if (BelowVisibleRows(grid, row)) SetTop(grid, TopRow(grid) + 1);
  if (dragStarted_) {
    dragStarted_ = false;
  } else if (modifiers & kCtrl) {
    selection_.Toggle(row);
  } else if (modifiers & kShift) {
    // Nothing changes while the last click is the anchor. Otherwise the range from the anchor to
    // the row is toggled, or, when the row is the anchor, the range from the last click, whose row
    // is toggled first if nothing after it up to the row is marked; the released row always ends
    // marked.
    if (lastClick_ != anchor_) {
      int start = anchor_;
      if (row == anchor_) {
        if (!HasSelectedBetween(lastClick_, row)) selection_.Toggle(lastClick_);
        start = lastClick_;
      }
      selection_.ToggleRange(start, row);
      selection_.SetSelected(row, true);
    }
  } else {
    // After clearing, toggling marks exactly the rows from the press's anchor to the release row.
    selection_.Clear();
    selection_.ToggleRange(anchor_, row);
  }
  lastClick_ = row;
  // Only a release on another row moves the current row; MouseDown already made the pressed row
  // current.
  if (row != current_) SelectRow(row);
}

void TGridSelection::MouseMove(unsigned modifiers) {
  // Ctrl without Shift starts the hint timer and hides any hint shown; the grid reads
  // HintTimerActive back.
  if ((modifiers & kCtrl) && !(modifiers & kShift) && Options.IsShowTableHint) {
    hintTimer_ = true;
    hintShown_ = false;
  }
}

void TGridSelection::HintTimerTick(unsigned modifiers) {
  hintTimer_ = false;
  if (!Options.IsShowTableHint) return;
  // The hint shows only when Ctrl alone is still held as the timer fires and the view has rows.
  hintShown_ = (modifiers & kCtrl) && !(modifiers & kShift) && Count() > 0;
}

void TGridSelection::MouseLeave(TGrid) {
  // When the pointer leaves with a single mark that is not the current row, the mark moves to the
  // current row and a drag is flagged.
  if (Count() == 0 || selection_.Count() != 1) return;
  const int marked = selection_.RowAt(0);
  if (marked != Current()) {
    selection_.SelectOnly(Current());
    dragStarted_ = true;
  }
}

void TGridSelection::DoubleClick(TGrid) {
  if (Count() == 0) return;
  if (OnEditRecord) OnEditRecord();
  // The double click event takes the place of the second press (Qt sends no press for it), so there is
  // no press left to skip; the next press is a new click and only forgoes a drag.
  doubleClicked_ = true;
}

bool TGridSelection::CanSelectCell(TGrid grid, int row, bool gridVisible, unsigned modifiers) const {
  if (!InView(row)) return false;
  if ((modifiers & kCtrl) && (modifiers & kShift)) return true;
  // The row just below the visible rows is refused to the mouse but allowed while keys navigate,
  // because ScrollToRow brings it into view.
  const bool justBelow = GridRowOf(grid, row) == TopRow(grid) + visible_[Index(grid)];
  return gridVisible && (!justBelow || keyNavigation_);
}

// ---- Keyboard -----------------------------------------------------------------------------------------

bool TGridSelection::KeyDown(TGrid grid, TGridKey key, unsigned modifiers) {
  if (Count() == 0) return false;
  // The clamped current row is stored, so both key handlers start from a row inside the view.
  current_ = Current();
  return grid == TGrid::Table ? TableKeyDown(key, modifiers) : ThumbKeyDown(key, modifiers);
}

bool TGridSelection::TableKeyDown(TGridKey key, unsigned modifiers) {
  const int count = Count();
  const int d = current_;
  const bool shift = modifiers & kShift;
  switch (key) {
    case TGridKey::Up:
    case TGridKey::Down: {
      keyNavigation_ = true;
      // Ctrl+Up or Ctrl+Down is left to the grid, but only after keyNavigation_ has been set.
      if (modifiers & kCtrl) return false;
      anchor_ = d;
      if (!shift) selection_.Clear();
      const int next = key == TGridKey::Up ? d - 1 : d + 1;
      int target = d;
      if (next >= 0 && next < count) {
        target = next;
        // With Shift, a step onto a marked row of a multi-row mark unmarks the row being left, so
        // walking back shrinks the range; at the first or last row the cursor stays and its row is
        // marked.
        if (shift && selection_.Count() > 1 && selection_.Contains(next)) {
          selection_.SetSelected(d, false);  // walking back over the range shrinks it
        } else {
          if (shift) selection_.SetSelected(d, true);
          selection_.SetSelected(target, true);
        }
      } else {
        selection_.SetSelected(target, true);
      }
      MoveCursor(TGrid::Table, target);
      return true;
    }
    case TGridKey::Home:
    case TGridKey::End:
    case TGridKey::PageUp:
    case TGridKey::PageDown: {
      keyNavigation_ = true;
      anchor_ = d;
      // Page and end moves change no marks here; KeyUp later marks the new row alone.
      const int page = visible_[Index(TGrid::Table)];
      const int target = key == TGridKey::Home     ? 0
                         : key == TGridKey::End    ? count - 1
                         : key == TGridKey::PageUp ? std::max(0, d - page)
                                                   : std::min(count - 1, d + page);
      MoveCursor(TGrid::Table, target);
      return true;
    }
    case TGridKey::Left:
    case TGridKey::Right:
      return false;  // the table scrolls its columns
  }
  return false;
}

bool TGridSelection::ThumbKeyDown(TGridKey key, unsigned modifiers) {
  const int count = Count();
  const int d = current_;
  const int columns = columns_;
  const bool shift = modifiers & kShift;
  const bool multi = selection_.Count() > 1;
  if (key == TGridKey::Home || key == TGridKey::End || key == TGridKey::PageUp || key == TGridKey::PageDown) {
    keyNavigation_ = true;
    anchor_ = d;
    const int page = visible_[Index(TGrid::Thumbs)] * columns;
    // A page move stays in its column: past the first or last page it stops at the column's end cell.
    int lowestInColumn = (count - 1) / columns * columns + d % columns;
    if (lowestInColumn >= count) lowestInColumn -= columns;
    const int target = key == TGridKey::Home     ? 0
                       : key == TGridKey::End    ? count - 1
                       : key == TGridKey::PageUp ? (d - page >= 0 ? d - page : d % columns)
                                                 : std::min(lowestInColumn, d + page);
    MoveCursor(TGrid::Thumbs, target);
    return true;
  }
  keyNavigation_ = true;
  if (modifiers & kCtrl) return false;
  anchor_ = d;
  if (!shift) selection_.Clear();
  int target = d;
  switch (key) {
    case TGridKey::Left:
      target = std::max(0, d - 1);
      // With Shift and several marks, a marked cell to the left means walking back, so the current
      // cell is unmarked; otherwise the cells from the current one to the target are marked.
      if (!shift || !multi) selection_.SetSelected(target, true);
      else if (selection_.Contains(d - 1)) selection_.SetSelected(d, false);
      else selection_.SetRange(d, target, true);
      break;
    case TGridKey::Up:
      if (d - columns >= 0) {
        target = d - columns;
        if (!shift) selection_.SetSelected(target, true);
        else if (selection_.Contains(target)) selection_.SetRange(d, target + 1, false);
        else selection_.SetRange(d - 1, target, true);
      } else {
        selection_.SetSelected(d, true);
      }
      break;
    case TGridKey::Right:
      if (d + 1 < count) {
        target = d + 1;
        if (shift && multi && selection_.Contains(target)) {
          selection_.SetSelected(d, false);
        } else {
          if (shift) selection_.SetSelected(d, true);
          selection_.SetSelected(target, true);
        }
      } else {
        selection_.SetSelected(d, true);
      }
      break;
    case TGridKey::Down:
      // Down is clamped to the last record, so from the last full row it lands on the last cell:
      // with 10 records in 4 columns, cursor 7 gives 9.
      target = std::min(d + columns, count - 1);
      if (target == d) selection_.SetSelected(d, true);  // the last record: nothing below to walk over
      else if (!shift) selection_.SetSelected(target, true);
      else if (selection_.Contains(target)) selection_.SetRange(d, target - 1, false);
      else selection_.SetRange(d + 1, target, true);
      break;
    default:
      break;
  }
  MoveCursor(TGrid::Thumbs, std::clamp(target, 0, count - 1));
  return true;
}

void TGridSelection::KeyUp(TGrid, TGridKey key, unsigned) {
  if (Count() == 0) return;
  current_ = Current();
  switch (key) {
    case TGridKey::Up:
    case TGridKey::Down:
    case TGridKey::Left:
    case TGridKey::Right:
      // Releasing an arrow ends key navigation, makes the released row the anchor for later
      // Shift-clicks and reports it as active; the marks stay as KeyDown left them.
      keyNavigation_ = false;
      anchor_ = current_;
      MakeActive(current_);
      break;
    case TGridKey::Home:
    case TGridKey::End:
    case TGridKey::PageUp:
    case TGridKey::PageDown:
      keyNavigation_ = false;
      anchor_ = current_;  // the new row is the only mark: a Shift-click ranges from it
      selection_.SelectOnly(current_);
      MakeActive(current_);
      break;
  }
}

// ---- Wheel --------------------------------------------------------------------------------------------

void TGridSelection::Wheel(TGrid grid, int steps, unsigned modifiers) {
  if (Count() == 0 || steps == 0) return;
  bool moveCursor = Options.IsMoveCursorOnWheelScrolling;
  // Holding Ctrl and Shift inverts the wheel option for this event only.
  if ((modifiers & kCtrl) && (modifiers & kShift)) moveCursor = !moveCursor;
  const int direction = steps > 0 ? 1 : -1;
  if (moveCursor) {
    const int old = Current();
    const int next = old + direction;
    // The wheel moves the cursor one row per event whatever the notch count, and stops at either
    // end of the view.
    if (!InView(next)) return;
    // The old row's mark moves to the new row; any other marks stay.
    selection_.SetSelected(old, false);
    selection_.SetSelected(next, true);
    current_ = next;
    ScrollToRow(grid, next);
    return;
  }
  // Only the sign of steps counts: 5 table rows or 1 thumbnail row per event, kept within range by
  // SetTop.
  const int rows = grid == TGrid::Table ? kTableWheelRows : 1;
  SetTop(grid, TopRow(grid) + direction * rows);
}
