#pragma once
// The update list: the published versions of the program and of web-search plug-ins, as the update server
// hands them out and the update-list editor writes them (the XML document built by BuildXml, read through
// the program's tolerant XML reader). Versions compare part by part as numbers; the filter keeps what is
// newer than what is installed and what the user asked to see. Texts are Windows-1251; no widgets.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TXMLParser;
class TXMLTag;
struct TUpdateSettValues;

using TTextLines = std::vector<std::string>;

// <0, 0 or >0 as A is older than, the same as or newer than B. Parts between dots compare by their leading
// number (any length, leading zeros ignored), then by what follows it: nothing (a release) beats a suffix
// ("0 rc1"), two suffixes compare as text. Missing parts count as 0, so "2.5" equals "2.5.0".
int CompareVersions(std::string_view a, std::string_view b);

class TVersionItem {
 public:
  std::string Version;
  std::string Description;
  std::string Certificate;  // not blank: the maker has checked this version
  TTextLines Features, Bugs, Removed;

  static std::unique_ptr<TVersionItem> CreateFromXml(const TXMLTag& tag);
  void Assign(const TVersionItem& source) { *this = source; }
  // 1 rc, 2 beta, 3 alpha (the first found, in this order, in the lower-cased text), 0 a release.
  int GetKind() const;
  bool IsCertified() const;
  void BuildXml(std::string& text) const;
};

enum : std::uint8_t { ukApplication = 0, ukPluginWeb = 1 };

class TUpdateItem {
 public:
  std::vector<std::unique_ptr<TVersionItem>> Versions;
  std::string Name, Author, Url, HomePage;
  std::uint8_t Kind = ukApplication;
  bool Selected = true;  // the user's tick in the update manager
  std::string FileName;  // the plug-in's file in the plug-in folder
  std::string Sha256;    // the file's checksum in hex, when the list gives one

  static std::unique_ptr<TUpdateItem> CreateFromXml(const TXMLTag& tag);
  void AddVersionFromXml(const TXMLTag& tag);
  void AddVersion(std::unique_ptr<TVersionItem> version);
  void ClearVersions() { Versions.clear(); }
  int VersionCount() const { return static_cast<int>(Versions.size()); }
  TVersionItem* GetVersion(int index) const;
  void DeleteVersion(int index);
  void RemoveVersion(const TVersionItem* version);
  // The first version whose text equals exactly; null when none.
  TVersionItem* FindVersion(std::string_view version) const;
  // The newest version of that kind, "" when none.
  std::string GetNewestVersion(int kind) const;
  // Newest first.
  void SortVersions();
  void BuildXml(std::string& text) const;
};

// What is installed of a plug-in, for the filter.
struct TInstalledPlugin {
  std::string Name, Author, Version;
  std::string FileName;  // without its folder
};
using TInstalledPlugins = std::vector<TInstalledPlugin>;

class TUpdateList {
 public:
  static constexpr std::size_t kMaxListSize = 1 << 20;
  static constexpr std::size_t kMaxItems = 5000;
  static constexpr std::string_view kProgramName = "Kadrolix";
  static constexpr std::string_view kProgramVersion = "2.5.722";

  std::vector<std::unique_ptr<TUpdateItem>> Items;

  void Clear() { Items.clear(); }
  int Count() const { return static_cast<int>(Items.size()); }
  TUpdateItem* GetItem(int index) const;
  void AddItem(std::unique_ptr<TUpdateItem> item);
  void Delete(int index);
  void Remove(const TUpdateItem* item);
  // The first item of exactly that name and kind; null when none.
  TUpdateItem* FindItem(std::string_view name, std::uint8_t kind) const;
  bool HasItemKind(std::uint8_t kind) const;
  bool HasUpdates() const { return !Items.empty(); }
  bool IsEmpty() const { return Items.empty(); }

  // Reads an item; an item of the same name and kind takes its versions (a version of the same text is
  // replaced, another one added), else the item is appended.
  void MergeItem(const TXMLTag& tag);
  // Merges every item of the parser's first top-level "update" element; "" or why the list was refused
  // (no such element, too many items), in which case the list is unchanged.
  std::string LoadItems(const TXMLParser& parser);
  std::string LoadFromParser(const TXMLParser& parser);
  // Parses Text and merges (Replace false) or replaces the list; "" or why it was refused, the list then
  // unchanged. Refuses a text larger than kMaxListSize.
  std::string LoadFromText(std::string_view text, bool replace);

  // Items by name, each item's versions newest first.
  void Sort();
  void BuildXml(std::string& text) const;
  std::string BuildXml() const;
  // Writes BuildXml's text and a line end through a file replaced whole; false when it cannot.
  bool SaveToFile(const std::filesystem::path& fileName) const;
  // Values are written unescaped and read back through the tolerant reader, so some (a double quote in
  // a name, a "<" in a line, a line break in a description) come back different. Reads BuildXml's text
  // back and compares it with the list: "" when every value reads back the same, else a message naming
  // the first value that does not.
  std::string ReadBackDifference() const;

  // Keeps the versions newer than the installed ones that the settings let through, and drops items left
  // without versions, plug-in items whose file name is not a bare plug-in name or differs from the
  // installed plug-in's, and, unless the settings show them, plug-in versions without a certificate.
  // Uncertified plug-in items start unticked.
  void FilterNewVersions(const TInstalledPlugins& installed, const TUpdateSettValues& settings);
};

// A bare file name of a plug-in: no folder part, not hidden, ending in ".kpw" (any letter case), and short
// enough for the file system with the names written beside it (kMaxPluginFileNameBytes in UTF-8).
bool IsPluginFileName(std::string_view name);
// A name's limit: 255 bytes, less what the temporary file of the atomic write adds ("." before, ".tmp",
// the process id and a number after: 23 bytes at most); the backup's ".bak" fits within that.
inline constexpr std::size_t kMaxPluginFileNameBytes = 255 - 23;
