/*
 * Keeps one searchable text per record, made of the chosen columns' values folded to lower case
 * and joined by kSeparator, with all records' texts laid end to end in one buffer. pieceStart_ and
 * pieceKey_ give each piece's offset and record key, while slots_ holds, per slot, its piece index
 * and the database stamp last seen. Update either rebuilds everything or appends fresh pieces for
 * slots whose stamp changed and marks the old ones stale. Stale bytes stay in the buffer, skipped
 * by searches, until Compact copies out the live pieces. FindAll and Holds match raw bytes, so a
 * needle must be folded the same way first.
 */
#include "SearchTextU.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "CodePageU.h"
#include "SDataBaseU.h"

namespace {

// Lower case with "ё" read as "е": the record side of a mask match.
const std::array<unsigned char, 256>& FoldTable() {
  // Built once, on the first call, and shared by every later call.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const auto lower = static_cast<unsigned char>(codepage::ToLower(static_cast<char>(i)));
      t[i] = lower == 0xB8 ? 0xE5 : lower;
    }
    return t;
  }();
  return table;
}

// A large buffer written from end to end is cheaper to fault in by large pages.
void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  // The start is rounded up and the end down to 2 MiB boundaries, so only whole large pages are
  // advised: a 5 MiB buffer at offset 0x1000 advises just the span from 2 MiB to 4 MiB.
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only advice
#endif
}

// Gives back the texts of replaced records once they are this share of the buffer.
constexpr std::size_t kStaleShare = 4;  // a quarter

}  // namespace

// Applies the same table as AppendRecord, so a folded needle compares byte for byte with the
// stored texts.
std::string TSearchTexts::Fold(std::string_view text) {
  const auto& fold = FoldTable();
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
  return out;
}

void TSearchTexts::SetSlotCount(int slotCount) {
  slots_.Grow(slotCount);
  slotCount_ = slotCount;
}

std::size_t TSearchTexts::MemoryBytes() const {
  // Counts capacities, so room reserved but not yet written is included.
  return buffer_.capacity() + pieceStart_.capacity() * sizeof(pieceStart_[0]) +
         pieceKey_.capacity() * sizeof(pieceKey_[0]) + slots_.Bytes();
}

void TSearchTexts::AppendRecord(const TSDataBase& db, int key) {
  if (db.IsDeleted(key) || columns_.empty()) {  // no text to search
    // Checked with Find first so that no page is made for a slot that has no text; piece -1 is
    // what Text and Compact read as no text.
    if (slots_.Find(key)) slots_.Writable(key).piece[SlotInPage(key)] = -1;
    return;
  }
  const auto& fold = FoldTable();
  // The piece index is taken before the push_back, so it names the entry added next.
  slots_.Writable(key).piece[SlotInPage(key)] = static_cast<int>(pieceStart_.size());
  pieceStart_.push_back(buffer_.size());
  pieceKey_.push_back(key);
  // Once a lower key follows a higher one, piece order no longer matches key order and FindAll has
  // to sort.
  if (key < lastKey_) inKeyOrder_ = false;
  lastKey_ = std::max(lastKey_, key);
  for (const int column : columns_) {
    Variant::TTextBuffer scratch;
    const std::string_view text = db.ValueRef(key, column).Text(scratch);
    const std::size_t at = buffer_.size();
    buffer_.append(text);
    buffer_.push_back(kSeparator);
    // Folded in place after the append, so no temporary copy of the value is needed.
    for (char *c = buffer_.data() + at, *end = c + text.size(); c != end; ++c)
      *c = static_cast<char>(fold[static_cast<unsigned char>(*c)]);
  }
}

std::size_t TSearchTexts::EstimateSize(const TSDataBase& db) const {
  // The texts of the first records, with a margin, stand for all: a large buffer that grows step by step
  // is copied again and again into fresh memory, while room reserved and never written costs nothing.
  const int slotCount = db.SlotCount();
  int sample = 0;
  std::size_t bytes = 0;
  for (int key = db.NextWrittenSlot(0); key < slotCount && sample < 512; key = db.NextWrittenSlot(key + 1)) {
    if (db.IsDeleted(key)) continue;
    ++sample;
    for (const int column : columns_) {
      Variant::TTextBuffer scratch;
      bytes += db.ValueRef(key, column).Text(scratch).size() + 1;
    }
  }
  if (sample == 0) return 0;
  // The average is per sampled record, including one separator byte per column, and a quarter is
  // added: 102400 bytes over 512 records is 200, and for 1000 records that gives 200000, then
  // 250000, plus 4096.
  return bytes / static_cast<std::size_t>(sample) * static_cast<std::size_t>(db.RecordCount()) / 4 * 5 + 4096;
}

void TSearchTexts::Rebuild(const TSDataBase& db) {
  const int slotCount = db.SlotCount();
  buffer_.clear();
  buffer_.reserve(EstimateSize(db));
  AdviseLargePages(buffer_.data(), buffer_.capacity());
  pieceStart_.clear();
  pieceKey_.clear();
  pieceStart_.reserve(static_cast<std::size_t>(db.RecordCount()));
  pieceKey_.reserve(static_cast<std::size_t>(db.RecordCount()));
  slots_.Clear();
  SetSlotCount(slotCount);
  lastKey_ = -1;
  inKeyOrder_ = true;
  for (int key = db.NextWrittenSlot(0); key < slotCount; key = db.NextWrittenSlot(key + 1)) {
    // A zero stamp is not written into the page.
    if (const std::uint64_t stamp = db.SlotStamp(key)) slots_.Writable(key).stamp[SlotInPage(key)] = stamp;
    AppendRecord(db, key);
  }
  stale_ = 0;
}

void TSearchTexts::Compact() {
  std::string buffer;
  // Only the live bytes are reserved, since stale pieces are not copied.
  buffer.reserve(buffer_.size() - stale_);
  AdviseLargePages(buffer.data(), buffer.capacity());
  std::vector<std::size_t> starts;
  std::vector<int> keys;
  starts.reserve(pieceStart_.size());
  keys.reserve(pieceKey_.size());
  slots_.ForEachMade([&](TSlotPage& page, int firstKey) {
    for (int i = 0; i < kSlotsPerPage; ++i) {
      const int key = firstKey + i;
      const std::string_view text = Text(key);
      int& piece = page.piece[static_cast<std::size_t>(i)];
      if (piece < 0) continue;
      // Live pieces are renumbered in the order ForEachMade visits them, and the slot's index is
      // rewritten to match.
      piece = static_cast<int>(starts.size());
      starts.push_back(buffer.size());
      keys.push_back(key);
      buffer.append(text);
    }
  });
  buffer_ = std::move(buffer);
  pieceStart_ = std::move(starts);
  lastKey_ = keys.empty() ? -1 : keys.back();
  pieceKey_ = std::move(keys);
  stale_ = 0;
  // Setting this takes the visiting order of ForEachMade to be ascending keys.
  inKeyOrder_ = true;
}

TSearchTexts::TUpdate TSearchTexts::Update(const TSDataBase& db, const std::vector<int>& columns) {
  TUpdate update;
  const int slotCount = db.SlotCount();
  // A new layout, different columns or fewer slots cannot be applied piece by piece, so all texts
  // are built again.
  if (layout_ != db.LayoutStamp() || columns_ != columns || slotCount < slotCount_) {
    // A Rebuild that raises leaves layout_ cleared rather than marked as matching the half-built
    // texts.
    layout_ = 0;  // until the texts are whole again
    columns_ = columns;
    Rebuild(db);
    layout_ = db.LayoutStamp();
    update.all = true;
    return update;
  }
  const int known = slotCount_;
  SetSlotCount(slotCount);
  // A slot the database never wrote has neither text nor stamp, before and after.
  for (int key = db.NextWrittenSlot(0); key < slotCount; key = db.NextWrittenSlot(key + 1)) {
    const std::uint64_t stamp = db.SlotStamp(key);
    if (key < known && stamp == StampOf(key)) continue;
    update.changed.push_back(key);
    TSlotPage& page = slots_.Writable(key);
    page.stamp[SlotInPage(key)] = stamp;
    if (const int piece = page.piece[SlotInPage(key)]; piece >= 0) {
      const std::size_t end =
          piece + 1 < static_cast<int>(pieceStart_.size()) ? pieceStart_[piece + 1] : buffer_.size();
      // The old text stays in the buffer; only its length is counted and its key cleared, so
      // searches skip it.
      stale_ += end - pieceStart_[piece];
      pieceKey_[piece] = -1;
    }
    AppendRecord(db, key);
  }
  // Compacts once stale bytes reach a quarter of the buffer, for example 250 of 1000.
  if (stale_ > 0 && stale_ >= buffer_.size() / kStaleShare) Compact();
  return update;
}

std::string_view TSearchTexts::Text(int key) const {
  const int found = PieceOf(key);
  if (found < 0) return {};
  const std::size_t piece = static_cast<std::size_t>(found);
  // A piece ends where the next one starts, so its separators are part of its text.
  const std::size_t end = piece + 1 < pieceStart_.size() ? pieceStart_[piece + 1] : buffer_.size();
  return std::string_view(buffer_).substr(pieceStart_[piece], end - pieceStart_[piece]);
}

bool TSearchTexts::Holds(int key, std::string_view needle) const {
  const std::string_view text = Text(key);
  return !text.empty() && ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::vector<int> TSearchTexts::FindAll(std::string_view needle) const {
  std::vector<int> keys;
  if (needle.empty()) return keys;
  // One pass over the whole buffer: a match found, its record is noted and the search goes on after it.
  const char* const data = buffer_.data();
  const std::size_t size = buffer_.size();
  std::size_t from = 0, piece = 0;
  while (from < size) {
    const void* hit = ::memmem(data + from, size - from, needle.data(), needle.size());
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    // Hits come in ascending offsets, so the search starts at the last piece found; the entry
    // before the first start past the hit is the piece holding it.
    piece = static_cast<std::size_t>(std::upper_bound(pieceStart_.begin() + piece, pieceStart_.end(), at) -
                                     pieceStart_.begin()) -
            1;
    if (pieceKey_[piece] >= 0) keys.push_back(pieceKey_[piece]);
    // The search resumes at the next piece, so each record is noted once however often it matches.
    from = piece + 1 < pieceStart_.size() ? pieceStart_[piece + 1] : size;
  }
  // Sorting is needed only when pieces were appended out of key order.
  if (!inKeyOrder_) std::sort(keys.begin(), keys.end());
  return keys;
}
