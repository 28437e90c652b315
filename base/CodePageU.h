#pragma once
// The one place that knows the Windows-1251 code page. Text inside the program is std::string holding
// Windows-1251 bytes; this module converts it at the edges (UTF-8 files and paths) and gives the case rules
// and comparisons that the rest of the program uses on those bytes. It needs no Qt: the QString edge is
// CodePageQtU.h in the catalogue library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace codepage {

// Unicode code points of bytes 0x80..0xFF. Byte 0x98 has no character in the code page; it maps to
// U+0098 so that every byte value survives a round trip through UTF-8.
inline constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415,
    0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431,
    0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F};

// The Windows-1251 byte of a code point, or -1 when the code page has no such character.
constexpr int ByteOfCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
  for (std::size_t i = 0; i < kHighHalf.size(); ++i)
    if (kHighHalf[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

// Decodes one UTF-8 sequence at text[i]; advances i. Invalid input yields U+FFFD and skips one byte:
// so do overlong forms ("\xC0\xAF" is no "/"), surrogates and code points past U+10FFFF, which would
// otherwise let a name from outside smuggle a path separator or a dot past a check made on its UTF-8.
constexpr char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Windows-1251 bytes -> UTF-8.
std::string ToUtf8(std::string_view text);
// Appends the UTF-8 bytes of the code point CP.
void AppendUtf8(std::string& out, char32_t cp);
// UTF-8 -> Windows-1251, composed first: a letter the code page holds that arrives as a letter and a combining
// mark (a decomposed "й" or "ё") is that one letter. Characters the code page lacks (and broken UTF-8) become
// '?'; *lossless tells whether every character was kept.
std::string FromUtf8(std::string_view utf8, bool* lossless = nullptr);
// One code point of a text from outside written as Windows-1251 at To (Begin is where the text starts): a mark
// that composes with the letter before it rewrites that letter and answers 0; a character of the code page is
// written and answers 1; any other character is written as '?' and answers -1. FromUtf8's rule, for callers
// that read other encodings.
int AppendComposed(char* to, const char* begin, char32_t cp);
// Whether the bytes are well-formed UTF-8 (each sequence decodes to a character, DecodeUtf8's rules).
bool IsUtf8(std::string_view bytes);
// Whether text from a file without a byte order mark is UTF-8 rather than Windows-1251: it holds bytes from
// 0x80 up, is well-formed UTF-8, and is not a Windows-1251 text that only happens to be (letters of the code
// page alone, none of them inside a Latin word). Plain ASCII is neither and gives false.
bool ReadsAsUtf8(std::string_view bytes);
// The text of a text file from outside (a description file, a dropped or loaded ".txt"), as Windows-1251: UTF-8
// (composed, see FromUtf8) when it has the byte-order mark or ReadsAsUtf8 says so, else Windows-1251 already.
// When Cut (the bytes are the start of a longer file), a character broken off at their end is dropped from
// UTF-8 text rather than making it other text. *lossless tells whether every character was kept.
std::string TextOfFile(std::string_view bytes, bool cut = false, bool* lossless = nullptr);
// Whether the byte is a letter of the code page: Latin, А-я, Ё, ё and the other Cyrillic letters of its upper
// half (Ђ, Љ, Ў, Ґ, Є, І, Ї ...). Its signs, punctuation and the micro sign are none.
bool IsLetter(char c);

// The extension of a path (".JPG") as path text, UTF-8, with only the ASCII letters lower-cased: the
// file system's names are compared as they are, never by the code page's case rules.
std::string PathExtension(const std::filesystem::path& path);
// Whether the path's extension is Ext (ASCII, with its point) in any letter case.
bool HasExtension(const std::filesystem::path& path, std::string_view ext);

// A path as Windows-1251 text for messages and stored fields, character for character (never composed, so
// that a stored text names the same file).
std::string PathText(const std::filesystem::path& path, bool* lossless = nullptr);
// A path as a stored Windows-1251 field holds it so that it reads back the same: its Windows-1251 text when
// the code page holds every character (the form older files have), otherwise "utf8:" and its UTF-8 bytes with
// those from 0x80 up and "%" written as "%XX" (plain ASCII, so a file read in either code page keeps it).
std::string StoredPathText(const std::filesystem::path& path);
// The path a stored field names, in either form.
std::filesystem::path PathOfStoredText(std::string_view text);

// A path inside a message (a Windows-1251 text that is shown, never stored): its Windows-1251 text when
// the code page holds every character, otherwise its StoredPathText form between two kMessagePathMark
// bytes (a byte the code page leaves unassigned), which MessageToQString shows as the path itself.
inline constexpr char kMessagePathMark = '\x98';
std::string MessagePathText(const std::filesystem::path& path);

// Case rules of the code page: Latin letters, Cyrillic А-Я/а-я, Ё/ё and the other Cyrillic pairs.
char ToUpper(char c);
char ToLower(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Case-insensitive comparison (both sides upper-cased by the rules above, then by byte value): <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Comparison by byte value ("by character code"): <0, 0, >0; a prefix sorts first.
int CompareStr(std::string_view a, std::string_view b);

namespace detail {
template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <std::size_t N>
struct Win1251Buffer {
  char text[N]{};
  std::size_t size = 0;
};

template <std::size_t N>
consteval Win1251Buffer<N> Convert(const Utf8Literal<N>& lit) {
  Win1251Buffer<N> out;
  const std::string_view in(lit.text, N - 1);
  for (std::size_t i = 0; i < in.size();) {
    const int byte = ByteOfCodePoint(DecodeUtf8(in, i));
    if (byte < 0) throw std::logic_error("character outside Windows-1251 in a literal");
    out.text[out.size++] = static_cast<char>(byte);
  }
  return out;
}

#if defined(__clang__)
// Clang 14 crashes on a class-type literal template used inside a braced list; it gets the
// character-pack form (a GNU extension that both compilers know) instead.
template <char... Cs>
struct PackedLiteral {
  static constexpr char text[sizeof...(Cs) + 1] = {Cs..., '\0'};
};
template <char... Cs>
inline constexpr auto kConvertedPack = Convert(Utf8Literal<sizeof...(Cs) + 1>(PackedLiteral<Cs...>::text));
#else
template <Utf8Literal L>
inline constexpr auto kConverted = Convert(L);
#endif
}  // namespace detail

}  // namespace codepage

// "Текст"_w: a UTF-8 literal of the source as Windows-1251 text, converted at compile time.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-string-literal-operator-template"
template <typename C, C... Cs>
constexpr std::string_view operator""_w() {
  return std::string_view(codepage::detail::kConvertedPack<Cs...>.text, codepage::detail::kConvertedPack<Cs...>.size);
}
#pragma clang diagnostic pop
#else
template <codepage::detail::Utf8Literal L>
constexpr std::string_view operator""_w() {
  return std::string_view(codepage::detail::kConverted<L>.text, codepage::detail::kConverted<L>.size);
}
#endif
