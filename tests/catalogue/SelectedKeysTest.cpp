#include <gtest/gtest.h>

#include <QMimeData>
#include <chrono>
#include <functional>
#include <numeric>

#include "CodePageU.h"
#include "DragOriginU.h"
#include "SelectionFixture.h"
#include "TextFormsU.h"

using Rows = std::vector<int>;

TEST(SelectedKeys, MarkingOrderAndDuplicates) {
  TSelectionFixture f(10);
  TSelectedKeys& s = f.selection;
  s.SetSelected(5, true);
  s.SetSelected(5, true);
  EXPECT_EQ(MarkedRows(s), Rows({5}));
  s.ToggleRange(7, 3);  // 5 was marked: it is unmarked on the way down
  EXPECT_EQ(MarkedRows(s), Rows({7, 6, 4, 3}));
  s.SetSelected(6, false);
  s.SetSelected(6, false);
  EXPECT_EQ(MarkedRows(s), Rows({7, 4, 3}));
  s.Toggle(6);
  EXPECT_EQ(MarkedRows(s), Rows({7, 4, 3, 6}));
  s.SetRange(2, 4, false);
  EXPECT_EQ(MarkedRows(s), Rows({7, 6}));
  s.DeleteAt(0);
  s.DeleteAt(5);
  EXPECT_EQ(MarkedRows(s), Rows({6}));
  EXPECT_FALSE(s.Contains(7));
  s.Invert();
  EXPECT_EQ(MarkedRows(s), Rows({0, 1, 2, 3, 4, 5, 7, 8, 9}));
  s.SelectAll();
  EXPECT_EQ(s.Count(), 10);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  s.SelectKey(42);  // not in the view
  s.SelectKeys(ListOf({8, -1, 2}));
  EXPECT_EQ(MarkedRows(s), Rows({8, 2}));
  s.SelectOnly(4);
  EXPECT_EQ(MarkedRows(s), Rows({4}));
}

TEST(SelectedKeys, RowsOutsideTheViewAreNeverMarked) {
  TSelectionFixture f(4);
  TSelectedKeys& s = f.selection;
  for (int row : {-1, 4, 1000}) {
    s.SetSelected(row, true);
    s.AddRow(row);
    s.Toggle(row);
  }
  s.SetRange(-3, 6, true);  // only 0..3 exist
  EXPECT_EQ(MarkedRows(s), Rows({0, 1, 2, 3}));
  s.ToggleRange(6, 2);
  EXPECT_EQ(MarkedRows(s), Rows({0, 1}));
}

TEST(SelectedKeys, AccessorsOutsideTheMarks) {
  TSelectionFixture f(5);
  TSelectedKeys& s = f.selection;
  s.SetSelected(3, true);
  s.SetSelected(1, true);
  const struct {
    int index, row, key;
  } cases[] = {{-1, 0, -1}, {0, 3, 3}, {1, 1, 1}, {2, 0, -1}, {1000, 0, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.RowAt(c.index), c.row) << c.index;
    EXPECT_EQ(s.KeyAt(c.index), c.key) << c.index;
  }
  EXPECT_EQ(s.FirstKey(), 3);

  TSelectedKeys unbound;
  unbound.SetSelected(0, true);
  EXPECT_EQ(unbound.KeyAt(0), -1);
  EXPECT_EQ(unbound.TotalTime(), 0);
  EXPECT_EQ(unbound.StatusText(), "");
}

TEST(SelectedKeys, EmptyViewGivesNoKeysAndDoesNothing) {
  TSelectionFixture f(0);
  TSelectedKeys& s = f.selection;
  s.SelectAll();
  s.Invert();
  s.SetRange(0, 5, true);
  TIntegerList keys = ListOf({7});
  s.GetKeys(keys);
  EXPECT_EQ(keys.Count(), 0);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.StatusText(), "0   ");
}

TEST(SelectedKeys, StatusTextCountsTimeAndSize) {
  TSelectionFixture f(4);
  const int minutes[] = {90, 100, 1500, 0}, megabytes[] = {700, 700, 0, 0};
  for (int key = 0; key < 4; ++key) {
    f.db->SetValue(key, "Time", Variant(minutes[key]));
    f.db->SetValue(key, "Size", Variant(megabytes[key]));
  }
  TSelectedKeys& s = f.selection;
  s.UpdateStatusBar();
  EXPECT_EQ(f.status, "0   ");
  s.SetRange(0, 2, true);
  EXPECT_EQ(f.status, "3   (" + std::string("1 д. 04 ч. 10 м."_w) + " | " + SizeToText(1400) + ")");
  EXPECT_EQ(SizeToText(1400), std::string("1,37 ГБ"_w));
  s.SelectOnly(2);
  EXPECT_EQ(f.status, "1   (" + MinutesToDurationText(1500) + ")");
  s.SelectOnly(3);
  EXPECT_EQ(f.status, "1   ");
  s.Clear();
  s.SelectOnly(1);
  s.SetSelected(1, false);
  s.SetSelected(0, true);
  EXPECT_EQ(f.status, "1   (" + MinutesToDurationText(90) + " | " + SizeToText(700) + ")");
}

// Rows 1, 3 and 5 are marked (keys 1, 3, 5), then the view or the database changes under them: only marks
// whose row still holds the key they were made on count.
TEST(SelectedKeys, StaleMarksAreSkipped) {
  const struct {
    const char* change;
    std::function<void(TSelectionFixture&)> apply;
    std::vector<int> keys;
  } cases[] = {
      {"nothing", [](TSelectionFixture&) {}, {1, 3, 5}},
      {"a record leaves the view above row 3", [](TSelectionFixture& f) { f.view.RemoveKey(2); }, {1}},
      {"the view shrinks below row 3", [](TSelectionFixture& f) { f.view.SetCount(3); }, {1}},
      // Reversed, row 3 of 7 still holds key 3: that mark still names the record it was made on.
      {"the view is sorted the other way",
       [](TSelectionFixture& f) { f.view.Sort("Name", "Name", true); }, {3}},
      {"a refresh with the same rows", [](TSelectionFixture& f) { f.view.Refresh(); }, {1, 3, 5}},
      {"the fields change", [](TSelectionFixture& f) { f.db->AddField("Memo", "Memo", 1, "memo"); }, {}},
      {"another catalogue with the same keys",
       [](TSelectionFixture& f) {
         f.db = std::make_unique<TSDataBase>();
         AddFields(*f.db, {{"Name", "Name", "string[255]"}});
         for (int i = 0; i < 7; ++i) f.db->AppendRecord();
         f.view.Refresh();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    TSelectionFixture f(7);
    TSelectedKeys& s = f.selection;
    for (int row : {1, 3, 5}) s.SetSelected(row, true);
    c.apply(f);
    EXPECT_EQ(s.Keys(), c.keys);
    EXPECT_EQ(s.LiveCount(), static_cast<int>(c.keys.size()));
    TIntegerList list;
    s.GetKeys(list);
    ASSERT_EQ(list.Count(), static_cast<int>(c.keys.size()));
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Get(i), c.keys[i]);
    EXPECT_EQ(s.FirstKey(), c.keys.empty() ? -1 : c.keys[0]);
    EXPECT_EQ(s.Contains(1), !c.keys.empty() && c.keys[0] == 1);
    EXPECT_EQ(s.StatusText(), std::to_string(c.keys.size()) + "   ");
    // A stale row can be marked again and then names the record it holds now.
    if (f.view.Count() > 3) {
      s.SetSelected(3, true);
      EXPECT_TRUE(s.Contains(3));
      const std::vector<int> keys = s.Keys();
      EXPECT_EQ(std::count(keys.begin(), keys.end(), f.view.KeyAt(3)), 1);
    }
  }
}

TEST(SelectedKeys, RangesOverManyRowsAreLinear) {
  constexpr int kRows = 100000;
  TSelectionFixture f(kRows);
  TSelectedKeys& s = f.selection;
  s.SetSelected(0, true);  // Shift-click from row 0 to the last row
  f.statusUpdates = f.repaints = 0;
  const auto start = std::chrono::steady_clock::now();
  s.ToggleRange(kRows - 1, 1);
  s.SetSelected(kRows - 1, true);
  const std::vector<int> keys = s.Keys();
  s.ToggleRange(kRows - 1, kRows / 2);  // and back to the middle
  s.SelectAll();
  s.Invert();
  s.SetRange(0, kRows - 1, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(f.statusUpdates, 6);  // one per range, not one per row
  EXPECT_EQ(f.repaints, 8);       // the six, and the clear inside SelectAll and Invert
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(keys.front(), 0);
  EXPECT_EQ(keys[1], kRows - 1);
  EXPECT_EQ(keys.back(), 1);
  EXPECT_EQ(s.Count(), kRows);
  EXPECT_EQ(f.status, std::to_string(kRows) + "   ");
}

// Marking records by key, as the window does after each group edit, sums the marks once: one status update
// per call, however many keys, so marking them all stays linear.
TEST(SelectedKeys, MarkingKeysUpdatesTheStatusOnce) {
  constexpr int kRows = 2000;
  TSelectionFixture f(kRows);
  TSelectedKeys& s = f.selection;
  TIntegerList keys;
  for (int key = kRows - 1; key >= 0; key -= 2) keys.Add(key);
  keys.Add(kRows + 5);  // not in the view
  keys.Add(kRows - 1);  // twice
  f.statusUpdates = f.repaints = 0;
  s.SelectKeys(keys);
  EXPECT_EQ(f.statusUpdates, 1);
  EXPECT_EQ(f.repaints, 1);
  EXPECT_EQ(s.Count(), kRows / 2);
  EXPECT_EQ(s.Keys().front(), kRows - 1);  // in the order of the keys
  EXPECT_EQ(s.Keys().back(), 1);
  EXPECT_EQ(f.status, std::to_string(kRows / 2) + "   ");
  s.SelectKeys(ListOf({kRows + 7}));  // none in the view: nothing to repaint or count
  EXPECT_EQ(f.statusUpdates, 1);
  EXPECT_EQ(f.repaints, 1);
}

// Many keys marked at once are summed as their records hold them, also one whose value changed since the
// figures were last counted; one mark more then adjusts them.
TEST(SelectedKeys, ManyMarkedKeysAreSummedAsTheirRecordsHold) {
  constexpr int kRows = 2000;
  TSelectionFixture f(kRows);
  for (int key = 0; key < kRows; ++key) {
    f.db->SetValue(key, "Time", Variant(key % 11));
    f.db->SetValue(key, "Size", Variant(key % 13 * 1000));
  }
  TSelectedKeys& s = f.selection;
  s.SetSelected(0, true);  // summed once before the values below change
  ASSERT_EQ(s.TotalTime(), 0);
  f.db->SetValue(kRows - 2, "Time", Variant(500));
  TIntegerList keys;
  std::int64_t minutes = 0, megabytes = 0;
  for (int key = kRows - 2; key > 0; key -= 2) {
    keys.Add(key);
    minutes += key == kRows - 2 ? 500 : key % 11;
    megabytes += key % 13 * 1000;
  }
  s.SelectKeys(keys);
  EXPECT_EQ(s.LiveCount(), kRows / 2);
  EXPECT_EQ(s.TotalTime(), minutes);
  EXPECT_EQ(s.TotalSize(), megabytes);
  const int counts = s.FullCounts();
  s.SetSelected(f.view.IndexOfKey(1), true);
  EXPECT_EQ(s.TotalTime(), minutes + 1);
  EXPECT_EQ(s.TotalSize(), megabytes + 1000);
  EXPECT_EQ(s.FullCounts(), counts);
}

// With every row marked, a key that marks or unmarks one row adjusts the status figures instead of
// counting every mark again; they are counted anew once the values or the rows changed under them.
TEST(SelectedKeys, OneMarkChangedCountsNoOtherMark) {
  constexpr int kRows = 3000;
  TSelectionFixture f(kRows);
  for (int key = 0; key < kRows; ++key) {
    f.db->SetValue(key, "Time", Variant(key % 7));
    f.db->SetValue(key, "Size", Variant(key % 5));
  }
  TSelectedKeys& s = f.selection;
  s.SelectAll();
  std::int64_t minutes = 0, megabytes = 0;
  for (int key = 0; key < kRows; ++key) minutes += key % 7, megabytes += key % 5;
  const int counts = s.FullCounts();
  int marked = kRows;
  for (int row = 0; row < 50; ++row) {
    s.SetSelected(row, false);  // Shift+Down walking back over the marks
    --marked, minutes -= row % 7, megabytes -= row % 5;
  }
  s.SetSelected(10, true);
  ++marked, minutes += 10 % 7, megabytes += 10 % 5;
  EXPECT_EQ(s.FullCounts(), counts);
  EXPECT_EQ(s.TotalTime(), minutes);
  EXPECT_EQ(s.TotalSize(), megabytes);
  EXPECT_EQ(f.status.substr(0, f.status.find(' ')), std::to_string(marked));
  // Another field of a marked record changed, as the window writes one while it shows the record: the sums
  // still hold.
  f.db->SetValue(5, "Name", Variant(std::string("other")));
  s.SetSelected(60, false);
  --marked, minutes -= 60 % 7, megabytes -= 60 % 5;
  EXPECT_EQ(s.FullCounts(), counts);
  EXPECT_EQ(f.status.substr(0, f.status.find(' ')), std::to_string(marked));
  // A value of a marked record changed: counted again, once.
  f.db->SetValue(kRows - 1, "Time", Variant(1000));
  minutes += 1000 - (kRows - 1) % 7;
  s.SetSelected(11, true);
  ++marked, minutes += 11 % 7, megabytes += 11 % 5;
  EXPECT_EQ(s.TotalTime(), minutes);
  EXPECT_EQ(s.TotalSize(), megabytes);
  EXPECT_EQ(s.FullCounts(), counts + 1);
  // The rows changed: the marks left on rows that now hold other records no longer count.
  f.view.RemoveKey(0);
  s.UpdateStatusBar();
  EXPECT_EQ(f.status.substr(0, f.status.find(' ')), std::to_string(s.Keys().size()));
  EXPECT_EQ(s.FullCounts(), counts + 2);
}

// The origin a drag carries reads back as written; damaged text names no origin, and only this run's origin
// for the same catalogue counts as this catalogue's drag.
TEST(DragOrigin, TextReadsBackAndOnlyThisRunsCatalogueIsOwn) {
  const TDragOrigin own = ThisRunDragOrigin(7);
  EXPECT_EQ(ParseDragOrigin(DragOriginText(own)), own);
  for (const char* damaged : {"", "1:2", "1:2:3:4", "a:2:3", "1::3", "1:2:3 ", ":2:3", "1:-2:3"})
    EXPECT_FALSE(ParseDragOrigin(damaged).has_value()) << damaged;
  QMimeData data;
  EXPECT_FALSE(IsDragOfThisCatalogue(data, 7));  // no origin at all
  PutDragOrigin(data, 7);
  EXPECT_TRUE(IsDragOfThisCatalogue(data, 7));
  EXPECT_FALSE(IsDragOfThisCatalogue(data, 8));
  EXPECT_FALSE(IsDragOfThisCatalogue(data, 0));
}
