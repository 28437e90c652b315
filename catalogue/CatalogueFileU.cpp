#include "CatalogueFileU.h"

#include "CataloguePlaceU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <unordered_set>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "SafeFileU.h"

using namespace catalogue_file;

namespace {
// Reads and writes go through buffers of this size; a file is read and written in one pass.
constexpr std::size_t kChunk = 1 << 20;

// A damaged or truncated file, with what was wrong; turned into the load failure message.
struct TBadFile {
  std::string reason;
};
// A catalogue the writer refuses, with why; turned into the save failure message.
struct TWriteFailure {
  std::string reason;
};

std::string Num(std::uint64_t value) { return std::to_string(value); }
std::string Num(int value) { return std::to_string(value); }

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

// The text of a "double" value in its 7 characters. A text that fits is kept. Otherwise the first form
// that fits and reads back as the same number is taken (a number read from a file always has one);
// failing that, the form that reads back nearest: the text cut after its seventh character or a
// scientific form, so that a large or tiny number keeps its magnitude and a small one never becomes 0.
constexpr std::size_t kDoubleTextSize = 7;

std::string_view DoubleText(const Variant& stored, Variant::TTextBuffer& textBuffer, char* buffer) {
  const std::string_view text = stored.Text(textBuffer);
  if (text.size() <= kDoubleTextSize) return text;
  double value = 0;
  auto cut = [&](std::string_view t) {
    t = t.substr(0, kDoubleTextSize);
    if (t.back() == ',' || t.back() == '.') t.remove_suffix(1);
    return t;
  };
  // A double is taken as it is: its 15-digit text may round beyond the double range.
  if (stored.IsDouble())
    value = stored.Double();
  else if (!TryTextToFloat(text, value))
    return cut(text);
  auto exact = [&](std::string_view t) {
    double back = 0;
    return t.size() <= kDoubleTextSize && TryTextToFloat(t, back) && back == value;
  };
  auto put = [&](std::string_view t) {
    std::memcpy(buffer, t.data(), t.size());
    return std::string_view(buffer, t.size());
  };

  // The shortest digits and the exponent: value = d.ddd * 10^exponent.
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  const char* e = std::find(static_cast<const char*>(sci), static_cast<const char*>(res.ptr), 'e');
  std::string digits;
  for (const char* p = sci; p < e; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exponent);
  const std::string sign = value < 0 ? "-" : "";
  // Scientific form with the separator after K digits ("1,5E-5", "15E-6").
  auto scientific = [&](std::size_t k) {
    std::string t = sign + digits.substr(0, k);
    if (k < digits.size()) t += "," + digits.substr(k);
    return t + "E" + std::to_string(exponent - static_cast<int>(k - 1));
  };
  const bool fixed = text.find_first_of("eE") == std::string_view::npos;
  const std::size_t separator = text.find_first_of(",.");
  const std::string_view fixedCut = fixed && separator != std::string_view::npos && separator <= kDoubleTextSize
                                        ? cut(text)
                                        : std::string_view();
  std::string noLeadingZero;  // "0,000123" read as ",000123"
  if (fixed && text.substr(sign.size(), 2) == "0,") noLeadingZero = sign + std::string(text.substr(sign.size() + 1));

  if (!fixedCut.empty() && exact(fixedCut)) return put(fixedCut);
  if (exact(scientific(1))) return put(scientific(1));
  if (!noLeadingZero.empty() && exact(noLeadingZero)) return put(noLeadingZero);
  for (std::size_t k = 2; k <= digits.size(); ++k)
    if (exact(scientific(k))) return put(scientific(k));

  // No exact form: of the text cut after its seventh character and the scientific forms that fit
  // (rounded, or cut where rounding would leave the double range), the one that reads back nearest.
  std::string best(fixedCut);
  double bestError = HUGE_VAL;
  if (!fixedCut.empty()) {
    double back = 0;
    if (TryTextToFloat(fixedCut, back)) bestError = std::fabs(back - value);
  }
  for (int precision = 5; precision >= 0; --precision) {
    res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, precision);
    e = std::find(static_cast<const char*>(sci), static_cast<const char*>(res.ptr), 'e');
    const char* mantissaEnd = e;
    if (std::find(static_cast<const char*>(sci), e, '.') != e)
      while (mantissaEnd[-1] == '0') --mantissaEnd;
    if (mantissaEnd[-1] == '.') --mantissaEnd;
    int power = 0;
    std::from_chars(e + 1 + (e[1] == '+'), res.ptr, power);
    std::string rounded;
    for (const char* p = sci; p < mantissaEnd; ++p) rounded += *p == '.' ? ',' : *p;
    rounded += "E" + std::to_string(power);
    std::string cutDigits = sign + digits.substr(0, 1);
    if (precision > 0 && digits.size() > 1) cutDigits += "," + digits.substr(1, precision);
    cutDigits += "E" + std::to_string(exponent);
    for (const std::string& t : {rounded, cutDigits}) {
      double back = 0;
      if (t.size() > kDoubleTextSize || !TryTextToFloat(t, back)) continue;
      if (std::fabs(back - value) < bestError) {
        best = t;
        bestError = std::fabs(back - value);
      }
    }
  }
  if (best.empty()) return cut(text);  // not reached: "-1E-300" fits
  return put(best);
}

using codepage::MessagePathText;

// ---------------------------------------------------------------------------------------------------
// Reading

// Opens a regular file for reading and gives its size; -1 for anything else. Opening does not wait on a
// pipe.
// Why is set to why the file could not be opened.
int OpenForReading(const std::filesystem::path& path, std::uint64_t* size = nullptr, std::string* why = nullptr) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && why)
    *why = errno == ENOENT || errno == ENOTDIR ? std::string("Файл не найден"_w)
           : errno == EACCES                  ? std::string("Нет прав на чтение файла"_w)
                                              : std::string("Не удалось открыть файл"_w);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    if (why) *why = std::string("Это не обычный файл"_w);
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

bool IsDoubleStoredWhole(double value) {
  if (!std::isfinite(value)) return false;
  Variant::TTextBuffer textBuffer;
  char buffer[40];
  double back = 0;
  const std::string_view text = DoubleText(Variant(value), textBuffer, buffer);
  return TryTextToFloat(text.substr(0, kDoubleTextSize), back) && back == value;
}

// One pass over the file's bytes, from memory or from a file through a buffer. Every count, key and
// length is checked against the bytes that remain before anything is made from it; a refusal says what
// was wrong and at which byte.
class TCatalogueReader {
 public:
  explicit TCatalogueReader(std::string_view bytes)
      : cur_(bytes.data()), end_(bytes.data() + bytes.size()), size_(bytes.size()) {}
  TCatalogueReader(int fd, std::uint64_t size) : fd_(fd), unread_(size), size_(size) {}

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
  // The offset in the file of the next byte Take hands out.
  std::uint64_t Offset() const { return size_ - Remaining(); }
  std::int32_t TakeInt32() { return LoadInt32(Take(4)); }
  void Refill(std::size_t n);
  // The 4 bytes At bytes ahead of the next one (which Remaining covers), without moving.
  std::int32_t PeekInt32(std::uint64_t at) const;
  [[noreturn]] void Refuse(std::string reason, std::uint64_t offset) const {
    throw TBadFile{std::move(reason) + std::string(" (смещение "_w) + Num(offset) + ")"};
  }

  struct TColumn {
    TFieldKind kind;
    std::uint32_t capacity;
  };
  // Constructs one record's values at Out from the bytes that Take(n) hands out; Out moves past each
  // value once it is constructed. A text longer than a value holds inside goes to Texts.
  template <class TTake>
  static void ReadValues(const std::vector<TColumn>& columns, Variant*& out, char*& texts, TTake take);

  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  int fd_ = -1;
  std::uint64_t unread_ = 0;  // bytes of the file not yet in the buffer
  std::uint64_t size_ = 0;    // bytes of the whole file
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferSize_ = 0;
};

void TCatalogueReader::Refill(std::size_t n) {
  if (fd_ < 0 || n > Remaining())
    Refuse(std::string("Файл обрывается: нужно "_w) + Num(static_cast<std::uint64_t>(n)) +
               std::string(" байт, осталось "_w) + Num(Remaining()),
           Offset());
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
  if (got < 0) Refuse(std::string("Ошибка чтения файла"_w), size_ - unread_);
  if (static_cast<std::size_t>(got) != toRead) Refuse(std::string("Файл стал короче во время чтения"_w), size_ - unread_);
  unread_ -= toRead;
  cur_ = buffer_.get();
  end_ = cur_ + kept + toRead;
}

std::int32_t TCatalogueReader::PeekInt32(std::uint64_t at) const {
  if (at + 4 <= static_cast<std::uint64_t>(end_ - cur_)) return LoadInt32(cur_ + at);
  char bytes[4];
  const std::uint64_t offset = Offset() + at;
  ssize_t got;
  do got = ::pread(fd_, bytes, 4, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  return got == 4 ? LoadInt32(bytes) : -1;
}

template <class TTake>
void TCatalogueReader::ReadValues(const std::vector<TColumn>& columns, Variant*& out, char*& texts, TTake take) {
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
        const std::string_view text = column.capacity <= 255
                                          ? ShortText(p, column.capacity)
                                          : std::string_view(p + 1, ::strnlen(p + 1, column.capacity));
        if (text.size() <= Variant::kInlineText) {
          new (out) Variant(text);
        } else {
          std::memcpy(texts, text.data(), text.size());
          new (out) Variant(Variant::TReferTo{std::string_view(texts, text.size())});
          texts += text.size();
        }
        break;
      }
      case TFieldKind::BadString:  // refused with the descriptors
      case TFieldKind::Other:
        new (out) Variant(std::string_view());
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

  const std::uint64_t fieldCountAt = Offset();
  const std::int32_t fieldCount = TakeInt32();
  if (fieldCount < 0 || fieldCount > kMaxFields)
    Refuse(std::string("Неверное число полей "_w) + Num(fieldCount), fieldCountAt);
  if (static_cast<std::uint64_t>(fieldCount) * kDescriptorSize > Remaining())
    Refuse(std::string("Описания полей ("_w) + Num(fieldCount) + std::string(") не помещаются в файл"_w),
           fieldCountAt);
  std::vector<TColumn> columns;
  columns.reserve(fieldCount);
  std::unordered_set<std::string> names;
  std::uint64_t recordSize = 4, textSize = 0;
  for (int i = 0; i < fieldCount; ++i) {
    const std::uint64_t at = Offset();
    const char* d = Take(kDescriptorSize);
    auto field = std::make_unique<TdbFieldInfo>(ShortText(d, 16), ShortText(d + 17, 32),
                                                static_cast<std::uint8_t>(d[67]), ShortText(d + 50, 16));
    if (field->GetName().empty()) Refuse(std::string("Пустое имя поля №"_w) + Num(i + 1), at);
    if (!names.insert(field->GetName()).second)
      Refuse(std::string("Повторное имя поля "_w) + field->GetName(), at);
    if (field->Kind() == TFieldKind::BadString)
      Refuse(std::string("Неверный тип поля "_w) + field->GetName() + ": " + field->GetFieldType(), at + 50);
    const int size = TSDataBase::FieldTypeSize(field->GetFieldType());
    recordSize += size;
    if (field->Kind() == TFieldKind::String) textSize += size;
    columns.push_back({field->Kind(), field->Capacity()});
    db.columns_.push_back({std::move(field), Variant(), 0});
  }

  const std::uint64_t recordCountAt = Offset();
  const std::int32_t recordCount = TakeInt32();
  const std::int32_t stringCount = TakeInt32();
  if (recordCount < 0) Refuse(std::string("Неверное число записей "_w) + Num(recordCount), recordCountAt);
  if (stringCount < 0 || static_cast<std::uint64_t>(stringCount) * kStringSize > Remaining())
    Refuse(std::string("Неверное число строк "_w) + Num(stringCount), recordCountAt + 4);
  db.Strings.reserve(stringCount);
  for (int i = 0; i < stringCount; ++i) db.Strings.emplace_back(ShortText(Take(kStringSize), 255));
  if (static_cast<std::uint64_t>(recordCount) * recordSize > Remaining())
    Refuse(std::string("Записи ("_w) + Num(recordCount) + std::string(" по "_w) + Num(recordSize) +
               std::string(" байт) не помещаются в файл: осталось "_w) + Num(Remaining()) + std::string(" байт"_w),
           recordCountAt);
  if (!ValueCountFits(recordCount, fieldCount, recordSize))
    Refuse(std::string("Слишком много значений полей, не хранящихся в файле: "_w) + Num(recordCount) +
               std::string(" записей по "_w) + Num(fieldCount) + std::string(" полей"_w),
           recordCountAt);

  // The slot table is sized once, for the highest key: keys ascend, so it is the last record's. A
  // damaged last key is refused when its record is read.
  const std::uint64_t recordsAt = Offset();
  if (recordCount > 0) {
    const std::int32_t lastKey = PeekInt32((static_cast<std::uint64_t>(recordCount) - 1) * recordSize);
    if (lastKey >= recordCount - 1 && lastKey <= kMaxKey) db.ReserveSlots(static_cast<std::size_t>(lastKey) + 1);
  }

  // All rows in one block and all long texts in another, bounded by the file's size through the checks
  // above. The values are constructed in place, in order; the block learns how many were made, also
  // when reading fails.
  Variant* const rows = recordCount && fieldCount ? db.NewUnconstructedRows(recordCount) : nullptr;
  char* const textStart = textSize && recordCount ? db.NewTextStorage(recordCount * textSize) : nullptr;
  char* texts = textStart;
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
    if (key <= previousKey || key > kMaxKey) {
      const std::uint64_t at = recordsAt + static_cast<std::uint64_t>(i) * recordSize;
      if (key < 0 || key > kMaxKey)
        Refuse(std::string("Неверный ключ записи №"_w) + Num(i + 1) + ": " + Num(key), at);
      Refuse(std::string("Ключ записи №"_w) + Num(i + 1) + " (" + Num(key) +
                 std::string(") не больше ключа предыдущей ("_w) + Num(previousKey) + ")",
             at);
    }
    previousKey = key;
    if ((i + 1) % 10 == 0 && db.Progress) db.Progress(WM_DBLOADPROGRESS, i, recordCount);
    db.SetLoadedSlot(key, next);
    if (wholeRecords) {
      const char* p = record + 4;
      ReadValues(columns, next, texts, [&p](std::size_t n) {
        const char* value = p;
        p += n;
        return value;
      });
    } else {
      ReadValues(columns, next, texts, [this](std::size_t n) { return Take(n); });
    }
  }
  if (textStart) db.TrimTextStorage(static_cast<std::size_t>(texts - textStart));
  if (db.Progress) db.Progress(WM_DBLOADPROGRESS, recordCount - 1, recordCount);
  // The slots missing from the file were deleted when it was saved: their folders are gone.
  db.MarkDeletedSlotsReusable();
}

namespace {
std::string LoadFailureText(const std::filesystem::path& fileName) {
  return std::string("Ошибка во время чтения базы "_w) + MessagePathText(fileName);
}

// Runs Work and gives the reason it failed, or nothing when it did not: the reason of a refused file or
// catalogue (TFailure), a memory shortage, or any other failure's own text.
template <class TFailure, class TWork>
std::optional<std::string> FailureReason(TWork&& work) {
  try {
    work();
    return std::nullopt;
  } catch (const TFailure& failure) {
    return failure.reason;
  } catch (const std::bad_alloc&) {
    return std::string("Недостаточно памяти"_w);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}
}  // namespace

bool TSDataBase::LoadFromMemory(std::string_view bytes, std::string* reason) {
  Clear();
  const auto why = FailureReason<TBadFile>([&] { TCatalogueReader(bytes).Read(*this); });
  if (!why) return true;
  Clear();
  if (reason) *reason = *why;
  return false;
}

bool TSDataBase::LoadFromFile(const std::filesystem::path& fileName, std::string* error) {
  Clear();
  FileName = fileName;
  const auto why = FailureReason<TBadFile>([&] {
    std::uint64_t size = 0;
    std::string cannotOpen;
    TFd file{OpenForReading(fileName, &size, &cannotOpen)};
    if (file.fd < 0) throw TBadFile{cannotOpen};
    TCatalogueReader(file.fd, size).Read(*this);
  });
  if (!why) return true;
  Clear();
  if (error) *error = LoadFailureText(fileName) + "\n" + *why;
  return false;
}


// ---------------------------------------------------------------------------------------------------
// Writing

// Collects the file in a buffer and hands it to the file in big writes (or to a string).
class TCatalogueWriter {
 public:
  // Progress gets WM_DBSAVEPROGRESS reports while the records are written (none when empty).
  TCatalogueWriter(TAtomicFile& file, TCatalogueProgress progress) : file_(&file), progress_(std::move(progress)) {}
  explicit TCatalogueWriter(std::string& bytes) : bytes_(&bytes) {}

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

  TAtomicFile* file_ = nullptr;
  std::string* bytes_ = nullptr;
  TCatalogueProgress progress_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kChunk);
  std::size_t size_ = kChunk;
  std::size_t used_ = 0;
};

void TCatalogueWriter::Flush() {
  const std::string_view bytes(buffer_.get(), used_);
  if (file_)
    file_->Write(bytes);  // raises EInOutError with the reason
  else
    bytes_->append(bytes);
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
  if (fieldCount > kMaxFields)
    throw TWriteFailure{std::string("Слишком много полей: "_w) + Num(fieldCount) + std::string(", можно не больше "_w) +
                        Num(kMaxFields)};
  std::unordered_set<std::string_view> names;
  std::uint64_t recordSize = 4;
  for (int i = 0; i < fieldCount; ++i) {
    const TdbFieldInfo& field = db.Field(i);
    if (field.GetName().empty()) throw TWriteFailure{std::string("Пустое имя поля №"_w) + Num(i + 1)};
    if (!names.insert(field.GetName()).second)
      throw TWriteFailure{std::string("Повторное имя поля "_w) + field.GetName()};
    if (field.Kind() == TFieldKind::BadString)
      throw TWriteFailure{std::string("Неверный тип поля "_w) + field.GetName() + ": " + field.GetFieldType()};
    recordSize += TSDataBase::FieldTypeSize(field.GetFieldType());
  }
  if (!ValueCountFits(db.RecordCount(), fieldCount, recordSize))
    throw TWriteFailure{std::string("Слишком много значений полей, не хранящихся в файле"_w)};
  for (int key = kMaxKey + 1; key < db.SlotCount(); ++key)
    if (!db.IsDeleted(key))
      throw TWriteFailure{std::string("Ключ записи "_w) + Num(key) + std::string(" больше допустимого "_w) +
                          Num(kMaxKey)};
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
  // Slots never written since the table grew hold no record.
  for (int key = db.NextWrittenSlot(0); key < db.SlotCount(); key = db.NextWrittenSlot(key + 1)) {
    if (db.IsDeleted(key)) continue;
    PutInt32(key);
    if ((written + 1) % 10 == 0 && progress_) progress_(WM_DBSAVEPROGRESS, written, recordCount);
    const Variant* row = db.RowOf(key);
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
          PutShortText(Reserve(8), DoubleText(value, buffer, fitted), 7);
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

namespace {
std::string SaveFailureText(const std::filesystem::path& fileName) {
  return std::string("Не удалось сохранить базу в файл "_w) + MessagePathText(fileName);
}
}  // namespace

bool TSDataBase::WriteToFile(const std::filesystem::path& fileName, std::string* error,
                             const TCatalogueProgress& progress,
                             const std::function<void(int fd)>& beforeReplace) const {
  const auto why = FailureReason<TWriteFailure>([&] {
    // The file keeps the name it is stored under: on a drive that ignores letter case the path may spell
    // it otherwise, and the new file would take that spelling.
    const std::filesystem::path folder = fileName.parent_path();
    TAtomicFile file(folder / StoredName(folder, fileName.filename().string()));
    TCatalogueWriter writer(file, progress);
    writer.Write(*this);
    writer.Flush();
    if (beforeReplace) beforeReplace(file.Fd());
    file.Commit();
  });
  if (!why) return true;
  if (error) *error = SaveFailureText(fileName) + "\n" + *why;
  return false;
}

bool TSDataBase::SaveToFile(const std::filesystem::path& fileName, std::string* error) {
  if (!WriteToFile(fileName, error, Progress)) return false;
  MarkDeletedSlotsReusable();
  return true;
}

bool TSDataBase::SaveToMemory(std::string& bytes, std::string* reason) const {
  bytes.clear();
  const auto why = FailureReason<TWriteFailure>([&] {
    TCatalogueWriter writer(bytes);
    writer.Write(*this);
    writer.Flush();
  });
  if (!why) return true;
  if (reason) *reason = *why;
  bytes.clear();
  return false;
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
    throw EInOutError(std::string("Ошибка чтения файла "_w) + MessagePathText(fileName));
  login = ShortText(head + kLogin, 255);
  password = ShortText(head + kPassword, 255);
}
