#pragma once
// The elements of the category tree: a category (with a name, an icon and children) or a link to a
// record (its id is the record key). An element owns its children; a list of elements owns nothing.
//
// Every walk over the elements is iterative and bounded, so a very deep tree cannot exhaust the stack
// and a parent chain that was bent into a ring by SetParent cannot hang a walk up.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TCatElem;
class TIntegerList;

// The most elements a walk down visits and the most steps a walk up takes.
inline constexpr int kMaxCatWalkSteps = 10'000'000;

// An ordered list of element references, each object at most once.
class TCatList {
 public:
  // Appends unless null or already present.
  void Add(TCatElem* element);
  void AddList(const TCatList& list);
  // Takes the element out; null or an element not in the list does nothing.
  void Remove(const TCatElem* element);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Null outside 0 .. Count - 1.
  TCatElem* Get(int index) const;
  int IndexOf(const TCatElem* element) const;
  bool ContainsElem(const TCatElem* element) const { return IndexOf(element) >= 0; }
  // The first element of this list itself (not below it) with that id and kind; null when none.
  TCatElem* Find(int id, std::uint8_t kind) const;
  bool Contains(int id, std::uint8_t kind) const { return Find(id, kind) != nullptr; }
  // Adds every element of that kind to Target in list order; when recursive, each element is followed
  // by the matches below it, depth first.
  void CollectByKind(std::uint8_t kind, TCatList& target, bool recursive) const;
  void GetIds(TIntegerList& ids) const;
  // By display name, byte-wise and case-sensitive; equal names keep their order.
  void SortByName();

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  friend class TCatElem;
  std::vector<TCatElem*> items_;
};

// -1, 0 or 1 comparing the display names byte by byte.
int CompareCatElemNames(const TCatElem* a, const TCatElem* b);

class TCatElem {
 public:
  static constexpr std::uint8_t kCategory = 0;
  static constexpr std::uint8_t kRecord = 1;

  // A detached element: Parent is only remembered, the parent's children are not changed.
  TCatElem(TCatElem* parent, std::uint8_t kind, int id);
  // Frees every child, last first, with everything below it.
  ~TCatElem();
  TCatElem(const TCatElem&) = delete;
  TCatElem& operator=(const TCatElem&) = delete;

  int ParentId = -1;  // the parent's id while detached; -1 when none is known
  int Id = 0;         // a category's id (root 0), or the linked record's key
  std::uint8_t Kind = kCategory;
  std::string Name;   // empty for a record link
  int ImageIndex = 0;
  bool IsExpand = false;

  TCatElem* Parent() const { return parent_; }
  const TCatList& Children() const { return children_; }
  bool IsCategory() const { return Kind == kCategory; }
  // The name of a category; "rec (id: <key>)" for a record link.
  std::string GetDisplayName() const;

  // Appends the element as the last child and becomes its parent. Refused (null returned, Element kept
  // by the caller) for a record link, for a null element and for this element or one of its ancestors.
  TCatElem* AddChild(std::unique_ptr<TCatElem>&& element);
  // Takes a direct child out and hands it back detached (Parent null, ParentId -1); null when it is not
  // a direct child.
  std::unique_ptr<TCatElem> RemoveChild(TCatElem* element);
  // Parent := element; ParentId := its id, -1 for null. The parent's children are not changed: this is
  // for detached elements (AddChild and RemoveChild keep both sides right).
  void SetParent(TCatElem* element);
  int GetParentId() const { return parent_ ? parent_->Id : ParentId; }

  // A category links the record as its last child and returns the link; a record link returns null.
  TCatElem* AddRecord(int key);
  void AddRecords(const TIntegerList& keys);
  // Room for that many children in all, for a load that knows how many links come.
  void ReserveChildren(int count) { children_.items_.reserve(static_cast<std::size_t>(count)); }
  // In this category and every category below it, the first direct link to the key is freed.
  void RemoveRecord(int key);
  // Frees every direct link of this category to a key of the set, in one pass over the children; the keys
  // of the freed links, in child order.
  std::vector<int> RemoveRecordLinks(const std::unordered_set<int>& keys);

  // Not recursive: a direct child has that id and kind. Recursive: this element or any below it has.
  bool Contains(int id, std::uint8_t kind, bool recursive) const;
  // This element or the first one below it with that id and kind, depth first.
  TCatElem* Find(int id, std::uint8_t kind) const;
  // Direct children of that kind; when recursive, those of every subtree too.
  int CountChildren(std::uint8_t kind, bool recursive) const;
  // Display names from the top-level category down to this one, joined by "/"; "" for the root.
  std::string GetPath() const;
  // True when Element is this element or lies below it.
  bool IsInSubtree(const TCatElem* element) const;

  // Every category at or below this one that directly links the key, depth first; their ids.
  void GetRecordCategories(int key, TCatList& categories) const;
  void GetRecordCategoryIds(int key, TIntegerList& ids) const;

  // Visits this element and everything below it depth first, children in order, until Visit returns
  // false or the step limit is reached.
  template <class F>
  void ForEach(F&& visit) const;

 private:
  TCatElem* parent_ = nullptr;
  TCatList children_;  // owned
};

template <class F>
void TCatElem::ForEach(F&& visit) const {
  struct TFrame {
    const TCatElem* element;
    int next;
  };
  std::vector<TFrame> stack;
  int steps = 0;
  if (!visit(const_cast<TCatElem*>(this)) || children_.IsEmpty()) return;  // a leaf needs no stack
  stack.push_back({this, 0});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.next >= top.element->children_.Count()) {
      stack.pop_back();
      continue;
    }
    TCatElem* child = top.element->children_.items_[static_cast<std::size_t>(top.next++)];
    if (++steps > kMaxCatWalkSteps || !visit(child)) return;
    if (!child->children_.IsEmpty()) stack.push_back({child, 0});
  }
}
