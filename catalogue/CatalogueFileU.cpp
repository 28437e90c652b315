#include "CatalogueFileU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_set>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "SafeFileU.h"
#include "ServicesU.h"

using namespace catalogue_file;

namespace {
// Reads and writes go through buffers of this size; a file is read and written in one pass.
constexpr std::size_t kChunk = 1 << 20;

// A damaged or truncated file; turned into the load failure message.
struct TBadFile {};
// A failed write; turned into the save failure message.
struct TWriteFailure {};

std::int32_t LoadInt32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return static_cast<std::int32_t>(v);
}

void StoreInt32(char* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// A short text of capacity C at P (C + 1 bytes); a length byte beyond the capacity is taken as the capacity.
std::string_view ShortText(const char* p, std::size_t capacity) {
  return std::string_view(p + 1, std::min<std::size_t>(static_cast<unsigned char>(p[0]), capacity));
}

void PutShortText(char* p, std::string_view text, std::size_t capacity) {
  const std::size_t n = std::min(text.size(), capacity);
  p[0] = static_cast<char>(n);
  std::memcpy(p + 1, text.data(), n);
  std::memset(p + 1 + n, 0, capacity - n);
}

void PutLongText(char* p, std::string_view text, std::size_t capacity) {
  const std::size_t n = std::min(text.size(), capacity);
  p[0] = 0;
  std::memcpy(p + 1, text.data(), n);
  std::memset(p + 1 + n, 0, capacity - n);
}

// The text of a "double" value in its 7 characters. A text that only loses fraction digits when cut is
// cut; one whose integer part or exponent would be lost is written in the shortest scientific form that
// fits, so that a large or tiny number keeps its magnitude.
constexpr std::size_t kDoubleTextSize = 7;
std::string_view DoubleText(std::string_view text, char* buffer) {
  if (text.size() <= kDoubleTextSize) return text;
  double value = 0;
  const std::size_t separator = text.find_first_of(",.");
  if (!TryTextToFloat(text, value) || (text.find_first_of("eE") == std::string_view::npos &&
                                       separator != std::string_view::npos && separator <= kDoubleTextSize)) {
    text = text.substr(0, kDoubleTextSize);
    if (text.back() == ',' || text.back() == '.') text.remove_suffix(1);
    return text;
  }
  for (int precision = 5; precision >= 0; --precision) {
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, precision);
    const char* e = std::find(static_cast<const char*>(sci), static_cast<const char*>(res.ptr), 'e');
    const char* mantissaEnd = e;
    if (std::find(static_cast<const char*>(sci), e, '.') != e)
      while (mantissaEnd[-1] == '0') --mantissaEnd;
    if (mantissaEnd[-1] == '.') --mantissaEnd;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exponent);
    char* o = buffer;
    for (const char* p = sci; p < mantissaEnd; ++p) *o++ = *p == '.' ? ',' : *p;
    *o++ = 'E';
    o = std::to_chars(o, o + 8, exponent).ptr;
    if (static_cast<std::size_t>(o - buffer) <= kDoubleTextSize) return std::string_view(buffer, o - buffer);
  }
  return text.substr(0, kDoubleTextSize);  // not reached: "-1E-300" fits
}

using codepage::PathText;

// ---------------------------------------------------------------------------------------------------
// Reading

// Opens a regular file for reading and gives its size; -1 for anything else. Opening does not wait on a
// pipe.
int OpenForReading(const std::filesystem::path& path, std::uint64_t* size = nullptr) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  if (fd >= 0 && size) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Reads up to Size bytes; returns how many were read (fewer only at the end of the file), -1 on failure.
ssize_t ReadFully(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

// One pass over the file's bytes, from memory or from a file through a buffer. Every count, key and
// length is checked against the bytes that remain before anything is made from it.
class TCatalogueReader {
 public:
  explicit TCatalogueReader(std::string_view bytes) : cur_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  TCatalogueReader(int fd, std::uint64_t size) : fd_(fd), unread_(size) {}

  void Read(TSDataBase& db);

 private:
  // N contiguous bytes, or TBadFile when the data ends first.
  const char* Take(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) Refill(n);
    const char* p = cur_;
    cur_ += n;
    return p;
  }
  std::uint64_t Remaining() const { return static_cast<std::uint64_t>(end_ - cur_) + unread_; }
  std::int32_t TakeInt32() { return LoadInt32(Take(4)); }
  void Refill(std::size_t n);

  struct TColumn {
    TFieldKind kind;
    std::uint32_t capacity;
  };
  // Constructs one record's values at Out from the bytes that Take(n) hands out; Out moves past each
  // value once it is constructed.
  template <class TTake>
  static void ReadValues(const std::vector<TColumn>& columns, Variant*& out, TTake take);

  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  int fd_ = -1;
  std::uint64_t unread_ = 0;  // bytes of the file not yet in the buffer
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferSize_ = 0;
};

void TCatalogueReader::Refill(std::size_t n) {
  if (fd_ < 0 || n > Remaining()) throw TBadFile();
  const std::size_t kept = static_cast<std::size_t>(end_ - cur_);
  const std::size_t wanted = std::max(n, kChunk);
  if (wanted > bufferSize_) {
    auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
    if (kept) std::memcpy(bigger.get(), cur_, kept);
    buffer_ = std::move(bigger);
    bufferSize_ = wanted;
  } else if (kept) {
    std::memmove(buffer_.get(), cur_, kept);
  }
  const std::size_t toRead = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_ - kept, unread_));
  const ssize_t got = ReadFully(fd_, buffer_.get() + kept, toRead);
  if (got < 0 || static_cast<std::size_t>(got) != toRead) throw TBadFile();  // read error, or file shrank
  unread_ -= toRead;
  cur_ = buffer_.get();
  end_ = cur_ + kept + toRead;
}

template <class TTake>
void TCatalogueReader::ReadValues(const std::vector<TColumn>& columns, Variant*& out, TTake take) {
  for (const TColumn& column : columns) {
    switch (column.kind) {
      case TFieldKind::Integer:
        new (out) Variant(LoadInt32(take(4)));
        break;
      case TFieldKind::Double: {
        double number = 0;
        if (!TryTextToFloat(ShortText(take(8), 7), number)) number = 0;
        new (out) Variant(number);
        break;
      }
      case TFieldKind::Date:
        new (out) Variant(ShortText(take(11), 10));
        break;
      case TFieldKind::String: {
        const char* p = take(column.capacity + 1);
        if (column.capacity <= 255)
          new (out) Variant(ShortText(p, column.capacity));
        else
          new (out) Variant(std::string_view(p + 1, ::strnlen(p + 1, column.capacity)));
        break;
      }
      case TFieldKind::BadString:  // refused with the descriptors
      case TFieldKind::Other:
        new (out) Variant(std::string());
        break;
    }
    ++out;
  }
}

void TCatalogueReader::Read(TSDataBase& db) {
  const char* h = Take(kHeaderSize);
  db.Signature = ShortText(h + kSignature, 32);
  db.Version = ShortText(h + kVersion, 32);
  db.HeaderNote = ShortText(h + kHeaderNote, 100);
  db.HeaderText = ShortText(h + kHeaderText, 255);
  db.HeaderFlag = static_cast<std::uint8_t>(h[kHeaderFlag]);
  db.Login = ShortText(h + kLogin, 255);
  db.Password = ShortText(h + kPassword, 255);
  db.CreationDate = ShortText(h + kCreationDate, 10);
  db.ModificationDate = ShortText(h + kModificationDate, 10);
  for (int i = 0; i < 9; ++i) {
    db.Reserved.bytes[i] = static_cast<std::uint8_t>(h[kReservedBytes + i]);
    db.Reserved.texts[i] = ShortText(h + kReservedTexts + i * kStringSize, 255);
    std::uint64_t bits;
    std::memcpy(&bits, h + kReservedNumbers + i * 8, 8);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    std::memcpy(&db.Reserved.numbers[i], &bits, 8);
  }

  const std::int32_t fieldCount = TakeInt32();
  if (fieldCount < 0 || fieldCount > kMaxFields ||
      static_cast<std::uint64_t>(fieldCount) * kDescriptorSize > Remaining())
    throw TBadFile();
  std::vector<TColumn> columns;
  columns.reserve(fieldCount);
  std::unordered_set<std::string> names;
  std::uint64_t recordSize = 4;
  for (int i = 0; i < fieldCount; ++i) {
    const char* d = Take(kDescriptorSize);
    auto field = std::make_unique<TdbFieldInfo>(ShortText(d, 16), ShortText(d + 17, 32),
                                                static_cast<std::uint8_t>(d[67]), ShortText(d + 50, 16));
    if (field->GetName().empty() || !names.insert(field->GetName()).second) throw TBadFile();
    recordSize += TSDataBase::FieldTypeSize(field->GetFieldType());  // raises for a broken text type
    columns.push_back({field->Kind(), field->Capacity()});
    db.columns_.push_back({std::move(field), Variant(), 0});
  }

  const std::int32_t recordCount = TakeInt32();
  const std::int32_t stringCount = TakeInt32();
  if (recordCount < 0 || stringCount < 0 || static_cast<std::uint64_t>(stringCount) * kStringSize > Remaining())
    throw TBadFile();
  db.Strings.reserve(stringCount);
  for (int i = 0; i < stringCount; ++i) db.Strings.emplace_back(ShortText(Take(kStringSize), 255));
  if (static_cast<std::uint64_t>(recordCount) * recordSize > Remaining() ||
      !ValueCountFits(recordCount, fieldCount, recordSize))
    throw TBadFile();

  // All rows in one block, bounded by the file's size through the checks above. The values are
  // constructed in place, in order; the block learns how many were made, also when reading fails.
  Variant* const rows = recordCount && fieldCount ? db.NewUnconstructedRows(recordCount) : nullptr;
  Variant* next = rows;
  struct TConstructed {
    TSDataBase& db;
    Variant* const& next;
    Variant* const rows;
    ~TConstructed() {
      if (rows) db.SetConstructedValues(rows, static_cast<std::size_t>(next - rows));
    }
  } constructed{db, next, rows};
  // A record that fits the buffer is taken whole, and its values are read without further checks.
  const bool wholeRecords = recordSize <= kChunk;
  std::int32_t previousKey = -1;
  for (int i = 0; i < recordCount; ++i) {
    const char* record = wholeRecords ? Take(static_cast<std::size_t>(recordSize)) : Take(4);
    const std::int32_t key = LoadInt32(record);
    if (key <= previousKey || key > kMaxKey) throw TBadFile();
    previousKey = key;
    if ((i + 1) % 10 == 0 && db.Progress) db.Progress(WM_DBLOADPROGRESS, i, recordCount);
    db.SetLoadedSlot(key, next);
    if (wholeRecords) {
      const char* p = record + 4;
      ReadValues(columns, next, [&p](std::size_t n) {
        const char* value = p;
        p += n;
        return value;
      });
    } else {
      ReadValues(columns, next, [this](std::size_t n) { return Take(n); });
    }
  }
  if (db.Progress) db.Progress(WM_DBLOADPROGRESS, recordCount - 1, recordCount);
  // The slots missing from the file were deleted when it was saved: their folders are gone.
  db.MarkDeletedSlotsReusable();
}

bool TSDataBase::LoadFromMemory(std::string_view bytes) {
  Clear();
  try {
    TCatalogueReader(bytes).Read(*this);
    return true;
  } catch (const TBadFile&) {
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TSDataBase::LoadFromFile(const std::filesystem::path& fileName) {
  Clear();
  FileName = fileName;
  bool ok = false;
  try {
    std::uint64_t size = 0;
    TFd file{OpenForReading(fileName, &size)};
    if (file.fd >= 0) {
      TCatalogueReader(file.fd, size).Read(*this);
      ok = true;
    }
  } catch (const TBadFile&) {
  } catch (const std::exception&) {
  }
  if (ok) return true;
  Clear();
  Services().ShowMessage(std::string("Ошибка во время чтения базы "_w) + PathText(fileName));
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Writing

// Collects the file in a buffer and hands it to the file in big writes.
class TCatalogueWriter {
 public:
  explicit TCatalogueWriter(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kChunk)), size_(kChunk) {}

  void Write(const TSDataBase& db);
  void Flush();

 private:
  char* Reserve(std::size_t n) {
    if (size_ - used_ < n) Grow(n);
    char* p = buffer_.get() + used_;
    used_ += n;
    return p;
  }
  void Grow(std::size_t n);
  void PutInt32(std::int32_t value) { StoreInt32(Reserve(4), value); }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

void TCatalogueWriter::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw TWriteFailure();
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
}

void TCatalogueWriter::Grow(std::size_t n) {
  Flush();
  if (n > size_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(n);
    size_ = n;
  }
}

void TCatalogueWriter::Write(const TSDataBase& db) {
  char* h = Reserve(kHeaderSize);
  std::memset(h, 0, kHeaderSize);
  PutShortText(h + kSignature, db.Signature, 32);
  PutShortText(h + kVersion, db.Version, 32);
  PutShortText(h + kHeaderNote, db.HeaderNote, 100);
  PutShortText(h + kHeaderText, db.HeaderText, 255);
  h[kHeaderFlag] = static_cast<char>(db.HeaderFlag);
  PutShortText(h + kLogin, db.Login, 255);
  PutShortText(h + kPassword, db.Password, 255);
  PutShortText(h + kCreationDate, db.CreationDate, 10);
  PutShortText(h + kModificationDate, db.ModificationDate, 10);
  for (int i = 0; i < 9; ++i) {
    h[kReservedBytes + i] = static_cast<char>(db.Reserved.bytes[i]);
    PutShortText(h + kReservedTexts + i * kStringSize, db.Reserved.texts[i], 255);
    std::uint64_t bits;
    std::memcpy(&bits, &db.Reserved.numbers[i], 8);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    std::memcpy(h + kReservedNumbers + i * 8, &bits, 8);
  }

  // Nothing is written that the reader would refuse: too many fields, an empty or repeated name (a
  // renamed descriptor), a text type without a valid capacity, too many values of types that store
  // nothing, a live key beyond the limit.
  const int fieldCount = db.FieldCount();
  if (fieldCount > kMaxFields) throw TWriteFailure();
  std::unordered_set<std::string_view> names;
  std::uint64_t recordSize = 4;
  for (int i = 0; i < fieldCount; ++i) {
    const TdbFieldInfo& field = db.Field(i);
    if (field.GetName().empty() || !names.insert(field.GetName()).second) throw TWriteFailure();
    recordSize += TSDataBase::FieldTypeSize(field.GetFieldType());  // raises for a broken text type
  }
  if (!ValueCountFits(db.RecordCount(), fieldCount, recordSize)) throw TWriteFailure();
  for (int key = kMaxKey + 1; key < db.SlotCount(); ++key)
    if (!db.deleted_[key]) throw TWriteFailure();
  PutInt32(fieldCount);
  for (int i = 0; i < fieldCount; ++i) {
    const TdbFieldInfo& field = db.Field(i);
    char* d = Reserve(kDescriptorSize);
    PutShortText(d, field.GetName(), 16);
    PutShortText(d + 17, field.GetCaption(), 32);
    PutShortText(d + 50, field.GetFieldType(), 16);
    d[67] = static_cast<char>(field.GetVisible());
  }

  const int recordCount = db.RecordCount();
  PutInt32(recordCount);
  PutInt32(static_cast<std::int32_t>(db.Strings.size()));
  for (const std::string& text : db.Strings) PutShortText(Reserve(kStringSize), text, 255);

  int written = 0;
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.deleted_[key]) continue;
    PutInt32(key);
    if ((written + 1) % 10 == 0 && db.Progress) db.Progress(WM_DBSAVEPROGRESS, written, recordCount);
    const Variant* row = db.records_[key];
    for (int column = 0; column < fieldCount; ++column) {
      const TdbFieldInfo& field = *db.columns_[column].info;
      const Variant& value = row ? row[column] : db.UnwrittenValue(key, column);
      Variant::TTextBuffer buffer;
      switch (field.Kind()) {
        case TFieldKind::Integer:
          PutInt32(value.IsInteger() ? value.Integer() : value.ToInteger());
          break;
        case TFieldKind::Double: {
          char fitted[16];
          PutShortText(Reserve(8), DoubleText(value.Text(buffer), fitted), 7);
          break;
        }
        case TFieldKind::Date:
          PutShortText(Reserve(11), value.Text(buffer), 10);
          break;
        case TFieldKind::String:
          if (field.Capacity() <= 255)
            PutShortText(Reserve(field.Capacity() + 1), value.Text(buffer), field.Capacity());
          else
            PutLongText(Reserve(field.Capacity() + 1), value.Text(buffer), field.Capacity());
          break;
        case TFieldKind::BadString:  // refused above
        case TFieldKind::Other:
          break;
      }
    }
    ++written;
  }
}

bool TSDataBase::SaveToFile(const std::filesystem::path& fileName) {
  bool ok = false;
  try {
    TAtomicFile file(fileName);
    TCatalogueWriter writer(file.Fd());
    writer.Write(*this);
    writer.Flush();
    file.Commit();
    ok = true;
  } catch (const TWriteFailure&) {
  } catch (const std::exception&) {
  }
  if (!ok) {
    Services().MessageBox(std::string("Сохранение базы"_w),
                          std::string("Не удалось сохранить базу в файл "_w) + PathText(fileName), MB_OK);
    return false;
  }
  MarkDeletedSlotsReusable();
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Header peeks

bool IsCompatibleDataBaseFile(const std::filesystem::path& fileName, std::string_view signature,
                              std::string_view version) {
  TFd file{OpenForReading(fileName)};
  if (file.fd < 0) return false;
  char head[kHeaderNote];
  if (ReadFully(file.fd, head, sizeof head) != static_cast<ssize_t>(sizeof head)) return false;
  if (ShortText(head + kSignature, 32) != signature) return false;
  return codepage::CompareStr(version, ShortText(head + kVersion, 32)) >= 0;
}

void ReadDataBaseLogin(std::string& login, std::string& password, const std::filesystem::path& fileName) {
  login.clear();
  password.clear();
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return;
  TFd file{OpenForReading(fileName)};
  char head[kCreationDate];
  if (file.fd < 0 || ReadFully(file.fd, head, sizeof head) != static_cast<ssize_t>(sizeof head))
    throw EInOutError(std::string("Ошибка чтения файла "_w) + PathText(fileName));
  login = ShortText(head + kLogin, 255);
  password = ShortText(head + kPassword, 255);
}
