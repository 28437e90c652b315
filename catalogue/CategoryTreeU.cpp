/*
 * Holds a catalogue's category tree in memory and keeps it in an INI text beside the catalogue.
 * Each editing method sets isModified_ when it changes the tree, and Save clears it. LoadFromFile
 * parses every section into a detached category, then attaches the categories from the root down.
 * FileText writes them back depth first, so parents precede children. SaveToFile replaces the file
 * atomically, copying it aside first when the last load of that file failed. The options (active
 * category and hot-key slots) are remembered with the file's stamp, so SaveOptionsToFile can skip
 * a file that already holds them.
 */
#include "CategoryTreeU.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CommonU.h"
#include "ErrorsU.h"
#include "FailureLogU.h"
#include "SafeFileU.h"
#include "IniFileU.h"
#include "NumberedKeysU.h"
#include "IntegerListU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"

namespace {

constexpr std::string_view kOptions = "Options";

using codepage::PathText;

// The key of slot n in [Options]: slot 3 gives "FastAccessCatIndex_3".
std::string SlotKey(int slot) { return "FastAccessCatIndex_" + std::to_string(slot); }

// Slots run 0..9; -1 and 10 both fall outside.
bool InSlotRange(int slot) { return slot >= 0 && slot < TCatTree::kFastAccessCount; }

}  // namespace

// The root is a category with id 0; every slot starts at -1, that is free.
TCatTree::TCatTree(TSDataBase* database)
    : Database(database), root_(std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 0)) {
  FastAccess.fill(-1);
  root_->Name = std::string(kRootName);
}

// ---- Structure ------------------------------------------------------------------------------------------

void TCatTree::Clear() {
  while (TCatElem* child = root_->Children().Get(root_->Children().Count() - 1)) root_->RemoveChild(child);
}

// Collects every category id in the tree, the root's 0 included, and counts up from 1: with 1, 2
// and 4 in use it returns 3.
int TCatTree::NewCategoryId() const {
  std::unordered_set<int> used;
  root_->ForEach([&](TCatElem* e) {
    if (e->IsCategory()) used.insert(e->Id);
    return true;
  });
  int id = 1;
  while (used.count(id)) ++id;
  return id;
}

// The id is not reserved: two elements made before either is attached get the same id, so attach
// each before making the next.
std::unique_ptr<TCatElem> TCatTree::NewCategoryElement(std::string_view name, int imageIndex) const {
  auto element = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, NewCategoryId());
  element->Name = std::string(name);
  element->ImageIndex = imageIndex;
  return element;
}

// Keys are linked while the element is still detached; the tree is marked modified only when
// AddChild hands back the attached element.
TCatElem* TCatTree::AddCategory(std::string_view name, TCatElem* parent, bool expanded, const TIntegerList* keys,
                                int imageIndex) {
  if (!parent || !parent->IsCategory()) return nullptr;
  std::unique_ptr<TCatElem> element = NewCategoryElement(name, imageIndex);
  element->IsExpand = expanded;
  if (keys) element->AddRecords(*keys);
  TCatElem* added = parent->AddChild(std::move(element));
  if (added) isModified_ = true;
  return added;
}

// Id 0 is refused before the look-up, since FindCategory(0) would return the root and link the
// record directly under it.
TCatElem* TCatTree::AddRecordToCategory(int categoryId, int key) {
  if (categoryId == 0) return nullptr;
  TCatElem* category = FindCategory(categoryId);
  TCatElem* link = category ? category->AddRecord(key) : nullptr;
  if (link) isModified_ = true;
  return link;
}

void TCatTree::ClearCategoryRecords(int categoryId) {
  TCatElem* category = FindCategory(categoryId);
  if (!category) return;
  // Only direct record links are collected (not recursive), so subcategories and their links stay.
  TCatList links;
  category->Children().CollectByKind(TCatElem::kRecord, links, false);
  // Last first, so that each link is found and taken out near the end of the children.
  for (int i = links.Count() - 1; i >= 0; --i) category->RemoveChild(links.Get(i));
  if (!links.IsEmpty()) isModified_ = true;
}

// Only direct children are searched; a second link to the same key in this category stays.
void TCatTree::RemoveRecordFromCategory(int categoryId, int key) {
  TCatElem* category = FindCategory(categoryId);
  TCatElem* link = category ? category->Children().Find(key, TCatElem::kRecord) : nullptr;
  if (!link) return;
  category->RemoveChild(link);
  isModified_ = true;
}

// Repeats until the depth-first search finds no link of that key, so every link goes whatever
// number RemoveRecord takes per call.
void TCatTree::RemoveRecordEverywhere(int key) {
  // A record linked twice into one category must leave it too: a stale link would hand the category to
  // the next record that takes the slot.
  while (IsRecordCategorized(key)) {
    root_->RemoveRecord(key);
    isModified_ = true;
  }
}

// The root has no parent and is never moved. A target inside the element's own subtree is refused,
// so category A cannot go under its child B. A record link may go to any category except the root.
bool TCatTree::CanMove(const TCatElem* element, const TCatElem* target) const {
  if (!element || !target || !element->Parent() || !target->IsCategory()) return false;
  if (!root_->IsInSubtree(element) || !root_->IsInSubtree(target)) return false;
  if (element->IsInSubtree(target)) return false;
  return element->IsCategory() || target != root_.get();
}

bool TCatTree::MoveElement(TCatElem* element, TCatElem* target) {
  if (!CanMove(element, target)) return false;
  // RemoveChild hands over ownership, and the element goes straight to the target, so nothing is
  // freed.
  std::unique_ptr<TCatElem> taken = element->Parent()->RemoveChild(element);
  target->AddChild(std::move(taken));
  isModified_ = true;
  return true;
}

bool TCatTree::DeleteElement(TCatElem* element) {
  if (!element || !element->Parent() || !root_->IsInSubtree(element)) return false;
  // Ids are gathered first, since the subtree is freed by RemoveChild.
  std::vector<int> ids;
  element->ForEach([&](TCatElem* e) {
    if (e->IsCategory()) ids.push_back(e->Id);
    return true;
  });
  element->Parent()->RemoveChild(element);  // freed here with its subtree
  isModified_ = true;
  for (int id : ids) {
    // Another category may still carry the id (a hand-edited file); then it keeps its hot keys.
    if (CategoryExists(id)) continue;
    ClearFastAccess(id);
    // 0 means all records are shown; -1 means nothing to select after loading.
    if (ActiveCategoryId == id) ActiveCategoryId = 0;
    if (ActiveCategoryOnLoad == id) ActiveCategoryOnLoad = -1;
  }
  return true;
}

// ---- Look-ups -------------------------------------------------------------------------------------------

TCatElem* TCatTree::Find(int id, std::uint8_t kind) const { return root_->Find(id, kind); }

void TCatTree::GetRecordCategories(int key, TCatList& categories) const {
  root_->GetRecordCategories(key, categories);
}

void TCatTree::GetRecordCategoryIds(int key, TIntegerList& ids) const { root_->GetRecordCategoryIds(key, ids); }

void TCatTree::GetAllCategories(TCatList& categories) const {
  root_->Children().CollectByKind(TCatElem::kCategory, categories, true);
}

void TCatTree::CollectCategoryRecordLinks(int categoryId, TCatList& links, bool recursive) const {
  // Id 0 is refused so that the root's whole tree is not collected.
  if (categoryId == 0) return;
  if (const TCatElem* category = FindCategory(categoryId))
    category->Children().CollectByKind(TCatElem::kRecord, links, recursive);
}

void TCatTree::GetCategoryRecordKeys(int categoryId, TIntegerList& keys, bool recursive) const {
  if (categoryId == 0) return;
  const TCatElem* category = FindCategory(categoryId);
  if (!category) return;
  // Same order as CollectCategoryRecordLinks, without building the list of links.
  if (!recursive) {
    // A child that is not a category is a record link, and its Id is the record key.
    for (const TCatElem* child : category->Children())
      if (!child->IsCategory()) keys.Add(child->Id);
    return;
  }
  category->ForEach([&](TCatElem* e) {
    if (!e->IsCategory()) keys.Add(e->Id);
    return true;
  });
}

TCatElem* TCatTree::GetActiveCategory() const {
  // An id that no longer names a category gives null, as 0 does.
  return ActiveCategoryId == 0 ? nullptr : FindCategory(ActiveCategoryId);
}

bool TCatTree::IsInActiveCategory(int key, bool withSubcategories) const {
  const TCatElem* category = GetActiveCategory();
  // A null category lets every key through.
  return !category || category->Contains(key, TCatElem::kRecord, withSubcategories);
}

// ---- Hot keys -------------------------------------------------------------------------------------------

TCatElem* TCatTree::GetFastAccessCategory(int slot) const {
  // A stale id that no category holds also gives null, through FindCategory.
  if (!InSlotRange(slot) || FastAccess[static_cast<std::size_t>(slot)] == -1) return nullptr;
  return FindCategory(FastAccess[static_cast<std::size_t>(slot)]);
}

std::string TCatTree::GetFastAccessName(int slot) const {
  const TCatElem* category = GetFastAccessCategory(slot);
  return category ? category->GetDisplayName() : std::string();
}

// Returns the first slot holding the id; FastAccessSlotOf(-1) thus gives the first slot holding
// -1, or -1 when none does.
int TCatTree::FastAccessSlotOf(int categoryId) const {
  for (int slot = 0; slot < kFastAccessCount; ++slot)
    if (FastAccess[static_cast<std::size_t>(slot)] == categoryId) return slot;
  return -1;
}

// A slot still holding the id of a deleted category counts as free.
bool TCatTree::IsFastAccessSlotFree(int slot) const {
  return InSlotRange(slot) &&
         (FastAccess[static_cast<std::size_t>(slot)] == -1 || !CategoryExists(FastAccess[static_cast<std::size_t>(slot)]));
}

void TCatTree::ClearFastAccess(int categoryId) {
  for (int& id : FastAccess)
    if (id == categoryId) id = -1;
}

// With category 5 in slot 2, SetFastAccess(5, 7) clears slot 2 and sets slot 7 to 5.
// SetFastAccess(99, 3) with no category 99 only sets slot 3 to -1.
void TCatTree::SetFastAccess(int categoryId, int slot) {
  const bool exists = CategoryExists(categoryId);
  if (exists) ClearFastAccess(categoryId);
  if (InSlotRange(slot)) FastAccess[static_cast<std::size_t>(slot)] = exists ? categoryId : -1;
}

// ---- Captions -------------------------------------------------------------------------------------------

std::string TCatTree::GetCategoryCaption(const TCatElem& element, bool showCount) const {
  std::string caption = element.GetDisplayName();
  if (showCount && &element != root_.get())
    caption += " (" + std::to_string(element.CountChildren(TCatElem::kRecord, true)) + ")";
  return caption;
}

std::string TCatTree::GetCategoryCaption(const TCatElem& element) const {
  // Settings may be null, and then no count is shown.
  return GetCategoryCaption(element, Settings && Settings->Main.IsShowCatRecCount);
}

// ---- The file -------------------------------------------------------------------------------------------

std::filesystem::path TCatTree::GetFileName() const {
  // An empty FileName is a catalogue without a file: the empty path makes SaveToFile fail and
  // SaveOptionsToFile return at once.
  if (!Database || Database->FileName.empty()) return {};
  return Database->GetFileDir() / "Data" / "Categories.ini";
}

void TCatTree::Load() { LoadFromFile(GetFileName()); }

namespace {

void ReadOptions(const TIniFile& ini, TCatTree& tree) {
  tree.ActiveCategoryOnLoad = ini.ReadInteger(kOptions, "ActiveCatIndex", -1);
  for (int slot = 0; slot < TCatTree::kFastAccessCount; ++slot)
    tree.FastAccess[static_cast<std::size_t>(slot)] = ini.ReadInteger(kOptions, SlotKey(slot), -1);
}

}  // namespace

// All of these must hold: the same path, the same active id, the same slots, and a file stamp
// still equal to the one remembered. Any change to the file that moves its stamp forces a rewrite.
bool TCatTree::OptionsOnFile(const std::filesystem::path& fileName) const {
  return fileOptions_ && fileOptions_->file == fileName && fileOptions_->active == ActiveCategoryId &&
         fileOptions_->fastAccess == FastAccess && TFileStamp::Of(fileName) == fileOptions_->stamp;
}

void TCatTree::RememberOptions(const std::filesystem::path& fileName, int active,
                               const std::array<int, kFastAccessCount>& fastAccess) {
  // Reset first, so that a file whose stamp cannot be taken leaves nothing remembered and the next
  // SaveOptions writes.
  fileOptions_.reset();
  if (const auto stamp = TFileStamp::Of(fileName)) fileOptions_ = TFileOptions{fileName, *stamp, active, fastAccess};
}

void TCatTree::LoadOptionsFromFile(const std::filesystem::path& fileName) {
  TIniFile ini(fileName, TIniFile::TDeferred{});
  try {
    // A read that throws is ignored; ReadOptions then gives -1 for each key it does not find.
    ini.Reload();
  } catch (const Exception&) {
  }
  ReadOptions(ini, *this);
}

void TCatTree::LoadFromFile(const std::filesystem::path& fileName) {
  // State from the previous load is dropped first, so a throw below leaves no stale backup mark or
  // remembered options.
  Clear();
  failedLoadFile_.clear();
  fileOptions_.reset();
  bool failed = false;
  bool leftOut = false;  // sections taken in by no category, so lost at the next save
  // Read as TIniFile reads it, in one pass over the bytes: the file may hold tens of thousands of links.
  std::string bytes;
  int lossyLine = 0;  // a file in UTF-8 whose letters Windows-1251 lacks: they would be lost at the next save
  try {
    std::error_code ec;
    // A missing file leaves the bytes empty and loads as an empty tree without failing; exists
    // reports errors through ec rather than throwing.
    if (std::filesystem::exists(fileName, ec)) bytes = TIniFile::FileText(ReadWholeFile(fileName), nullptr, &lossyLine);
  } catch (const Exception&) {
    failed = true;  // an unreadable file loads as an empty one, and is never written over unseen
  }
  // Reset before parsing, so a file without [Options] leaves every slot at -1.
  ActiveCategoryOnLoad = -1;
  FastAccess.fill(-1);
  bool optionsRead = false;

  // Categories are made detached first and attached from the root down, so that the order of the
  // sections does not matter and a parent chain that never reaches the root is left out.
  std::vector<std::unique_ptr<TCatElem>> pending;
  std::unordered_set<int> ids;
  std::size_t n = 0;  // the section's place among those that are not [Options]
  TNumberedSection::ReadSections(bytes, "Record", [&](std::string_view section, const TNumberedSection& values) {
    if (codepage::SameText(section, kOptions)) {
      // Only the first [Options] section counts; any later one is ignored.
      if (optionsRead) return;
      optionsRead = true;
      ActiveCategoryOnLoad = values.ReadInteger("ActiveCatIndex", -1);
      // The options are remembered only when every key is present, so a file lacking one is not
      // taken as holding the options and SaveOptions fills it in.
      bool whole = values.ValueExists("ActiveCatIndex");
      for (int slot = 0; slot < kFastAccessCount; ++slot) {
        FastAccess[static_cast<std::size_t>(slot)] = values.ReadInteger(SlotKey(slot), -1);
        whole = whole && values.ValueExists(SlotKey(slot));
      }
      if (whole) RememberOptions(fileName, ActiveCategoryOnLoad, FastAccess);
      return;
    }
    // Counts every section other than [Options], valid or not, so the third such section without
    // Text is named "Category2".
    const std::size_t place = n++;
    int id = -1;
    // A section named "abc", "0" or "-3" is skipped, and the file is marked for a backup before
    // its first overwrite.
    if (!TryStrToInt(section, id) || id <= 0) {
      leftOut = true;
      return;
    }
    // A later section with an id already seen is dropped, and the load fails.
    if (!ids.insert(id).second) {
      failed = true;
      return;
    }
    auto category = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, id);
    category->ParentId = values.ReadInteger("ParentIndex", 0);
    category->Name = values.ReadString("Text", "Category" + std::to_string(place));
    category->ImageIndex = values.ReadInteger("ImageIndex", 0);
    category->IsExpand = values.ReadBool("IsExpand", false);
    // Every numbered link below the count that the section holds, gaps passed over.
    const int count = values.ReadInteger("RecordCount", 0);
    category->ReserveChildren(values.NumberedBelow(count));
    values.ForEachNumbered(count, [&](std::string_view link) {
      int key = -1;
      // Links that do not parse, are negative or point to deleted records are dropped without
      // failing the load.
      if (!TIniFile::ParseInteger(link, key) || key < 0 || (Database && Database->IsDeleted(key))) return;
      category->AddRecord(key);
    });
    pending.push_back(std::move(category));
  });

  // Indexes of pending categories, grouped by the parent id they name.
  std::unordered_map<int, std::vector<std::size_t>> byParent;
  for (std::size_t i = 0; i < pending.size(); ++i) byParent[pending[i]->ParentId].push_back(i);
  std::vector<TCatElem*> attached{root_.get()};
  std::size_t attachedCount = 0;
  // Walks a stack from the root, erasing each parent's group once it is used. Categories 3 and 4
  // naming each other as parent are never reached from 0, so they stay pending and attachedCount
  // falls short.
  while (!attached.empty()) {
    TCatElem* parent = attached.back();
    attached.pop_back();
    const auto it = byParent.find(parent->Id);
    if (it == byParent.end()) continue;
    const std::vector<std::size_t> children = std::move(it->second);
    byParent.erase(it);
    for (std::size_t index : children) {
      attached.push_back(parent->AddChild(std::move(pending[index])));
      ++attachedCount;
    }
  }
  if (attachedCount != pending.size()) failed = true;  // the rest is freed with Pending

  // Slots and the category to select that name no category would pass to a new category with that id.
  for (int& id : FastAccess)
    if (id != -1 && !CategoryExists(id)) id = -1;
  if (ActiveCategoryOnLoad > 0 && !CategoryExists(ActiveCategoryOnLoad)) ActiveCategoryOnLoad = -1;

  // The backup mark is set before throwing, so it holds even when the caller catches and goes on.
  if (failed || leftOut || lossyLine > 0) failedLoadFile_ = fileName;
  if (failed) {
    throw Exception(std::string("Ошибка чтения файла "_w) + PathText(fileName));
  }
  // A failed load throws its own message first; the lossy-line message comes only from an
  // otherwise whole load.
  if (lossyLine > 0) throw Exception(TIniFile::LossyLineText(fileName, lossyLine));
}

void TCatTree::KeepBackupIfNeeded(const std::filesystem::path& fileName) {
  // Cleared after the copy, so only the first overwrite following a failed load copies the file.
  if (failedLoadFile_.empty() || failedLoadFile_ != fileName) return;
  KeepBackupCopy(fileName);
  failedLoadFile_.clear();
}

bool TCatTree::Save(std::string* error) { return SaveToFile(GetFileName(), error); }

std::string TCatTree::FileText() const {
  // Lines end in CRLF.
  std::string out = "[Options]\r\n";
  const auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\r\n");
  };
  line("ActiveCatIndex", std::to_string(ActiveCategoryId));
  for (int slot = 0; slot < kFastAccessCount; ++slot)
    line(SlotKey(slot), std::to_string(FastAccess[static_cast<std::size_t>(slot)]));

  // Depth first from the root: every category is followed by its subcategories, so parents come first.
  std::unordered_set<int> written;
  root_->ForEach([&](TCatElem* e) {
    // The root is skipped, because ParentIndex 0 stands for it. An id met twice is written only
    // where depth-first order first finds it; the later category's section and links are left out.
    if (e == root_.get() || !e->IsCategory() || !written.insert(e->Id).second) return true;
    out.append("[").append(std::to_string(e->Id)).append("]\r\n");
    line("ParentIndex", std::to_string(e->Parent()->Id));
    line("Text", TIniFile::EncodeValue(e->Name));
    line("ImageIndex", std::to_string(e->ImageIndex));
    line("IsExpand", e->IsExpand ? "1" : "0");
    // RecordCount holds the direct links, and Record0.. are numbered without gaps, so gaps in a
    // loaded file close on save.
    line("RecordCount", std::to_string(e->CountChildren(TCatElem::kRecord, false)));
    int i = 0;
    for (const TCatElem* child : e->Children())
      if (!child->IsCategory()) line("Record" + std::to_string(i++), std::to_string(child->Id));
    return true;
  });

  return out;
}

bool TCatTree::SaveToFile(const std::filesystem::path& fileName, std::string* error) {
  try {
    // The throw is caught below, so an empty name returns false with the message in *error.
    if (fileName.empty()) throw EInOutError(std::string("Не задано имя файла."_w));
    const std::string out = FileText();
    std::filesystem::create_directories(fileName.parent_path());
    // The backup is taken before writing, so .bak holds the file as the failed load found it.
    KeepBackupIfNeeded(fileName);
    WriteFileAtomically(fileName, out, false);
    isModified_ = false;
    // The file now holds these options, so an unchanged SaveOptions skips it.
    RememberOptions(fileName, ActiveCategoryId, FastAccess);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = std::string("Не удалось сохранить категории в файл "_w) + PathText(fileName) + "\r\n" + e.what();
    return false;
  }
}

void TCatTree::TakeSavedFile(const TOptions& options) {
  isModified_ = false;
  // Stamps the file as it is now, so the options count as on file until they or the file change.
  RememberOptions(GetFileName(), options.Active, options.FastAccess);
}

void TCatTree::SaveOptions() { SaveOptionsToFile(GetFileName()); }

void TCatTree::SaveOptionsToFile(const std::filesystem::path& fileName) {
  try {
    // An unchanged file is skipped unless its last load failed; then it is written, and backed up
    // first.
    if (fileName.empty() || (OptionsOnFile(fileName) && failedLoadFile_ != fileName)) return;
    std::filesystem::create_directories(fileName.parent_path());
    TIniFile ini(fileName);
    ini.WriteInteger(kOptions, "ActiveCatIndex", ActiveCategoryId);
    for (int slot = 0; slot < kFastAccessCount; ++slot)
      ini.WriteInteger(kOptions, SlotKey(slot), FastAccess[static_cast<std::size_t>(slot)]);
    KeepBackupIfNeeded(fileName);
    ini.UpdateFile();
    RememberOptions(fileName, ActiveCategoryId, FastAccess);
  } catch (const std::exception&) {
    // The hot keys and the active category are a convenience; the next save writes them again.
    LogFailure("Categories options not written to " + PathText(fileName), std::current_exception());
  }
}

void TCatTree::UpdateCatLabel(int key) {
  // The record must be live and the catalogue must have the field before the tree is searched.
  if (!Database || Database->IsDeleted(key) || !Database->FieldExists("CatLabel")) return;
  UpdateCatLabel(key, IsRecordCategorized(key));
}

void TCatTree::UpdateCatLabels(const std::vector<int>& keys) {
  if (!Database || !Database->FieldExists("CatLabel") || keys.empty()) return;
  // A single key takes the direct search, which stops at the first link it finds.
  if (keys.size() == 1) return UpdateCatLabel(keys.front());
  const std::unordered_set<int> wanted(keys.begin(), keys.end());
  std::unordered_set<int> linked;
  // One walk of the whole tree notes which of the wanted keys have any record link.
  root_->ForEach([&](const TCatElem* e) {
    if (!e->IsCategory() && wanted.contains(e->Id)) linked.insert(e->Id);
    return true;
  });
  for (int key : keys) UpdateCatLabel(key, linked.contains(key));
}

void TCatTree::UpdateCatLabel(int key, bool categorized) {
  if (!Database || Database->IsDeleted(key) || !Database->FieldExists("CatLabel")) return;
  // The value is stored as the text "1" or "0".
  Database->SetValue(key, "CatLabel", Variant(categorized ? "1" : "0"));
}
