#pragma once
// Copies of a few columns of the database as integers (each value as Variant::ToInteger reads it), by
// record key, in compact pages of their own: summing a column over many records then reads a few bytes
// per record from a small array, rather than the cache line of each record's row in the database (the
// status bar's sums of the view's sizes and times).
//
// A slot that holds no live record (deleted, or never written) reads 0 in every column. The copies follow
// the database through its change stamps: an update copies again the slots stamped since the last one
// (stamps only grow), and a new field layout, another database or another list of columns makes them
// all again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TSDataBase;

class TIntegerColumns {
 public:
  // Brings the copies up to date with the database over Columns (columns of the database; -1 for a field
  // the database lacks, which reads 0 everywhere).
  void Update(const TSDataBase& db, const std::vector<int>& columns);
  // The sum of each column (in the order Update was given them) over Keys: a key listed twice counts
  // twice, a key of no live record (or outside the slots) adds nothing. Over the copies as the last
  // Update left them.
  std::vector<std::int64_t> Sum(const std::vector<int>& keys) const;
  // The same over every live record once.
  std::vector<std::int64_t> SumAll() const;

  const std::vector<int>& Columns() const { return columns_; }
  // The memory the copies take: their page index and pages.
  std::size_t MemoryBytes() const;

 private:
  // The values of one page of slots: kSlotsPerPage slots, each with Columns().size() values side by side.
  using TPage = std::unique_ptr<std::int32_t[]>;
  void CopySlot(const TSDataBase& db, int key);

  std::uint64_t layout_ = 0;  // the layout stamp the copies were made under; 0 before the first Update
  std::uint64_t stamp_ = 0;   // the database's last stamp at the last Update
  int slotCount_ = 0;         // the slots the copies know of
  std::vector<int> columns_;
  std::vector<TPage> pages_;  // null for a page of slots the database never wrote
  std::size_t made_ = 0;      // pages made
};
