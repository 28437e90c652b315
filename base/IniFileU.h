#pragma once
// INI files as this program reads and writes them: section and key names match without regard to letter
// case, values are trimmed of blanks when read and lose one pair of enclosing double quotes, keys stay in
// the order they were written, and the first of duplicate sections or keys wins. A write changes only the
// value: names keep the spelling the file gives them. Text is Windows-1251 bytes, passed through untouched;
// a file in UTF-8 (with a byte order mark, or without one where codepage::ReadsAsUtf8 says so, as a Linux
// editor saves it) is read as UTF-8 into Windows-1251 and written back in Windows-1251.
//
// The whole file is held in memory; UpdateFile() replaces the file on disk in one step (temporary file in
// the same folder, flushed, synced and renamed over the old one), so a failed write never leaves half a
// file. Lines the layer does not understand (comments, lines without "=") are kept as they are.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SafeFileU.h"

class TIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty file. A file that exists but cannot be
  // read raises EInOutError.
  explicit TIniFile(std::filesystem::path fileName);
  // Makes the object without touching the disk; Reload() reads the file later.
  struct TDeferred {};
  TIniFile(std::filesystem::path fileName, TDeferred);

  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::filesystem::path& FileName() const { return fileName_; }

  // Files that hold secrets (Config.ini) are created readable by their owner only. Otherwise a replaced
  // file keeps its permissions and a new one gets the usual ones.
  void SetOwnerOnly(bool ownerOnly) { ownerOnly_ = ownerOnly; }
  bool OwnerOnly() const { return ownerOnly_; }

  // Discards what is held and reads the file again (a missing file gives an empty one). EInOutError
  // when the file exists but cannot be read; the content is then empty.
  void Reload();
  // Writes the content in place of the file, atomically. EInOutError on failure; the old file stays whole.
  void UpdateFile() const;

  // The content as the bytes UpdateFile writes (CR LF line ends), and its replacement from bytes (any
  // line end, Windows-1251 or UTF-8). For callers that keep INI text elsewhere, and for tests.
  std::string Text() const;
  void SetText(std::string_view bytes);
  // Whether the last text read was UTF-8, and the number (from 1) of its first line holding a character
  // that Windows-1251 lacks (held as '?', so the next write loses it); 0 when every character was kept.
  bool ReadAsUtf8() const { return readAsUtf8_; }
  int FirstLossyLine() const { return firstLossyLine_; }
  // Empties the content (the file on disk is untouched until UpdateFile).
  void Clear();

  // The number (from 1) of the first line of the content the layer could not take: one that is neither
  // blank, a comment (";" or "#"), a section header nor a key, or one holding bytes that are no text
  // (control characters other than a tab, DEL). 0 when every line was taken.
  int FirstDamagedLine() const;
  // The number (from 1) of the line a read of the key takes its value from; 0 when the key is missing.
  int LineOf(std::string_view section, std::string_view key) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The value as read: trimmed of blanks and tabs, one pair of enclosing double quotes dropped.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal (or "$"/"0x" hexadecimal) 32-bit integer; any other text gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // Read as an integer, non-zero is true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Decimal separator "," or "."; an unreadable or non-finite value gives the default.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;

  // A value that begins or ends with a blank, a tab or a double quote is written enclosed in double
  // quotes, so that it reads back exactly. Line breaks and the other control characters but the tab become
  // blanks (the file is line-based, and FirstDamagedLine calls them damage). The key is appended to its section (made at the end when missing) or its value replaced
  // in place, the key and section names keeping their spelling in the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Always encloses the value in double quotes.
  void WriteQuotedString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Up to 15 significant digits, decimal separator ",".
  void WriteFloat(std::string_view section, std::string_view key, double value);

  // Section names in file order (each name once); the key names of a section in file order.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The keys of a section with their values as a read gives them, in file order, each key once (the
  // first wins). One pass over the section, for sections with many keys.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;
  // Every key line of the first section of that name, in file order with duplicate keys included (the
  // caller settles which wins), the value as a read gives it. Key and value are views into the content,
  // valid until it changes: nothing is copied, for sections of thousands of keys.
  void VisitSectionValues(std::string_view section,
                          const std::function<void(std::string_view key, std::string_view value)>& visit) const;
  // Removes every section of that name with its keys; removes one key of a section.
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // The text forms, usable apart from a file.
  static std::string FormatFloat(double value);
  static bool ParseInteger(std::string_view text, int& value);
  static bool ParseFloat(std::string_view text, double& value);
  // The Windows-1251 text of a file's bytes as SetText takes them: a byte order mark dropped, UTF-8 (marked,
  // or where codepage::ReadsAsUtf8 says so) converted; *Utf8 and *FirstLossyLine as ReadAsUtf8 and
  // FirstLossyLine tell. For readers that scan a file's text without building the content.
  static std::string FileText(std::string_view bytes, bool* utf8 = nullptr, int* firstLossyLine = nullptr);
  // The message about a file read as UTF-8 whose line holds letters Windows-1251 lacks.
  static std::string LossyLineText(const std::filesystem::path& fileName, int line);
  // Trims and removes one pair of enclosing double quotes, as a read does.
  static std::string DecodeValue(std::string_view raw);
  // Quotes where a read would otherwise change the value.
  static std::string EncodeValue(std::string_view value);
  // DecodeValue without the copy.
  static std::string_view DecodedView(std::string_view raw);

  // How the layer sees one line of INI text.
  enum class TLineKind { Header, Key, Other };
  struct TLineView {
    TLineKind kind = TLineKind::Other;
    std::string_view line;   // the whole line, without its line end
    std::string_view name;   // a header's section name or a key line's key, trimmed
    std::string_view value;  // a key line's value as a read gives it
  };
  // Visits the lines of the text in order, split at CR LF, LF or CR. This is the one place that tells
  // headers, keys and other lines apart: SetText builds the content from it, and readers that only need
  // one pass over a large file use it without building the content.
  template <class F>
  static void ScanLines(std::string_view bytes, F&& visit);

 private:
  struct TLine {
    std::string key;   // trimmed key; empty for a kept line that is no key (comment, blank, no "=")
    std::string text;  // the whole line as it stands in the file
    bool isKey = false;
  };
  struct TSection {
    std::string name;         // as written in the file
    std::string header;       // the header line as it stands
    std::vector<TLine> lines;
  };

  TSection* FindSection(std::string_view section);
  const TSection* FindSection(std::string_view section) const;
  const TLine* FindKey(std::string_view section, std::string_view key) const;
  void WriteRaw(std::string_view section, std::string_view key, const std::string& encoded);

  std::filesystem::path fileName_;
  bool ownerOnly_ = false;
  std::vector<std::string> preamble_;  // lines before the first section, kept but never read
  std::vector<TSection> sections_;
  bool readAsUtf8_ = false;
  int firstLossyLine_ = 0;

  // Keys, section names and values are trimmed of spaces and tabs only.
  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
  static std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
  }
};

inline std::string_view TIniFile::DecodedView(std::string_view raw) {
  std::string_view value = TrimBlanks(raw);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

template <class F>
void TIniFile::ScanLines(std::string_view bytes, F&& visit) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* pos = begin;
  while (pos < end) {
    // A plain scan: find_first_of looks up each byte in the set through a call of its own.
    const char* stop = pos;
    while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
    TLineView view;
    view.line = std::string_view(pos, static_cast<std::size_t>(stop - pos));
    pos = stop;
    if (pos < end) pos += (*pos == '\r' && pos + 1 < end && pos[1] == '\n') ? 2 : 1;

    const std::string_view trimmed = TrimBlanks(view.line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      std::string_view name = trimmed.substr(1);
      const std::size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      view.kind = TLineKind::Header;
      view.name = TrimBlanks(name);
    } else if (!trimmed.empty() && trimmed.front() != ';') {
      const std::size_t eq = view.line.find('=');
      if (eq != std::string_view::npos) {
        view.name = TrimBlanks(view.line.substr(0, eq));
        if (!view.name.empty()) {
          view.kind = TLineKind::Key;
          view.value = DecodedView(view.line.substr(eq + 1));
        }
      }
    }
    visit(static_cast<const TLineView&>(view));
  }
}

