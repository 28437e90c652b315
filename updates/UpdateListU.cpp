/*
 * Reads, merges, sorts, writes and filters an update list of program and web plug-in items, each
 * holding its versions. Text goes through a TXMLParser, and the "item" children of its first
 * top-level "update" element become TUpdateItems. An item with the same name and kind as one
 * already read takes over its versions. BuildXml writes the same shape back with attribute and
 * text values unescaped. ReadBackDifference therefore parses the written text again and compares
 * it field by field to find the first value that does not survive. FilterNewVersions trims the
 * list against installed plug-ins and the settings, and IsPluginFileName checks the names that
 * plug-in downloads will write.
 */
#include "UpdateListU.h"

#include <algorithm>

#include "CodePageU.h"
#include "SafeFileU.h"
#include "SettingsU.h"
#include "TextU.h"
#include "XMLParserU.h"

namespace {

const char* const kCrLf = "\r\n";

// The leading digits of a part without leading zeros, and what follows them.
void SplitPart(std::string_view part, std::string_view& number, std::string_view& suffix) {
  // For example, "007rc1" gives number "7" and suffix "rc1", "rc" gives an empty number and suffix
  // "rc", and "0" gives an empty number, just like a missing part.
  std::size_t digits = 0;
  while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
  number = part.substr(0, digits);
  suffix = part.substr(digits);
  while (!number.empty() && number.front() == '0') number.remove_prefix(1);
}

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareParts(std::string_view a, std::string_view b) {
  std::string_view numberA, suffixA, numberB, suffixB;
  SplitPart(a, numberA, suffixA);
  SplitPart(b, numberB, suffixB);
  // With leading zeros gone, a longer digit run is the larger number: "10" against "9" gives 1.
  // Runs of equal length then compare as text, which matches numeric order for any length without
  // overflow.
  if (numberA.size() != numberB.size()) return numberA.size() < numberB.size() ? -1 : 1;
  if (const int c = numberA.compare(numberB); c != 0) return Sign(c);
  // A part without a suffix beats one with a suffix: "1" against "1rc" gives 1. Two suffixes
  // compare as bytes, so "rc1" is older than "rc2".
  if (suffixA.empty() != suffixB.empty()) return suffixA.empty() ? 1 : -1;
  return Sign(suffixA.compare(suffixB));
}

// "2.5" yields "2" and leaves "5", then yields "5" and leaves "". Once rest is empty, the part
// returned is empty, which CompareParts treats as 0 with no suffix.
std::string_view NextPart(std::string_view& rest) {
  const std::size_t dot = rest.find('.');
  const std::string_view part = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return part;
}

// The value is appended raw, so a double quote inside it ends the attribute when the text is read
// back. ReadBackDifference reports such cases.
void Attribute(std::string& text, std::string_view name, std::string_view value) {
  text += ' ';
  text += name;
  text += "=\"";
  text += value;
  text += '"';
}

// Each line becomes its own element followed by CRLF. An empty list writes nothing.
void Lines(std::string& text, const TTextLines& lines, std::string_view tag) {
  for (const std::string& line : lines) {
    text += '<';
    text += tag;
    text += '>';
    text += line;
    text += "</";
    text += tag;
    text += '>';
    text += kCrLf;
  }
}

void AppendTexts(TTextLines& lines, const TXMLTag& tag, std::string_view name) {
  for (const TXMLTag* child : tag.FindChildren(name)) lines.push_back(child->Text);
}

// Only the first top-level "update" element is used; any later one is ignored.
const TXMLTag* FirstUpdateElement(const TXMLParser& parser) {
  const TXMLTags found = parser.Root.FindChildren("update");
  return found.empty() ? nullptr : found.front();
}

// The characters of Value that the list's reader takes otherwise, for the message: in an attribute the
// quote ends the value and a backslash takes the character after it; in a text the markup and the
// reader's delimiters end or drop tokens, and line breaks vanish.
std::string ReaderCharsIn(std::string_view value, bool attribute) {
  // For example, the attribute value a"b reports only the quote, while a text holding a tab and a
  // line break also gets the two word entries. Each found character is wrapped in the same marks
  // that Quoted uses.
  const std::string_view set = attribute ? std::string_view("\"\\") : std::string_view("\"'<>=;?*/\\");
  std::string found;
  const auto add = [&found](std::string_view what) {
    if (!found.empty()) found += ", ";
    found += what;
  };
  for (const char c : set)
    if (value.find(c) != std::string_view::npos) add(std::string("\xAB") + c + "\xBB");
  if (!attribute && value.find_first_of("\r\n") != std::string_view::npos) add("перевод строки"_w);
  if (!attribute && value.find('\t') != std::string_view::npos) add("табуляция"_w);
  return found;
}

// Where the list and what its text reads back as differ first; empty when nowhere.
struct TReadBackCompare {
  // A non-empty place marks the first difference found. Callers stop at the first failing
  // comparison, so later calls do not overwrite it.
  std::string place, value;
  bool attribute = false;

  // On a difference, Same records the label after Where, the written value, and whether it was an
  // attribute. ReaderCharsIn later uses that flag to choose which characters to list.
  bool Same(std::string_view label, const std::string& written, const std::string& read, bool isAttribute,
            const std::string& where) {
    if (written == read) return true;
    place = where + std::string(label);
    value = written;
    attribute = isAttribute;
    return false;
  }
  // A read line that is missing counts as "". For example, written {"a","b"} against read {"a"}
  // fails at "b". A written empty last line with no read counterpart passes here and is caught by
  // the size check.
  bool SameLines(std::string_view label, const TTextLines& written, const TTextLines& read, const std::string& where) {
    for (std::size_t i = 0; i < written.size(); ++i) {
      const std::string line = i < read.size() ? read[i] : std::string();
      if (!Same(label, written[i], line, false, where)) return false;
    }
    if (written.size() == read.size()) return true;
    // More lines came back than were written: a line that held markup of the list.
    place = where + std::string(label);
    value = written.empty() ? std::string() : written.back();
    return false;
  }
};

std::string Quoted(std::string_view text) { return "\xAB" + std::string(text) + "\xBB"; }


}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    if (const int c = CompareParts(NextPart(a), NextPart(b)); c != 0) return c;
  }
  return 0;
}

// ---- TVersionItem -----------------------------------------------------------------------------------------

std::unique_ptr<TVersionItem> TVersionItem::CreateFromXml(const TXMLTag& tag) {
  // Features, bugs and removed lines keep the order of their child elements.
  auto version = std::make_unique<TVersionItem>();
  version->Version = tag.GetAttribute("value");
  version->Certificate = tag.GetAttribute("certificate");
  // The reader keeps a blank for each line end around the text; trimmed, a list read and written again
  // stays the same.
  version->Description = Trim(tag.Text);
  AppendTexts(version->Features, tag, "feature");
  AppendTexts(version->Bugs, tag, "bug");
  AppendTexts(version->Removed, tag, "removed");
  return version;
}

// The checks run in the order rc, beta, alpha, so a text holding both "beta" and "rc" counts as 1.
// GetNewestVersion and FilterNewVersions use these numbers, where 0 means a release.
int TVersionItem::GetKind() const {
  const std::string lower = codepage::LowerCase(Version);
  if (lower.find("rc") != std::string::npos) return 1;
  if (lower.find("beta") != std::string::npos) return 2;
  if (lower.find("alpha") != std::string::npos) return 3;
  return 0;
}

// A certificate of blanks only counts as none.
bool TVersionItem::IsCertified() const { return !Trim(Certificate).empty(); }

// The certificate attribute is always written, even when empty. The description is written raw and
// untrimmed, and only when it is not blank.
void TVersionItem::BuildXml(std::string& text) const {
  text += "<version";
  Attribute(text, "value", Version);
  Attribute(text, "certificate", Certificate);
  text += '>';
  text += kCrLf;
  if (!Trim(Description).empty()) {
    text += Description;
    text += kCrLf;
  }
  Lines(text, Features, "feature");
  Lines(text, Bugs, "bug");
  Lines(text, Removed, "removed");
  text += "</version>";
  text += kCrLf;
}

// ---- TUpdateItem ------------------------------------------------------------------------------------------

std::unique_ptr<TUpdateItem> TUpdateItem::CreateFromXml(const TXMLTag& tag) {
  auto item = std::make_unique<TUpdateItem>();
  item->Name = tag.GetAttribute("name");
  item->Author = tag.GetAttribute("author");
  item->Url = tag.GetAttribute("url");
  item->HomePage = tag.GetAttribute("homepage");
  item->FileName = tag.GetAttribute("filename");
  item->Sha256 = tag.GetAttribute("sha256");
  // Any other type, a missing one included, reads as an application item.
  item->Kind = tag.GetAttribute("type") == "plugin_web" ? ukPluginWeb : ukApplication;
  for (const TXMLTag* version : tag.FindChildren("version")) item->AddVersionFromXml(*version);
  return item;
}

void TUpdateItem::AddVersionFromXml(const TXMLTag& tag) { AddVersion(TVersionItem::CreateFromXml(tag)); }

void TUpdateItem::AddVersion(std::unique_ptr<TVersionItem> version) {
  if (version) Versions.push_back(std::move(version));
}

TVersionItem* TUpdateItem::GetVersion(int index) const {
  return index >= 0 && index < VersionCount() ? Versions[static_cast<std::size_t>(index)].get() : nullptr;
}

void TUpdateItem::DeleteVersion(int index) {
  if (index >= 0 && index < VersionCount()) Versions.erase(Versions.begin() + index);
}

// Every entry holding that pointer is erased and its object destroyed, so the caller's pointer
// must not be used afterwards.
void TUpdateItem::RemoveVersion(const TVersionItem* version) {
  std::erase_if(Versions, [version](const auto& v) { return v.get() == version; });
}

TVersionItem* TUpdateItem::FindVersion(std::string_view version) const {
  for (const auto& v : Versions)
    if (v->Version == version) return v.get();
  return nullptr;
}

// The first match of the kind seeds the result, and later ones replace it only when newer. For
// example, kind 0 among "1.2", "1.10" and "2.0rc" gives "1.10".
std::string TUpdateItem::GetNewestVersion(int kind) const {
  std::string newest;
  bool found = false;
  for (const auto& v : Versions) {
    if (v->GetKind() != kind) continue;
    if (!found || CompareVersions(v->Version, newest) > 0) newest = v->Version;
    found = true;
  }
  return newest;
}

// Versions that compare equal, such as "2.5" and "2.5.0", keep their relative order.
void TUpdateItem::SortVersions() {
  std::stable_sort(Versions.begin(), Versions.end(),
                   [](const auto& a, const auto& b) { return CompareVersions(a->Version, b->Version) > 0; });
}

void TUpdateItem::BuildXml(std::string& text) const {
  text += "<item";
  // A Kind other than the two known ones writes type="", which reads back as an application item.
  Attribute(text, "type", Kind == ukApplication ? "application" : Kind == ukPluginWeb ? "plugin_web" : "");
  Attribute(text, "name", Name);
  Attribute(text, "author", Author);
  Attribute(text, "url", Url);
  Attribute(text, "homepage", HomePage);
  Attribute(text, "filename", FileName);
  if (!Sha256.empty()) Attribute(text, "sha256", Sha256);
  text += '>';
  text += kCrLf;
  for (const auto& v : Versions) v->BuildXml(text);
  text += "</item>";
}

// ---- TUpdateList ------------------------------------------------------------------------------------------

TUpdateItem* TUpdateList::GetItem(int index) const {
  return index >= 0 && index < Count() ? Items[static_cast<std::size_t>(index)].get() : nullptr;
}

void TUpdateList::AddItem(std::unique_ptr<TUpdateItem> item) {
  if (item) Items.push_back(std::move(item));
}

void TUpdateList::Delete(int index) {
  if (index >= 0 && index < Count()) Items.erase(Items.begin() + index);
}

void TUpdateList::Remove(const TUpdateItem* item) {
  std::erase_if(Items, [item](const auto& i) { return i.get() == item; });
}

TUpdateItem* TUpdateList::FindItem(std::string_view name, std::uint8_t kind) const {
  for (const auto& item : Items)
    if (item->Name == name && item->Kind == kind) return item.get();
  return nullptr;
}

bool TUpdateList::HasItemKind(std::uint8_t kind) const {
  return std::any_of(Items.begin(), Items.end(), [kind](const auto& i) { return i->Kind == kind; });
}

// Only the first existing item with that name and kind takes the versions. A same-text version is
// overwritten by a copy; other versions are moved over, and the moved-from read item is then
// discarded.
void TUpdateList::MergeItem(const TXMLTag& tag) {
  std::unique_ptr<TUpdateItem> read = TUpdateItem::CreateFromXml(tag);
  TUpdateItem* existing = FindItem(read->Name, read->Kind);
  if (!existing) return AddItem(std::move(read));
  for (auto& version : read->Versions) {
    if (TVersionItem* same = existing->FindVersion(version->Version))
      same->Assign(*version);
    else
      existing->AddVersion(std::move(version));
  }
}

// The item count is checked before anything is merged, so a refused list leaves Items untouched.
std::string TUpdateList::LoadItems(const TXMLParser& parser) {
  const TXMLTag* update = FirstUpdateElement(parser);
  if (!update) return std::string("В ответе нет списка обновлений."_w);
  const TXMLTags items = update->FindChildren("item");
  if (items.size() > kMaxItems)
    return std::string("В списке обновлений слишком много элементов: "_w) + std::to_string(items.size()) + ".";
  for (const TXMLTag* item : items) MergeItem(*item);
  return {};
}

// Loading goes into a temporary list, so an error leaves this list as it was. Items of one name
// and kind inside the text still merge with each other.
std::string TUpdateList::LoadFromParser(const TXMLParser& parser) {
  TUpdateList read;
  if (std::string error = read.LoadItems(parser); !error.empty()) return error;
  Items = std::move(read.Items);
  return {};
}

// kMaxListSize is 1 << 20 = 1048576 bytes, and the size is checked before any parsing.
std::string TUpdateList::LoadFromText(std::string_view text, bool replace) {
  if (text.size() > kMaxListSize) return std::string("Список обновлений больше 1 МБ."_w);
  TXMLParser parser;
  parser.Parse(text);
  if (!parser.ErrorText().empty()) return parser.ErrorText();
  return replace ? LoadFromParser(parser) : LoadItems(parser);
}

// Names compare as bytes with std::string's <, so letter case matters; the sort is stable.
void TUpdateList::Sort() {
  std::stable_sort(Items.begin(), Items.end(), [](const auto& a, const auto& b) { return a->Name < b->Name; });
  for (auto& item : Items) item->SortVersions();
}

void TUpdateList::BuildXml(std::string& text) const {
  text += "<update>";
  text += kCrLf;
  for (const auto& item : Items) item->BuildXml(text);
  text += "</update>";
}

std::string TUpdateList::BuildXml() const {
  std::string text;
  BuildXml(text);
  return text;
}

// Any exception from writing becomes false.
bool TUpdateList::SaveToFile(const std::filesystem::path& fileName) const {
  try {
    WriteFileAtomically(fileName, BuildXml() + kCrLf);
    return true;
  } catch (...) {
    return false;
  }
}

// Replace mode is used so that read holds only this text. Repeated name-and-kind pairs are
// reported first, then each item's attributes, its kind and its versions in order, and finally any
// leftover count mismatch. A lost item or version yields the "reads differently" message;
// otherwise a recorded place yields the "value not carried" message with the characters that
// caused it.
std::string TUpdateList::ReadBackDifference() const {
  TUpdateList read;
  const std::string text = BuildXml();
  if (const std::string error = read.LoadFromText(text, true); !error.empty())
    return std::string("Список обновлений не читается после записи: "_w) + error;
  TReadBackCompare c;
  std::string lost;
  // The reader merges the items of one name and type into one: said first, since the items after such a
  // pair are read in other places.
  for (std::size_t i = 0; i < Items.size() && lost.empty(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (Items[j]->Name == Items[i]->Name && Items[j]->Kind == Items[i]->Kind) {
        lost = std::string("два элемента "_w) + Quoted(Items[i]->Name) + std::string(" одного типа читаются как один"_w);
        break;
      }
  for (std::size_t i = 0; i < Items.size() && c.place.empty() && lost.empty(); ++i) {
    const TUpdateItem& item = *Items[i];
    const std::string where = std::string("элемент "_w) + Quoted(item.Name) + ", ";
    // Fewer items came back than were written, which only merging can cause.
    if (i >= read.Items.size()) {
      // Two items of one name and type are read as one.
      lost = std::string("два элемента "_w) + Quoted(item.Name) + std::string(" одного типа читаются как один"_w);
      break;
    }
    const TUpdateItem& back = *read.Items[i];
    if (!c.Same("название"_w, item.Name, back.Name, true, where) || !c.Same("автор"_w, item.Author, back.Author, true, where) ||
        !c.Same("ссылка на загрузку"_w, item.Url, back.Url, true, where) ||
        !c.Same("домашняя страница"_w, item.HomePage, back.HomePage, true, where) ||
        !c.Same("имя файла"_w, item.FileName, back.FileName, true, where) ||
        !c.Same("контрольная сумма"_w, item.Sha256, back.Sha256, true, where))
      break;
    if (item.Kind != back.Kind) {
      lost = where + std::string("тип"_w);
      break;
    }
    for (std::size_t j = 0; j < item.Versions.size(); ++j) {
      const TVersionItem& version = *item.Versions[j];
      if (j >= back.Versions.size()) {
        // Two versions of one text are read as one.
        lost = where + std::string("две версии "_w) + Quoted(version.Version) + std::string(" читаются как одна"_w);
        break;
      }
      const TVersionItem& other = *back.Versions[j];
      // Fields inside a version are reported with at, which includes the version, while the
      // version text itself is reported with where.
      const std::string at = where + std::string("версия "_w) + Quoted(version.Version) + ", ";
      // The reader trims a description, and the editor shows it trimmed.
      if (!c.Same("версия"_w, version.Version, other.Version, true, where) ||
          !c.Same("сертификат"_w, version.Certificate, other.Certificate, true, at) ||
          !c.Same("описание"_w, Trim(version.Description), other.Description, false, at) ||
          !c.SameLines("фичи"_w, version.Features, other.Features, at) ||
          !c.SameLines("ошибки"_w, version.Bugs, other.Bugs, at) ||
          !c.SameLines("убрано"_w, version.Removed, other.Removed, at))
        break;
    }
    // Reached when the versions matched index by index but more came back than were written.
    if (c.place.empty() && lost.empty() && back.Versions.size() != item.Versions.size())
      lost = where + std::string("версии"_w);
  }
  // Same rule for the items of the whole list.
  if (c.place.empty() && lost.empty() && read.Items.size() != Items.size()) lost = std::string("элементы списка"_w);
  if (!lost.empty())
    return std::string("Список не сохранен: после записи он читается иначе ("_w) + lost + ").";
  if (c.place.empty()) return {};
  std::string message = std::string("Список не сохранен: формат списка обновлений не передает значение "_w) +
                        Quoted(c.value) + " (" + c.place + ").";
  if (const std::string chars = ReaderCharsIn(c.value, c.attribute); !chars.empty())
    message += std::string("\r\nЗнаки, которые читаются иначе: "_w) + chars + ".";
  return message;
}

// Items are visited from last to first, so Delete(i) never shifts an item still to be visited.
// allowedPreRelease ties kinds 3, 2 and 1 to their settings; kind 0 never passes through it.
void TUpdateList::FilterNewVersions(const TInstalledPlugins& installed, const TUpdateSettValues& settings) {
  auto allowedPreRelease = [&settings](int kind) {
    return (kind == 3 && settings.IsDisplayAlphaVersions) || (kind == 2 && settings.IsDisplayBetaVersions) ||
           (kind == 1 && settings.IsDisplayRCVersions);
  };
  for (int i = Count() - 1; i >= 0; --i) {
    TUpdateItem& item = *Items[static_cast<std::size_t>(i)];
    bool filtered = true;
    std::string installedVersion;
    // A plug-in item is matched with an installed plug-in by name and author through SameText. The
    // file name, however, must equal the installed one byte for byte, or the item is dropped.
    if (item.Kind == ukPluginWeb) {
      // A plug-in update replaces a file of the plug-in folder: its name must stay in there and be the
      // file of the plug-in it updates.
      const auto plugin = std::find_if(installed.begin(), installed.end(), [&item](const TInstalledPlugin& p) {
        return codepage::SameText(p.Name, item.Name) && codepage::SameText(p.Author, item.Author);
      });
      if (!IsPluginFileName(item.FileName) || (plugin != installed.end() && plugin->FileName != item.FileName)) {
        Delete(i);
        continue;
      }
      // An item for a plug-in that is not installed keeps every version, apart from the
      // certificate rule below.
      if (plugin == installed.end())
        filtered = false;
      else
        installedVersion = plugin->Version;
      if (!settings.IsDisplayNotCertifiedPlugins)
        std::erase_if(item.Versions, [](const auto& v) { return !v->IsCertified(); });
    } else if (item.Name == kProgramName) {
      installedVersion = kProgramVersion;
    }
    if (filtered) {
      // The newest release is taken before anything is erased. For example, with installed "2.5"
      // and versions "2.6", "2.7beta" and "2.4": "2.4" is dropped, "2.6" is kept, and "2.7beta",
      // above the release "2.6", is kept only when beta versions are shown.
      const std::string newest = item.GetNewestVersion(0);
      std::erase_if(item.Versions, [&](const auto& v) {
        const bool newer = installedVersion.empty() ? true : CompareVersions(v->Version, installedVersion) > 0;
        const bool shown = CompareVersions(v->Version, newest) <= 0 || allowedPreRelease(v->GetKind());
        return !(newer && shown);
      });
    }
    if (item.Versions.empty()) {
      Delete(i);
      continue;
    }
    // Only surviving plug-in items reach this point. One is ticked only when every version left is
    // certified.
    if (item.Kind == ukPluginWeb)
      item.Selected = std::all_of(item.Versions.begin(), item.Versions.end(), [](const auto& v) { return v->IsCertified(); });
  }
}

// The length must be over 4, so ".kpw" alone is refused. A leading dot rules out hidden names and
// ".." alike, and bytes below 0x20 are refused. For example, "a.kpw" passes and "sub/a.kpw" does
// not.
bool IsPluginFileName(std::string_view name) {
  if (name.size() <= 4 || name.front() == '.' || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  // The file system counts the bytes of the UTF-8 name, where a Cyrillic letter takes two.
  if (codepage::ToUtf8(name).size() > kMaxPluginFileNameBytes) return false;
  return codepage::SameText(name.substr(name.size() - 4), ".kpw");
}
