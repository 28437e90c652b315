#pragma once
// The catalogue database engine: an ordered list of typed fields and a table of record slots, each slot
// holding one value per field. A record's key is the index of its slot; it never changes while the
// catalogue is open and names the record's folder. Failures are exceptions (ErrorsU.h) with Russian texts,
// except loading and saving the catalogue file, which return their failure's message to the caller and
// show nothing, so that they can run off the UI thread.
//
// Reading and writing the catalogue file: CatalogueFileU.h/.cpp (LoadFromFile, SaveToFile, header check).

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SlotPagesU.h"
#include "VariantU.h"

// Progress messages of the engine and of the schema upgrade: Progress(message, wParam, lParam).
inline constexpr int WM_DBLOADPROGRESS = 0x401;    // wParam: index of the record read, lParam: records
inline constexpr int WM_DBSAVEPROGRESS = 0x406;    // wParam: records written so far, lParam: records
inline constexpr int WM_DBUPDATEPROGRESS = 0x407;  // wParam: records handled so far, lParam: records
using TCatalogueProgress = std::function<void(int message, int wParam, int lParam)>;

// Anything that hands out record values by field name or by column: the database (row = record key,
// column = field index) and the data-set view (row = view row, column = view column).
class TSDataContainer {
 public:
  virtual ~TSDataContainer() = default;
  virtual Variant GetValue(int row, std::string_view fieldName) const = 0;
  virtual void SetValue(int row, std::string_view fieldName, const Variant& value) = 0;
  virtual Variant GetValueAt(int row, int column) const = 0;
  virtual void SetValueAt(int row, int column, const Variant& value) = 0;
  virtual bool IsEmpty() const = 0;
};

// What a field type holds; worked out once from its type text.
enum class TFieldKind : std::uint8_t {
  Integer,  // "integer": an integer
  Double,   // "double": a double
  Date,     // "date": a date text "dd.mm.yyyy", blank date "  .  .    "
  String,   // "string[N]": a text of at most N characters
  BadString,  // begins with "string" but has no valid capacity: its stored size cannot be worked out
  Other,    // any other type: kept as given, never stored
};

// One field descriptor, stored unchanged in the catalogue file. Setters keep the first 16, 32 and 16
// characters of a longer text. Renaming a field of a database is the caller's care: names stay unique.
class TdbFieldInfo {
 public:
  static constexpr std::size_t kNameSize = 16, kCaptionSize = 32, kTypeSize = 16;

  TdbFieldInfo() = default;
  TdbFieldInfo(std::string_view name, std::string_view caption, std::uint8_t visible, std::string_view fieldType);

  const std::string& GetName() const { return name_; }
  const std::string& GetCaption() const { return caption_; }
  const std::string& GetFieldType() const { return fieldType_; }
  // "string" for every type that begins with "string", the type itself otherwise.
  std::string GetBaseType() const;
  std::uint8_t GetVisible() const { return visible_; }

  void SetName(std::string_view name);
  void SetCaption(std::string_view caption);
  void SetFieldType(std::string_view fieldType);
  void SetVisible(std::uint8_t visible) { visible_ = visible; }

  TFieldKind Kind() const { return kind_; }
  // N of a "string[N]" type (0 for the other kinds).
  std::uint32_t Capacity() const { return capacity_; }

 private:
  std::string name_, caption_, fieldType_;
  std::uint8_t visible_ = 0;
  TFieldKind kind_ = TFieldKind::Other;
  std::uint32_t capacity_ = 0;
};

// The values of one slot, one per field in field order (GetRecord gives a copy).
using TFields = std::vector<Variant>;

// The reserved parts of the file header: kept as read and written back unchanged.
struct TReservedHeader {
  std::array<std::uint8_t, 9> bytes{};
  std::array<std::string, 9> texts;
  std::array<double, 9> numbers{};  // copied bit for bit
};

class TSDataBase : public TSDataContainer {
 public:
  // The largest capacity a "string[N]" type may have; larger ones are refused like a broken type.
  static constexpr std::uint32_t kMaxTextCapacity = 1u << 20;
  static constexpr std::string_view kBlankDate = "  .  .    ";

  TSDataBase();
  ~TSDataBase() override;
  TSDataBase(const TSDataBase&) = delete;
  TSDataBase& operator=(const TSDataBase&) = delete;

  // --- Header, read from and written to the file as they are (each cut to its capacity on save).
  std::string Signature;         // 32: "Kadrolix" for the program's own catalogues
  std::string Version;           // 32: schema version, "2.5.722" is current
  std::string HeaderNote;        // 100: reserved
  std::string HeaderText;        // 255: reserved
  std::uint8_t HeaderFlag = 0;   // reserved
  std::string Login;             // 255: '' when the catalogue has none
  std::string Password;          // 255: stored form of the password
  std::string CreationDate;      // 10: "dd.mm.yyyy"
  std::string ModificationDate;  // 10
  TReservedHeader Reserved;
  std::vector<std::string> Strings;  // texts of at most 255 characters kept with the catalogue
  std::filesystem::path FileName;    // the catalogue file ('' when none)

  // Load and save progress: Progress(WM_DBLOADPROGRESS or WM_DBSAVEPROGRESS, wParam, lParam), called
  // synchronously. Empty sends nothing.
  TCatalogueProgress Progress;

  void SetVersion(std::string_view version);
  // The folder of FileName with a trailing separator; empty when FileName is empty.
  std::filesystem::path GetFileDir() const;

  // --- Fields. A field's column is its position; names are unique (case-sensitive) and never empty.
  int FieldCount() const { return static_cast<int>(columns_.size()); }
  TdbFieldInfo& Field(int column);
  const TdbFieldInfo& Field(int column) const;
  // False for an empty name; an existing name raises. Every slot gets DefaultValueOf(FieldType).
  bool AddField(std::string_view name, std::string_view caption, std::uint8_t visible, std::string_view fieldType);
  // Removes the field and its column (nothing when absent). Column numbers held elsewhere become stale.
  void DeleteField(std::string_view name);
  bool FieldExists(std::string_view name) const { return FieldIndex(name) >= 0; }
  int FieldIndex(std::string_view name) const;  // -1 when none
  // The descriptor of a field, or of the pseudo-field "Key"; raises for an unknown name.
  const TdbFieldInfo& FieldInfoByName(std::string_view name) const;
  const TdbFieldInfo& KeyField() const { return keyField_; }

  // Stored size of a type: 4, 8, 11, N + 1, or 0 for a type that is not stored. Raises EConvertError for
  // a "string..." type without a valid capacity (0..kMaxTextCapacity).
  static int FieldTypeSize(std::string_view fieldType);
  static Variant DefaultValueOf(std::string_view fieldType);

  // --- Slots and records.
  int SlotCount() const { return slotCount_; }
  // The slots the table has room for without growing (at least SlotCount).
  std::size_t SlotCapacity() const { return pages_.CapacitySlots(); }
  // The memory the slot table takes: its page index and the pages made so far (rows and their texts
  // aside). A slot that nothing changed costs only its share of the index.
  std::size_t SlotTableBytes() const { return pages_.Bytes(); }
  int RecordCount() const { return recordCount_; }
  // Grows the slot table to Count with deleted, empty slots; a smaller Count does nothing.
  void SetSlotCount(int count);
  // A new live record with default values: in the lowest reusable deleted slot, else in a new slot.
  // A slot deleted since the catalogue was last loaded or saved is not reused before the next save,
  // because its record folder is only cleared by that save.
  int AppendRecord();
  // Room for Count more records, so that appending them grows neither the slot table nor the row
  // storage more than once. Changes nothing that can be read.
  void ReserveRecords(int count);
  // Marks the slot deleted and blanks it (nothing for a key outside the slots).
  void DeleteRecord(int key);
  // Copies every value when both slots are live.
  bool CopyRecord(int srcKey, int dstKey);
  // True for a deleted slot and for any key outside the slots.
  bool IsDeleted(int key) const;
  void SetDeleted(int key, bool deleted);  // ignored outside the slots
  // Whether AppendRecord may take this deleted slot (see AppendRecord).
  bool IsReusable(int key) const;
  // Makes every deleted slot reusable; done by a successful save or load.
  void MarkDeletedSlotsReusable();

  // --- Change stamps, so that a cache built from records (the view's search texts) can tell what is stale.
  // Every change of a slot's values or of its deleted mark gives the slot the next stamp of the database; a
  // change of the fields, a Clear or a load gives the catalogue a new layout stamp, unique among all
  // databases of the run, which outdates everything built before it.
  std::uint64_t SlotStamp(int key) const {
    const TSlotPage* page = key >= 0 && key < SlotCount() ? pages_.Find(key) : nullptr;
    return page ? page->stamps[SlotInPage(key)] : 0;
  }
  // The lowest key from Key on whose slot may have changed since SetSlotCount made it, or SlotCount when
  // none: every slot in between is deleted, unwritten and unstamped. Lets a walk over the slots skip the
  // unused stretch below a far key.
  int NextWrittenSlot(int key) const { return pages_.NextMade(key, SlotCount()); }
  std::uint64_t LayoutStamp() const { return layoutStamp_; }
  // The stamp of the latest value change of any slot.
  std::uint64_t LastStamp() const { return lastStamp_; }
  // The stamp of the latest change that may alter a sum over Column: a value of it set, or a record deleted
  // or brought back. Sums kept over some records (the marks' totals) hold while it stays.
  std::uint64_t ColumnStamp(int column) const {
    const std::uint64_t set =
        column >= 0 && static_cast<std::size_t>(column) < columnStamps_.size() ? columnStamps_[column] : 0;
    return set > deletedStamp_ ? set : deletedStamp_;
  }

  // --- Values. GetValue and SetValue take field names ("Key" reads the key itself); GetValueAt and
  // SetValueAt take columns. Values are converted by the field type when stored (see SetValueAt).
  Variant GetValue(int key, std::string_view fieldName) const override;
  void SetValue(int key, std::string_view fieldName, const Variant& value) override;
  Variant GetValueAt(int key, int column) const override;
  // "integer": ToInteger; "double": ToDouble; "string[N]": the text cut to N; "date" and other types
  // as given.
  // Deleted slots can be written too. Raises for a key or column outside the table.
  void SetValueAt(int key, int column, const Variant& value) override;
  // The stored value without a copy; raises like GetValueAt.
  const Variant& ValueRef(int key, int column) const;
  // A copy of every value of a slot; raises for a key outside the slots.
  TFields GetRecord(int key) const;
  bool IsEmpty() const override { return SlotCount() == 0; }
  // Empty for the field's type: integer 0, the blank date, or a text that is blank when trimmed.
  bool IsEmptyValue(int key, std::string_view fieldName) const;
  // The same for a value held apart from the engine (a worker's copy).
  static bool IsEmptyValueOf(const TdbFieldInfo& field, const Variant& value);
  // Appends to List the field's distinct texts over the live records (case-insensitive, in key order).
  void GetDistinctValues(std::string_view fieldName, std::vector<std::string>& list) const;
  // Replaces OldText by NewText (case-sensitive) in a text field of every live record.
  void ReplaceText(std::string_view fieldName, std::string_view oldText, std::string_view newText);

  // --- The catalogue file (CatalogueFileU.cpp). Loading and saving show nothing: a failure is returned
  // with its full Windows-1251 message in *Error (when given), so that they can run off the UI thread and
  // the caller shows the message.
  // Reads the file into this object; FileName is set first. A failure returns false with the message
  // "Ошибка во время чтения базы <file>" and a second line naming what was wrong (which count, key or
  // length at which byte of the file), and leaves the object as freshly created (the caller discards it).
  // A loaded catalogue keeps its long texts in one block of its own; values refer into it until changed.
  bool LoadFromFile(const std::filesystem::path& fileName, std::string* error);
  // Reads a catalogue from memory; FileName unchanged. A failure gives only the second line of the
  // message above in *Reason; otherwise as LoadFromFile.
  bool LoadFromMemory(std::string_view bytes, std::string* reason = nullptr);
  // Writes the whole catalogue to a temporary file in the same folder, which replaces FileName only when
  // it is complete and synced. A failure returns false with the message "Не удалось сохранить базу в
  // файл <file>" and the reason on a second line (no room on the disk, no permission, or what the reader
  // would refuse); the old file stays as it was. A catalogue that the reader would refuse (an empty or
  // repeated field name, a broken text type) is not written. The object is unchanged, except that on
  // success every deleted slot becomes reusable.
  bool SaveToFile(const std::filesystem::path& fileName, std::string* error);
  // What SaveToFile writes, without changing the object: nothing is marked reusable and the progress goes
  // to Progress instead of the member. Only reads the object, so a save job may run it while the UI
  // thread reads the same object (and changes nothing of it); the caller marks the deleted slots
  // reusable afterwards on its own thread (MarkDeletedSlotsReusable), when nothing changed meanwhile.
  // BeforeReplace, when given, is called with the new file's descriptor once it is written whole, just
  // before it replaces the old one; what it raises fails the save with the old file in place.
  bool WriteToFile(const std::filesystem::path& fileName, std::string* error,
                   const TCatalogueProgress& progress = {},
                   const std::function<void(int fd)>& beforeReplace = {}) const;
  // The bytes SaveToFile would write, into Bytes (for checks and tests); nothing is marked reusable. A
  // failure gives only the reason in *Reason.
  bool SaveToMemory(std::string& bytes, std::string* reason = nullptr) const;

  // Back to the freshly created state (Progress is kept).
  void Clear();

 private:
  friend class TCatalogueReader;
  friend class TCatalogueWriter;

  // The slot table lives in pages made when one of their slots is first changed. A slot of no page is
  // what SetSlotCount makes (deleted, reusable, unwritten, unstamped).
  static constexpr std::uint8_t kSlotDeleted = 1, kSlotReusable = 2;
  struct TSlotPage {
    std::array<Variant*, kSlotsPerPage> rows{};  // FieldCount values, or null (see UnwrittenValue)
    std::array<std::uint64_t, kSlotsPerPage> stamps{};
    std::array<std::uint8_t, kSlotsPerPage> flags;
    TSlotPage() { flags.fill(kSlotDeleted | kSlotReusable); }
  };
  // Flags and row of a slot inside the table.
  std::uint8_t SlotFlags(int key) const {
    const TSlotPage* page = pages_.Find(key);
    return page ? page->flags[SlotInPage(key)] : kSlotDeleted | kSlotReusable;
  }
  const Variant* RowOf(int key) const {
    const TSlotPage* page = pages_.Find(key);
    return page ? page->rows[SlotInPage(key)] : nullptr;
  }

  void CheckSlot(int key) const;
  void CheckCell(int key, int column) const;
  // A slot that nothing has written since SetSlotCount made it has no row. It reads, in each column,
  // the column's default when the column was added after the slot was made, else the empty value.
  // So a hostile file with a huge key, or an AddField over many such slots, costs no memory per value.
  const Variant& UnwrittenValue(int key, int column) const;
  Variant* MaterialRow(int key);
  static void Convert(const TdbFieldInfo& field, const Variant& value, Variant& target);
  // Constructs in At, which holds no value, what a column of the kind holds in a new record, as SetValueAt
  // would store it.
  static void ConstructDefault(Variant* at, TFieldKind kind) noexcept;

  struct TColumn {
    std::unique_ptr<TdbFieldInfo> info;
    Variant addedDefault;  // what AddField gave the slots that existed then
    int addedAtSlotCount = 0;
  };
  std::vector<TColumn> columns_;
  TdbFieldInfo keyField_;
  // Row values live in blocks: a loaded catalogue keeps all its rows in one block, rows written later
  // are taken from a growing block, made larger as more rows are written. Rows are never freed one by one (slots are never removed); AddField and
  // DeleteField rebuild every row into one new block.
  class TMemory;
  class TValueBlock;
  // A row of FieldCount() default values, taken from the block that grows (made when it is full). Without
  // Construct the values are left to the caller, who constructs each before anything can fail.
  Variant* NewRow(bool construct = true);
  // Makes a new growing block when the one there has no room for Rows rows.
  void ReserveRows(std::size_t rows);
  static constexpr std::size_t kMinGrowRows = 16, kMaxGrowRows = 4096;
  // The reader's rows: FieldCount() * rows values in a new block, left unconstructed. The reader
  // constructs them in order and says how many it constructed; only those are destroyed.
  Variant* NewUnconstructedRows(std::size_t rows);
  void SetConstructedValues(const Variant* rows, std::size_t count);
  // The reader's texts: room for Bytes characters, kept until Clear. Values that refer into it are made
  // only by the reader; a copy of such a value owns its text, and every change of a value replaces it.
  char* NewTextStorage(std::size_t bytes);
  // Gives back what the reader did not use of the last text storage (Used bytes were used).
  void TrimTextStorage(std::size_t used);
  // The reader's slot table, sized once for Count slots (the highest key of the file plus one).
  void ReserveSlots(std::size_t count);
  // The reader's next record: slot Key becomes live with Row; the slot table grows to hold it.
  void SetLoadedSlot(int key, Variant* row);
  // Moves every written row into one new block of rows of NewFieldCount values: Move(from, to).
  template <class Move>
  void RebuildRows(std::size_t newFieldCount, Move move);
  std::vector<std::unique_ptr<TMemory>> texts_;  // declared first: the values go before their texts
  std::vector<std::unique_ptr<TValueBlock>> blocks_;
  TValueBlock* growing_ = nullptr;  // one of blocks_, whose room new rows take; null when none
  std::size_t grownRows_ = 0;       // rows taken from growing blocks since the last Clear
  TSlotPages<TSlotPage> pages_;  // up to SlotCount
  int slotCount_ = 0;
  std::uint64_t lastStamp_ = 0;
  std::vector<std::uint64_t> columnStamps_;  // by column
  std::uint64_t deletedStamp_ = 0;
  std::uint64_t layoutStamp_ = 0;
  void TouchSlot(int key) { pages_.Writable(key).stamps[SlotInPage(key)] = ++lastStamp_; }
  void NewLayout();
  int recordCount_ = 0;
  int firstReusable_ = 0;  // no slot below it is deleted and reusable
};
