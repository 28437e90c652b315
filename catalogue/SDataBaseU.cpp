/*
 * Keeps the catalogue in memory: field type texts are parsed once into a kind and a text capacity,
 * and each record slot points at a row of Variant values, one per field. Rows live in large blocks
 * that are never freed one by one. Slots are reached through pages that hold each slot's row
 * pointer, change stamp and deleted/reusable flags, and a slot nothing has written reads its
 * column defaults without memory of its own. Adding or deleting a field moves every written row
 * into one new block. Every write goes through SetValueAt, which converts by field kind, makes the
 * row if needed and stamps the slot and column.
 */
#include "SDataBaseU.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unordered_set>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"

namespace {
// Keeps the first Size bytes of the view; a shorter text comes back whole, because substr clamps
// the length.
std::string_view Cut(std::string_view text, std::size_t size) { return text.substr(0, size); }

std::string Num(long long value) { return std::to_string(value); }

// The message CheckSlot raises for a key outside the slots.
std::string NoSuchKeyText(int key) {
  return std::string("Запись с индексом "_w) + Num(key) + std::string(" не существует в базе данных"_w);
}

// Static, so the reference UnwrittenValue returns for it stays valid for the whole run.
const Variant kEmptyValue;

// Examples: "string[40]" gives 40; "string[]" fails the length check; "string[-1]" and "string[
// 4]" fail the digit check before from_chars is reached; "string[2000000]" is over
// kMaxTextCapacity (1 << 20 = 1048576) and fails.
bool ParseCapacity(std::string_view type, std::uint32_t& capacity) {
  // "string[N]" exactly, with N decimal digits.
  constexpr std::string_view kPrefix = "string[";
  // The shortest accepted text is the prefix, one digit and the closing bracket, hence the + 2.
  if (type.size() < kPrefix.size() + 2 || type.substr(0, kPrefix.size()) != kPrefix || type.back() != ']')
    return false;
  const std::string_view digits = type.substr(kPrefix.size(), type.size() - kPrefix.size() - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint64_t value = 0;
  // A run of digits too long for 64 bits makes from_chars report an error in ec, which is refused
  // like any other failure.
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || value > TSDataBase::kMaxTextCapacity)
    return false;
  capacity = static_cast<std::uint32_t>(value);
  return true;
}

// Capacity is reset first, so every kind but String reports 0. Any text beginning with "string"
// that is not a valid "string[N]", such as "string" alone, becomes BadString.
TFieldKind KindOf(std::string_view type, std::uint32_t& capacity) {
  capacity = 0;
  if (type == "integer") return TFieldKind::Integer;
  if (type == "double") return TFieldKind::Double;
  if (type == "date") return TFieldKind::Date;
  if (type.substr(0, 6) == "string") return ParseCapacity(type, capacity) ? TFieldKind::String : TFieldKind::BadString;
  return TFieldKind::Other;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// TdbFieldInfo

TdbFieldInfo::TdbFieldInfo(std::string_view name, std::string_view caption, std::uint8_t visible,
                           std::string_view fieldType) {
  SetName(name);
  SetCaption(caption);
  SetVisible(visible);
  SetFieldType(fieldType);
}

std::string TdbFieldInfo::GetBaseType() const {
  // Only the first six characters are compared: "string[40]" and "strings" both give "string".
  return fieldType_.compare(0, 6, "string") == 0 ? std::string("string") : fieldType_;
}

void TdbFieldInfo::SetName(std::string_view name) { name_ = Cut(name, kNameSize); }
void TdbFieldInfo::SetCaption(std::string_view caption) { caption_ = Cut(caption, kCaptionSize); }
// The kind is worked out from the text after it is cut to kTypeSize: "string[1234567890]" (18
// characters) is cut to "string[123456789", which has no closing bracket and so becomes BadString.
void TdbFieldInfo::SetFieldType(std::string_view fieldType) {
  fieldType_ = Cut(fieldType, kTypeSize);
  kind_ = KindOf(fieldType_, capacity_);
}

// ---------------------------------------------------------------------------------------------------
// TSDataBase: row storage

// Memory in one allocation. A big block is mapped on its own and asked for huge pages: a loaded
// catalogue's values and texts are then laid out with a few hundred page faults in place of tens of
// thousands. Pages of a mapping that are never touched take no memory.
class TSDataBase::TMemory {
 public:
  // Blocks of kMapThreshold bytes and more are mapped; smaller ones come from aligned operator
  // new, with a request of 0 asking for 1 byte.
  explicit TMemory(std::size_t bytes) {
    if (bytes >= kMapThreshold) {
      // Rounded up to whole huge pages, plus one spare page so that an aligned start still has
      // room: 5 MiB becomes 6 MiB, and 8 MiB is mapped.
      mapped_ = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
      void* memory =
          ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      // A failed mapping is reported as std::bad_alloc, the same as a failed operator new.
      if (memory == MAP_FAILED) throw std::bad_alloc();
      map_ = static_cast<char*>(memory);
      // Huge pages need 2 MB alignment.
      const auto aligned = (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) / kHugePage * kHugePage;
      // data_ is the aligned start the callers use; map_ keeps the start of the mapping for munmap
      // and Trim.
      data_ = reinterpret_cast<char*>(aligned);
      ::madvise(data_, mapped_ - kHugePage, MADV_HUGEPAGE);
    } else {
      data_ = static_cast<char*>(::operator new(std::max<std::size_t>(bytes, 1), std::align_val_t(kAlign)));
    }
  }
  ~TMemory() {
    // A non-null map_ tells the two kinds of memory apart; each is released the way it was
    // obtained.
    if (map_)
      ::munmap(map_, mapped_);
    else
      ::operator delete(data_, std::align_val_t(kAlign));
  }
  TMemory(const TMemory&) = delete;
  TMemory& operator=(const TMemory&) = delete;
  char* Data() const { return data_; }
  // Unmaps what lies beyond the first Used bytes (whole huge pages only).
  void Trim(std::size_t used) {
    if (!map_) return;
    const std::size_t keep = (data_ - map_) + (used + kHugePage - 1) / kHugePage * kHugePage;
    if (keep < mapped_) {
      ::munmap(map_ + keep, mapped_ - keep);
      // mapped_ shrinks so that the destructor unmaps only what is still mapped.
      mapped_ = keep;
    }
  }

 private:
  // 2 << 20 is 2 MiB and 4 << 20 is 4 MiB.
  static constexpr std::size_t kHugePage = 2 << 20, kMapThreshold = 4 << 20, kAlign = 16;
  char* data_ = nullptr;
  char* map_ = nullptr;
  std::size_t mapped_ = 0;
};

// Values in one block of memory.
class TSDataBase::TValueBlock {
 public:
  // Construct false leaves the values to be constructed in order by the caller, who says how many
  // it constructed (SetConstructed); only those are destroyed.
  explicit TValueBlock(std::size_t count, bool construct = true)
      : memory_(count * sizeof(Variant)), values_(reinterpret_cast<Variant*>(memory_.Data())), count_(count) {
    if (construct) {
      std::uninitialized_default_construct_n(values_, count_);
      constructed_ = count_;
    }
  }
  // Only the constructed_ leading values are live, so only they are destroyed; the room after them
  // is raw memory.
  ~TValueBlock() { std::destroy_n(values_, constructed_); }
  TValueBlock(const TValueBlock&) = delete;
  TValueBlock& operator=(const TValueBlock&) = delete;
  Variant* Values() { return values_; }
  // Clamped, so a count larger than the block never makes the destructor run past its end.
  void SetConstructed(std::size_t count) { constructed_ = std::min(count, count_); }
  // The values not yet constructed, at the end of the block.
  std::size_t Room() const { return count_ - constructed_; }
  // Constructs the next Count values (at most Room) and gives the first.
  Variant* ConstructNext(std::size_t count) {
    // Values are handed out in order from the end of the constructed run, so constructed_ also
    // marks where the next row starts.
    Variant* next = values_ + constructed_;
    std::uninitialized_default_construct_n(next, count);
    constructed_ += count;
    return next;
  }
  // The same without constructing them: the caller constructs every one before anything can fail.
  Variant* TakeNext(std::size_t count) {
    Variant* next = values_ + constructed_;
    constructed_ += count;
    return next;
  }

 private:
  TMemory memory_;
  Variant* values_;
  std::size_t count_;
  std::size_t constructed_ = 0;
};

// Each call adds a new TMemory. The vector holds unique_ptrs, so the returned memory stays in
// place when the vector grows, until Clear.
char* TSDataBase::NewTextStorage(std::size_t bytes) {
  texts_.push_back(std::make_unique<TMemory>(bytes));
  return texts_.back()->Data();
}

void TSDataBase::TrimTextStorage(std::size_t used) {
  // Only the newest text storage is trimmed; earlier ones keep their size.
  if (!texts_.empty()) texts_.back()->Trim(used);
}

// Width is the field count at the time of the call. A new block is made when there is no growing
// block or it has less room than one row.
Variant* TSDataBase::NewRow(bool construct) {
  const std::size_t width = columns_.size();
  if (!growing_ || growing_->Room() < width) {
    // Each new block holds as many rows as were written one by one before it, so a long run of appends
    // allocates a few times, not once per row.
    ReserveRows(std::clamp<std::size_t>(grownRows_, kMinGrowRows, kMaxGrowRows));
  }
  // Counts every row taken, including rows that fitted in an existing block.
  ++grownRows_;
  return construct ? growing_->ConstructNext(width) : growing_->TakeNext(width);
}

void TSDataBase::ReserveRows(std::size_t rows) {
  const std::size_t width = columns_.size();
  // With no fields there is nothing to store. A block with enough room is kept.
  if (width == 0 || (growing_ && growing_->Room() >= rows * width)) return;
  // Values are constructed only as rows are taken: room that is never used is never touched.
  blocks_.push_back(std::make_unique<TValueBlock>(rows * width, false));
  growing_ = blocks_.back().get();
}

void TSDataBase::ReserveRecords(int count) {
  if (count <= 0) return;
  // The slot table gets room for the present slots plus Count, and the row storage gets room for
  // Count rows, so the appends after it grow each only once.
  pages_.Reserve(static_cast<std::size_t>(SlotCount()) + static_cast<std::size_t>(count));
  ReserveRows(static_cast<std::size_t>(count));
}

Variant* TSDataBase::NewUnconstructedRows(std::size_t rows) {
  // The block is not made growing_, so NewRow never takes room from the reader's rows.
  blocks_.push_back(std::make_unique<TValueBlock>(rows * columns_.size(), false));
  return blocks_.back()->Values();
}

void TSDataBase::SetConstructedValues(const Variant* rows, std::size_t count) {
  // Finds the block by the address of its first value, which NewUnconstructedRows returned.
  for (const auto& block : blocks_)
    if (block->Values() == rows) block->SetConstructed(count);
}

template <class Move>
void TSDataBase::RebuildRows(std::size_t newFieldCount, Move move) {
  // First pass: counts the rows that exist. Slots without a row stay without one, so they need no
  // room in the new block.
  std::size_t rows = 0;
  pages_.ForEachMade([&](const TSlotPage& page, int) {
    rows += static_cast<std::size_t>(std::count_if(page.rows.begin(), page.rows.end(), [](const Variant* row) { return row; }));
  });
  // Constructed in full, because Move assigns into live values (std::move over a range assigns
  // rather than constructs).
  auto block = std::make_unique<TValueBlock>(rows * newFieldCount);
  Variant* to = block->Values();
  pages_.ForEachMade([&](TSlotPage& page, int) {
    for (Variant*& row : page.rows) {
      if (!row) continue;
      move(row, to);
      // The slot now points into the new block. Rows are packed in the order the pages are walked.
      row = to;
      to += newFieldCount;
    }
  });
  // The old blocks go only after every row has been moved, because Move reads from them; clearing
  // them destroys the moved-from values.
  blocks_.clear();
  // The growing block was one of the cleared blocks, so the next NewRow makes a new one.
  growing_ = nullptr;
  blocks_.push_back(std::move(block));
}

// ---------------------------------------------------------------------------------------------------
// TSDataBase: fields

TSDataBase::TSDataBase() : keyField_("Key", "key", 0, "integer") { NewLayout(); }

void TSDataBase::NewLayout() {
  // One counter shared by every database in the process and atomic, so no two layouts get the same
  // stamp, even across threads.
  static std::atomic<std::uint64_t> lastLayout{0};
  layoutStamp_ = ++lastLayout;
}
TSDataBase::~TSDataBase() = default;  // TValueBlock is complete here

void TSDataBase::Clear() {
  for (std::string* text : {&Signature, &Version, &HeaderNote, &HeaderText, &Login, &Password, &CreationDate,
                            &ModificationDate})
    text->clear();
  HeaderFlag = 0;
  Reserved = TReservedHeader();
  Strings.clear();
  FileName.clear();
  columns_.clear();
  // The pages go before the blocks their row pointers point into.
  pages_.Clear();
  slotCount_ = 0;
  // The value blocks are freed before texts_, because loaded values may refer into the text
  // storage.
  blocks_.clear();
  growing_ = nullptr;
  grownRows_ = 0;
  texts_.clear();
  // Everything built from the old records is outdated by the new layout stamp.
  NewLayout();
  recordCount_ = 0;
  firstReusable_ = 0;
}

void TSDataBase::SetVersion(std::string_view version) { Version = Cut(version, 32); }

std::filesystem::path TSDataBase::GetFileDir() const {
  if (FileName.empty()) return {};
  // Appending an empty name adds a trailing separator: a FileName of "data/cat.db" gives "data/".
  return FileName.parent_path() / "";
}

TdbFieldInfo& TSDataBase::Field(int column) {
  if (column < 0 || column >= FieldCount())
    throw ERangeError(std::string("Поле с номером "_w) + Num(column) + std::string(" не существует в базе данных"_w));
  return *columns_[column].info;
}

// Shares the range check and its ERangeError with the non-const overload, which only reads.
const TdbFieldInfo& TSDataBase::Field(int column) const { return const_cast<TSDataBase*>(this)->Field(column); }

int TSDataBase::FieldIndex(std::string_view name) const {
  // Searches from the front; names are unique, so at most one column matches.
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].info->GetName() == name) return static_cast<int>(i);
  return -1;
}

const TdbFieldInfo& TSDataBase::FieldInfoByName(std::string_view name) const {
  // A real field named "Key" is found before the pseudo-field, because "Key" is only tried when no
  // column matches.
  for (auto it = columns_.rbegin(); it != columns_.rend(); ++it)
    if (it->info->GetName() == name) return *it->info;
  if (name == "Key") return keyField_;
  throw Exception(std::string("Не найдено поле с именем "_w) + std::string(name) + std::string(" в базе данных"_w));
}

bool TSDataBase::AddField(std::string_view name, std::string_view caption, std::uint8_t visible,
                          std::string_view fieldType) {
  // The name is cut to kNameSize before the empty and duplicate checks, so two names that share
  // their first 16 characters collide.
  auto field = std::make_unique<TdbFieldInfo>(name, caption, visible, fieldType);
  if (field->GetName().empty()) return false;
  if (FieldExists(field->GetName()))
    throw Exception(std::string("Поле с именем "_w) + field->GetName() +
                    std::string(" уже существует в базе данных."_w));
  Variant value = DefaultValueOf(field->GetFieldType());
  // The rows are rebuilt before the column is added, so columns_.size() inside the lambda is still
  // the old width and indexes the new last value.
  RebuildRows(columns_.size() + 1, [&](Variant* from, Variant* to) {
    std::move(from, from + columns_.size(), to);
    to[columns_.size()] = value;
  });
  // Slots below the current SlotCount that have no row read Value as their default in this column
  // (see UnwrittenValue).
  columns_.push_back({std::move(field), std::move(value), SlotCount()});
  NewLayout();
  return true;
}

void TSDataBase::DeleteField(std::string_view name) {
  const int column = FieldIndex(name);
  if (column < 0) return;
  // Copies the values before the column and the values after it, closing the gap; columns_ still
  // has the old width here.
  RebuildRows(columns_.size() - 1, [&](Variant* from, Variant* to) {
    std::move(from, from + column, to);
    std::move(from + column + 1, from + columns_.size(), to + column);
  });
  // The column is removed only after every row has been rebuilt without it.
  columns_.erase(columns_.begin() + column);
  NewLayout();
}

int TSDataBase::FieldTypeSize(std::string_view fieldType) {
  std::uint32_t capacity = 0;
  switch (KindOf(fieldType, capacity)) {
    case TFieldKind::Integer:
      return 4;
    case TFieldKind::Double:
      return 8;
    case TFieldKind::Date:
      return 11;
    case TFieldKind::String:
      // Example: "string[40]" gives 41.
      return static_cast<int>(capacity) + 1;
    case TFieldKind::BadString:
      // The header's contract: a "string..." type without a valid capacity has no size that can be
      // worked out.
      throw EConvertError(std::string("Неверный размер текстового поля в типе "_w) + std::string(fieldType));
    case TFieldKind::Other:
      break;
  }
  // Other types are not stored and so take no room.
  return 0;
}

Variant TSDataBase::DefaultValueOf(std::string_view fieldType) {
  // The exact type text is compared, so "string[N]" and every unknown type get an empty text.
  if (fieldType == "integer") return Variant(0);
  if (fieldType == "double") return Variant(0.0);
  if (fieldType == "date") return Variant(kBlankDate);
  return Variant(std::string());
}

// ---------------------------------------------------------------------------------------------------
// TSDataBase: slots

void TSDataBase::CheckSlot(int key) const {
  if (key < 0 || key >= SlotCount()) throw ERangeError(NoSuchKeyText(key));
}

void TSDataBase::CheckCell(int key, int column) const {
  CheckSlot(key);
  // Only reached for a column outside the range, where Field always raises ERangeError naming the
  // column.
  if (column < 0 || column >= FieldCount()) Field(column);  // raises with the column's text
}

void TSDataBase::SetSlotCount(int count) {
  // The slot table only grows here.
  if (count <= SlotCount()) return;
  const int old = SlotCount();
  // The slots of a page past the old count are still as a page makes them.
  pages_.Grow(count);
  slotCount_ = count;
  // Lowered to the old count so that AppendRecord's scan reaches the new slots, which are made
  // deleted and reusable.
  firstReusable_ = std::min(firstReusable_, old);
}

void TSDataBase::ReserveSlots(std::size_t count) { pages_.Reserve(count); }

void TSDataBase::SetLoadedSlot(int key, Variant* row) {
  // Keys arrive ascending, and the table was reserved for the highest: growing it does not reallocate.
  if (key >= SlotCount()) SetSlotCount(key + 1);
  pages_.Writable(key).rows[SlotInPage(key)] = row;
  SetDeleted(key, false);
}

inline void TSDataBase::ConstructDefault(Variant* at, TFieldKind kind) noexcept {
  // Built in place: a value built apart and moved in costs a stalled copy per column, and a row has many.
  // None of these texts is long enough to need memory.
  static_assert(kBlankDate.size() <= Variant::kInlineText);
  // Called only on raw memory, so nothing is destroyed first. kBlankDate has static storage, so
  // the date value may refer to it for the whole run.
  switch (kind) {
    case TFieldKind::Integer:
      new (at) Variant(std::int32_t{0});
      return;
    case TFieldKind::Double:
      new (at) Variant(0.0);
      return;
    case TFieldKind::Date:
      new (at) Variant(Variant::TReferTo{kBlankDate});
      return;
    default:
      new (at) Variant(Variant::TReferTo{});
  }
}

int TSDataBase::AppendRecord() {
  int key = firstReusable_;
  while (key < SlotCount() && SlotFlags(key) != (kSlotDeleted | kSlotReusable)) ++key;
  if (key >= SlotCount()) {
    key = SlotCount();
    SetSlotCount(key + 1);
  }
  firstReusable_ = key + 1;
  if (FieldCount() > 0) {
    // Every value is written below: a new row is not filled first, an old one has its values ended.
    Variant*& row = pages_.Writable(key).rows[SlotInPage(key)];
    const bool fresh = !row;
    // NewRow(false) leaves the values unconstructed; the loop below constructs each, and
    // ConstructDefault is noexcept, so nothing can fail before every value is live.
    if (fresh) row = NewRow(false);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
      // A reused row's old value is ended before a new one is built in its place.
      if (!fresh) std::destroy_at(row + column);
      ConstructDefault(row + column, columns_[column].info->Kind());
    }
    TouchSlot(key);
  }
  // The record counts as live only after its row has been filled.
  SetDeleted(key, false);
  return key;
}

void TSDataBase::DeleteRecord(int key) {
  if (key < 0 || key >= SlotCount()) return;
  // Deleted first; SetValueAt also writes deleted slots, so the blanking below goes through the
  // usual conversion, stamps and column stamps.
  SetDeleted(key, true);
  for (int column = 0; column < FieldCount(); ++column)
    SetValueAt(key, column, columns_[column].info->Kind() == TFieldKind::Integer ? Variant(0) : Variant(std::string()));
}

bool TSDataBase::CopyRecord(int srcKey, int dstKey) {
  // IsDeleted is also true for a key outside the slots, so such keys return false before any value
  // is read.
  if (IsDeleted(srcKey) || IsDeleted(dstKey)) return false;
  for (int column = 0; column < FieldCount(); ++column) SetValueAt(dstKey, column, ValueRef(srcKey, column));
  return true;
}

bool TSDataBase::IsDeleted(int key) const { return key < 0 || key >= SlotCount() || (SlotFlags(key) & kSlotDeleted); }

void TSDataBase::SetDeleted(int key, bool deleted) {
  // Nothing happens when the mark is already as asked, so recordCount_ is never counted twice for
  // one slot.
  if (key < 0 || key >= SlotCount() || static_cast<bool>(SlotFlags(key) & kSlotDeleted) == deleted) return;
  std::uint8_t& flags = pages_.Writable(key).flags[SlotInPage(key)];
  // A slot deleted now may still own a record folder that only the next save clears.
  flags = deleted ? kSlotDeleted : static_cast<std::uint8_t>(flags & ~kSlotDeleted);
  TouchSlot(key);
  // TouchSlot has just raised lastStamp_, so deletedStamp_ equals the slot's new stamp and every
  // ColumnStamp is at least that.
  deletedStamp_ = lastStamp_;
  recordCount_ += deleted ? -1 : 1;
}

bool TSDataBase::IsReusable(int key) const {
  return key >= 0 && key < SlotCount() && SlotFlags(key) == (kSlotDeleted | kSlotReusable);
}

void TSDataBase::MarkDeletedSlotsReusable() {
  // Only pages already made are walked: slots of other pages are made deleted and reusable anyway.
  // Live slots get the bit too, but it counts only together with the deleted bit.
  pages_.ForEachMade([](TSlotPage& page, int) {
    for (std::uint8_t& flags : page.flags) flags |= kSlotReusable;
  });
  // Slots from 0 on may now be reusable, so the next AppendRecord scans from the start.
  firstReusable_ = 0;
}

// ---------------------------------------------------------------------------------------------------
// TSDataBase: values

const Variant& TSDataBase::UnwrittenValue(int key, int column) const {
  const TColumn& c = columns_[column];
  // Example: a column added when SlotCount was 100 reads its added default for unwritten keys 0 to
  // 99 and the empty value for unwritten keys from 100 on.
  return key < c.addedAtSlotCount ? c.addedDefault : kEmptyValue;
}

Variant* TSDataBase::MaterialRow(int key) {
  // Writable makes the slot's page when it does not exist yet.
  Variant*& row = pages_.Writable(key).rows[SlotInPage(key)];
  if (!row) {
    row = NewRow();
    // The new row gets the values the slot read while it had none, so making it changes nothing
    // that can be read.
    for (std::size_t column = 0; column < columns_.size(); ++column)
      row[column] = UnwrittenValue(key, static_cast<int>(column));
  }
  return row;
}

const Variant& TSDataBase::ValueRef(int key, int column) const {
  CheckCell(key, column);
  const Variant* row = RowOf(key);
  // The reference points into a row, a column's default or the static empty value; a row reference
  // stops being valid when AddField or DeleteField moves the rows.
  return row ? row[column] : UnwrittenValue(key, column);
}

TFields TSDataBase::GetRecord(int key) const {
  CheckSlot(key);
  TFields values;
  values.reserve(columns_.size());
  for (int column = 0; column < FieldCount(); ++column) values.push_back(ValueRef(key, column));
  return values;
}

Variant TSDataBase::GetValueAt(int key, int column) const { return ValueRef(key, column); }

Variant TSDataBase::GetValue(int key, std::string_view fieldName) const {
  // "Key" answers with the key itself, without checking that the slot exists.
  if (fieldName == "Key") return Variant(key);
  const int column = FieldIndex(fieldName);
  if (column < 0 || key < 0 || key >= SlotCount())
    throw Exception(std::string("Ошибка при поиске поля "_w) + std::string(fieldName) +
                    std::string(" в базе данных. Запись с индексом "_w) + Num(key) +
                    std::string(" не существует"_w));
  return ValueRef(key, column);
}

// A key outside the slots is ignored here, while SetValueAt raises for it.
void TSDataBase::SetValue(int key, std::string_view fieldName, const Variant& value) {
  if (key < 0 || key >= SlotCount()) return;
  if (fieldName == "Key") throw Exception(std::string("Нельзя изменить ключ записи!"_w));
  const int column = FieldIndex(fieldName);
  // FieldInfoByName raises for every unknown name other than "Key", which was handled above, so
  // SetValueAt never gets column -1.
  if (column < 0) FieldInfoByName(fieldName);  // raises for the unknown name
  SetValueAt(key, column, value);
}

void TSDataBase::Convert(const TdbFieldInfo& field, const Variant& value, Variant& target) {
  // Numbers and short texts are built in place: a value built apart and moved in costs a stalled copy.
  switch (field.Kind()) {
    case TFieldKind::Integer: {
      // The number is read before the target is destroyed, because Value may be the target itself.
      const std::int32_t number = value.ToInteger();
      std::destroy_at(&target);
      new (&target) Variant(number);
      return;
    }
    case TFieldKind::Double: {
      const double number = value.ToDouble();
      std::destroy_at(&target);
      new (&target) Variant(number);
      return;
    }
    case TFieldKind::String:
    case TFieldKind::BadString: {
      Variant::TTextBuffer buffer;
      std::string_view text = value.Text(buffer);
      // Only valid "string[N]" types are cut: "string[5]" stores "Hello world" as "Hello"; a
      // BadString field keeps the whole text.
      if (field.Kind() == TFieldKind::String) text = Cut(text, field.Capacity());
      // The in-place path is skipped when Value is Target: destroying the target would end the
      // text the view points at.
      if (&value != &target && text.size() <= Variant::kInlineText) {
        std::destroy_at(&target);
        new (&target) Variant(Variant::TReferTo{text});  // held inside: needs no memory
        return;
      }
      target = Variant(text);  // a new value first: Value may be Target itself
      return;
    }
    case TFieldKind::Date:
    case TFieldKind::Other:
      target = Variant(value);
      return;
  }
}

// The cell is checked before the row is made, so a bad key or column allocates nothing.
void TSDataBase::SetValueAt(int key, int column, const Variant& value) {
  CheckCell(key, column);
  Convert(*columns_[column].info, value, MaterialRow(key)[column]);
  TouchSlot(key);
  // The column stamps grow when a column is first written; columns never written read 0 in
  // ColumnStamp.
  if (columnStamps_.size() <= static_cast<std::size_t>(column)) columnStamps_.resize(column + 1, 0);
  columnStamps_[column] = lastStamp_;
}

bool TSDataBase::IsEmptyValue(int key, std::string_view fieldName) const {
  // For "Key" the descriptor is the integer key field and GetValue gives the key, so key 0 counts
  // as empty.
  return IsEmptyValueOf(FieldInfoByName(fieldName), GetValue(key, fieldName));
}

bool TSDataBase::IsEmptyValueOf(const TdbFieldInfo& field, const Variant& value) {
  Variant::TTextBuffer buffer;
  switch (field.Kind()) {
    case TFieldKind::Integer:
      return value.ToInteger() == 0;
    case TFieldKind::Date:
      return value.Text(buffer) == kBlankDate;
    default:
      return TrimText(value.Text(buffer)).empty();
  }
}

void TSDataBase::GetDistinctValues(std::string_view fieldName, std::vector<std::string>& list) const {
  const TdbFieldInfo& field = FieldInfoByName(fieldName);
  const int column = FieldIndex(fieldName);
  std::unordered_set<std::string> seen;
  // List's own texts are seeded first, so texts already in it are not added again.
  for (const std::string& text : list) seen.insert(codepage::UpperCase(text));
  for (int key = 0; key < SlotCount(); ++key) {
    if (IsDeleted(key)) continue;
    const Variant keyValue(key);
    // A column of -1 means the pseudo-field "Key": the key itself is the value.
    const Variant& value = column >= 0 ? ValueRef(key, column) : keyValue;
    Variant::TTextBuffer buffer;
    std::string_view text = value.Text(buffer);
    // Integer texts are compared as they are; every other kind is trimmed first.
    if (field.Kind() != TFieldKind::Integer) text = TrimText(text);
    // The first spelling met is kept. Example: a List of {"Moscow"} and records "moscow " and
    // "Kazan" add only "Kazan".
    if (seen.insert(codepage::UpperCase(text)).second) list.emplace_back(text);
  }
}

void TSDataBase::ReplaceText(std::string_view fieldName, std::string_view oldText, std::string_view newText) {
  const TdbFieldInfo& field = FieldInfoByName(fieldName);
  // Every type beginning with "string" qualifies, BadString included; "Key" and other types are
  // left alone.
  if (field.GetBaseType() != "string") return;
  for (int key = 0; key < SlotCount(); ++key) {
    if (IsDeleted(key)) continue;
    // Every live record is rewritten, whether or not the text changes, so each one gets a row of
    // its own and a new stamp.
    SetValue(key, fieldName, Variant(ReplaceAll(GetValue(key, fieldName).AsString(), oldText, newText)));
  }
}
