/*
 * Exercises the grid selection logic without widgets, driving mouse presses, releases, double
 * clicks, keys, wheel steps, leaving the grid and the hint timer. The fixture shares one record
 * view and one set of marked rows with the grid; the table shows 5 rows and the thumbnail grid 2
 * rows of 4. Each case resets the grid and marks, sends events in the order Qt would, then checks
 * the current row, the anchor, the top row, the marked rows and the active record key reported
 * through the callback. Rows and record keys coincide in the fixture, so a key is compared to a
 * row directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "GridSelectionU.h"
#include "SelectionFixture.h"

using Rows = std::vector<int>;

namespace {
// Live rows are compared as a sorted list, since the tests care about which rows are marked, not
// their order.
Rows Sorted(const TSelectedKeys& selection) {
  Rows rows = selection.LiveRows();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Inclusive on both ends: Span(2, 6) is 2, 3, 4, 5, 6.
Rows Span(int from, int to) {
  Rows rows;
  for (int r = from; r <= to; ++r) rows.push_back(r);
  return rows;
}

// A view of Count records; the table shows 5 rows, the thumbnail grid 2 rows of 4.
struct TGridFixture : TSelectionFixture {
  // Reset(0) starts every fixture with row 0 current. The callback keeps the last record key the
  // grid reports, left at -1 until then.
  explicit TGridFixture(int count) : TSelectionFixture(count) {
    grid.SetThumbColumns(4);
    grid.SetVisibleRows(TGrid::Table, 5);
    grid.SetVisibleRows(TGrid::Thumbs, 2);
    grid.OnActiveRecordKey = [this](int key) { activeKey = key; };
    grid.Reset(0);
  }
  // A press and a release on the same row.
  void Click(int row, unsigned modifiers = kNoModifier, TGrid which = TGrid::Table) {
    grid.MouseDown(which, row, TMouseButton::Left, modifiers);
    grid.MouseUp(which, row, TMouseButton::Left, modifiers);
  }
  TGridSelection grid{selection};
  int activeKey = -1;
};

// A row clicked, with the modifiers held.
struct TClick {
  int row;
  unsigned modifiers = kNoModifier;
};
}  // namespace

// Shift spans from the anchor, which a plain or Ctrl click sets and a Shift click leaves. A plain
// click on a marked row keeps the marks for a drag; the next plain click elsewhere marks its row
// alone.
TEST(GridSelection, ClicksWithShiftAndCtrlFromTheAnchor) {
  const struct {
    const char* name;
    std::vector<TClick> clicks;
    Rows marks;
  } cases[] = {
      {"a click", {{2}}, {2}},
      {"Shift after a click", {{2}, {6, kShift}}, Span(2, 6)},
      {"Shift upwards", {{6}, {2, kShift}}, Span(2, 6)},
      {"Shift further", {{2}, {6, kShift}, {8, kShift}}, Span(2, 8)},
      {"Shift back shrinks", {{2}, {6, kShift}, {4, kShift}}, Span(2, 4)},
      {"Ctrl adds", {{2}, {5, kCtrl}, {7, kCtrl}}, {2, 5, 7}},
      {"Ctrl on a marked row removes it", {{2}, {5, kCtrl}, {2, kCtrl}}, {5}},
      {"a click on a marked row keeps the marks", {{2}, {6, kShift}, {4}}, Span(2, 6)},
      {"a click after that leaves the row alone", {{2}, {6, kShift}, {4}, {9}}, {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGridFixture f(20);
    // All 20 rows are made visible, since a press below the visible rows only moves the anchor
    // (see the test at 637).
    f.grid.SetVisibleRows(TGrid::Table, 20);
    for (const TClick& click : c.clicks) f.Click(click.row, click.modifiers);
    EXPECT_EQ(Sorted(f.selection), c.marks);
    EXPECT_EQ(f.grid.CurrentRow(), c.clicks.back().row);
    EXPECT_EQ(f.grid.LastClickRow(), c.clicks.back().row);
    EXPECT_EQ(f.activeKey, c.clicks.back().row);
    EXPECT_FALSE(f.grid.DragStarted());
  }
}

// Pressing on 7 and releasing on 3 marks 3 through 7 and leaves 3 current.
TEST(GridSelection, PressAndReleaseOnDifferentRowsMarksTheRowsBetween) {
  TGridFixture f(20);
  f.grid.SetVisibleRows(TGrid::Table, 20);
  f.grid.MouseDown(TGrid::Table, 7, TMouseButton::Left, kNoModifier);
  f.grid.MouseUp(TGrid::Table, 3, TMouseButton::Left, kNoModifier);
  EXPECT_EQ(Sorted(f.selection), Span(3, 7));
  EXPECT_EQ(f.grid.CurrentRow(), 3);
  // A right press on an unmarked row makes it the only mark; the right release changes nothing.
  f.grid.MouseDown(TGrid::Table, 12, TMouseButton::Right, kNoModifier);
  f.grid.MouseUp(TGrid::Table, 12, TMouseButton::Right, kNoModifier);
  EXPECT_EQ(Sorted(f.selection), Rows({12}));
}

// Leaving the grid with one mark that is not the current record sets the drag flag; the next Ctrl or
// Shift click must still change the marks.
TEST(GridSelection, AClickAfterLeavingTheGridKeepsItsModifier) {
  // Ctrl adds 7 to the lone mark 3 and must not bring back 5. For Shift the checks only require 6
  // and 7 to be marked.
  const struct {
    unsigned modifiers;
    Rows marked, unmarked;
  } cases[] = {{kCtrl, {3, 7}, {5}}, {kShift, {6, 7}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers);
    TGridFixture f(20);
    f.grid.SetVisibleRows(TGrid::Table, 20);
    f.Click(5);
    // The only mark moves to row 3 while 5 stays current, which is the state in which leaving the
    // grid starts a drag.
    f.grid.SelectRow(3);
    f.grid.MouseLeave(TGrid::Table);
    EXPECT_EQ(Sorted(f.selection), Rows({3}));
    EXPECT_TRUE(f.grid.DragStarted());
    f.Click(7, c.modifiers);
    for (int row : c.marked) EXPECT_TRUE(f.selection.Contains(row)) << row;
    for (int row : c.unmarked) EXPECT_FALSE(f.selection.Contains(row)) << row;
    EXPECT_FALSE(f.grid.DragStarted());
  }
}

// A press on a marked row with no modifiers starts a drag, and EndDrag clears it again. The marks
// 2 through 5 survive both.
TEST(GridSelection, DragBeginsOnlyOnAMarkedRowWithoutModifiers) {
  TGridFixture f(20);
  f.grid.SetVisibleRows(TGrid::Table, 20);
  f.Click(2);
  f.Click(5, kShift);
  f.grid.MouseDown(TGrid::Table, 3, TMouseButton::Left, kNoModifier);
  EXPECT_TRUE(f.grid.DragStarted());
  f.grid.EndDrag();
  EXPECT_FALSE(f.grid.DragStarted());
  EXPECT_EQ(Sorted(f.selection), Span(2, 5));

  // Read-only mode keeps the same press from starting a drag.
  f.grid.Options.ReadOnlyMode = true;
  f.grid.MouseDown(TGrid::Table, 3, TMouseButton::Left, kNoModifier);
  EXPECT_FALSE(f.grid.DragStarted());
  f.grid.Options.ReadOnlyMode = false;

  // A double click in the table opens the record once and the next press does not drag.
  int edits = 0;
  // The double click calls the edit callback once. The first press after it forgoes the drag; the
  // second press drags.
  f.grid.OnEditRecord = [&] { ++edits; };
  f.grid.DoubleClick(TGrid::Table);
  f.grid.MouseDown(TGrid::Table, 3, TMouseButton::Left, kNoModifier);
  EXPECT_EQ(f.activeKey, 3);
  EXPECT_FALSE(f.grid.DragStarted());
  f.grid.MouseDown(TGrid::Table, 3, TMouseButton::Left, kNoModifier);
  EXPECT_TRUE(f.grid.DragStarted());  // only the first press after the double click forgoes the drag
  EXPECT_EQ(edits, 1);
}

// In both grids the sequence is click, press, release, double click, release on row 4, then a
// click on 8. Row 4 ends as the only mark, and the later click marks and activates 8 alone, with
// one edit in all.
TEST(GridSelection, AClickAfterADoubleClickMarksItsRowAlone) {
  // What Qt delivers for a click, a double click and a click: the double click event replaces the
  // second press.
  for (TGrid which : {TGrid::Table, TGrid::Thumbs}) {
    SCOPED_TRACE(which == TGrid::Table ? "table" : "thumbnails");
    TGridFixture f(11);
    f.grid.SetVisibleRows(TGrid::Table, 11);
    // Three thumbnail rows are enough to show all 11 records at 4 per row.
    f.grid.SetVisibleRows(TGrid::Thumbs, 3);
    int edits = 0;
    f.grid.OnEditRecord = [&] { ++edits; };
    f.Click(4, kNoModifier, which);
    f.grid.MouseDown(which, 4, TMouseButton::Left, kNoModifier);
    f.grid.MouseUp(which, 4, TMouseButton::Left, kNoModifier);
    f.grid.DoubleClick(which);
    f.grid.MouseUp(which, 4, TMouseButton::Left, kNoModifier);
    EXPECT_EQ(Sorted(f.selection), Rows({4}));
    f.Click(8, kNoModifier, which);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(f.activeKey, 8);
    EXPECT_EQ(f.grid.CurrentRow(), 8);
    EXPECT_EQ(Sorted(f.selection), Rows({8}));
  }
}

// Only rows 0 to 4 are visible, so the press on 5 moves just the anchor and row 0 stays marked.
// The release scrolls the top row to 1, which brings 5 into view and marks it.
TEST(GridSelection, PressBelowTheVisibleRowsOnlyMovesTheAnchorAndReleaseScrolls) {
  TGridFixture f(20);
  f.grid.MouseDown(TGrid::Table, 5, TMouseButton::Left, kNoModifier);  // rows 0..4 are visible
  EXPECT_EQ(f.grid.AnchorRow(), 5);
  EXPECT_EQ(Sorted(f.selection), Rows({0}));
  f.grid.MouseUp(TGrid::Table, 5, TMouseButton::Left, kNoModifier);
  EXPECT_EQ(f.grid.TopRow(TGrid::Table), 1);
  EXPECT_EQ(Sorted(f.selection), Rows({5}));
}

// With 11 records the table pages by 5, so PageDown from 2 gives 7 and from 8 stops at 10. The
// thumbnail grid moves 4 per row and 8 per page. PageDown and PageUp keep the column where they
// can: from 5, PageDown gives 9 and PageUp gives 1. Ctrl leaves both the current row and the marks
// alone.
TEST(GridSelection, KeysInBothGrids) {
  struct TCase {
    TGrid grid;
    int from;
    Rows before;  // marks besides the current row
    TGridKey key;
    unsigned modifiers;
    int current;
    Rows marks;
  };
  const TGrid T = TGrid::Table, G = TGrid::Thumbs;
  using K = TGridKey;
  const TCase cases[] = {
      {T, 0, {}, K::Up, 0, 0, {0}},
      {T, 5, {}, K::Up, 0, 4, {4}},
      {T, 3, {}, K::Down, 0, 4, {4}},
      {T, 10, {}, K::Down, 0, 10, {10}},
      {T, 3, {}, K::Down, kShift, 4, {3, 4}},
      {T, 4, {3}, K::Up, kShift, 3, {3}},
      {T, 4, {3}, K::Down, kShift, 5, {3, 4, 5}},
      {T, 3, {}, K::Down, kCtrl, 3, {3}},
      {T, 6, {}, K::Home, 0, 0, {0}},
      {T, 2, {}, K::End, 0, 10, {10}},
      {T, 2, {}, K::PageDown, 0, 7, {7}},
      {T, 8, {}, K::PageDown, 0, 10, {10}},
      {T, 2, {}, K::PageUp, 0, 0, {0}},
      {T, 9, {3, 4}, K::PageUp, kShift, 4, {4}},
      {G, 9, {}, K::Down, 0, 10, {10}},
      {G, 2, {}, K::Down, 0, 6, {6}},
      {G, 10, {}, K::Down, 0, 10, {10}},
      {G, 10, {}, K::Down, kShift, 10, {10}},
      {G, 1, {}, K::Down, kShift, 5, Span(1, 5)},
      {G, 5, {1, 2, 3, 4}, K::Up, kShift, 1, {1}},
      {G, 6, {}, K::Up, 0, 2, {2}},
      {G, 2, {}, K::Up, 0, 2, {2}},
      {G, 6, {}, K::Up, kShift, 2, Span(2, 6)},
      {G, 5, {}, K::Left, 0, 4, {4}},
      {G, 0, {}, K::Left, 0, 0, {0}},
      {G, 2, {1}, K::Left, kShift, 1, {1}},
      {G, 2, {3}, K::Left, kShift, 1, {1, 2, 3}},
      {G, 4, {}, K::Right, 0, 5, {5}},
      {G, 10, {}, K::Right, 0, 10, {10}},
      {G, 1, {}, K::Right, kShift, 2, {1, 2}},
      {G, 1, {2}, K::Right, kShift, 2, {2}},
      {G, 6, {}, K::Right, kCtrl, 6, {6}},
      {G, 7, {}, K::Home, 0, 0, {0}},
      {G, 1, {}, K::End, 0, 10, {10}},
      {G, 1, {}, K::PageDown, 0, 9, {9}},
      {G, 2, {}, K::PageDown, 0, 10, {10}},
      {G, 3, {}, K::PageDown, 0, 7, {7}},  // the last row has no cell in this column
      {G, 5, {}, K::PageDown, 0, 9, {9}},
      {G, 9, {}, K::PageDown, 0, 9, {9}},
      {G, 9, {}, K::PageUp, 0, 1, {1}},
      {G, 5, {}, K::PageUp, 0, 1, {1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.grid == T ? "table" : "thumbnails") << " from " << c.from << " key "
                                    << static_cast<int>(c.key) << " modifiers " << c.modifiers);
    TGridFixture f(11);
    f.grid.Reset(c.from);
    // Marks set before the key, on top of the current row's own mark.
    for (int row : c.before) f.selection.SetSelected(row, true);
    f.activeKey = -1;
    f.grid.KeyDown(c.grid, c.key, c.modifiers);
    EXPECT_TRUE(f.grid.KeyNavigation());
    // KeyUp is sent only without Ctrl. After it, navigation ends, and both the active key and the
    // anchor must equal the new current row.
    if (!(c.modifiers & kCtrl)) {
      f.grid.KeyUp(c.grid, c.key, c.modifiers);
      EXPECT_FALSE(f.grid.KeyNavigation());
      EXPECT_EQ(f.activeKey, c.current);
      EXPECT_EQ(f.grid.AnchorRow(), c.current);
    }
    EXPECT_EQ(f.grid.CurrentRow(), c.current);
    EXPECT_EQ(Sorted(f.selection), c.marks);
    // The current row's grid row must lie in the visible window: 5 rows for the table, 2 for the
    // thumbnails.
    const int gridRow = f.grid.GridRowOf(c.grid, c.current), top = f.grid.TopRow(c.grid);
    EXPECT_GE(gridRow, top);
    EXPECT_LT(gridRow, top + (c.grid == T ? 5 : 2));
  }
}

// In the table one wheel step scrolls 5 rows, and the top row stops at 30 - 5 = 25. Thirty
// thumbnails make 8 grid rows of 4, so their top row stops at 8 - 2 = 6. In moving mode, or with
// Ctrl+Shift when that mode is off, the current row moves instead, and the top row follows it into
// view. Ctrl+Shift in moving mode scrolls instead.
TEST(GridSelection, Wheel) {
  const struct {
    const char* name;
    int records;
    TGrid grid;
    bool moveSetting;
    unsigned modifiers;
    int from, steps;
    int current, top;
    Rows marks;
  } cases[] = {
      {"table scrolls five rows", 30, TGrid::Table, false, 0, 0, 1, 0, 5, {0}},
      {"table stops at the last page", 30, TGrid::Table, false, 0, 24, 1, 24, 25, {24}},
      {"table stops at the top", 30, TGrid::Table, false, 0, 7, -1, 7, 0, {7}},
      {"Ctrl+Shift moves the current row instead", 30, TGrid::Table, false, kShift | kCtrl, 4, 1, 5, 1, {5}},
      {"moving mode moves down", 30, TGrid::Table, true, 0, 4, 1, 5, 1, {5}},
      {"moving mode moves up", 30, TGrid::Table, true, 0, 4, -1, 3, 0, {3}},
      {"moving mode stops at the last row", 30, TGrid::Table, true, 0, 29, 1, 29, 25, {29}},
      {"Ctrl+Shift scrolls in moving mode", 30, TGrid::Table, true, kShift | kCtrl, 0, 1, 0, 5, {0}},
      {"thumbnails scroll one row", 30, TGrid::Thumbs, false, 0, 0, 1, 0, 1, {0}},
      {"thumbnails stop at the last page", 30, TGrid::Thumbs, false, 0, 29, 1, 29, 6, {29}},
      {"thumbnails move one record", 30, TGrid::Thumbs, true, 0, 3, 1, 4, 0, {4}},
      {"thumbnails follow the record below the visible rows", 30, TGrid::Thumbs, true, 0, 7, 1, 8, 1, {8}},
      {"a view shorter than the table keeps top row 0", 3, TGrid::Table, false, 0, 2, 1, 2, 0, {2}},
      {"and shorter than the thumbnail grid", 3, TGrid::Thumbs, false, 0, 2, 1, 2, 0, {2}},
      {"scrolling up a short view", 3, TGrid::Table, false, 0, 2, -1, 2, 0, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGridFixture f(c.records);
    f.grid.Options.IsMoveCursorOnWheelScrolling = c.moveSetting;
    f.grid.Reset(c.from);
    f.grid.Wheel(c.grid, c.steps, c.modifiers);
    EXPECT_EQ(f.grid.CurrentRow(), c.current);
    EXPECT_EQ(f.grid.TopRow(c.grid), c.top);
    EXPECT_EQ(Sorted(f.selection), c.marks);
  }
}

// An empty view: every key, wheel step, click, leave, double click, move and hint tick must leave
// the current row 0, no marks, no reported key and no hint.
TEST(GridSelection, EmptyViewIgnoresEveryEvent) {
  TGridFixture f(0);
  TGridSelection& g = f.grid;
  g.Options.IsMoveCursorOnWheelScrolling = true;
  for (TGrid which : {TGrid::Table, TGrid::Thumbs}) {
    for (TGridKey key : {TGridKey::Up, TGridKey::Down, TGridKey::Left, TGridKey::Right, TGridKey::PageUp,
                         TGridKey::PageDown, TGridKey::Home, TGridKey::End}) {
      for (unsigned modifiers : {kNoModifier, kShift, kCtrl}) {
        // KeyDown reports false for every key and modifier, since nothing can move.
        EXPECT_FALSE(g.KeyDown(which, key, modifiers));
        g.KeyUp(which, key, modifiers);
      }
    }
    for (int steps : {1, -1}) {
      g.Wheel(which, steps, kNoModifier);
      g.Wheel(which, steps, kShift | kCtrl);
    }
    f.Click(0, kNoModifier, which);
    f.Click(0, kShift, which);
    g.MouseLeave(which);
    g.DoubleClick(which);
    EXPECT_FALSE(g.CanSelectCell(which, 0, true, kShift | kCtrl));
    EXPECT_EQ(g.TopRow(which), 0);
  }
  g.MouseMove(kCtrl);
  g.HintTimerTick(kCtrl);
  EXPECT_FALSE(g.HintShown());
  EXPECT_EQ(g.CurrentRow(), 0);
  EXPECT_EQ(f.selection.Count(), 0);
  EXPECT_EQ(f.activeKey, -1);
  EXPECT_FALSE(g.KeyNavigation());
}

// The view shrinks under the current row and the marks: handlers work from the rows that still exist and
// the marks beyond the view are skipped.
TEST(GridSelection, StaleRowsAfterTheViewShrank) {
  TGridFixture f(11);
  f.grid.Reset(8);
  f.selection.SetRange(6, 9, true);
  f.view.SetCount(4);
  EXPECT_EQ(f.selection.Keys(), Rows{});
  // Shift+Up works from row 3, the last row still in the view, and marks 2 and 3.
  f.grid.KeyDown(TGrid::Table, TGridKey::Up, kShift);
  f.grid.KeyUp(TGrid::Table, TGridKey::Up, kShift);
  EXPECT_EQ(f.grid.CurrentRow(), 2);
  EXPECT_EQ(Sorted(f.selection), Rows({2, 3}));
  f.view.SetCount(2);
  // With 2 records the thumbnail grid has a single row, so the wheel leaves the top row at 0.
  f.grid.Wheel(TGrid::Thumbs, 1, kNoModifier);
  EXPECT_EQ(f.grid.TopRow(TGrid::Thumbs), 0);
  f.grid.KeyDown(TGrid::Thumbs, TGridKey::Down, kNoModifier);
  EXPECT_EQ(f.grid.CurrentRow(), 1);
  EXPECT_EQ(Sorted(f.selection), Rows({1}));
  EXPECT_EQ(f.selection.Keys(), Rows({1}));
}

// The timer starts on a move only when the hint setting is on and exactly Ctrl is held. The hint
// shows only if Ctrl is still held at the tick, and the timer is off after the tick in every case.
TEST(GridSelection, RowHintWithCtrl) {
  const struct {
    bool setting;
    unsigned atMove, atTick;
    bool timer, shown;
  } cases[] = {{true, kCtrl, kCtrl, true, true},
               {true, kCtrl, kNoModifier, true, false},
               {true, kCtrl | kShift, kCtrl, false, false},
               {true, kNoModifier, kCtrl, false, false},
               {false, kCtrl, kCtrl, false, false}};
  for (const auto& c : cases) {
    TGridFixture f(5);
    f.grid.Options.IsShowTableHint = c.setting;
    f.grid.MouseMove(c.atMove);
    EXPECT_EQ(f.grid.HintTimerActive(), c.timer);
    if (f.grid.HintTimerActive()) f.grid.HintTimerTick(c.atTick);
    EXPECT_EQ(f.grid.HintShown(), c.shown);
    EXPECT_FALSE(f.grid.HintTimerActive());
  }
}

// Row 11 lies past the view and is refused. Hidden row 2 is allowed only with Ctrl+Shift. In the
// thumbnails row 9 is refused and row 7 allowed, while row 11 is refused even with Ctrl+Shift.
TEST(GridSelection, CellsTheCursorMayEnter) {
  TGridFixture f(11);  // thumbnails: 2 rows of 4 visible, 3 rows in all
  const struct {
    TGrid grid;
    int row;
    bool visible;
    unsigned modifiers;
    bool allowed;
  } cases[] = {
      {TGrid::Table, 4, true, 0, true},          {TGrid::Table, 5, true, 0, false},
      {TGrid::Table, 6, true, 0, true},          {TGrid::Table, 11, true, 0, false},
      {TGrid::Table, 2, false, 0, false},        {TGrid::Table, 2, false, kCtrl | kShift, true},
      {TGrid::Thumbs, 9, true, 0, false},        {TGrid::Thumbs, 7, true, 0, true},
      {TGrid::Thumbs, 11, true, kCtrl | kShift, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.grid.CanSelectCell(c.grid, c.row, c.visible, c.modifiers), c.allowed)
        << static_cast<int>(c.grid) << " row " << c.row;
}
