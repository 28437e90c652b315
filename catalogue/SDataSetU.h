#pragma once
// The data-set view: the ordered keys of the live records that belong to the active category and pass
// the active filter, with a list of columns. The view copies no values; every read and write goes to the
// database that its reference holds at that moment, so a view made before any catalogue is open works
// with whichever catalogue is opened later.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SDataBaseU.h"

class TIntegerColumns;
class TIntegerList;

// A reference to the variable that holds the database, not to the database itself.
class TDataBaseRef {
 public:
  TDataBaseRef() = default;  // refers to nothing: the view is always empty
  TDataBaseRef(TSDataBase* const& variable) : get_([&variable] { return variable; }) {}
  TDataBaseRef(const std::unique_ptr<TSDataBase>& variable) : get_([&variable] { return variable.get(); }) {}
  explicit TDataBaseRef(std::function<TSDataBase*()> getter) : get_(std::move(getter)) {}
  // A temporary pointer would leave the reference dangling: pass the variable itself.
  TDataBaseRef(TSDataBase*&&) = delete;

  TSDataBase* Get() const { return get_ ? get_() : nullptr; }

 private:
  std::function<TSDataBase*()> get_;
};

// The record's text lower-cased by the code page's rules with every "ё" turned into "е": the form in
// which filter values are written and record texts are matched.
std::string LowerCaseNoYo(std::string_view text);

// Compares two date texts "dd.mm.yyyy" in calendar order: -1, 0, 1. Each is read as year, month and day
// (characters 7-10, 4-5, 1-2) and compared by character codes, so the blank date comes before every date.
// A shorter text reads as if filled up with blanks; characters beyond the tenth decide only between
// texts that are otherwise equal.
int CompareDateTexts(std::string_view a, std::string_view b);

// One filter condition on a field.
struct RCondition {
  std::string FieldName;  // at most 16 characters
  std::string FieldType;  // the field's type text, copied from the database when the condition is added
  std::uint8_t Operation = 0;  // 0 equal, 1 not equal, 2 less, 3 greater
  std::string Value;
  bool HasWildcard = false;  // Value holds "?" or "*"
};

inline constexpr std::uint8_t kOpEqual = 0, kOpNotEqual = 1, kOpLess = 2, kOpGreater = 3;

// A group of conditions: all of them must match, or in OrMode any one.
class TConditions {
 public:
  explicit TConditions(TDataBaseRef dataBase) : dataBase_(std::move(dataBase)) {}

  // Appends a condition on a field of the database ("Key" included). Raises "Не найдено поле..." for an
  // unknown field, and refuses a value that an "integer" field cannot compare with (not an integer,
  // and for equal and not equal not a wildcard pattern either). Nothing is added on failure.
  void Add(std::string_view fieldName, std::uint8_t operation, std::string_view value);
  // Raises "Не удалось найти условие фильтрации с индексом N" outside 0..Count - 1.
  void Get(int index, RCondition& condition) const;
  int Count() const { return static_cast<int>(conditions_.size()); }
  const std::vector<RCondition>& Conditions() const { return conditions_; }

  bool OrMode = false;

 private:
  TDataBaseRef dataBase_;
  std::vector<RCondition> conditions_;
};

// The view's record filter: a record passes when it matches every group.
class TdsFilter {
 public:
  explicit TdsFilter(TDataBaseRef dataBase) : dataBase_(std::move(dataBase)) {}

  // Appends one group built from condition lines: field name, "=", an operator character ("=", "!", "<",
  // ">", or "D" for within the last N days on a date field) and the value. A line that cannot be read or
  // whose condition cannot be built raises with a message that names it, and then no group is added.
  void AddGroup(const std::vector<std::string>& lines, bool orMode);
  void Clear() { groups_.clear(); }
  int GroupCount() const { return static_cast<int>(groups_.size()); }
  bool IsEmpty() const { return groups_.empty(); }
  // Raises outside 0..GroupCount - 1.
  const TConditions& Group(int index) const;

 private:
  TDataBaseRef dataBase_;
  std::vector<std::unique_ptr<TConditions>> groups_;
};

// One view column: a field name and that field's column in the database (-1 when it has none).
struct TdsFieldValues {
  std::string FieldName;
  int FieldIndex = -1;
};

class TdsFieldInfo {
 public:
  explicit TdsFieldInfo(TdsFieldValues values) : Values(std::move(values)) {}
  std::string GetName() const { return Values.FieldName.substr(0, 16); }
  TdsFieldValues Values;
};

namespace dataset_detail {
class TCompiledFilter;
struct TSearchState;
struct TSortCache;
}

class TSDataSet : public TSDataContainer {
 public:
  explicit TSDataSet(TDataBaseRef dataBase);
  ~TSDataSet() override;
  TSDataSet(const TSDataSet&) = delete;
  TSDataSet& operator=(const TSDataSet&) = delete;

  // The database the reference holds now (null when none).
  TSDataBase* DataBase() const { return dataBase_.Get(); }

  // --- Rows.
  int Count() const { return static_cast<int>(keys_.size()); }
  const std::vector<int>& Keys() const { return keys_; }
  int KeyAt(int row) const { return row >= 0 && row < Count() ? keys_[row] : -1; }
  int IndexOfKey(int key) const;  // first row holding Key, -1 when none
  void AddKey(int key);           // appended unless a row holds it already
  void RemoveKey(int key);        // also clears its category-mask entry
  // The same as RemoveKey for each of Keys in turn, in one pass over the rows.
  void RemoveKeys(const std::vector<int>& keys);
  void Clear();
  // Sets the number of rows; new rows hold key 0. A negative count raises.
  void SetCount(int count);
  // Changes whenever a row is added, removed or moved; unique among the views of the run, and never 0. A
  // reader that keeps something per row (the marks' tally) tells by it that the rows are as they were.
  std::uint64_t RowsStamp() const { return rowsStamp_; }

  // --- Columns.
  void AddField(std::string_view fieldName);
  void DeleteField(int index);
  int FieldCount() const { return static_cast<int>(columns_.size()); }
  // Raises for an index outside the columns.
  const TdsFieldInfo& Column(int index) const;
  // The caption of the column's database field ('' when the database has no such field).
  std::string GetFieldCaption(int index) const;

  // --- Values: Row is a view row, Column a view column. Every row and column is checked.
  Variant GetValue(int row, std::string_view fieldName) const override;
  void SetValue(int row, std::string_view fieldName, const Variant& value) override;
  Variant GetValueAt(int row, int column) const override;
  void SetValueAt(int row, int column, const Variant& value) override;
  bool IsEmpty() const override { return keys_.empty(); }

  // --- Membership.
  // Whether the record belongs in the view: live, in the category mask, passing the filter. Evaluates
  // every condition on the record's values.
  bool Accepts(int key) const;
  // Rebuilds the rows in key order. A filter that cannot be evaluated raises and leaves the rows as they
  // were. The rows are always those that Accepts takes; a filter group that is one "*text*" mask over
  // fields (the incremental search) is answered from prepared search texts of the records, kept up to
  // date through the database's change stamps, and a text that extends the last one searched over the
  // same fields looks only at the last hits and the records changed since.
  void Refresh();
  // The mask becomes SlotCount entries, set for the listed keys. A key outside the slots raises and
  // leaves the mask as it was.
  void SetCategoryKeys(const TIntegerList& keys);
  // Makes ahead, within about Budget, the sort keys of the view's columns that a sort would make, so that
  // the first sort by one of them after a change only sorts. Meant for small slices on an idle user-interface
  // thread: it goes on where the last call stopped and redoes only the records changed since. True when the
  // keys of every column are made and up to date.
  bool PrepareSortKeys(std::chrono::microseconds budget);
  // The number of sort keys made so far, for measuring.
  std::size_t SortKeysMade() const;
  // Orders the rows by Field1, then Field2, then key; Descending reverses the whole order. Nothing
  // happens for fewer than two rows or when either field is not in the database. The sort keys of the
  // columns sorted by lately are kept and follow the database's changes, so that sorting again costs
  // little more than the sort itself.
  void Sort(std::string_view field1, std::string_view field2, bool descending);
  // After the values of the record at Row changed in a view that Sort put in that order: the row the record
  // belongs at now, the other rows keeping theirs (Row itself when it stays). -1 when only sorting the whole
  // view can tell (a field of a type without a fixed order, a field the database lacks, no such row).
  int SortedRowOf(int row, std::string_view field1, std::string_view field2, bool descending) const;
  // Moves the row From to To, the rows in between shifting by one.
  void MoveRow(int from, int to);

  // The sum of each of the database's Columns over the rows, every value as Variant::ToInteger reads it: a
  // key listed twice counts twice, a row of no live record adds nothing, a column -1 sums to 0. The view
  // keeps compact copies of the columns it summed last, which follow the database through its change
  // stamps, so that the sums over a large view read a few bytes per row rather than each record's row
  // (the status bar's sums). Changes only those copies; not for calls from two threads at once.
  std::vector<std::int64_t> SumIntegerColumns(const std::vector<int>& columns) const;
  // The same over Keys (of the view's database) instead of the rows, from the same copies.
  std::vector<std::int64_t> SumIntegerColumns(const std::vector<int>& columns, const std::vector<int>& keys) const;
  // The same over every live record of the database once, whatever the rows: the copies serve the whole
  // catalogue's sums too.
  std::vector<std::int64_t> SumIntegerColumnsOfAllRecords(const std::vector<int>& columns) const;

  // The memory the view's own structures take (rows, their key index, the category mask, the search
  // texts, the summed columns), room reserved included; the database's aside.
  std::size_t MemoryBytes() const;

  TdsFilter& Filter() { return filter_; }
  const TdsFilter& Filter() const { return filter_; }
  bool FilterEnabled = true;
  // Indexed by record key; a key at or beyond its length passes. Empty at creation.
  std::vector<std::uint8_t> CategoryMask;

 private:
  // Skip: a filter group to leave out (-1: none).
  bool AcceptsWith(const TSDataBase& db, const dataset_detail::TCompiledFilter* filter, int key, int skip = -1) const;
  // The ascending keys of the records whose search texts hold the search group's text.
  std::vector<int> SearchHits(const TSDataBase& db, const std::vector<int>& columns, const std::string& literal);
  TSDataBase& CheckedDataBase() const;
  // The key of a view row; raises for a row outside the view.
  int CheckedKey(int row) const;
  // The database when Row and Column name a cell of it, else null; Key and Field are set either way.
  TSDataBase* Cell(int row, int column, int& key, int& field) const;

  // The key-to-row index: the first row of each key. Keys from 0 up to about the number of slots are
  // looked up in a vector, any other key in a map.
  int DenseLimit() const;
  int FindRow(int key) const;
  void PutRow(int key, int row, int limit);  // Limit: DenseLimit()
  void DropRow(int key);
  void RebuildRowIndex();
  void TouchRows();

  // The order the rows were last sorted in, for as long as neither the rows nor any value changed: sorting
  // again in the same order would give the same rows, so it is skipped.
  struct TSortedBy {
    const TSDataBase* db = nullptr;
    std::uint64_t layout = 0, values = 0;
    int column1 = -1, column2 = -1;
    bool descending = false;
    bool operator==(const TSortedBy&) const = default;
  };
  std::optional<TSortedBy> sortedBy_;

  TDataBaseRef dataBase_;
  std::vector<int> keys_;
  std::uint64_t rowsStamp_ = 0;
  std::vector<int> denseRow_;  // by key; -1 for none
  std::unordered_map<int, int> farRow_;
  std::vector<TdsFieldInfo> columns_;
  TdsFilter filter_;
  std::unique_ptr<dataset_detail::TSearchState> search_;
  std::unique_ptr<dataset_detail::TSortCache> sortCache_;
  mutable std::unique_ptr<TIntegerColumns> summed_;  // made by the first SumIntegerColumns
};
