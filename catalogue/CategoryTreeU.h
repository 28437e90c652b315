#pragma once
// The category tree of an open catalogue: a root "<Все записи>" (id 0) with user categories below it,
// each holding links to records, ten hot-key slots and the active category. It is kept in
// Data/Categories.ini beside the catalogue file. The tree view that shows it is bound in the main
// window (CategoryTreeModelU), so everything here works without widgets.
//
// Categories.ini: [Options] first (ActiveCatIndex, FastAccessCatIndex_0..9), then one section per
// category named by its id, parents before children, with ParentIndex, Text, ImageIndex, IsExpand,
// RecordCount and Record0.. (the keys of its direct record links). A line break in a name is written
// as a blank, since the file holds one value per line.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CategoryU.h"
#include "CodePageU.h"
#include "FileStampU.h"

class TSDataBase;
class TIntegerList;

class TCatTree {
 public:
  static constexpr int kFastAccessCount = 10;

  // A tree with only the root, bound to the catalogue (not owned; may be null for a tree without one).
  explicit TCatTree(TSDataBase* database);
  TCatTree(const TCatTree&) = delete;
  TCatTree& operator=(const TCatTree&) = delete;

  std::array<int, kFastAccessCount> FastAccess;  // category id per slot, -1 for a free slot
  TSDataBase* Database = nullptr;
  int ActiveCategoryId = 0;       // the category shown now; 0 for all records
  int ActiveCategoryOnLoad = -1;  // the category to select after loading; -1 for none

  TCatElem& Root() { return *root_; }
  const TCatElem& Root() const { return *root_; }

  // The tree differs from its file. Every edit below that changes the tree (a record linked or unlinked, a
  // category added, moved or deleted) sets it, so that a save writes the file whatever road made the
  // change; a save clears it.
  bool IsModified() const { return isModified_; }
  void SetModified(bool modified) { isModified_ = modified; }

  // --- Structure.
  // Frees every top-level category with everything below it; the root stays.
  void Clear();
  // The smallest id from 1 up that no category uses.
  int NewCategoryId() const;
  // A detached category with a new id, that name and icon; the caller attaches it.
  std::unique_ptr<TCatElem> NewCategoryElement(std::string_view name, int imageIndex) const;
  // A new category with a new id as Parent's last child, the keys linked in list order (Keys may be
  // null); null when Parent is null or a record link.
  TCatElem* AddCategory(std::string_view name, TCatElem* parent, bool expanded, const TIntegerList* keys,
                        int imageIndex);
  // Links the record into the category; null for id 0 or an id that names no category.
  TCatElem* AddRecordToCategory(int categoryId, int key);
  void ClearCategoryRecords(int categoryId);
  // Frees the first direct link to the key in that category.
  void RemoveRecordFromCategory(int categoryId, int key);
  // The record leaves every category: every link to it is freed, also a second one in one category.
  void RemoveRecordEverywhere(int key);

  // Whether Element may be moved under Target: Element has a parent, Target is a category of this tree
  // outside Element's subtree, and a record link does not go to the root.
  bool CanMove(const TCatElem* element, const TCatElem* target) const;
  // Makes Element Target's last child when CanMove allows; false otherwise (nothing changes).
  bool MoveElement(TCatElem* element, TCatElem* target);
  // Detaches and frees Element with everything below it (not the root). Every hot-key slot and the
  // active category that named a freed category are cleared, so a later category with the same id
  // starts without them. False for null, the root or an element of another tree.
  bool DeleteElement(TCatElem* element);

  // --- Look-ups; "find" searches depth first from the root, the root included.
  TCatElem* Find(int id, std::uint8_t kind) const;
  // FindCategory(0) is the root.
  TCatElem* FindCategory(int id) const { return Find(id, TCatElem::kCategory); }
  bool ElementExists(int id, std::uint8_t kind) const { return Find(id, kind) != nullptr; }
  bool CategoryExists(int id) const { return FindCategory(id) != nullptr; }
  bool IsRecordCategorized(int key) const { return ElementExists(key, TCatElem::kRecord); }
  // The categories that directly link the record, depth first; their ids.
  void GetRecordCategories(int key, TCatList& categories) const;
  void GetRecordCategoryIds(int key, TIntegerList& ids) const;
  // Every category below the root, depth first.
  void GetAllCategories(TCatList& categories) const;
  // The record links of the category, with those of its subcategories when recursive (depth first);
  // nothing for id 0 or an id that names no category.
  void CollectCategoryRecordLinks(int categoryId, TCatList& links, bool recursive) const;
  // The keys of those links in the same order, repeated keys kept.
  void GetCategoryRecordKeys(int categoryId, TIntegerList& keys, bool recursive) const;
  TCatElem* GetActiveCategory() const;
  // Whether the active category takes the key into the view: true when no category is active (or the
  // active one is gone); else when it links the key, directly or, WithSubcategories, below it. The view's
  // category mask is built by the same rule.
  bool IsInActiveCategory(int key, bool withSubcategories) const;

  // --- Hot keys: slot n stands for the digit n.
  // Null for a free slot, one naming no category, or a slot outside 0..9.
  TCatElem* GetFastAccessCategory(int slot) const;
  std::string GetFastAccessName(int slot) const;
  int FastAccessSlotOf(int categoryId) const;
  // Within 0..9 and holding -1 or an id of no category.
  bool IsFastAccessSlotFree(int slot) const;
  void ClearFastAccess(int categoryId);
  // An existing category leaves every slot first; then a slot in 0..9 gets the id (-1 when the category
  // does not exist). A slot outside 0..9 stores nothing, so the category ends without a hot key.
  void SetFastAccess(int categoryId, int slot);

  // --- The display text of a category node: the display name, followed by " (n)" with the number of
  // record links in its whole subtree when ShowCount is set and the element is not the root.
  std::string GetCategoryCaption(const TCatElem& element, bool showCount) const;
  // The same with [Main] IsShowCatRecCount of the program's settings (off without settings).
  std::string GetCategoryCaption(const TCatElem& element) const;

  // --- The file.
  // The catalogue's folder followed by Data/Categories.ini; empty without a catalogue file.
  std::filesystem::path GetFileName() const;
  // Replaces the tree by the file's (a missing file gives an empty tree). Categories whose parent
  // chain does not reach the root (a missing parent, a ring), sections of a repeated id and an
  // unreadable file make the load fail with "Ошибка чтения файла <path>" after everything readable was
  // taken in; sections whose name is no id above 0 are ignored. Links to deleted records or to keys
  // outside the catalogue are dropped. Hot-key slots and the category to select that name no loaded
  // category are cleared.
  void Load();
  void LoadFromFile(const std::filesystem::path& fileName);
  // Reads [Options] into ActiveCategoryOnLoad and the slots (-1 for whatever is missing); failures are
  // ignored.
  void LoadOptionsFromFile(const std::filesystem::path& fileName);
  // Writes the whole tree, [Options] first, in place of the file, atomically. On failure returns false
  // with "Не удалось сохранить категории в файл <path>" and the reason on a second line in *Error (the
  // caller shows it, under the caption "Сохранение категорий"), leaves the old file whole and IsModified
  // set; on success clears IsModified. When the last load of this file failed or left a section out, the
  // old file is first copied to Categories.ini.bak. Nothing is shown.
  bool Save(std::string* error = nullptr);
  bool SaveToFile(const std::filesystem::path& fileName, std::string* error = nullptr);
  // The bytes Save writes.
  std::string FileText() const;
  // When the last load of FileName failed or left a section out, copies it to Categories.ini.bak, once:
  // Save does so first, and so does whatever else is about to replace the file.
  void KeepBackupIfNeeded(const std::filesystem::path& fileName);
  // The options Save writes with the tree.
  struct TOptions {
    int Active = 0;
    std::array<int, kFastAccessCount> FastAccess{};
  };
  TOptions Options() const { return {ActiveCategoryId, FastAccess}; }
  // The tree's file was given the tree's text by other means, with Options as they were then (a catalogue
  // save writes it aside and puts it in place, having kept the backup first), and the tree has not
  // changed since: the tree takes its file as saved, as Save would leave it, so that SaveOptions writes
  // the options only when they changed since.
  void TakeSavedFile(const TOptions& options);
  // Writes only [Options] (ActiveCategoryId and the slots) into the file, other sections untouched.
  // A file that holds these values already, as this tree last read or wrote it, is left alone. Failures
  // are ignored.
  void SaveOptions();
  void SaveOptionsToFile(const std::filesystem::path& fileName);

  // The record's CatLabel becomes "1" when it is linked into any category, else "0" (with a bound
  // catalogue that has the field and a live record of that key).
  void UpdateCatLabel(int key);
  // The same with the answer already known, when the caller has just linked or unlinked the record.
  void UpdateCatLabel(int key, bool categorized);
  // UpdateCatLabel for each of the records, with one walk of the tree however many they are.
  void UpdateCatLabels(const std::vector<int>& keys);

  static constexpr std::string_view kRootName = "<Все записи>"_w;

 private:
  // The file holds, as this tree last read or wrote it, exactly the options of now.
  bool OptionsOnFile(const std::filesystem::path& fileName) const;
  void RememberOptions(const std::filesystem::path& fileName, int active, const std::array<int, kFastAccessCount>& fastAccess);

  std::unique_ptr<TCatElem> root_;
  bool isModified_ = false;
  // The file whose last load failed or left a section out; it is copied aside before it is first
  // written over.
  std::filesystem::path failedLoadFile_;
  // [Options] as the file held them (every key present) when this tree last read or wrote it, with the
  // file's stamp then: the options are written at every save of the catalogue, and rewriting and
  // syncing a file that holds them already only keeps the window waiting.
  struct TFileOptions {
    std::filesystem::path file;
    TFileStamp stamp;
    int active = 0;
    std::array<int, kFastAccessCount> fastAccess{};
  };
  std::optional<TFileOptions> fileOptions_;
};
