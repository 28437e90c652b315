#include "VariantU.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Integral doubles below this print without an exponent and so read back as integers.
constexpr double kIntegralTextLimit = 1e15;
}  // namespace

std::size_t FloatToText(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "NAN", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      std::memcpy(out, "-INF", 4);
      return 4;
    }
    std::memcpy(out, "INF", 3);
    return 3;
  }
  if (value == 0) {
    out[0] = '0';
    return 1;
  }
  // Scientific form gives the digits and the exponent: "d.ddde+XX".
  char sci[40];
  // Gives the shortest scientific form that reads back exactly; 123.45 gives "1.2345e+02".
  auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', res.ptr - sci));
  std::size_t digitCount = 0;
  for (const char* p = sci; p < e; ++p) digitCount += (*p >= '0' && *p <= '9');
  // With more than 15 significant digits it is redone with 14 after the point, 15 significant, so
  // at most 15 digits reach digits[]. For 0.1+0.2 the shortest form is "3.0000000000000004e-01"
  // with 17 digits, and it is redone as "3.00000000000000e-01".
  if (digitCount > 15) {
    res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
    e = static_cast<const char*>(std::memchr(sci, 'e', res.ptr - sci));
  }
  char digits[20];
  int n = 0;
  for (const char* p = sci; p < e; ++p)
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  while (n > 1 && digits[n - 1] == '0') --n;
  int exponent = 0;
  // from_chars does not read a leading '+', so it is skipped; a '-' stays and gives a negative
  // exponent.
  std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exponent);

  char* o = out;
  if (value < 0) *o++ = '-';
  // Scientific form is used for exponents from 15 up and below -5: 1.5e-7 gives "1,5E-7" and 1e20
  // gives "1E20".
  if (exponent >= 15 || exponent < -5) {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = ',';
      std::memcpy(o, digits + 1, n - 1);
      o += n - 1;
    }
    *o++ = 'E';
    o = std::to_chars(o, o + 8, exponent).ptr;
  } else if (exponent >= 0) {
    // The integer part is the first exponent+1 digits, padded with zeros, so 1200 (digits "12",
    // exponent 3) gives "1200", and 123.45 gives "123" and then ",45".
    for (int i = 0; i <= exponent; ++i) *o++ = i < n ? digits[i] : '0';
    if (n > exponent + 1) {
      *o++ = ',';
      std::memcpy(o, digits + exponent + 1, n - exponent - 1);
      o += n - exponent - 1;
    }
  } else {
    *o++ = '0';
    *o++ = ',';
    // Values below 1: 0.00125 has exponent -3, which puts two zeros after "0," and then "125".
    for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
    std::memcpy(o, digits, n);
    o += n;
  }
  return static_cast<std::size_t>(o - out);
}

std::string FloatToText(double value) {
  char buffer[32];
  return std::string(buffer, FloatToText(value, buffer));
}

std::string_view TrimText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

namespace {
// Drops a leading "+" (which from_chars does not take); false when no number can follow.
bool StripPlus(std::string_view& text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would reach from_chars as "-5" and read as -5.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
  }
  return !text.empty();
}
}  // namespace

bool TryTextToFloat(std::string_view text, double& value) {
  text = TrimText(text);
  // Longer texts are refused because the copy goes into a 64-byte buffer.
  if (!StripPlus(text) || text.size() > 64) return false;
  char buffer[64];
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ',') c = '.';
    // Letters other than e and E are refused, so "inf" and "nan", which from_chars would take,
    // never read as numbers.
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+')
      return false;
    buffer[i] = c;
  }
  if (!digit) return false;
  double result = 0;
  const auto [ptr, ec] = std::from_chars(buffer, buffer + text.size(), result);
  if (ec != std::errc() || ptr != buffer + text.size()) return false;
  value = result;
  return true;
}

bool TryTextToInt(std::string_view text, std::int32_t& value) {
  text = TrimText(text);
  if (!StripPlus(text)) return false;
  std::int32_t result = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  value = result;
  return true;
}

void Variant::SetText(std::string_view text) {
  if (text.size() <= kInlineText) {
    SetInline(text);
    return;
  }
  char* copy = new char[text.size()];
  std::memcpy(copy, text.data(), text.size());
  SetOutside(kOwned, copy, text.size());
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case Variant::TKind::Empty:
      return true;
    case Variant::TKind::Integer:
      return a.Integer() == b.Integer();
    case Variant::TKind::Double:
      return a.Double() == b.Double();
    case Variant::TKind::String:
      return a.String() == b.String();
  }
  return false;
}

std::string_view Variant::Text(TTextBuffer& buffer) const {
  switch (Kind()) {
    case TKind::Empty:
      break;
    case TKind::Integer: {
      const auto res = std::to_chars(buffer.text, buffer.text + sizeof buffer.text, Integer());
      return std::string_view(buffer.text, res.ptr - buffer.text);
    }
    case TKind::Double:
      return std::string_view(buffer.text, FloatToText(Double(), buffer.text));
    case TKind::String:
      return String();
  }
  return {};
}

std::string Variant::AsString() const {
  if (IsString()) return std::string(String());
  TTextBuffer buffer;
  return std::string(Text(buffer));
}

std::int32_t Variant::ToInteger() const {
  switch (Kind()) {
    case TKind::Integer:
      return Integer();
    case TKind::Double: {
      // The text of an integral double inside the range is its decimal number; any other text is no integer.
      const double v = Double();
      // NaN fails v == trunc(v) and infinities fail the 1e15 bound; 42.0 gives 42, while 2.5 and
      // 3e9 give 0.
      if (v == std::trunc(v) && std::fabs(v) < kIntegralTextLimit && v >= INT32_MIN && v <= INT32_MAX)
        return static_cast<std::int32_t>(v);
      return 0;
    }
    case TKind::String: {
      std::int32_t v = 0;
      return TryTextToInt(String(), v) ? v : 0;
    }
    case TKind::Empty:
      break;
  }
  return 0;
}

double Variant::ToDouble() const {
  switch (Kind()) {
    case TKind::Integer:
      return Integer();
    case TKind::Double:
      return Double();
    case TKind::String: {
      double v = 0;
      return TryTextToFloat(String(), v) ? v : 0;
    }
    case TKind::Empty:
      break;
  }
  return 0;
}
