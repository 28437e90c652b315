#include "CodePageU.h"

#include <algorithm>

namespace codepage {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  for (int c = 0xE0; c <= 0xFF; ++c) t[c] = static_cast<unsigned char>(c - 32);
  // Cyrillic letters outside the А-я block: lower-case byte -> upper-case byte.
  constexpr unsigned char pairs[][2] = {{0xB8, 0xA8}, {0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C},
                                        {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3},
                                        {0xB4, 0xA5}, {0xBA, 0xAA}, {0xB3, 0xB2}, {0xBF, 0xAF}, {0xBE, 0xBD}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}

constexpr std::array<unsigned char, 256> MakeLowerTable() {
  const auto upper = MakeUpperTable();
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 256; ++i)
    if (upper[i] != i) t[upper[i]] = static_cast<unsigned char>(i);
  return t;
}

constexpr auto kUpper = MakeUpperTable();
constexpr auto kLower = MakeLowerTable();

// Letters of the code page that Unicode also writes as a letter of the code page and a combining mark
// after it (the decomposed form some systems give file names and texts): {letter, mark, composed letter}.
struct TComposition {
  char32_t letter, mark, composed;
};
constexpr TComposition kCompositions[] = {
    {U'И', 0x0306, U'Й'}, {U'и', 0x0306, U'й'}, {U'Е', 0x0308, U'Ё'}, {U'е', 0x0308, U'ё'},
    {U'У', 0x0306, U'Ў'}, {U'у', 0x0306, U'ў'}, {U'Г', 0x0301, U'Ѓ'}, {U'г', 0x0301, U'ѓ'},
    {U'К', 0x0301, U'Ќ'}, {U'к', 0x0301, U'ќ'}, {U'І', 0x0308, U'Ї'}, {U'і', 0x0308, U'ї'}};

// Characters that Unicode composes into a single other one of the code page (the Kelvin sign is K), and the
// two old tone marks that stand for the acute and grave accents.
constexpr char32_t Canonical(char32_t cp) {
  switch (cp) {
    case 0x212A: return U'K';
    case 0x037E: return U';';
    case 0x0387: return 0x00B7;
    case 0x1FEF: return U'`';
    case 0x0340: return 0x0300;
    case 0x0341: return 0x0301;
    default: return cp;
  }
}

// The byte of the letter that Previous (a byte already written) and the mark make together, or -1.
int ComposedByte(char previous, char32_t mark) {
  if (mark < 0x0300 || mark > 0x036F) return -1;
  for (const TComposition& c : kCompositions)
    if (c.mark == mark && ByteOfCodePoint(c.letter) == static_cast<unsigned char>(previous))
      return ByteOfCodePoint(c.composed);
  return -1;
}

}  // namespace

int AppendComposed(char* to, const char* begin, char32_t cp) {
  cp = Canonical(cp);
  if (to != begin) {
    const int composed = ComposedByte(to[-1], cp);
    if (composed >= 0) {
      to[-1] = static_cast<char>(composed);
      return 0;
    }
  }
  const int byte = ByteOfCodePoint(cp);
  *to = byte < 0 ? '?' : static_cast<char>(byte);
  return byte < 0 ? -1 : 1;
}

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      AppendUtf8(out, kHighHalf[b - 0x80]);
  }
  return out;
}

namespace {
// Compose: marks that make a letter of the code page with the letter before them are taken with it. A path
// is converted without: its text has to name the same bytes.
std::string Convert(std::string_view utf8, bool compose, bool* lossless) {
  // Every sequence read gives one byte, so the text never grows: it is written in place, not appended.
  std::string out(utf8.size(), '\0');
  char* to = out.data();
  bool ok = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      *to++ = static_cast<char>(b);
      ++i;
      continue;
    }
    // А to я (U+0410..U+044F, "\xD0\x90".."\xD1\x8F"), most of a Russian text, map straight to 0xC0..0xFF.
    if ((b == 0xD0 || b == 0xD1) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      const char32_t cp = (char32_t{b} & 0x1F) << 6 | (next & 0x3F);
      if ((next & 0xC0) == 0x80 && cp >= 0x0410 && cp <= 0x044F) {
        *to++ = static_cast<char>(cp - 0x0410 + 0xC0);
        i += 2;
        continue;
      }
    }
    const char32_t cp = DecodeUtf8(utf8, i);
    if (!compose) {
      const int byte = ByteOfCodePoint(cp);
      if (byte < 0) ok = false;
      *to++ = byte < 0 ? '?' : static_cast<char>(byte);
      continue;
    }
    const int written = AppendComposed(to, out.data(), cp);
    if (written < 0) ok = false;
    if (written != 0) ++to;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  if (lossless) *lossless = ok;
  return out;
}

}  // namespace

std::string FromUtf8(std::string_view utf8, bool* lossless) { return Convert(utf8, true, lossless); }

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t at = i;
    // A bad sequence moves one byte on; a real U+FFFD takes three.
    if (DecodeUtf8(bytes, i) == 0xFFFD && i == at + 1) return false;
  }
  return true;
}

bool ReadsAsUtf8(std::string_view bytes) {
  const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  if (std::none_of(bytes.begin(), bytes.end(), high) || !IsUtf8(bytes)) return false;
  bool lossless = true;
  FromUtf8(bytes, &lossless);
  if (lossless) return true;
  // Short Windows-1251 texts of letters pair up into valid UTF-8 of other scripts (Её is U+0178); UTF-8 of
  // real text has continuation bytes that Windows-1251 reads as signs and punctuation. Accented Latin
  // letters pair up into Windows-1251 letters too (ü is Гј), but they stand inside Latin words, where a
  // Windows-1251 text puts no Cyrillic letter.
  const bool onlyLetters =
      std::all_of(bytes.begin(), bytes.end(), [&](char c) { return !high(c) || IsLetter(c); });
  const auto latin = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const bool insideLatinWords = std::adjacent_find(bytes.begin(), bytes.end(), [&](char a, char b) {
                                  return (high(a) && latin(b)) || (latin(a) && high(b));
                                }) != bytes.end();
  return !onlyLetters || insideLatinWords;
}

namespace {
// The bytes of a UTF-8 sequence that the text's end breaks off: a lead byte within the last three bytes whose
// sequence needs more bytes than are left, followed by continuation bytes only. 0 when the text ends whole.
std::size_t BrokenUtf8Tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}
}  // namespace

std::string TextOfFile(std::string_view bytes, bool cut, bool* lossless) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool marked = bytes.starts_with(kBom);
  if (marked) bytes.remove_prefix(kBom.size());
  // Only the end of a cut file may break a character off; a file read whole that does is no UTF-8.
  const std::string_view utf8 = cut ? bytes.substr(0, bytes.size() - BrokenUtf8Tail(bytes)) : bytes;
  if (marked || ReadsAsUtf8(utf8)) return FromUtf8(utf8, lossless);
  if (lossless) *lossless = true;
  return std::string(bytes);
}

bool IsLetter(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x80) return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  const char16_t cp = kHighHalf[b - 0x80];
  return cp >= 0x0400 && cp <= 0x04FF;
}

std::string PathExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool HasExtension(const std::filesystem::path& path, std::string_view ext) {
  const std::string have = PathExtension(path);
  if (have.size() != ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (have[i] != c) return false;
  }
  return true;
}

std::string PathText(const std::filesystem::path& path, bool* lossless) {
  return Convert(path.native(), false, lossless);
}

namespace {
constexpr std::string_view kUtf8PathMarker = "utf8:";
}

std::string StoredPathText(const std::filesystem::path& path) {
  bool lossless = true;
  std::string text = PathText(path, &lossless);
  if (lossless) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  text = kUtf8PathMarker;
  for (const char c : path.native()) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && c != '%') {
      text += c;
    } else {
      text += '%';
      text += kHex[b >> 4];
      text += kHex[b & 0x0F];
    }
  }
  return text;
}

std::filesystem::path PathOfStoredText(std::string_view text) {
  if (!text.starts_with(kUtf8PathMarker)) return std::filesystem::path(ToUtf8(text));
  text.remove_prefix(kUtf8PathMarker.size());
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return std::filesystem::path(bytes);
}

std::string MessagePathText(const std::filesystem::path& path) {
  std::string text = StoredPathText(path);
  if (!text.starts_with(kUtf8PathMarker)) return text;
  return kMessagePathMark + text + kMessagePathMark;
}

char ToUpper(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }
char ToLower(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = kUpper[static_cast<unsigned char>(a[i])];
    const int cb = kUpper[static_cast<unsigned char>(b[i])];
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
  const int r = a.compare(b);  // char_traits<char>::compare orders by unsigned byte value
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace codepage
