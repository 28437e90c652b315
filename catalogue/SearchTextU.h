#pragma once
// The prepared search texts of the view: for every live record, the texts of a list of columns with
// upper and lower case folded and "ё" read as "е", as a record text is matched by a filter mask, each
// followed by a separator that no folded text and no lower-cased pattern can hold, so that a match can
// never span two fields or two records. All texts live in one buffer; each record knows its piece.
//
// The texts follow the database through its change stamps: a slot whose stamp moved since its text was
// made gets a new text, and a new field layout (or another database, or another column list) makes
// them all again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SlotPagesU.h"

class TSDataBase;

class TSearchTexts {
 public:
  // Separates fields and ends every record's text: an upper-case letter, which a folded text never holds.
  static constexpr char kSeparator = 'F';

  // The folded form of one value's text, as the texts hold it (without the separator).
  static std::string Fold(std::string_view text);

  // What Update did: every text made anew, or only those of the listed slots (ascending keys).
  struct TUpdate {
    bool all = false;
    std::vector<int> changed;
  };
  // Brings the texts up to date with the database over these columns (each a column of the database).
  TUpdate Update(const TSDataBase& db, const std::vector<int>& columns);

  // The ascending keys of the slots whose text holds Needle, a non-empty lower-cased literal.
  std::vector<int> FindAll(std::string_view needle) const;
  // Whether the text of the slot holds Needle; false for a slot without text.
  bool Holds(int key, std::string_view needle) const;
  // The text of a slot ('' for a deleted slot or one beyond the texts).
  std::string_view Text(int key) const;

  const std::vector<int>& Columns() const { return columns_; }
  std::size_t BufferSize() const { return buffer_.size(); }
  // The memory the texts hold: the buffer, the pieces and the slot index, room reserved included.
  std::size_t MemoryBytes() const;

 private:
  // What the texts keep of each slot, on pages made when one of their slots first gets a text or a stamp.
  struct TSlotPage {
    std::array<int, kSlotsPerPage> piece;             // -1 when the slot has none (deleted)
    std::array<std::uint64_t, kSlotsPerPage> stamp{};  // the slot stamp its text was made from
    TSlotPage() { piece.fill(-1); }
  };
  int PieceOf(int key) const {
    const TSlotPage* page = key >= 0 && key < slotCount_ ? slots_.Find(key) : nullptr;
    return page ? page->piece[SlotInPage(key)] : -1;
  }
  std::uint64_t StampOf(int key) const {
    const TSlotPage* page = slots_.Find(key);
    return page ? page->stamp[SlotInPage(key)] : 0;
  }
  void SetSlotCount(int slotCount);

  std::size_t EstimateSize(const TSDataBase& db) const;
  void Rebuild(const TSDataBase& db);
  void AppendRecord(const TSDataBase& db, int key);
  void Compact();

  std::uint64_t layout_ = 0;  // the layout stamp the texts were made under; 0 before the first Update
  std::vector<int> columns_;
  std::string buffer_;                  // the records' texts in the order they were made
  std::vector<std::size_t> pieceStart_;  // where each piece of the buffer begins, ascending
  std::vector<int> pieceKey_;            // the slot each piece belongs to; -1 for a text since replaced
  TSlotPages<TSlotPage> slots_;          // a slot of no page: no text, stamp 0
  int slotCount_ = 0;                    // the slots the texts know of
  std::size_t stale_ = 0;                // bytes of replaced texts still in the buffer
  int lastKey_ = -1;                     // the highest key a piece was made for
  bool inKeyOrder_ = true;               // the pieces stand in ascending key order
};
