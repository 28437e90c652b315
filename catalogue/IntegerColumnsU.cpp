/*
 * Keeps integer copies of the chosen columns in pages of slots indexed by record key, and sums
 * them. Update either rebuilds everything or copies only the slots stamped since its last run,
 * walking just the slots the database wrote. CopySlot makes a page only when a live record lands
 * in it, so Sum and SumAll treat a null page as zeros.
 */
#include "IntegerColumnsU.h"

#include <algorithm>

#include "SDataBaseU.h"
#include "SlotPagesU.h"

namespace {
std::size_t PagesFor(int slotCount) {
  // Rounds up to whole pages, so one slot more than a full page takes a second page; a negative
  // count gives no pages.
  return (static_cast<std::size_t>(std::max(slotCount, 0)) + kSlotsPerPage - 1) >> kSlotPageBits;
}
}  // namespace

void TIntegerColumns::CopySlot(const TSDataBase& db, int key) {
  const std::size_t n = columns_.size();
  TPage& page = pages_[static_cast<std::size_t>(key) >> kSlotPageBits];
  // A deleted record on an existing page is still written, as zeros, so a record deleted since the
  // last copy stops counting.
  const bool live = !db.IsDeleted(key);
  if (!page) {
    if (!live) return;  // a page not made reads 0
    page = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(kSlotsPerPage) * n);  // zeros
    ++made_;
  }
  std::int32_t* values = page.get() + static_cast<std::size_t>(SlotInPage(key)) * n;
  for (std::size_t c = 0; c < n; ++c)
    values[c] = live && columns_[c] >= 0 ? db.ValueRef(key, columns_[c]).ToInteger() : 0;
}

void TIntegerColumns::Update(const TSDataBase& db, const std::vector<int>& columns) {
  const int slotCount = db.SlotCount();
  // Fewer slots than before forces a rebuild, since the pages past the new end could keep stale
  // values.
  const bool whole = layout_ != db.LayoutStamp() || columns_ != columns || slotCount < slotCount_;
  // Nothing has changed since the last Update, so the copies are kept as they are.
  if (!whole && stamp_ == db.LastStamp() && slotCount == slotCount_) return;
  const std::uint64_t since = stamp_;
  layout_ = 0;  // until the copies are whole again (a failed read leaves them to be made anew)
  if (whole) {
    columns_ = columns;
    pages_.clear();
    made_ = 0;
  }
  pages_.resize(PagesFor(slotCount));
  slotCount_ = slotCount;
  if (!columns_.empty()) {
    // A slot the database never wrote holds no record, before and after.
    for (int key = db.NextWrittenSlot(0); key < slotCount; key = db.NextWrittenSlot(key + 1))
      if (whole || db.SlotStamp(key) > since) CopySlot(db, key);
  }
  stamp_ = db.LastStamp();
  layout_ = db.LayoutStamp();
}

std::vector<std::int64_t> TIntegerColumns::Sum(const std::vector<int>& keys) const {
  const std::size_t n = columns_.size();
  std::vector<std::int64_t> sums(n, 0);
  const auto slots = static_cast<unsigned>(slotCount_);
  const TPage* pages = pages_.data();
  // Two columns are summed in two locals, without the inner loop over columns.
  if (n == 2) {  // the status bar's size and time
    std::int64_t a = 0, b = 0;
    for (const int key : keys) {
      // The cast to unsigned makes a negative key fail this bound too.
      if (static_cast<unsigned>(key) >= slots) continue;
      if (const std::int32_t* page = pages[static_cast<unsigned>(key) >> kSlotPageBits].get()) {
        const std::int32_t* values = page + 2 * static_cast<std::size_t>(SlotInPage(key));
        a += values[0];
        b += values[1];
      }
    }
    sums[0] = a;
    sums[1] = b;
    return sums;
  }
  for (const int key : keys) {
    if (static_cast<unsigned>(key) >= slots) continue;
    if (const std::int32_t* page = pages[static_cast<unsigned>(key) >> kSlotPageBits].get()) {
      const std::int32_t* values = page + n * static_cast<std::size_t>(SlotInPage(key));
      for (std::size_t c = 0; c < n; ++c) sums[c] += values[c];
    }
  }
  return sums;
}

std::vector<std::int64_t> TIntegerColumns::SumAll() const {
  const std::size_t n = columns_.size();
  std::vector<std::int64_t> sums(n, 0);
  // A slot of no live record reads 0, and so do the slots of a page beyond the last one known.
  for (const TPage& page : pages_) {
    if (!page) continue;
    const std::int32_t* values = page.get();
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(kSlotsPerPage); ++slot, values += n)
      for (std::size_t c = 0; c < n; ++c) sums[c] += values[c];
  }
  return sums;
}

std::size_t TIntegerColumns::MemoryBytes() const {
  // Each page that was made holds kSlotsPerPage rows of one int32 per column.
  return pages_.capacity() * sizeof(TPage) + made_ * static_cast<std::size_t>(kSlotsPerPage) * columns_.size() * sizeof(std::int32_t);
}
