/*
 * Presents a filter store's parent links as a one-column item model under a single root row with
 * id 0. Each index carries only a filter's id. The model keeps the ids by row (each id's parent
 * and ordered children), read from the store through PlaceFilterNodes, and every data read looks
 * the filter up in the store again. After the store changes, Apply checks the change it is told
 * against a fresh read. It turns that change into row removals and a row move, or into a reset
 * when the two disagree, while FilterChanged covers a filter's text or conditions.
 */
#include "FilterTreeModelU.h"

#include <algorithm>

#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "FilterU.h"
#include "TreeRulesU.h"

TFilterTreeModel::TFilterTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TFilterTreeModel::SetStore(TFilter* store) {
  // Reading inside begin/endResetModel keeps views from asking for rows while the store and the
  // shapes disagree.
  beginResetModel();
  store_ = store;
  shapes_ = Read();
  endResetModel();
}

void TFilterTreeModel::Reset() { SetStore(store_); }

TFilterTreeModel::TShapes TFilterTreeModel::Read() const {
  TShapes shapes;
  if (!store_) return shapes;
  // The root is id 0 with parent -1. The order in which PlaceFilterNodes returns the places
  // becomes the row order among siblings.
  shapes[0].parentId = -1;
  std::vector<std::string> links;
  store_->GetParentLinks(links);
  for (const TFilterNodePlace& place : PlaceFilterNodes(links)) {
    shapes[place.parentId].children.push_back(place.id);
    shapes[place.id].parentId = place.parentId;
  }
  return shapes;
}

QModelIndex TFilterTreeModel::IndexOf(int id) const {
  const auto shape = shapes_.find(id);
  if (shape == shapes_.end()) return {};
  // The root is the only top-level row: always row 0, with internal id 0. Any other row's number
  // is its position in its parent's children.
  if (shape->second.parentId < 0) return createIndex(0, 0, quintptr(0));
  const auto& siblings = shapes_.at(shape->second.parentId).children;
  const auto at = std::find(siblings.begin(), siblings.end(), id);
  return createIndex(static_cast<int>(at - siblings.begin()), 0, static_cast<quintptr>(id));
}

QModelIndex TFilterTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!store_ || row < 0 || column != 0) return {};
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
  const auto shape = shapes_.find(static_cast<int>(parent.internalId()));
  if (shape == shapes_.end() || row >= static_cast<int>(shape->second.children.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(shape->second.children[static_cast<std::size_t>(row)]));
}

QModelIndex TFilterTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const auto shape = shapes_.find(static_cast<int>(child.internalId()));
  return shape == shapes_.end() || shape->second.parentId < 0 ? QModelIndex() : IndexOf(shape->second.parentId);
}

int TFilterTreeModel::rowCount(const QModelIndex& parent) const {
  if (!store_ || parent.column() > 0) return 0;
  // Without a store nothing is shown; with one, the top level holds just the root.
  if (!parent.isValid()) return 1;
  const auto shape = shapes_.find(static_cast<int>(parent.internalId()));
  return shape == shapes_.end() ? 0 : static_cast<int>(shape->second.children.size());
}

int TFilterTreeModel::columnCount(const QModelIndex&) const { return 1; }

Qt::ItemFlags TFilterTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant TFilterTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !store_) return {};
  const int id = static_cast<int>(index.internalId());
  // The id role is answered before the look-up, so a row whose filter is already gone still gives
  // its id.
  if (role == kIdRole) return id;
  const TFilterObj* filter = id != 0 ? store_->Find(id) : nullptr;
  if (id != 0 && !filter) return {};  // gone from the store; the change is yet to be told
  // Image 2 is used for the root and for a filter whose condition lines are all empty; any line
  // with text gives image 0.
  int image = 2;
  if (filter && std::any_of(filter->Conditions.begin(), filter->Conditions.end(),
                            [](const std::string& line) { return !line.empty(); }))
    image = 0;
  switch (role) {
    case Qt::DisplayRole: return codepage::ToQString(filter ? std::string_view(filter->Text) : TCatTree::kRootName);
    case Qt::DecorationRole: return Icons[static_cast<std::size_t>(image)];
    case kImageRole: return image;
    case kExpandRole: return filter && filter->IsExpand;
    default: return {};
  }
}

// ---- Changes ------------------------------------------------------------------------------------------------

void TFilterTreeModel::RemoveBranch(int id) {
  const QModelIndex at = IndexOf(id);
  // The root is never removed, and an id that is not shown does nothing.
  if (!at.isValid() || id == 0) return;
  const int parentId = shapes_[id].parentId;
  // The parent index is taken before the shapes change, because views still read the old rows
  // until endRemoveRows.
  beginRemoveRows(parent(at), at.row(), at.row());
  auto& siblings = shapes_[parentId].children;
  siblings.erase(siblings.begin() + at.row());
  // The shapes of every row below are erased too, depth first without recursion; ids already gone
  // are skipped.
  std::vector<int> pending{id};
  while (!pending.empty()) {
    const auto shape = shapes_.find(pending.back());
    pending.pop_back();
    if (shape == shapes_.end()) continue;
    pending.insert(pending.end(), shape->second.children.begin(), shape->second.children.end());
    shapes_.erase(shape);
  }
  endRemoveRows();
}

void TFilterTreeModel::Apply(const TFilterTreeChange& change) {
  if (!store_ || change.IsEmpty()) return;
  // Next is the store as it is now. Expected replays the change it was told onto the current
  // shapes, and the two must match before row signals are used.
  const TShapes next = Read();
  // What the answer says, done to the rows as they are; anything else that moved with it (a parent link
  // bent into a ring) is told by a reset.
  TShapes expected = shapes_;
  std::vector<int> branches;  // the removed rows whose parent row stays
  // Only a removed row whose parent is not also removed gets its own signal; the rows under it go
  // with it. For example, removed {5, 7} with 7 under 5 makes only 5 a branch.
  for (int id : change.removed)
    if (const auto shape = expected.find(id); shape != expected.end() &&
        std::find(change.removed.begin(), change.removed.end(), shape->second.parentId) == change.removed.end())
      branches.push_back(id);
  for (int id : change.removed)
    if (const auto shape = expected.find(id); shape != expected.end()) {
      auto& siblings = expected[shape->second.parentId].children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    }
  for (int id : change.removed) expected.erase(id);
  int destination = -1;
  // The moved row is taken out of its old parent and put at its row in next, which becomes
  // destination. The clamp keeps the insert inside the expected list.
  if (change.moved != 0 && expected.contains(change.moved) && next.contains(change.moved)) {
    const int from = expected[change.moved].parentId;
    auto& siblings = expected[from].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), change.moved), siblings.end());
    const int to = next.at(change.moved).parentId;
    const auto& nextSiblings = next.at(to).children;
    destination = static_cast<int>(std::find(nextSiblings.begin(), nextSiblings.end(), change.moved) - nextSiblings.begin());
    auto& targets = expected[to].children;
    targets.insert(targets.begin() + std::min<std::size_t>(static_cast<std::size_t>(destination), targets.size()),
                   change.moved);
    expected[change.moved].parentId = to;
  }
  // Any disagreement gives a reset instead, including descendants of a removed row that are
  // missing from change.removed.
  if (expected != next) return Reset();
  // Removals go first, so that at.row() below is the moved row's place after them.
  for (int id : branches) RemoveBranch(id);
  if (destination < 0) return;
  const QModelIndex at = IndexOf(change.moved);
  const int to = next.at(change.moved).parentId;
  const QModelIndex target = IndexOf(to);
  const int from = shapes_[change.moved].parentId;
  // The destination row counts the rows before the move, the moved one among them when it stays under its parent.
  const int row = from == to && destination > at.row() ? destination + 1 : destination;
  // Worked example: siblings a, b, c with a moved behind b. Next is b, a, c, so destination is 1
  // and at is row 0, and row 2 asks Qt to put a before c. beginMoveRows refuses a move onto the
  // row's own place; the shapes are then taken over without a signal.
  if (beginMoveRows(parent(at), at.row(), at.row(), target, row)) {
    shapes_ = next;
    endMoveRows();
  } else {
    shapes_ = next;  // the same place
  }
}

void TFilterTreeModel::FilterChanged(int id) {
  // Only a shown row is signalled, for all roles.
  if (const QModelIndex at = IndexOf(id); at.isValid()) emit dataChanged(at, at);
}
