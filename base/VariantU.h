#pragma once
// The value of one record field: empty, a 32-bit integer, a double or a Windows-1251 text.
// Every view and routine passes values around in this type, so it stays small (40 bytes) and its
// conversions never touch the process locale: numbers are written with "," as the decimal separator
// and read with either "," or ".".

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

class Variant {
 public:
  enum class TKind : std::uint8_t { Empty, Integer, Double, String };

  Variant() = default;
  Variant(std::int32_t value) : data_(value) {}
  Variant(double value) : data_(value) {}
  Variant(std::string value) : data_(std::move(value)) {}
  Variant(std::string_view value) : data_(std::in_place_type<std::string>, value) {}
  Variant(const char* value) : data_(std::in_place_type<std::string>, value) {}
  // Other integer and floating types would be ambiguous; say which one is meant.
  Variant(bool) = delete;
  Variant(std::int64_t) = delete;
  Variant(float) = delete;

  TKind Kind() const { return static_cast<TKind>(data_.index()); }
  bool IsEmpty() const { return Kind() == TKind::Empty; }
  bool IsInteger() const { return Kind() == TKind::Integer; }
  bool IsDouble() const { return Kind() == TKind::Double; }
  bool IsString() const { return Kind() == TKind::String; }

  // Direct access; only for the kind that is held (checked by the caller).
  std::int32_t Integer() const { return std::get<std::int32_t>(data_); }
  double Double() const { return std::get<double>(data_); }
  const std::string& String() const { return std::get<std::string>(data_); }
  std::string& String() { return std::get<std::string>(data_); }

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
  friend bool operator==(const Variant& a, const Variant& b) = default;

 private:
  std::variant<std::monostate, std::int32_t, double, std::string> data_;
};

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
