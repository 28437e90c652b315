#include "CommonU.h"

#include <array>

#include "CodePageU.h"
#include "ErrorsU.h"

// ---- Text helpers ------------------------------------------------------------------------------------

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimLeft(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && IsBlank(text[b])) ++b;
  return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  std::size_t e = text.size();
  while (e > 0 && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(0, e));
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// ---- Password scramble -------------------------------------------------------------------------------

namespace {

// The scramble rotates each character within the printable characters of the code page, so a scrambled
// password stays printable; control characters, DEL and the unassigned 0x98 keep their value.
constexpr bool IsScrambled(unsigned char c) { return c >= 0x20 && c != 0x7F && c != 0x98; }

constexpr std::array<unsigned char, 222> MakePrintable() {
  std::array<unsigned char, 222> t{};
  std::size_t n = 0;
  for (int c = 0x20; c <= 0xFF; ++c)
    if (IsScrambled(static_cast<unsigned char>(c))) t[n++] = static_cast<unsigned char>(c);
  return t;
}
constexpr auto kPrintable = MakePrintable();

constexpr std::array<int, 256> MakeIndex() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kPrintable.size(); ++i) t[kPrintable[i]] = static_cast<int>(i);
  return t;
}
constexpr auto kPrintableIndex = MakeIndex();

// Shift of characters at odd (1st, 3rd...) and at even positions.
constexpr int kOddShift = 7;
constexpr int kEvenShift = 13;

char Rotate(char ch, int shift) {
  const auto c = static_cast<unsigned char>(ch);
  const int i = kPrintableIndex[c];
  if (i < 0) return ch;
  const int n = static_cast<int>(kPrintable.size());
  return static_cast<char>(kPrintable[static_cast<std::size_t>(((i + shift) % n + n) % n)]);
}

}  // namespace

std::string ScrambleText(std::string_view text) {
  // Characters at odd positions are put in front in turn, those at even positions appended in turn.
  std::string front, back;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 2 == 0)
      front += Rotate(text[i], kOddShift);
    else
      back += Rotate(text[i], kEvenShift);
  }
  return std::string(front.rbegin(), front.rend()) + back;
}

std::string UnscrambleText(std::string_view text) {
  const std::size_t oddCount = (text.size() + 1) / 2;
  std::string out(text.size(), '\0');
  for (std::size_t k = 0; k < oddCount; ++k) out[2 * k] = Rotate(text[oddCount - 1 - k], -kOddShift);
  for (std::size_t k = oddCount; k < text.size(); ++k) out[2 * (k - oddCount) + 1] = Rotate(text[k], -kEvenShift);
  return out;
}
