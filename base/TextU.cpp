/*
 * Text helpers: trimming, strict parsing of integers and decimal numbers (comma or point as
 * separator), search with 1-based positions, and case-insensitive cutting of text between two
 * markers. SplitAtMarkers, TextBetween and CutBetween each find their bounds through FindBetween,
 * which searches a lower-cased copy; they differ only in what they return or change.
 */
#include "TextU.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "CodePageU.h"
#include "VariantU.h"

// ---- Text helpers ------------------------------------------------------------------------------------

namespace {
// Any byte up to and including space counts as blank (tab, newline, other control bytes); the cast
// keeps bytes from 128 up, such as UTF-8 letters, from counting.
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

std::string Trim(std::string_view text) { return std::string(TrimText(text)); }

// ---- Numbers and validators -------------------------------------------------------------------------

int IntegerOrZero(std::string_view text) {
  int value = 0;
  const std::string_view trimmed = TrimText(text);
  // Blank text and text that does not parse both give 0, so "0" and junk cannot be told apart
  // here.
  return trimmed.empty() || !TryStrToInt(trimmed, value) ? 0 : value;
}

bool TryStrToInt(std::string_view text, int& value) {
  // Only spaces and tabs are skipped, and only in front: from_chars must use up the rest, so "12 "
  // fails.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string_view s = text.substr(i);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // This check also rejects a second sign: "--5" leaves "-5", which from_chars would otherwise
  // take.
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  // Parsing the magnitude into long long lets "-2147483648" pass: 2147483648 is read, negated, and
  // then fits int; a value too large even for long long fails in from_chars.
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(v);
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string s(text.substr(i));
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.erase(0, 1);
  }
  // Digits, one separator and an exponent only: no "inf", "nan" or hexadecimal forms.
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == ',' || s.front() == '.'))
    return false;
  // Signs may still appear inside, as in an exponent ("1e-5").
  for (const char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != ',' && c != '.' && c != 'e' && c != 'E' && c != '+' &&
        c != '-')
      return false;
  // "3,5" becomes "3.5"; with two separators ("1,2.3") from_chars stops at the second and the end
  // check fails.
  std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  value = negative ? -v : v;
  return true;
}

bool IsValidIntegerText(std::string_view text) {
  int v = 0;
  // Empty or blank text is accepted, so an empty field passes.
  return Trim(text).empty() || TryStrToInt(text, v);
}

bool IsValidFloatText(std::string_view text) {
  double v = 0;
  return Trim(text).empty() || TryStrToFloat(text, v);
}

bool IsDigitsOnly(std::string_view text) {
  // Empty text is false; no sign is allowed.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Text helpers ------------------------------------------------------------------------------------

std::string FormatWithText(std::string_view pattern, std::string_view text) {
  std::string result(pattern);
  // Only the first "%s" is replaced; a pattern without one comes back unchanged.
  if (const std::size_t at = result.find("%s"); at != std::string::npos) result.replace(at, 2, text);
  return result;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty From would match at every position without advancing, so the text is returned as it
  // is.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search resumes after each match, so inserted text is not searched again: "aaa" with "aa"
  // to "b" gives "ba".
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out += text.substr(pos, hit - pos);
    out += to;
  }
  out += text.substr(pos);
  return out;
}

int PosFrom(std::string_view sub, std::string_view text, int start) {
  // Positions are 1-based and 0 means not found; a start below 1 searches from the beginning.
  // PosFrom("b", "abcb", 3) searches from index 2 and returns 4.
  if (sub.empty() || start > static_cast<int>(text.size())) return 0;
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  const std::size_t hit = text.find(sub, from);
  return hit == std::string_view::npos ? 0 : static_cast<int>(hit) + 1;
}

int LastPos(std::string_view sub, std::string_view text) {
  // Unlike PosFrom, the not-found answer here is -1; a hit is still 1-based.
  if (sub.empty()) return -1;
  const std::size_t hit = text.rfind(sub);
  return hit == std::string_view::npos ? -1 : static_cast<int>(hit) + 1;
}

namespace {

// Piece bounds [begin, end) and the start of the rest; false when a marker is missing.
bool FindBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker, std::size_t& begin,
                 std::size_t& end, std::size_t& restStart, std::size_t& markerStart) {
  // Lower-casing keeps every byte in place, so positions in the lowered text apply to the text itself.
  const std::string lowerText = codepage::LowerCase(text);
  begin = 0;
  markerStart = 0;
  // An empty start marker makes the piece begin at the start of the text.
  if (!startMarker.empty()) {
    const std::size_t hit = lowerText.find(codepage::LowerCase(startMarker));
    if (hit == std::string::npos) return false;
    markerStart = hit;
    begin = hit + startMarker.size();
  }
  // With no end marker the piece runs to the end and no rest remains.
  if (endMarker.empty()) {
    end = restStart = text.size();
    return true;
  }
  // The end marker is sought only after the start marker, so "[a]b]" with "[" and "]" gives "a".
  const std::size_t hit = lowerText.find(codepage::LowerCase(endMarker), begin);
  if (hit == std::string::npos) return false;
  end = hit;
  restStart = hit + endMarker.size();
  return true;
}

}  // namespace

bool SplitAtMarkers(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                    std::string& piece, std::string& rest) {
  std::size_t begin, end, restStart, markerStart;
  // On failure the piece is empty and the rest is the whole text.
  if (!FindBetween(text, startMarker, endMarker, begin, end, restStart, markerStart)) {
    piece.clear();
    rest = std::string(text);
    return false;
  }
  piece = std::string(text.substr(begin, end - begin));
  rest = std::string(text.substr(restStart));
  return true;
}

bool TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                 std::string& piece) {
  std::string rest;
  return SplitAtMarkers(text, startMarker, endMarker, piece, rest);
}

std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
  std::string piece;
  TextBetween(text, startMarker, endMarker, piece);
  return piece;
}

void CutBetween(std::string& text, std::string_view startMarker, std::string_view endMarker, std::string& piece) {
  std::size_t begin, end, restStart, markerStart;
  piece.clear();
  if (!FindBetween(text, startMarker, endMarker, begin, end, restStart, markerStart)) return;
  piece = text.substr(begin, end - begin);
  // An empty piece leaves the text with its markers; otherwise the markers and piece go:
  // "x<a>y</a>z" gives piece "y" and text "xz".
  if (piece.empty()) return;
  text = text.substr(0, markerStart) + text.substr(restStart);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Text shorter than the prefix never matches.
  return text.size() >= prefix.size() && codepage::SameText(text.substr(0, prefix.size()), prefix);
}
