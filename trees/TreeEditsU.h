#pragma once
// The edits of the category and filter trees that the tree windows make: each changes the store and
// answers what changed, by stable ids, so that the tree models (CategoryTreeModelU, FilterTreeModelU) tell
// their views exactly that and nothing holds an element of the store.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "CategoryU.h"

class TCatTree;
class TFilter;
class TSDataBase;

// ---- The category tree ------------------------------------------------------------------------------------

// A node of the category tree by ids: a category (its id) or a record link (the record's key) with the
// category that holds it (-1 for the root). A link names the first link to that key in that category.
struct TCatNodeRef {
  std::uint8_t kind = TCatElem::kCategory;
  int id = 0;
  int parentId = -1;
  bool IsCategory() const { return kind == TCatElem::kCategory; }
  bool operator==(const TCatNodeRef&) const = default;
};

TCatNodeRef CatNodeRefOf(const TCatElem& element);
// The element the reference names in Tree now; null when none.
TCatElem* FindCatNode(const TCatTree& tree, const TCatNodeRef& ref);

struct TCatTreeChange {
  std::vector<TCatNodeRef> removed;  // in the order they went, each with everything below it
  std::vector<TCatNodeRef> added;    // in the order they came, each as its category's last child
  // Each node as it was, and the category it went to as the last child.
  std::vector<std::pair<TCatNodeRef, int>> moved;
  std::vector<int> recounted;  // categories whose number of records below them changed (each once)
  std::vector<int> keys;       // records whose categories changed; their CatLabel was brought in step
  bool activeCategoryGone = false;  // the active category was deleted
  bool IsEmpty() const { return removed.empty() && added.empty() && moved.empty() && recounted.empty(); }
};

// Attaches the new category (a detached element, e.g. from NewCategoryElement) as the last child of
// category ParentId; nothing when that is no category or the category is refused.
TCatTreeChange AddCategoryNode(TCatTree& tree, int parentId, std::unique_ptr<TCatElem> category);
// Deletes the node with everything below it; not the root.
TCatTreeChange DeleteCatNode(TCatTree& tree, const TCatNodeRef& node);
// Unlinks every record the category links directly.
TCatTreeChange ClearCategoryRecords(TCatTree& tree, int categoryId);
// Unlinks each key from the category's own links (its first link to the key).
TCatTreeChange RemoveRecordsFromCategory(TCatTree& tree, int categoryId, const std::vector<int>& keys);
// Unlinks each key from every category, every link to it.
TCatTreeChange RemoveRecordsEverywhere(TCatTree& tree, const std::vector<int>& keys);
// Links into the category each live record of the catalogue that it does not link directly yet; nothing
// for the root or no category.
TCatTreeChange AddRecordsToCategory(TCatTree& tree, const TSDataBase& dataBase, int categoryId,
                                    const std::vector<int>& keys);
// Makes the node the last child of category TargetId when the tree allows (TCatTree::CanMove).
TCatTreeChange MoveCatNode(TCatTree& tree, const TCatNodeRef& node, int targetId);

// ---- The filter tree ----------------------------------------------------------------------------------------

struct TFilterTreeChange {
  std::vector<int> removed;  // the filters deleted
  int moved = 0;             // the filter that got another parent (0: none), and that parent
  int movedTo = 0;
  bool IsEmpty() const { return removed.empty() && moved == 0; }
};

// Deletes the filter with every filter below it (TFilter::DeleteWithChildren).
TFilterTreeChange DeleteFilterBranch(TFilter& store, int id);
// Puts the filter under TargetId (0: the top) when CanDropFilter allows.
TFilterTreeChange MoveFilter(TFilter& store, int id, int targetId);
