/*
 * Holds the saved filters in memory as a list of objects and reads and writes them as INI sections
 * plus an [Options] section. Load drops bad, repeated and orphaned sections and then sets a flag,
 * so that the next write first keeps a copy of the old file. Save rewrites the whole file.
 * SaveOptions rewrites only [Options], and skips the write when the file stamp shows the file
 * already holds the current values. Find searches from the end, so with repeated ids the last one
 * added wins. ApplyToDataSet turns a filter and its ancestors into record-filter groups, and
 * ConditionToText renders lines for display.
 */
#include "FilterU.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "FailureLogU.h"
#include "FilterLinesU.h"
#include "SafeFileU.h"
#include "NumberedKeysU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "TextFormsU.h"

namespace {

constexpr std::string_view kOptions = "Options";

using codepage::PathText;

// E.g. slot 3 gives the key "FastAccessFilterIndex_3", the same key in Load, Save and SaveOptions.
std::string SlotKey(int slot) { return "FastAccessFilterIndex_" + std::to_string(slot); }

bool InSlotRange(int slot) { return slot >= 0 && slot < TFilter::kFastAccessCount; }

// Any text TryStrToFloat accepts counts, integers included.
bool IsNumberText(std::string_view text) {
  double value = 0;
  return TryStrToFloat(text, value);
}

}  // namespace

// Only 1 means OR; any other stored value means AND.
bool IsOrOperation(const TFilterObj& filter) { return filter.LogicalOperationIndex == 1; }

// ---- Readable text --------------------------------------------------------------------------------------

std::string ConditionToText(const TSDataBase& dataBase, std::string_view line) {
  const std::string raw(line);
  TConditionParts parts;
  // Every path that cannot render the line returns this unchanged copy.
  if (!SplitConditionLine(line, parts)) return raw;
  const std::string_view field = parts.Field;
  const char op = parts.Op;
  const std::string_view value = parts.Value;

  const TdbFieldInfo* info = nullptr;
  try {
    // FieldInfoByName raises for a field the catalogue lacks; that line is then shown raw.
    info = &dataBase.FieldInfoByName(field);
  } catch (const std::exception&) {
    return raw;
  }
  const bool wildcard = value.find_first_of("*?") != std::string_view::npos;
  const bool numberField = info->Kind() == TFieldKind::Integer || info->Kind() == TFieldKind::Double;
  // A number field with non-numeric text is shown raw, unless the value has a wildcard and the
  // operator is '=' or '!'. An empty value also passes. E.g. "Year==19*" is rendered, while
  // "Year=>abc" stays raw.
  if (numberField && !value.empty() && !(wildcard && (op == '=' || op == '!')) && !IsNumberText(value)) return raw;

  std::string text = info->GetCaption();
  if (field == "Serial") text += " (Сезон)"_w;
  // '!' is shown as "<>" and 'D' as a phrase; any other operator character is shown itself between
  // spaces.
  if (op == '!')
    text += " <> ";
  else if (op == 'D')
    text += " за последние "_w;
  else
    text.append(" ").append(1, op).append(" ");

  // 'D' needs an integer day count, else the line is raw; the value is appended as written, not
  // the parsed number.
  if (op == 'D') {
    int days = 0;
    if (!TryStrToInt(value, days)) return raw;
    text.append(value).append(" дней"_w);
  } else if (field == "Time") {
    int minutes = 0;
    if (!TryStrToInt(value, minutes)) return raw;
    text += MinutesToTimeText(minutes);
  } else if (field == "Serial") {
    // The first and last characters are dropped, e.g. "x2y" gives "2"; a value of two characters
    // or fewer adds nothing.
    if (value.size() > 2) text += value.substr(1, value.size() - 2);
  } else {
    text += value;
  }
  return text;
}

std::string ConditionsToText(const TSDataBase& dataBase, const std::vector<std::string>& lines, bool orFlag) {
  if (lines.empty()) return {};
  if (lines.size() == 1) return ConditionToText(dataBase, lines.front());
  // Lines are bracketed only when there are two or more, e.g. "(a)" joined to "(b)" by the OR or
  // AND word.
  std::string text = "(" + ConditionToText(dataBase, lines.front()) + ")";
  for (std::size_t i = 1; i < lines.size(); ++i)
    text.append(orFlag ? " или "_w : " и "_w).append("(").append(ConditionToText(dataBase, lines[i])).append(")");
  return text;
}

// ---- The store ------------------------------------------------------------------------------------------

TFilter::TFilter(std::filesystem::path fileName)
    : IniFile(fileName, TIniFile::TDeferred{}), FileName(std::move(fileName)) {
  // Every slot starts free until LoadOptions reads the file.
  FastAccess.fill(-1);
}

std::filesystem::path TFilter::FileNameOf(const TSDataBase& dataBase) {
  if (dataBase.FileName.empty()) return {};
  return dataBase.GetFileDir() / "Data" / "Filter.ini";
}

void TFilter::LoadOptions() {
  // A missing key gives -1, which means nothing is selected.
  ActiveFilterOnLoad = IniFile.ReadInteger(kOptions, "ActiveFilterIndex", -1);
  for (int slot = 0; slot < kFastAccessCount; ++slot)
    FastAccess[static_cast<std::size_t>(slot)] = IniFile.ReadInteger(kOptions, SlotKey(slot), -1);
}

void TFilter::Load() {
  Filters.clear();
  backupPending_ = false;
  bool unreadable = false;
  // Without a stamp, OptionsOnFile answers false, so a failed read cannot make SaveOptions skip a
  // needed write.
  fileStamp_.reset();
  try {
    IniFile.Reload();
    fileStamp_ = TFileStamp::Of(FileName);
  } catch (const Exception&) {
    unreadable = true;  // loads as an empty file, and is never written over unseen
  }
  std::vector<std::string> sections = IniFile.ReadSections();
  // SameText makes the match ignore case, so "options" is also kept out of the filter sections.
  std::erase_if(sections, [](const std::string& name) { return codepage::SameText(name, kOptions); });
  LoadOptions();

  std::string notANumber;
  std::unordered_set<int> ids;
  // n feeds the default name: the third remaining section without Text is named "Filter2".
  for (std::size_t n = 0; n < sections.size(); ++n) {
    const std::string& section = sections[n];
    int id = 0;
    if (!TryStrToInt(section, id)) {
      // Only the first such name is kept for the error; later ones are skipped silently.
      if (notANumber.empty()) notANumber = section;
      continue;
    }
    // A repeated id is skipped at its later section, so the first section of that id is the one
    // loaded.
    if (id <= 0 || !ids.insert(id).second) {
      backupPending_ = true;
      continue;
    }
    const TNumberedSection values(IniFile, section, "Condition");
    // Every numbered line below the count that the section holds, gaps passed over.
    const std::vector<std::string> conditions = values.Numbered(values.ReadInteger("ConditionsCount", 0));
    Add(id, values.ReadString("Text", "Filter" + std::to_string(n)), conditions,
        values.ReadInteger("LogicalOperationIndex", 0), values.ReadInteger("ParentIndex", 0),
        values.ReadBool("IsExpand", false));
  }
  const int loaded = Count();
  RemoveOrphans();
  // RemoveOrphans shrank the list, so parts of the file were dropped and the next write must keep
  // a backup.
  if (Count() != loaded) backupPending_ = true;

  // Slots naming a filter that was not loaded are freed here, because LoadOptions ran before the
  // filters existed.
  for (int& id : FastAccess)
    if (id != -1 && !Find(id)) id = -1;
  // Only positive ids are checked; 0 and negative values stay as read.
  if (ActiveFilterOnLoad > 0 && !Find(ActiveFilterOnLoad)) ActiveFilterOnLoad = -1;

  // The errors are raised after every readable filter is in place, and only the first that applies
  // is thrown: unreadable, then a section name that is not a number, then a lossy line.
  if (unreadable) {
    backupPending_ = true;
    throw EInOutError(std::string("Не удалось прочитать файл \""_w) + PathText(FileName) + "\".");
  }
  if (!notANumber.empty()) {
    backupPending_ = true;
    throw EConvertError("'" + notANumber + "' is not a valid integer value");
  }
  if (const int line = IniFile.FirstLossyLine(); line > 0) {
    backupPending_ = true;
    throw Exception(TIniFile::LossyLineText(FileName, line));
  }
}

bool TFilter::Save(std::string* error) {
  try {
    if (FileName.empty()) throw EInOutError(std::string("Не задано имя файла."_w));
    std::filesystem::create_directories(FileName.parent_path());
    // The content is built whole in memory and replaces the file in one step.
    TIniFile content(FileName, TIniFile::TDeferred{});
    for (const auto& filter : Filters) {
      const std::string section = std::to_string(filter->Index);
      content.WriteInteger(section, "ParentIndex", filter->ParentIndex);
      content.WriteString(section, "Text", filter->Text);
      content.WriteBool(section, "IsExpand", filter->IsExpand);
      content.WriteInteger(section, "LogicalOperationIndex", filter->LogicalOperationIndex);
      // The count and the Condition0.. keys match what Load reads back through Numbered.
      content.WriteInteger(section, "ConditionsCount", static_cast<int>(filter->Conditions.size()));
      for (std::size_t i = 0; i < filter->Conditions.size(); ++i)
        content.WriteString(section, "Condition" + std::to_string(i), filter->Conditions[i]);
    }
    // The current filter is stored under the key Load reads into ActiveFilterOnLoad.
    content.WriteInteger(kOptions, "ActiveFilterIndex", ActiveFilterIndex);
    for (int slot = 0; slot < kFastAccessCount; ++slot)
      content.WriteInteger(kOptions, SlotKey(slot), FastAccess[static_cast<std::size_t>(slot)]);

    // The copy is taken before UpdateFile, so it holds the old content that the last load could
    // not fully take in.
    if (backupPending_) {
      KeepBackupCopy(FileName);
      backupPending_ = false;
    }
    content.UpdateFile();
    // IniFile and the stamp now match the file, which OptionsOnFile relies on.
    IniFile.SetText(content.Text());
    fileStamp_ = TFileStamp::Of(FileName);
    // On any exception this line is not reached, so IsModified stays set.
    isModified_ = false;
    return true;
  } catch (const std::exception& e) {
    if (error) *error = std::string("Не удалось сохранить фильтры в файл "_w) + PathText(FileName) + "\r\n" + e.what();
    return false;
  }
}

bool TFilter::OptionsOnFile() const {
  // A stamp differing from the stored one means the file changed since it was last read or written
  // here.
  if (backupPending_ || !fileStamp_ || TFileStamp::Of(FileName) != fileStamp_) return false;
  const auto holds = [this](std::string_view key, int value) {
    // A missing key counts as different even when the current value is -1.
    return IniFile.ValueExists(kOptions, key) && IniFile.ReadInteger(kOptions, key, -1) == value;
  };
  if (!holds("ActiveFilterIndex", ActiveFilterIndex)) return false;
  for (int slot = 0; slot < kFastAccessCount; ++slot)
    if (!holds(SlotKey(slot), FastAccess[static_cast<std::size_t>(slot)])) return false;
  return true;
}

void TFilter::SaveOptions() {
  try {
    // Nothing is written when the file already holds these values.
    if (FileName.empty() || OptionsOnFile()) return;
    std::filesystem::create_directories(FileName.parent_path());
    if (backupPending_) {
      KeepBackupCopy(FileName);
      backupPending_ = false;
    }
    // What the file holds besides [Options] is written back as it was read.
    TIniFile content(FileName);
    content.WriteInteger(kOptions, "ActiveFilterIndex", ActiveFilterIndex);
    for (int slot = 0; slot < kFastAccessCount; ++slot)
      content.WriteInteger(kOptions, SlotKey(slot), FastAccess[static_cast<std::size_t>(slot)]);
    content.UpdateFile();
    IniFile.SetText(content.Text());
    fileStamp_ = TFileStamp::Of(FileName);
  } catch (const std::exception&) {
    // The hot keys and the active filter are a convenience; the next save writes them again.
    LogFailure("Filter options not written to " + PathText(FileName), std::current_exception());
  }
}

// ---- The collection -------------------------------------------------------------------------------------

int TFilter::Add(int id, std::string_view name, const std::vector<std::string>& conditions,
                 int logicalOperationIndex, int parentId, bool expanded) {
  // No duplicate check: the id may repeat, and the new entry goes last, so Find returns it first.
  auto filter = std::make_unique<TFilterObj>();
  filter->Index = id;
  filter->Text = std::string(name);
  filter->Conditions = conditions;
  filter->LogicalOperationIndex = logicalOperationIndex;
  filter->ParentIndex = parentId;
  filter->IsExpand = expanded;
  Filters.push_back(std::move(filter));
  return id;
}

void TFilter::ClearReferencesTo(int id) {
  // With repeated ids, slots and the active filter keep the id while any filter of that id is
  // left.
  if (Find(id)) return;  // another filter still carries the id
  ClearFastAccess(id);
  // Each field is reset to its own "none" value: 0 for the active filter and -1 for the one to
  // select.
  if (ActiveFilterIndex == id) ActiveFilterIndex = 0;
  if (ActiveFilterOnLoad == id) ActiveFilterOnLoad = -1;
}

void TFilter::Delete(int id) {
  // This takes the first match from the front, while Find takes the last; with a repeated id,
  // Delete removes the one Find does not return.
  const auto it = std::find_if(Filters.begin(), Filters.end(), [id](const auto& f) { return f->Index == id; });
  if (it == Filters.end()) return;
  Filters.erase(it);
  ClearReferencesTo(id);
}

void TFilter::DeleteWithChildren(int id) {
  // Id 0 is the top level, not a filter.
  if (id == 0) return;
  // The subtree is gathered first (each id once, so a ring cannot loop), then freed children first.
  std::vector<int> order{id};
  std::unordered_set<int> seen{id};
  // Indexing instead of iterators keeps the loop valid while order grows. E.g. 1 with children 2
  // and 3, and 3 with child 4, gives 1, 2, 3, 4, freed as 4, 3, 2, 1.
  for (std::size_t i = 0; i < order.size(); ++i)
    for (const auto& filter : Filters)
      if (filter->ParentIndex == order[i] && seen.insert(filter->Index).second) order.push_back(filter->Index);
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    while (Find(*it)) Delete(*it);
}

void TFilter::RemoveOrphans() {
  // The parent of each id is that of its last filter, as Find sees it.
  std::unordered_map<int, int> parentOf;
  for (const auto& filter : Filters) parentOf[filter->Index] = filter->ParentIndex;
  // A chain of distinct ids reaches 0 or a missing id within Count steps, so needing more steps
  // means a ring.
  const int limit = Count();
  std::unordered_map<int, bool> reachesTop;
  const auto reaches = [&](int id) {
    // Only the starting id is cached, not the ids passed on the way.
    if (const auto known = reachesTop.find(id); known != reachesTop.end()) return known->second;
    bool ok = false;
    int p = id;
    for (int steps = 0; steps <= limit; ++steps) {
      if (p == 0) {
        ok = true;
        break;
      }
      const auto it = parentOf.find(p);
      if (it == parentOf.end()) break;
      p = it->second;
    }
    reachesTop[id] = ok;
    return ok;
  };
  std::vector<int> dropped;
  std::erase_if(Filters, [&](const auto& filter) {
    // The parent is tested, not the filter itself. E.g. filter 5 with parent 9 and 9 with parent 5
    // are both dropped, while a parent of 0 passes at once.
    const bool drop = !reaches(filter->ParentIndex);
    if (drop) dropped.push_back(filter->Index);
    return drop;
  });
  // References are cleared after the erase, so the Find inside ClearReferencesTo no longer sees
  // the dropped filters.
  for (int id : dropped) ClearReferencesTo(id);
}

int TFilter::NewId() const {
  std::unordered_set<int> used;
  for (const auto& filter : Filters) used.insert(filter->Index);
  int id = 1;
  while (used.count(id)) ++id;
  return id;
}

TFilterObj* TFilter::Find(int id) const {
  for (auto it = Filters.rbegin(); it != Filters.rend(); ++it)
    if ((*it)->Index == id) return it->get();
  return nullptr;
}

// Lines are appended; the vector is not cleared first.
void TFilter::GetParentLinks(std::vector<std::string>& lines) const {
  for (const auto& filter : Filters)
    lines.push_back(std::to_string(filter->Index) + "=" + std::to_string(filter->ParentIndex));
}

void TFilter::GetChildLinks(std::vector<std::string>& lines) const {
  for (const auto& filter : Filters)
    lines.push_back(std::to_string(filter->ParentIndex) + "=" + std::to_string(filter->Index));
}

// ---- Applying -------------------------------------------------------------------------------------------

std::vector<std::string> TFilter::ApplyToDataSet(int id, TSDataSet& dataSet, bool withAncestors) const {
  std::vector<std::string> leftOut;
  const auto addGroup = [&](const TFilterObj& filter) {
    std::vector<std::string> lines;
    for (const std::string& line : filter.Conditions)
      if (!line.empty()) lines.push_back(line);
    if (lines.empty()) return;
    try {
      // The whole group is tried first; only when it raises is each line tested.
      dataSet.Filter().AddGroup(lines, IsOrOperation(filter));
      return;
    } catch (const Exception&) {
    }
    // Some line cannot be evaluated: each is tried alone, and the group is made of those that can.
    TdsFilter probe(TDataBaseRef([&dataSet] { return dataSet.DataBase(); }));
    std::vector<std::string> usable;
    for (const std::string& line : lines) {
      try {
        probe.AddGroup({line}, false);
        usable.push_back(line);
      } catch (const Exception&) {
        leftOut.push_back(line);
      }
    }
    // The lines kept are still joined by the filter's own operator.
    if (!usable.empty()) dataSet.Filter().AddGroup(usable, IsOrOperation(filter));
  };

  if (id == 0) return leftOut;
  const TFilterObj* filter = Find(id);
  if (!filter) return leftOut;
  addGroup(*filter);
  if (!withAncestors) return leftOut;
  // A parent chain made into a ring by adding ends where it comes back to a filter already applied.
  std::unordered_set<int> applied{id};
  // The walk stops at the top (0), at an id seen already, or at a parent that names no filter.
  for (int parent = filter->ParentIndex; parent != 0 && applied.insert(parent).second;) {
    const TFilterObj* ancestor = Find(parent);
    if (!ancestor) break;
    addGroup(*ancestor);
    parent = ancestor->ParentIndex;
  }
  return leftOut;
}

// ---- Hot keys -------------------------------------------------------------------------------------------

int TFilter::GetFastAccessFilter(int slot) const {
  // Outside 0..9, -1 is returned, the same value as a free slot.
  return InSlotRange(slot) ? FastAccess[static_cast<std::size_t>(slot)] : -1;
}

std::string TFilter::GetFastAccessName(int slot) const {
  const int id = GetFastAccessFilter(slot);
  const TFilterObj* filter = id == -1 ? nullptr : Find(id);
  return filter ? filter->Text : std::string();
}

int TFilter::FastAccessSlotOf(int id) const {
  for (int slot = 0; slot < kFastAccessCount; ++slot)
    if (FastAccess[static_cast<std::size_t>(slot)] == id) return slot;
  return -1;
}

// An out-of-range slot counts as not free.
bool TFilter::IsFastAccessSlotFree(int slot) const {
  return InSlotRange(slot) && FastAccess[static_cast<std::size_t>(slot)] == -1;
}

void TFilter::ClearFastAccess(int id) {
  for (int& slot : FastAccess)
    if (slot == id) slot = -1;
}

void TFilter::SetFastAccess(int id, int slot) {
  const bool exists = Find(id) != nullptr;
  if (exists) ClearFastAccess(id);
  // E.g. filter 7 held in slot 5 and set to slot 2: slot 5 is freed and slot 2 gets 7, displacing
  // its earlier holder. Slot -1 only frees.
  if (InSlotRange(slot)) FastAccess[static_cast<std::size_t>(slot)] = exists ? id : -1;
}
