#pragma once
// The records the user has marked in the main window's grids, beside the current row, with the status-bar
// text that counts them. Widget-free: the grids repaint through OnRepaintRows and the status bar takes the
// text from OnStatusText.
//
// Marks are view rows, but every mark also keeps the record key its row held when it was marked, and the
// whole selection keeps the database and its layout stamp. A mark counts only while the view still holds
// that key at that row and the database is the same with the same layout; any other mark is stale and is
// skipped by every reader (keys, sums, status). So a sort, filter, refresh or another catalogue can never
// turn a mark into a different record, at the cost of one integer compare per mark.
//
// Membership is a vector indexed by row next to the ordered list, so marking or reading a range is linear
// and a range gives one repaint call and one status update. The status figures (the live marks counted,
// their Time and Size summed) are kept while the view's rows, the database's layout and its values stay as
// they were counted: one mark more or less adjusts them, so a key that changes one mark costs the same
// however many others are marked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TSDataSet;
class TSDataBase;
class TIntegerList;

class TSelectedKeys {
 public:
  TSelectedKeys() = default;
  TSelectedKeys(const TSelectedKeys&) = delete;
  TSelectedKeys& operator=(const TSelectedKeys&) = delete;

  // Called with the first and last row (inclusive, either order) whose marks may have changed.
  std::function<void(int first, int last)> OnRepaintRows;
  // Called with the new status-bar text (Windows-1251) on every status update.
  std::function<void(const std::string& text)> OnStatusText;

  // Binds the view (null unbinds) and empties the selection.
  void SetDataSet(const TSDataSet* dataSet);
  const TSDataSet* DataSet() const { return dataSet_; }

  // Marks in marking order, stale ones included (see above).
  int Count() const { return static_cast<int>(rows_.size()); }
  // Appends Row when it lies in the view and is not marked yet; no repaint, no status update.
  void AddRow(int row);
  // Removes the Index-th mark; an index outside the marks does nothing.
  void DeleteAt(int index);
  // Whether Row carries a mark that is not stale.
  bool Contains(int row) const;
  // The Index-th marked row; 0 outside the marks.
  int RowAt(int index) const;
  // The record key of the Index-th mark; -1 without a view, outside the marks, or for a stale mark.
  int KeyAt(int index) const;
  // The key of the first mark that is not stale; -1 when none.
  int FirstKey() const;
  // How many marks are not stale; counted once while the view's rows and the summed values stay as they were.
  int LiveCount() const;
  // Clears List, then appends the key of every mark that is not stale, in marking order.
  void GetKeys(TIntegerList& list) const;
  std::vector<int> Keys() const;
  // The rows of the marks that are not stale, in marking order.
  std::vector<int> LiveRows() const;
  // Sums of Time (minutes) and Size (megabytes) over the live marks; 0 without a view.
  std::int64_t TotalTime() const;
  std::int64_t TotalSize() const;

  // Marks or unmarks Row (a row outside the view is ignored), repaints it and updates the status.
  void SetSelected(int row, bool selected);
  void Toggle(int row) { SetSelected(row, !Contains(row)); }
  // Every row from From to To inclusive, in that direction; rows outside the view are skipped. One repaint
  // call and one status update for the whole range.
  void SetRange(int from, int to, bool selected);
  void ToggleRange(int from, int to);
  // Marks every row of the view in order; nothing without a non-empty view.
  void SelectAll();
  // Marks exactly the rows without a live mark, in ascending order; nothing without a non-empty view.
  void Invert();
  // Unmarks everything and repaints the rows that were marked.
  void Clear();
  // Marks the row holding Key when the view holds it.
  void SelectKey(int key);
  // Marks the rows holding Keys that the view holds, with one repaint call and one status update.
  void SelectKeys(const TIntegerList& keys);
  // Makes Row the only mark (nothing is marked when Row lies outside the view).
  void SelectOnly(int row);

  // "N   (duration | size)": N live marks (0 for an empty view); the parenthesis holds what is not zero.
  // '' without a view or database.
  std::string StatusText() const;
  void UpdateStatusBar();
  // How many times the status figures were counted over every mark; a change of one mark counts none.
  int FullCounts() const { return fullCounts_; }

 private:
  // Whether the database behind the view is the one, with the same layout, that the marks were made on.
  bool SameDataBase() const;
  // Forgets every mark when the database changed under them, and records the current database.
  void DropIfDataBaseChanged();
  bool IsLive(int row) const;
  // Sets the mark of one row without repaint or status; true when it changed.
  bool Mark(int row, bool selected);
  void Repaint(int first, int last) const;
  // Drops from rows_ every row whose mark was removed.
  void CompactRows();

  struct TTally {
    int count = 0;
    std::int64_t time = 0, size = 0;
    const TSDataSet* view = nullptr;
    std::uint64_t rows = 0, layout = 0, values = 0;
    int timeColumn = -1, sizeColumn = -1;  // the summed columns, looked up once
  };
  // Whether the kept tally holds for the marks as they are.
  bool TallyCurrent() const;
  // The kept tally, counted again over the marks when it does not hold.
  const TTally& Tally() const;
  // An empty tally stamped with the view and the database as they are now.
  TTally FreshTally() const;
  // A live mark of Key came (Sign 1) or went (-1); only called while the tally holds.
  void Tallied(int key, int sign);

  const TSDataSet* dataSet_ = nullptr;
  const TSDataBase* markedOn_ = nullptr;
  std::uint64_t markedLayout_ = 0;
  std::vector<int> rows_;       // marked rows in marking order
  std::vector<int> keyAtMark_;  // by row: the key the row held when marked, -1 when unmarked
  mutable std::optional<TTally> tally_;
  mutable int fullCounts_ = 0;
};

// The drag type of the marked records, dragged from the grids onto a tree.
inline constexpr const char* kRecordKeysMime = "application/x-kadrolix-record-keys";

// Record keys as comma-separated decimal text, and back; none when any part is not a key >= 0 or nothing
// is listed.
std::string RecordKeysText(const std::vector<int>& keys);
std::optional<std::vector<int>> ParseRecordKeys(std::string_view text);
