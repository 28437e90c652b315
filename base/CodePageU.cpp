#include "CodePageU.h"

#include <algorithm>

namespace codepage {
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

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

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

std::string FromUtf8(std::string_view utf8, bool* lossless) {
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
    const int byte = ByteOfCodePoint(DecodeUtf8(utf8, i));
    if (byte < 0) ok = false;
    *to++ = byte < 0 ? '?' : static_cast<char>(byte);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  if (lossless) *lossless = ok;
  return out;
}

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

std::string PathText(const std::filesystem::path& path, bool* lossless) { return FromUtf8(path.string(), lossless); }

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
