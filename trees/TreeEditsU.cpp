/*
 * Each edit of the category tree or the filter store returns a change record and never an element
 * pointer. A category edit finds its target by ids and collects the affected record keys and
 * recounted categories while the elements still stand. Only then does it call the tree's own
 * mutator, and finally it brings the records' labels in step. Every early return yields an empty
 * change, so IsEmpty tells the caller that nothing happened. The filter edits either compare the
 * store's ids before and after a delete, or leave the whole check to CanDropFilter before they set
 * a new parent.
 */
#include "TreeEditsU.h"

#include <algorithm>
#include <unordered_set>

#include "CategoryTreeU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "TreeRulesU.h"

namespace {

// The category and every category above it, once each in the answer.
void Recount(TCatTreeChange& change, const TCatElem* category) {
  // Walks up through Parent() and stops past the root or after kMaxCatWalkSteps steps. For
  // category 7 under 3 under the root, it adds 7, 3 and the root's id, and a later call for 3 adds
  // nothing new.
  for (int steps = 0; category && steps < kMaxCatWalkSteps; category = category->Parent(), ++steps)
    if (std::find(change.recounted.begin(), change.recounted.end(), category->Id) == change.recounted.end())
      change.recounted.push_back(category->Id);
}

// The linear search keeps keys unique in first-seen order, at a quadratic cost in their number.
void NoteKey(TCatTreeChange& change, int key) {
  if (std::find(change.keys.begin(), change.keys.end(), key) == change.keys.end()) change.keys.push_back(key);
}

// Only the collected keys get their CatLabel refreshed; the call is also made when the list is
// empty.
void UpdateLabels(TCatTree& tree, const TCatTreeChange& change) {
  tree.UpdateCatLabels(change.keys);
}

}  // namespace

// ---- The category tree ------------------------------------------------------------------------------------

TCatNodeRef CatNodeRefOf(const TCatElem& element) { return {element.Kind, element.Id, element.GetParentId()}; }

TCatElem* FindCatNode(const TCatTree& tree, const TCatNodeRef& ref) {
  // A category matches only while its parent is still ref.parentId, so a reference taken before a
  // move finds nothing afterwards.
  if (ref.IsCategory()) {
    TCatElem* category = tree.FindCategory(ref.id);
    return category && category->GetParentId() == ref.parentId ? category : nullptr;
  }
  if (ref.kind != TCatElem::kRecord) return nullptr;
  const TCatElem* parent = tree.FindCategory(ref.parentId);
  // A link is searched only among the direct children of its category, which gives the first link
  // to that key.
  return parent ? parent->Children().Find(ref.id, TCatElem::kRecord) : nullptr;
}

TCatTreeChange AddCategoryNode(TCatTree& tree, int parentId, std::unique_ptr<TCatElem> category) {
  TCatTreeChange change;
  TCatElem* parent = tree.FindCategory(parentId);
  // The parent must exist and the new element must be a category; otherwise the change stays empty
  // and nothing is attached.
  if (!parent || !category || !category->IsCategory()) return change;
  // When AddChild answers null, added stays empty.
  if (TCatElem* added = parent->AddChild(std::move(category))) change.added.push_back(CatNodeRefOf(*added));
  return change;
}

TCatTreeChange DeleteCatNode(TCatTree& tree, const TCatNodeRef& node) {
  TCatTreeChange change;
  TCatElem* element = FindCatNode(tree, node);
  // The root has no parent and is never deleted.
  if (!element || !element->Parent()) return change;
  // Every record link in the branch is noted before the delete, while the elements still exist.
  element->ForEach([&](const TCatElem* e) {
    if (!e->IsCategory()) NoteKey(change, e->Id);
    return true;
  });
  if (element->IsCategory())
    change.activeCategoryGone = tree.ActiveCategoryId != 0 && element->Find(tree.ActiveCategoryId, TCatElem::kCategory);
  // The recount starts at the parent because the element itself leaves, and it runs only when
  // records were below.
  if (!change.keys.empty()) Recount(change, element->Parent());
  // A refused delete returns an empty change, dropping the noted keys, so no labels are touched.
  if (!tree.DeleteElement(element)) return {};
  change.removed.push_back(node);
  UpdateLabels(tree, change);
  return change;
}

TCatTreeChange ClearCategoryRecords(TCatTree& tree, int categoryId) {
  TCatTreeChange change;
  const TCatElem* category = tree.FindCategory(categoryId);
  if (!category || !category->Parent()) return change;
  // Only direct record links are taken; records in subcategories stay.
  for (const TCatElem* child : category->Children())
    if (!child->IsCategory()) {
      change.removed.push_back(CatNodeRefOf(*child));
      NoteKey(change, child->Id);
    }
  // A category without record links gives an empty change, and the tree is not called.
  if (change.removed.empty()) return change;
  // The recount starts at the category itself, since it stays.
  Recount(change, category);
  tree.ClearCategoryRecords(categoryId);
  UpdateLabels(tree, change);
  return change;
}

TCatTreeChange RemoveRecordsFromCategory(TCatTree& tree, int categoryId, const std::vector<int>& keys) {
  TCatTreeChange change;
  const TCatElem* category = tree.FindCategory(categoryId);
  if (!category) return change;
  for (int key : keys) {
    // Keys the category does not link directly are skipped. Unlike ClearCategoryRecords, the root
    // is accepted here.
    if (!category->Children().Contains(key, TCatElem::kRecord)) continue;
    tree.RemoveRecordFromCategory(categoryId, key);
    change.removed.push_back({TCatElem::kRecord, key, categoryId});
    NoteKey(change, key);
  }
  if (!change.removed.empty()) Recount(change, category);
  UpdateLabels(tree, change);
  return change;
}

TCatTreeChange RemoveRecordsEverywhere(TCatTree& tree, const std::vector<int>& keys) {
  TCatTreeChange change;
  if (keys.empty()) return change;
  // One walk of the tree for all the keys, and one pass over each category's children: a walk per key
  // would cost the whole tree for every record of a large delete.
  const std::unordered_set<int> wanted(keys.begin(), keys.end());
  // All categories are collected first, so links are taken out after the walk and not during it.
  std::vector<TCatElem*> categories;
  tree.Root().ForEach([&](TCatElem* e) {
    if (e->IsCategory()) categories.push_back(e);
    return true;
  });
  std::unordered_set<int> unlinked;
  for (TCatElem* category : categories) {
    // Every link, also a second one in one category.
    const std::vector<int> gone = category->RemoveRecordLinks(wanted);
    if (gone.empty()) continue;
    Recount(change, category);
    for (int key : gone) {
      change.removed.push_back({TCatElem::kRecord, key, category->Id});
      unlinked.insert(key);
    }
  }
  // Walking the caller's keys keeps their order, and erase lets each key in only once. Example:
  // for keys {5, 9, 5}, with 5 linked in two categories and 9 nowhere, keys becomes {5}.
  for (int key : keys)
    if (unlinked.erase(key) > 0) change.keys.push_back(key);
  // The links were taken out of the categories themselves, past the tree's own routines that mark it.
  if (!change.keys.empty()) tree.SetModified(true);
  // Each of them is in no category now: its label says so without a search of the tree.
  for (int key : change.keys) tree.UpdateCatLabel(key, false);
  return change;
}

TCatTreeChange AddRecordsToCategory(TCatTree& tree, const TSDataBase& dataBase, int categoryId,
                                    const std::vector<int>& keys) {
  TCatTreeChange change;
  TCatElem* category = tree.FindCategory(categoryId);
  if (!category || !category->Parent()) return change;
  for (int key : keys) {
    // Deleted records and records already linked into this category are skipped.
    if (dataBase.IsDeleted(key) || category->Contains(key, TCatElem::kRecord, false)) continue;
    // A link the tree refuses (null) is left out of the change.
    if (const TCatElem* link = tree.AddRecordToCategory(categoryId, key)) {
      change.added.push_back(CatNodeRefOf(*link));
      NoteKey(change, key);
    }
  }
  if (!change.added.empty()) Recount(change, category);
  UpdateLabels(tree, change);
  return change;
}

TCatTreeChange MoveCatNode(TCatTree& tree, const TCatNodeRef& node, int targetId) {
  TCatTreeChange change;
  TCatElem* element = FindCatNode(tree, node);
  TCatElem* target = tree.FindCategory(targetId);
  if (!element || !target || !tree.CanMove(element, target)) return change;
  // A record link counts as holding a record by itself. For a category, the walk stops at the
  // first record link found, since one is enough.
  bool holdsRecords = !element->IsCategory();
  element->ForEach([&](const TCatElem* e) {
    holdsRecords = holdsRecords || !e->IsCategory();
    return !holdsRecords;
  });
  // The old ancestors are recounted before the move, while Parent() still names them.
  if (holdsRecords) Recount(change, element->Parent());
  // A refused move returns an empty change, discarding the recount already made.
  if (!tree.MoveElement(element, target)) return {};
  change.moved.emplace_back(node, targetId);
  // Ancestors shared by the old place and the new one stay listed once.
  if (holdsRecords) Recount(change, target);
  return change;
}

// ---- The filter tree ----------------------------------------------------------------------------------------

TFilterTreeChange DeleteFilterBranch(TFilter& store, int id) {
  TFilterTreeChange change;
  // Id 0 and unknown ids give an empty change.
  if (id == 0 || !store.Find(id)) return change;
  std::unordered_set<int> before;
  // The delete does not report what it removed, so the ids are snapshotted and compared
  // afterwards.
  for (const auto& filter : store.Filters) before.insert(filter->Index);
  store.DeleteWithChildren(id);
  // The ids that have no filter left, in the order the store kept them.
  for (int gone : before)
    if (!store.Find(gone)) change.removed.push_back(gone);
  // The removed ids come out in ascending order.
  std::sort(change.removed.begin(), change.removed.end());
  return change;
}

TFilterTreeChange MoveFilter(TFilter& store, int id, int targetId) {
  TFilterTreeChange change;
  if (!CanDropFilter(store, id, targetId)) return change;
  // CanDropFilter has already found the filter, so Find(id) is not null here.
  store.Find(id)->ParentIndex = targetId;
  change.moved = id;
  change.movedTo = targetId;
  return change;
}
