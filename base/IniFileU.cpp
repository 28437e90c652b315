/*
 * Holds an INI file in memory as the lines before the first header (preamble_) and a list of
 * sections, each keeping its header text and its lines as read, so Text() gives the file back line
 * for line. SetText fills this from file bytes and converts UTF-8 to Windows-1251 first. Lookups
 * match section and key names case-insensitively by the code page's rules and take the first
 * match. Writes change only the value part of an existing key line or add lines, and UpdateFile
 * writes the whole text back. FirstDamagedLine and LineOf number lines in the order Text() emits
 * them.
 */
#include "IniFileU.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "CodePageU.h"
#include "ErrorsU.h"

// Reads the file at once; a missing file leaves the object empty rather than failing.
TIniFile::TIniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) { Reload(); }

// Leaves the object empty; nothing is read until Reload or SetText is called.
TIniFile::TIniFile(std::filesystem::path fileName, TDeferred) : fileName_(std::move(fileName)) {}

void TIniFile::Reload() {
  Clear();
  std::error_code ec;
  // When existence cannot be checked, ec takes the error and the file counts as missing, giving an
  // empty object.
  if (!std::filesystem::exists(fileName_, ec)) return;
  SetText(ReadWholeFile(fileName_));
}

// Text() holds the converted Windows-1251 form, not the bytes as read, even for a file that was
// read as UTF-8.
void TIniFile::UpdateFile() const { WriteFileAtomically(fileName_, Text(), ownerOnly_); }

void TIniFile::Clear() {
  preamble_.clear();
  sections_.clear();
  // Reset here so that reloading a Windows-1251 file does not keep the UTF-8 report of a text read
  // before.
  readAsUtf8_ = false;
  firstLossyLine_ = 0;
}

std::string TIniFile::FileText(std::string_view bytes, bool* utf8, int* firstLossyLine) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool marked = bytes.starts_with(kBom);
  if (marked) bytes.remove_prefix(kBom.size());
  const bool isUtf8 = marked || codepage::ReadsAsUtf8(bytes);
  if (utf8) *utf8 = isUtf8;
  if (firstLossyLine) *firstLossyLine = 0;
  // Windows-1251 text goes back unchanged, and firstLossyLine stays 0 since nothing is converted.
  if (!isUtf8) return std::string(bytes);
  // Line by line, so that the first line losing a character can be named.
  std::string text;
  int number = 0;
  for (std::size_t at = 0; at <= bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    ++number;
    bool lossless = true;
    text += codepage::FromUtf8(bytes.substr(at, end - at), &lossless);
    // Only the first lossy line is kept; later ones leave the number as it is.
    if (!lossless && firstLossyLine && *firstLossyLine == 0) *firstLossyLine = number;
    if (end == bytes.size()) break;
    text += '\n';
    at = end + 1;
  }
  return text;
}

void TIniFile::SetText(std::string_view bytes) {
  Clear();
  // A Windows-1251 text (the usual case, and the large files) is scanned where it lies, uncopied.
  std::string text;
  // FileText repeats this test; it is made here first so that a converted copy is built only for
  // UTF-8 input.
  if (bytes.starts_with("\xEF\xBB\xBF") || codepage::ReadsAsUtf8(bytes)) {
    text = FileText(bytes, &readAsUtf8_, &firstLossyLine_);
    // From here on, bytes views the local text, which lives until ScanLines is done.
    bytes = text;
  }
  TSection* current = nullptr;
  ScanLines(bytes, [&](const TLineView& view) {
    if (view.kind == TLineKind::Header) {
      sections_.push_back({std::string(view.name), std::string(view.line), {}});
      // Taken again after every push_back, since growing sections_ can move the section that
      // current pointed at.
      current = &sections_.back();
    } else if (!current) {
      // Every line before the first header, key lines included, goes here, where no lookup finds
      // it.
      preamble_.emplace_back(view.line);
    } else if (view.kind == TLineKind::Key) {
      current->lines.push_back({std::string(view.name), std::string(view.line), true});
    } else {
      // Comments, blanks and unrecognized lines are kept with an empty key so that Text() writes
      // them back in place.
      current->lines.push_back({std::string(), std::string(view.line), false});
    }
  });
}

std::string TIniFile::Text() const {
  std::string out;
  for (const std::string& line : preamble_) out.append(line).append("\r\n");
  for (const TSection& section : sections_) {
    out.append(section.header).append("\r\n");
    for (const TLine& line : section.lines) out.append(line.text).append("\r\n");
  }
  return out;
}

int TIniFile::FirstDamagedLine() const {
  // A line is damaged when it holds a control character other than tab, or DEL. A line not taken
  // as a header or key is also damaged when it is neither blank nor a ';' or '#' comment.
  const auto damaged = [](const std::string& line, bool taken) {
    for (const char c : line) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && c != '\t') || b == 0x7F) return true;
    }
    if (taken) return false;
    const std::string_view trimmed = TrimBlanks(line);
    return !trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#';
  };
  // Counts from 1 in Text() order: with two preamble lines the first header is 3 and its first
  // line is 4. 0 means that no line is damaged.
  int number = 0;
  for (const std::string& line : preamble_) {
    ++number;
    if (damaged(line, false)) return number;
  }
  for (const TSection& section : sections_) {
    ++number;
    if (damaged(section.header, true)) return number;
    for (const TLine& line : section.lines) {
      ++number;
      if (damaged(line.text, line.isKey)) return number;
    }
  }
  return 0;
}

int TIniFile::LineOf(std::string_view section, std::string_view key) const {
  const TLine* found = FindKey(section, key);
  if (!found) return 0;
  // Counted as FirstDamagedLine counts: the lines before the first section, then each header and its lines.
  int number = static_cast<int>(preamble_.size());
  for (const TSection& s : sections_) {
    ++number;
    for (const TLine& line : s.lines) {
      ++number;
      if (&line == found) return number;
    }
  }
  return 0;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view section) {
  // The argument is trimmed, but stored names are compared as they are; when a name repeats, the
  // first section wins.
  const std::string_view name = TrimBlanks(section);
  for (TSection& s : sections_)
    if (codepage::SameText(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const {
  // The non-const lookup changes nothing, so casting away const here only reuses it.
  return const_cast<TIniFile*>(this)->FindSection(section);
}

const TIniFile::TLine* TIniFile::FindKey(std::string_view section, std::string_view key) const {
  const TSection* s = FindSection(section);
  if (!s) return nullptr;
  const std::string_view name = TrimBlanks(key);
  for (const TLine& line : s->lines)
    if (line.isKey && codepage::SameText(line.key, name)) return &line;
  return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

std::string TIniFile::LossyLineText(const std::filesystem::path& fileName, int line) {
  return std::string("Файл \""_w) + codepage::PathText(fileName) + std::string("\" записан в UTF-8, и в строке "_w) +
         std::to_string(line) +
         std::string(" есть буквы, которых нет в кодировке Windows-1251: при записи они заменяются знаком \"?\". "
                     "Прежний файл сохраняется рядом с расширением .bak."_w);
}

std::string TIniFile::DecodeValue(std::string_view raw) { return std::string(DecodedView(raw)); }

// Control characters other than tab become spaces so that the value stays on one line. A value
// that starts or ends with a blank or '"' is wrapped in quotes, so ' x' is stored as '" x"'.
std::string TIniFile::EncodeValue(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F') c = ' ';
  if (!out.empty() && (IsBlank(out.front()) || IsBlank(out.back()) || out.front() == '"' || out.back() == '"'))
    out = '"' + out + '"';
  return out;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const TLine* line = FindKey(section, key);
  if (!line) return std::string(def);
  // A key that is present with an empty value reads as empty, not as Def; the value is the text
  // after the first '='.
  return DecodeValue(std::string_view(line->text).substr(line->text.find('=') + 1));
}

// Accepts one optional sign, then '$' or "0x" for hexadecimal, because from_chars takes neither a
// prefix nor a sign for an unsigned result. Value is left unchanged on failure.
bool TIniFile::ParseInteger(std::string_view text, int& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A second sign, as in "--5" or "-$-5", is refused.
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (base == 16) {
    // Hexadecimal text is the 32-bit pattern ("$FFFFFFFF" is -1).
    if (magnitude > 0xFFFFFFFFull) return false;
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    // Negation wraps in 32 bits: "-$1" gives 0xFFFFFFFF, which is -1.
    if (negative) bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
  }
  const long long signedValue = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  // Decimal input keeps to int's range: "-2147483648" is accepted and "2147483648" is not.
  if (magnitude > 0x80000000ull || signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  value = static_cast<int>(signedValue);
  return true;
}

// A comma reads as the decimal point, so "1,5" and "1.5" both give 1.5.
bool TIniFile::ParseFloat(std::string_view text, double& value) {
  std::string s(text);
  std::replace(s.begin(), s.end(), ',', '.');
  std::string_view v(s);
  // One leading '+' is skipped, since from_chars refuses it; a second one is refused.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() == '+') return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed, std::chars_format::general);
  // isfinite refuses "inf" and "nan", which from_chars accepts.
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string TIniFile::FormatFloat(double value) {
  char buffer[64];
  // Fifteen significant digits in general format, with a comma for the point: 0.1 is written as
  // "0,1", which ParseFloat reads back.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  int value = 0;
  // A missing key and an unparsable value both give Def.
  return ParseInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any nonzero integer is true; text such as "true" does not parse and gives Def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  double value = 0;
  return ParseFloat(ReadString(section, key, ""), value) ? value : def;
}

void TIniFile::WriteRaw(std::string_view section, std::string_view key, const std::string& encoded) {
  const std::string keyName(TrimBlanks(key));
  TSection* s = FindSection(section);
  if (!s) {
    // A blank line between sections, as people write them.
    if (!sections_.empty()) {
      // last is used only before the push_back below, which can move the section it belongs to.
      std::vector<TLine>& last = sections_.back().lines;
      // An empty last section also gets the blank line; a file with only a preamble gets none,
      // because sections_ is empty.
      if (last.empty() || !TrimBlanks(last.back().text).empty()) last.push_back({});
    }
    const std::string name(TrimBlanks(section));
    // The header is built from the trimmed name, so later lookups with that name find it.
    sections_.push_back({name, "[" + name + "]", {}});
    s = &sections_.back();
  }
  // insertAt ends after the last key line before a match, or at 0 in a section without keys, so a
  // new key then goes above any comments. Lines {k1, comment, blank} give 1.
  std::size_t insertAt = 0;
  for (std::size_t i = 0; i < s->lines.size(); ++i) {
    TLine& line = s->lines[i];
    if (!line.isKey) continue;
    if (codepage::SameText(line.key, keyName)) {
      // Only the value changes: the name keeps the file's spelling and the line its blanks around "=".
      std::size_t valueAt = line.text.find('=') + 1;
      while (valueAt < line.text.size() && IsBlank(line.text[valueAt])) ++valueAt;
      // Only the first matching key changes: "Name = old" becomes "Name = new".
      line.text.replace(valueAt, std::string::npos, encoded);
      return;
    }
    insertAt = i + 1;
  }
  // New keys follow the last key, so blank lines at the end of the section stay there.
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(insertAt), TLine{keyName, keyName + "=" + encoded, true});
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  WriteRaw(section, key, EncodeValue(value));
}

void TIniFile::WriteQuotedString(std::string_view section, std::string_view key, std::string_view value) {
  std::string inner(value);
  // Only CR and LF become spaces here, unlike in EncodeValue, and the quotes are added whatever
  // the value holds.
  std::replace(inner.begin(), inner.end(), '\r', ' ');
  std::replace(inner.begin(), inner.end(), '\n', ' ');
  WriteRaw(section, key, '"' + inner + '"');
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteRaw(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  // Written as "1" or "0"; ReadBool takes any nonzero integer as true.
  WriteRaw(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  // The comma decimal of FormatFloat is what ParseFloat expects.
  WriteRaw(section, key, FormatFloat(value));
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  // A name repeated in any letter case appears once, in the spelling and position of its first
  // header; the scan is quadratic in the number of sections.
  for (const TSection& s : sections_) {
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return codepage::SameText(n, s.name); });
    if (!seen) names.push_back(s.name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  // Built on ReadSectionValues, so a key repeated in another case appears once, and values are
  // decoded only to be dropped.
  for (auto& [key, value] : ReadSectionValues(section)) keys.push_back(std::move(key));
  return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  const TSection* s = FindSection(section);
  if (!s) return values;
  std::unordered_set<std::string> seen;
  for (const TLine& line : s->lines) {
    // UpperCase folds letters the same way SameText compares them, so the first of keys that
    // differ only in case is kept, the same one ReadString reads. Only the first section with that
    // name is read.
    if (!line.isKey || !seen.insert(codepage::UpperCase(line.key)).second) continue;
    values.emplace_back(line.key, DecodeValue(std::string_view(line.text).substr(line.text.find('=') + 1)));
  }
  return values;
}

void TIniFile::VisitSectionValues(std::string_view section,
                                  const std::function<void(std::string_view, std::string_view)>& visit) const {
  const TSection* s = FindSection(section);
  if (!s) return;
  for (const TLine& line : s->lines) {
    if (!line.isKey) continue;
    const std::string_view text = line.text;
    // Unlike ReadSectionValues, every repeated key is visited. visit gets views into the stored
    // lines rather than copies, so it must not change this object during the walk.
    visit(line.key, DecodedView(text.substr(text.find('=') + 1)));
  }
}

void TIniFile::EraseSection(std::string_view section) {
  const std::string_view name = TrimBlanks(section);
  // Removes every section with that name, whereas the lookups see only the first; the preamble is
  // left alone.
  std::erase_if(sections_, [&](const TSection& s) { return codepage::SameText(s.name, name); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TSection* s = FindSection(section);
  if (!s) return;
  const std::string_view name = TrimBlanks(key);
  const auto it = std::find_if(s->lines.begin(), s->lines.end(),
                               [&](const TLine& line) { return line.isKey && codepage::SameText(line.key, name); });
  // Only the first matching key is removed; a repeat of it further down then becomes the one that
  // reads find.
  if (it != s->lines.end()) s->lines.erase(it);
}
