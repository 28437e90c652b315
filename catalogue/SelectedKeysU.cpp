/*
 * Keeps the user's marks as view rows, each paired with the record key that row held when it was
 * marked, and reads keys, counts and Time/Size sums only from marks whose row still holds that key
 * on the same database and layout. Every mutator first calls DropIfDataBaseChanged, sets marks
 * through Mark, calls CompactRows after unmarking, then makes one Repaint and one UpdateStatusBar
 * call. The status figures sit in a mutable tally stamped with the view's rows stamp, the layout
 * and the summed columns' stamps. Mark adjusts the tally by one while it holds, and Tally recounts
 * over every live mark when it does not.
 */
#include "SelectedKeysU.h"

#include <algorithm>

#include "IntegerListU.h"
#include "RecordOperationsU.h"
#include "SDataSetU.h"
#include "TextFormsU.h"
#include "VariantU.h"

namespace {

// Up to this many keys marked at once adjust the status figures each; more, and the figures are counted anew.
constexpr int kKeysTalliedOneByOne = 256;

}  // namespace

// Unlike DropIfDataBaseChanged, this empties everything even when the database stays the same. The
// database and layout stamp recorded here are what SameDataBase compares against later.
void TSelectedKeys::SetDataSet(const TSDataSet* dataSet) {
  dataSet_ = dataSet;
  rows_.clear();
  keyAtMark_.clear();
  tally_.reset();
  markedOn_ = dataSet_ ? dataSet_->DataBase() : nullptr;
  markedLayout_ = markedOn_ ? markedOn_->LayoutStamp() : 0;
}

bool TSelectedKeys::SameDataBase() const {
  if (!dataSet_) return false;
  const TSDataBase* db = dataSet_->DataBase();
  return db && db == markedOn_ && db->LayoutStamp() == markedLayout_;
}

void TSelectedKeys::DropIfDataBaseChanged() {
  if (SameDataBase()) return;
  rows_.clear();
  keyAtMark_.clear();
  tally_.reset();
  markedOn_ = dataSet_ ? dataSet_->DataBase() : nullptr;
  markedLayout_ = markedOn_ ? markedOn_->LayoutStamp() : 0;
}

// Live means the row was marked (key >= 0) and the view still holds that same key at that row, so
// after a sort moves another record to row 3 the row reads as unmarked. The database is not
// checked here; readers pair this with SameDataBase.
bool TSelectedKeys::IsLive(int row) const {
  return row >= 0 && row < static_cast<int>(keyAtMark_.size()) && keyAtMark_[row] >= 0 && row < dataSet_->Count() &&
         dataSet_->KeyAt(row) == keyAtMark_[row];
}

bool TSelectedKeys::Contains(int row) const { return SameDataBase() && IsLive(row); }

// keyAtMark_ grows only when marking, to at least the view's count, and new rows are filled with
// -1. Unmarking returns true only when the removed mark was live, so removing a stale mark leaves
// the tally alone.
bool TSelectedKeys::Mark(int row, bool selected) {
  if (!dataSet_ || row < 0 || row >= dataSet_->Count()) return false;
  const int key = dataSet_->KeyAt(row);
  if (row >= static_cast<int>(keyAtMark_.size())) {
    if (!selected) return false;
    keyAtMark_.resize(std::max<std::size_t>(dataSet_->Count(), row + 1), -1);
  }
  int& slot = keyAtMark_[row];
  if (selected) {
    // Already marked with this very key: returning here keeps the tally from counting the record
    // twice.
    if (slot == key) return false;
    // A stale mark on this row keeps its place in the order and takes the row's present key.
    if (slot < 0) rows_.push_back(row);
    slot = key;
    if (TallyCurrent()) Tallied(key, 1);
    return true;
  }
  if (slot < 0) return false;
  const bool wasLive = slot == key;
  // Until CompactRows runs, rows_ still lists this row, and readers skip it because its key is -1.
  slot = -1;  // rows_ is compacted by the caller
  if (wasLive && TallyCurrent()) Tallied(key, -1);
  return wasLive;
}

// The count and sums start at zero. The larger of the two summed columns' stamps is kept, so a
// change to either one makes TallyCurrent fail. A missing column gives -1, which Tallied skips.
TSelectedKeys::TTally TSelectedKeys::FreshTally() const {
  TTally tally;
  tally.view = dataSet_;
  if (!dataSet_) return tally;
  tally.rows = dataSet_->RowsStamp();
  if (const TSDataBase* db = dataSet_->DataBase()) {
    tally.layout = db->LayoutStamp();
    tally.timeColumn = db->FieldIndex("Time");
    tally.sizeColumn = db->FieldIndex("Size");
    // Only the summed columns: the window writes other values of a record as it shows it.
    tally.values = std::max(db->ColumnStamp(tally.timeColumn), db->ColumnStamp(tally.sizeColumn));
  }
  return tally;
}

bool TSelectedKeys::TallyCurrent() const {
  // Called for every mark: the columns are the ones looked up with the tally, which the layout stamp keeps.
  if (!tally_ || !SameDataBase() || tally_->view != dataSet_) return false;
  const TSDataBase& db = *dataSet_->DataBase();
  return tally_->rows == dataSet_->RowsStamp() && tally_->layout == db.LayoutStamp() &&
         tally_->values == std::max(db.ColumnStamp(tally_->timeColumn), db.ColumnStamp(tally_->sizeColumn));
}

// Each recount increments fullCounts_, which FullCounts reports. When the database changed or the
// view is empty, the kept tally is stamped but stays zero.
const TSelectedKeys::TTally& TSelectedKeys::Tally() const {
  if (TallyCurrent()) return *tally_;
  TTally tally = FreshTally();
  ++fullCounts_;
  if (SameDataBase() && !dataSet_->IsEmpty()) {
    const std::vector<int> keys = Keys();
    tally.count = static_cast<int>(keys.size());
    // From the view's compact copies, in the order the status bar's totals keep them (another order would
    // make them anew each time).
    const std::vector<std::int64_t> sums = dataSet_->SumIntegerColumns({tally.sizeColumn, tally.timeColumn}, keys);
    tally.size = sums[0];
    tally.time = sums[1];
  }
  tally_ = tally;
  return *tally_;
}

// The count moves even for a deleted record: marking a deleted record adds 1 to count and 0 to
// both time and size.
void TSelectedKeys::Tallied(int key, int sign) {
  const TSDataBase& db = *dataSet_->DataBase();
  tally_->count += sign;
  // As the sums over the rows count them: a deleted record adds nothing.
  if (db.IsDeleted(key)) return;
  if (tally_->timeColumn >= 0) tally_->time += sign * db.ValueRef(key, tally_->timeColumn).ToInteger();
  if (tally_->sizeColumn >= 0) tally_->size += sign * db.ValueRef(key, tally_->sizeColumn).ToInteger();
}

// Removes every row whose mark is -1 or that lies beyond keyAtMark_; the rest keep their marking
// order.
void TSelectedKeys::CompactRows() {
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                             [this](int row) { return row >= static_cast<int>(keyAtMark_.size()) || keyAtMark_[row] < 0; }),
              rows_.end());
}

void TSelectedKeys::Repaint(int first, int last) const {
  if (OnRepaintRows) OnRepaintRows(first, last);
}

void TSelectedKeys::AddRow(int row) {
  DropIfDataBaseChanged();
  Mark(row, true);
}

// The tally is dropped outright, so the next reading recounts, even when the removed mark was
// stale. There is no repaint and no status update.
void TSelectedKeys::DeleteAt(int index) {
  if (index < 0 || index >= Count()) return;
  tally_.reset();
  const int row = rows_[index];
  if (row < static_cast<int>(keyAtMark_.size())) keyAtMark_[row] = -1;
  rows_.erase(rows_.begin() + index);
}

// A stale mark still returns its row here.
int TSelectedKeys::RowAt(int index) const { return index >= 0 && index < Count() ? rows_[index] : 0; }

int TSelectedKeys::KeyAt(int index) const {
  if (index < 0 || index >= Count() || !SameDataBase()) return -1;
  const int row = rows_[index];
  return IsLive(row) ? keyAtMark_[row] : -1;
}

int TSelectedKeys::FirstKey() const {
  if (!SameDataBase()) return -1;
  for (int row : rows_)
    if (IsLive(row)) return keyAtMark_[row];
  return -1;
}

// An empty view gives no rows even when marks remain.
std::vector<int> TSelectedKeys::LiveRows() const {
  std::vector<int> rows;
  if (!SameDataBase() || dataSet_->IsEmpty()) return rows;
  rows.reserve(rows_.size());
  for (int row : rows_)
    if (IsLive(row)) rows.push_back(row);
  return rows;
}

std::vector<int> TSelectedKeys::Keys() const {
  std::vector<int> keys = LiveRows();
  for (int& row : keys) row = keyAtMark_[row];
  return keys;
}

void TSelectedKeys::GetKeys(TIntegerList& list) const {
  list.Clear();
  for (int key : Keys()) list.Add(key);
}

int TSelectedKeys::LiveCount() const { return SameDataBase() && !dataSet_->IsEmpty() ? Tally().count : 0; }

std::int64_t TSelectedKeys::TotalTime() const { return SameDataBase() ? Tally().time : 0; }

std::int64_t TSelectedKeys::TotalSize() const { return SameDataBase() ? Tally().size : 0; }

void TSelectedKeys::SetSelected(int row, bool selected) {
  DropIfDataBaseChanged();
  if (!dataSet_ || row < 0 || row >= dataSet_->Count()) return;
  Mark(row, selected);
  if (!selected) CompactRows();
  Repaint(row, row);
  UpdateStatusBar();
}

// The loop walks from From toward To and stops on To, so From 5 To 2 visits 5, 4, 3, 2. Rows
// outside 0..count-1 are skipped, but Repaint still gets the range as given.
void TSelectedKeys::SetRange(int from, int to, bool selected) {
  DropIfDataBaseChanged();
  if (!dataSet_) return;
  const int step = from <= to ? 1 : -1;
  const int count = dataSet_->Count();
  for (int row = from;; row += step) {
    if (row >= 0 && row < count) Mark(row, selected);
    if (row == to) break;
  }
  if (!selected) CompactRows();
  Repaint(from, to);
  UpdateStatusBar();
}

// Each row flips on its own: a live mark is removed, and a stale or absent mark becomes a fresh
// mark with the row's present key. CompactRows runs only when something was removed.
void TSelectedKeys::ToggleRange(int from, int to) {
  DropIfDataBaseChanged();
  if (!dataSet_) return;
  const int step = from <= to ? 1 : -1;
  const int count = dataSet_->Count();
  bool removed = false;
  for (int row = from;; row += step) {
    if (row >= 0 && row < count) {
      const bool unmark = IsLive(row);
      Mark(row, !unmark);
      removed = removed || unmark;
    }
    if (row == to) break;
  }
  if (removed) CompactRows();
  Repaint(from, to);
  UpdateStatusBar();
}

// Clear repaints the old marks first. keyAtMark_ is then reset to -1 for every row, so rows_ ends
// up holding 0..count-1 in ascending order.
void TSelectedKeys::SelectAll() {
  if (!dataSet_ || dataSet_->IsEmpty()) return;
  Clear();
  DropIfDataBaseChanged();
  const int count = dataSet_->Count();
  keyAtMark_.assign(count, -1);
  rows_.reserve(count);
  for (int row = 0; row < count; ++row) Mark(row, true);
  Repaint(0, count - 1);
  UpdateStatusBar();
}

// Live rows are collected before Clear because Clear resets keyAtMark_. Stale marks count as
// unmarked and so get marked anew.
void TSelectedKeys::Invert() {
  if (!dataSet_ || dataSet_->IsEmpty()) return;
  DropIfDataBaseChanged();
  const int count = dataSet_->Count();
  std::vector<char> marked(count, 0);
  for (int row : LiveRows()) marked[row] = 1;
  Clear();
  for (int row = 0; row < count; ++row)
    if (!marked[row]) Mark(row, true);
  Repaint(0, count - 1);
  UpdateStatusBar();
}

// The repaint spans the lowest to highest marked row, stale ones included. When the database is
// the same, the tally becomes an empty stamped one, so later marks adjust it from zero instead of
// forcing a recount. No status update is made here.
void TSelectedKeys::Clear() {
  if (rows_.empty()) return;
  const auto [low, high] = std::minmax_element(rows_.begin(), rows_.end());
  const int first = *low, last = *high;
  for (int row : rows_)
    if (row < static_cast<int>(keyAtMark_.size())) keyAtMark_[row] = -1;
  rows_.clear();
  if (SameDataBase()) tally_ = FreshTally();
  Repaint(first, last);
}

void TSelectedKeys::SelectKey(int key) {
  if (!dataSet_) return;
  const int row = dataSet_->IndexOfKey(key);
  if (row != -1) SetSelected(row, true);
}

// Keys the view does not hold are skipped. first and last track the lowest and highest row marked,
// and when no key was found there is no repaint and no status update.
void TSelectedKeys::SelectKeys(const TIntegerList& keys) {
  DropIfDataBaseChanged();
  if (!dataSet_) return;
  // One repaint and one status update for all of them: the status sums every mark, so one per key would
  // make marking many keys quadratic.
  // Many keys are summed once afterwards from the view's compact copies, cheaper than a record read each.
  if (keys.Count() > kKeysTalliedOneByOne) tally_.reset();
  int first = -1, last = -1;
  for (int i = 0; i < keys.Count(); ++i) {
    const int row = dataSet_->IndexOfKey(keys.Get(i));
    if (row < 0) continue;
    Mark(row, true);
    first = first < 0 ? row : std::min(first, row);
    last = std::max(last, row);
  }
  if (first < 0) return;
  Repaint(first, last);
  UpdateStatusBar();
}

void TSelectedKeys::SelectOnly(int row) {
  Clear();
  SetSelected(row, true);
}

// For example, 3 live marks with Time 0 and Size 1500 give "3   (" + SizeToText(1500) + ")". When
// both sums are zero the text is "3   ", trailing spaces kept and no parenthesis.
std::string TSelectedKeys::StatusText() const {
  if (!dataSet_ || !dataSet_->DataBase()) return {};
  const int n = dataSet_->IsEmpty() || !SameDataBase() ? 0 : Tally().count;
  const std::int64_t time = TotalTime(), size = TotalSize();
  std::string extra;
  if (time != 0) extra += MinutesToDurationText(time);
  if (time != 0 && size != 0) extra += " | ";
  if (size != 0) extra += SizeToText(size);
  if (!extra.empty()) extra = "(" + extra + ")";
  return std::to_string(n) + "   " + extra;
}

void TSelectedKeys::UpdateStatusBar() {
  if (OnStatusText) OnStatusText(StatusText());
}

// For example, {4, 17} gives "4,17". An empty list gives empty text, which ParseRecordKeys
// rejects.
std::string RecordKeysText(const std::vector<int>& keys) {
  std::string text;
  for (const int key : keys) {
    if (!text.empty()) text += ',';
    text += std::to_string(key);
  }
  return text;
}

// Each comma-separated part must pass TryTextToInt and be >= 0, or the whole text is rejected. The
// last part is taken by substr with npos; "4,17" gives {4, 17}.
std::optional<std::vector<int>> ParseRecordKeys(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<int> keys;
  for (;;) {
    const auto comma = text.find(',');
    int key = -1;
    if (!TryTextToInt(text.substr(0, comma), key) || key < 0) return std::nullopt;
    keys.push_back(key);
    if (comma == std::string_view::npos) return keys;
    text.remove_prefix(comma + 1);
  }
}
