#pragma once
// The value of one record field: empty, a 32-bit integer, a double or a Windows-1251 text.
// Every view and routine passes values around in this type, so it stays small (16 bytes: a kind, a
// text's storage and length, eight bytes of payload) and its conversions never touch the process locale:
// numbers are written with "," as the decimal separator and read with either "," or ".".
//
// A text of up to 14 characters (a date, a codec, a short name) is held inside the value. A longer one
// is either owned by the value or, inside a loaded catalogue, refers into the catalogue's text storage.
// Only the catalogue engine makes referring values, and a copy of one always owns its text, so a value
// copied out of the catalogue stays valid whatever later happens to the catalogue.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

class Variant {
 public:
  enum class TKind : std::uint8_t { Empty, Integer, Double, String };
  // The longest text held inside the value.
  static constexpr std::size_t kInlineText = 14;

  Variant() noexcept { std::memset(raw_, 0, sizeof raw_); }
  Variant(std::int32_t value) noexcept : Variant() {
    raw_[0] = static_cast<char>(TKind::Integer);
    std::memcpy(raw_ + 8, &value, sizeof value);
  }
  Variant(double value) noexcept : Variant() {
    raw_[0] = static_cast<char>(TKind::Double);
    std::memcpy(raw_ + 8, &value, sizeof value);
  }
  Variant(const std::string& value) { SetText(value); }
  Variant(std::string_view value) { SetText(value); }
  Variant(const char* value) { SetText(std::string_view(value)); }
  // Other integer and floating types would be ambiguous; say which one is meant.
  Variant(bool) = delete;
  Variant(std::int64_t) = delete;
  Variant(float) = delete;

  // A copy owns its text, also when the original refers into a catalogue's storage.
  Variant(const Variant& other) {
    if (other.Kind() == TKind::String && other.Store() > kInlineText)
      SetText(other.String());
    else
      std::memcpy(raw_, other.raw_, sizeof raw_);
  }
  // A move hands the text over as it is held.
  Variant(Variant&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memset(other.raw_, 0, sizeof other.raw_);
  }
  Variant& operator=(const Variant& other) {
    if (this != &other) *this = Variant(other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      Release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      std::memset(other.raw_, 0, sizeof other.raw_);
    }
    return *this;
  }
  ~Variant() { Release(); }

  TKind Kind() const { return static_cast<TKind>(raw_[0]); }
  bool IsEmpty() const { return Kind() == TKind::Empty; }
  bool IsInteger() const { return Kind() == TKind::Integer; }
  bool IsDouble() const { return Kind() == TKind::Double; }
  bool IsString() const { return Kind() == TKind::String; }

  // Direct access; only for the kind that is held (checked by the caller).
  std::int32_t Integer() const {
    std::int32_t v;
    std::memcpy(&v, raw_ + 8, sizeof v);
    return v;
  }
  double Double() const {
    double v;
    std::memcpy(&v, raw_ + 8, sizeof v);
    return v;
  }
  // The text; valid while the value lives unchanged.
  std::string_view String() const {
    const std::uint8_t store = Store();
    if (store <= kInlineText) return std::string_view(raw_ + 2, store);
    return std::string_view(Pointer(), Length());
  }

  // Room for the text of a number, so that reading a value's text never allocates.
  struct TTextBuffer {
    char text[32];
  };
  // The value's text: empty for an empty value, decimal for an integer, FloatToText for a double, the
  // text itself for a string. The view points into the value or into Buffer.
  std::string_view Text(TTextBuffer& buffer) const;
  // The same as an owned string.
  std::string AsString() const;

  // The value as an integer field holds it: an integer as it is, an integral double inside the integer
  // range, a text that reads as a decimal integer; anything else gives 0.
  std::int32_t ToInteger() const;
  // The value as a double field holds it: a number as it is, a text that reads as a number with either
  // separator; anything else gives 0.
  double ToDouble() const;

  // Same kind and same content (an integer 1 and a double 1.0 differ).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  friend class TSDataBase;
  friend class TCatalogueReader;

  // raw_[0]: the kind. raw_[1]: for a text, its length when held inside (the characters follow from
  // raw_[2]), or kOwned / kReferring with the length in raw_[4..7] and the pointer in raw_[8..15].
  // An integer or a double sits in raw_[8..].
  static constexpr std::uint8_t kOwned = 0xFE, kReferring = 0xFF;

  // A text that refers to Text, which its owner keeps unchanged for as long as the value lives.
  struct TReferTo {
    std::string_view text;
  };
  explicit Variant(TReferTo refer) noexcept {
    if (refer.text.size() <= kInlineText) {
      SetInline(refer.text);
      return;
    }
    SetOutside(kReferring, refer.text.data(), refer.text.size());
  }
  // Whether the text lives in someone else's storage.
  bool Refers() const { return Kind() == TKind::String && Store() == kReferring; }

  std::uint8_t Store() const { return static_cast<std::uint8_t>(raw_[1]); }
  const char* Pointer() const {
    const char* p;
    std::memcpy(&p, raw_ + 8, sizeof p);
    return p;
  }
  std::uint32_t Length() const {
    std::uint32_t n;
    std::memcpy(&n, raw_ + 4, sizeof n);
    return n;
  }
  void SetInline(std::string_view text) noexcept {
    std::memset(raw_, 0, sizeof raw_);
    raw_[0] = static_cast<char>(TKind::String);
    raw_[1] = static_cast<char>(text.size());
    if (!text.empty()) std::memcpy(raw_ + 2, text.data(), text.size());
  }
  void SetOutside(std::uint8_t store, const char* p, std::size_t size) noexcept {
    raw_[0] = static_cast<char>(TKind::String);
    raw_[1] = static_cast<char>(store);
    raw_[2] = raw_[3] = 0;
    const auto n = static_cast<std::uint32_t>(size);
    std::memcpy(raw_ + 4, &n, sizeof n);
    std::memcpy(raw_ + 8, &p, sizeof p);
  }
  void SetText(std::string_view text);  // an owned or inside copy; the value holds nothing before
  void Release() noexcept {
    if (Kind() == TKind::String && Store() == kOwned) delete[] Pointer();
  }

  alignas(8) char raw_[16];
};

static_assert(sizeof(Variant) == 16);

// Text of a double: shortest digits that read back exactly, rounded to 15 significant digits,
// "," as separator, scientific form ("1,5E-7", "1E20") below 0,00001 and from 10^15 up.
std::string FloatToText(double value);
// The same into a caller's buffer (at least 32 bytes); returns the length.
std::size_t FloatToText(double value, char* buffer);

// Reads a number written with "," or "." as separator and an optional exponent; blanks around it are
// allowed. False for anything else (also for infinities, NaN and values out of the double range).
bool TryTextToFloat(std::string_view text, double& value);
// Reads a decimal integer with an optional sign inside the 32-bit range; blanks around it are allowed.
bool TryTextToInt(std::string_view text, std::int32_t& value);
// Text with every character up to the blank (controls included) removed from both ends.
std::string_view TrimText(std::string_view text);
