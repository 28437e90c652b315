#include "CategoryU.h"

#include <algorithm>
#include <unordered_set>

#include "IntegerListU.h"

// ---- TCatList -------------------------------------------------------------------------------------------

void TCatList::Add(TCatElem* element) {
  if (element && !ContainsElem(element)) items_.push_back(element);
}

void TCatList::AddList(const TCatList& list) {
  for (TCatElem* element : list.items_) Add(element);
}

void TCatList::Remove(const TCatElem* element) {
  if (!element) return;
  const auto it = std::find(items_.begin(), items_.end(), element);
  if (it != items_.end()) items_.erase(it);
}

TCatElem* TCatList::Get(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

int TCatList::IndexOf(const TCatElem* element) const {
  // An element stands at most once, so the search may start at the end, where removals mostly happen.
  const auto it = std::find(items_.rbegin(), items_.rend(), element);
  return it == items_.rend() ? -1 : static_cast<int>(items_.rend() - it) - 1;
}

TCatElem* TCatList::Find(int id, std::uint8_t kind) const {
  for (TCatElem* element : items_)
    if (element->Id == id && element->Kind == kind) return element;
  return nullptr;
}

void TCatList::CollectByKind(std::uint8_t kind, TCatList& target, bool recursive) const {
  // Presence is kept in a set: Add's own look-up would make collecting a large category quadratic.
  std::unordered_set<const TCatElem*> present(target.items_.begin(), target.items_.end());
  const auto take = [&](TCatElem* e) {
    if (e->Kind == kind && present.insert(e).second) target.items_.push_back(e);
    return true;
  };
  for (TCatElem* element : items_) {
    if (recursive)
      element->ForEach(take);
    else
      take(element);
  }
}

void TCatList::GetIds(TIntegerList& ids) const {
  for (const TCatElem* element : items_) ids.Add(element->Id);
}

void TCatList::SortByName() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TCatElem* a, const TCatElem* b) { return CompareCatElemNames(a, b) < 0; });
}

int CompareCatElemNames(const TCatElem* a, const TCatElem* b) {
  const int c = a->GetDisplayName().compare(b->GetDisplayName());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- TCatElem -------------------------------------------------------------------------------------------

TCatElem::TCatElem(TCatElem* parent, std::uint8_t kind, int id) : Id(id), Kind(kind), parent_(parent) {}

TCatElem::~TCatElem() {
  // Children are freed without recursion: each one's children are moved onto a local pile first.
  std::vector<TCatElem*> pile(children_.items_.rbegin(), children_.items_.rend());
  children_.items_.clear();
  while (!pile.empty()) {
    TCatElem* element = pile.back();
    pile.pop_back();
    pile.insert(pile.end(), element->children_.items_.rbegin(), element->children_.items_.rend());
    element->children_.items_.clear();
    element->parent_ = nullptr;
    delete element;
  }
}

std::string TCatElem::GetDisplayName() const {
  return IsCategory() ? Name : "rec (id: " + std::to_string(Id) + ")";
}

TCatElem* TCatElem::AddChild(std::unique_ptr<TCatElem>&& element) {
  if (!element || !IsCategory()) return nullptr;
  // This element must not lie in the new child's subtree; a fresh child has at most a few links below it,
  // so the subtree is searched rather than this element's chain of parents.
  bool ring = false;
  element->ForEach([&](TCatElem* e) {
    ring = e == this;
    return !ring;
  });
  if (ring) return nullptr;
  TCatElem* child = element.release();
  children_.items_.push_back(child);
  child->SetParent(this);
  return child;
}

std::unique_ptr<TCatElem> TCatElem::RemoveChild(TCatElem* element) {
  const int index = children_.IndexOf(element);
  if (index < 0) return nullptr;
  children_.items_.erase(children_.items_.begin() + index);
  element->SetParent(nullptr);
  return std::unique_ptr<TCatElem>(element);
}

void TCatElem::SetParent(TCatElem* element) {
  parent_ = element;
  ParentId = element ? element->Id : -1;
}

TCatElem* TCatElem::AddRecord(int key) {
  if (!IsCategory()) return nullptr;
  return AddChild(std::make_unique<TCatElem>(nullptr, kRecord, key));
}

void TCatElem::AddRecords(const TIntegerList& keys) {
  for (int i = 0; i < keys.Count(); ++i) AddRecord(keys.Get(i));
}

void TCatElem::RemoveRecord(int key) {
  std::vector<TCatElem*> categories;
  ForEach([&](TCatElem* e) {
    if (e->IsCategory()) categories.push_back(e);
    return true;
  });
  for (TCatElem* category : categories) category->RemoveChild(category->children_.Find(key, kRecord));
}

std::vector<int> TCatElem::RemoveRecordLinks(const std::unordered_set<int>& keys) {
  std::vector<int> removed;
  std::vector<TCatElem*>& items = children_.items_;
  const auto kept = std::remove_if(items.begin(), items.end(), [&](TCatElem* child) {
    if (child->IsCategory() || !keys.contains(child->Id)) return false;
    removed.push_back(child->Id);
    child->parent_ = nullptr;
    delete child;
    return true;
  });
  items.erase(kept, items.end());
  return removed;
}

bool TCatElem::Contains(int id, std::uint8_t kind, bool recursive) const {
  return recursive ? Find(id, kind) != nullptr : children_.Contains(id, kind);
}

TCatElem* TCatElem::Find(int id, std::uint8_t kind) const {
  TCatElem* found = nullptr;
  ForEach([&](TCatElem* e) {
    if (e->Id == id && e->Kind == kind) found = e;
    return found == nullptr;
  });
  return found;
}

int TCatElem::CountChildren(std::uint8_t kind, bool recursive) const {
  int count = 0;
  if (!recursive) {
    for (const TCatElem* child : children_) count += child->Kind == kind;
    return count;
  }
  ForEach([&](TCatElem* e) {
    count += e != this && e->Kind == kind;
    return true;
  });
  return count;
}

std::string TCatElem::GetPath() const {
  // The root (a category with id 0 and no parent) never shows; the top of a detached branch does. A
  // parent chain bent into a ring by SetParent ends at the first element seen twice.
  std::vector<const TCatElem*> chain;
  std::unordered_set<const TCatElem*> seen;
  for (const TCatElem* e = this; e && static_cast<int>(chain.size()) < kMaxCatWalkSteps; e = e->parent_) {
    if ((!e->parent_ && e->IsCategory() && e->Id == 0) || !seen.insert(e).second) break;
    chain.push_back(e);
  }
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += '/';
    path += (*it)->GetDisplayName();
  }
  return path;
}

bool TCatElem::IsInSubtree(const TCatElem* element) const {
  int steps = 0;
  for (const TCatElem* e = element; e && steps < kMaxCatWalkSteps; e = e->parent_, ++steps)
    if (e == this) return true;
  return false;
}

void TCatElem::GetRecordCategories(int key, TCatList& categories) const {
  ForEach([&](TCatElem* e) {
    if (e->IsCategory() && e->children_.Contains(key, kRecord)) categories.Add(e);
    return true;
  });
}

void TCatElem::GetRecordCategoryIds(int key, TIntegerList& ids) const {
  TCatList categories;
  GetRecordCategories(key, categories);
  categories.GetIds(ids);
}
