#include "CategoryTreeModelU.h"

#include <QTimer>
#include <algorithm>
#include <map>
#include <unordered_set>

#include "CategoryTreeU.h"
#include "CodePageQtU.h"

namespace {

static_assert(sizeof(quintptr) == 8, "an internal id holds a link's category id and record key");

// A category's internal id is its id; a link's has the top bit set, its category's id above and the key below.
constexpr quintptr kLinkBit = quintptr(1) << 63;

quintptr CategoryNodeId(int id) { return static_cast<std::uint32_t>(id); }
quintptr LinkNodeId(int parentId, int key) {
  return kLinkBit | (quintptr(static_cast<std::uint32_t>(parentId) & 0x7fffffffu) << 32) |
         static_cast<std::uint32_t>(key);
}
bool IsLinkId(quintptr id) { return (id & kLinkBit) != 0; }
int KeyOfLinkId(quintptr id) { return static_cast<int>(static_cast<std::uint32_t>(id)); }
int ParentOfLinkId(quintptr id) { return static_cast<int>((id >> 32) & 0x7fffffffu); }

// Kept texts of keys up to this bound stand in a vector by key; any other (a damaged file's) in a map.
constexpr int kTitleVectorKeys = 1 << 24;

// Up to this many retitled link rows are told as changed rows; more, as a new layout of their categories.
constexpr std::size_t kRowsToldOneByOne = 32;

// Titles read again in one go when records are told as changed; more wait for the next turn of the events.
constexpr std::size_t kKeysRetitledAtOnce = 8192;

}  // namespace

TCatTreeModel::TCatTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TCatTreeModel::SetTree(TCatTree* tree, bool withRecords, TLinkTitles* ahead) {
  beginResetModel();
  retitle_.reset();  // every text is read anew
  tree_ = tree;
  withRecords_ = withRecords;
  shapes_.clear();
  lastShape_ = nullptr;
  linkCategories_.clear();
  // The titles are read afresh for the tree as filled now, unless they were read ahead for it.
  titles_.clear();
  titled_.clear();
  ranks_.clear();
  farTitles_.clear();
  if (ahead && tree && withRecords && ahead->tree == tree && ahead->titles.size() == ahead->titled.size()) {
    titles_ = std::move(ahead->titles);
    titled_ = std::move(ahead->titled);
    if (ahead->ranks.size() == titles_.size()) ranks_ = std::move(ahead->ranks);
    *ahead = {};
  }
  if (tree_) ReadBranch(tree_->Root(), shapes_);
  endResetModel();
}

void TCatTreeModel::Reset() { SetTree(tree_, withRecords_); }

void TCatTreeModel::ReadBranch(const TCatElem& category, TShapes& shapes) {
  // Depth first without recursion; a category whose id is shown already (a damaged file) is left out.
  if (shapes.contains(category.Id)) return;
  shapes[category.Id].parentId = category.Parent() ? category.Parent()->Id : -1;
  std::vector<const TCatElem*> pending{&category};
  int steps = 0;
  while (!pending.empty() && ++steps <= kMaxCatWalkSteps) {
    const TCatElem* at = pending.back();
    pending.pop_back();
    std::vector<quintptr>& children = shapes[at->Id].children;
    for (const TCatElem* child : at->Children()) {
      if (!child->IsCategory()) {
        if (withRecords_) {
          children.push_back(LinkNodeId(at->Id, child->Id));
          NoteLink(child->Id, at->Id);
        }
      } else if (!shapes.contains(child->Id)) {
        children.push_back(CategoryNodeId(child->Id));
        shapes[child->Id].parentId = at->Id;
        pending.push_back(child);
      }
    }
  }
}

const TCatTreeModel::TShape* TCatTreeModel::FindShape(int id) const {
  if (lastShape_ && lastShapeId_ == id) return lastShape_;
  const auto shape = shapes_.find(id);
  if (shape == shapes_.end()) return nullptr;
  lastShapeId_ = id;
  lastShape_ = &shape->second;  // elements of the map stay where they are until erased
  return lastShape_;
}

int TCatTreeModel::RowIn(int parentId, quintptr id) const {
  const auto parent = shapes_.find(parentId);
  if (parent == shapes_.end()) return -1;
  const auto& children = parent->second.children;
  const auto at = std::find(children.begin(), children.end(), id);
  return at == children.end() ? -1 : static_cast<int>(at - children.begin());
}

// ---- Ids and rows -------------------------------------------------------------------------------------------

TCatElem* TCatTreeModel::Locate(const TCatNodeRef& node) const {
  std::vector<int> path;  // the categories from the node's up to the root's child
  for (int at = node.IsCategory() ? node.id : node.parentId; at != 0;) {
    const auto shape = shapes_.find(at);
    if (shape == shapes_.end() || path.size() > shapes_.size()) return nullptr;
    path.push_back(at);
    at = shape->second.parentId;
  }
  TCatElem* element = &tree_->Root();
  for (auto id = path.rbegin(); element && id != path.rend(); ++id) element = element->Children().Find(*id, TCatElem::kCategory);
  if (!element || node.IsCategory()) return element;
  return element->Children().Find(node.id, TCatElem::kRecord);
}

TCatNodeRef TCatTreeModel::RefOf(const QModelIndex& index) const {
  if (!index.isValid()) return {TCatElem::kCategory, 0, -1};
  const quintptr id = index.internalId();
  if (IsLinkId(id)) return {TCatElem::kRecord, KeyOfLinkId(id), ParentOfLinkId(id)};
  const auto shape = shapes_.find(static_cast<int>(id));
  return {TCatElem::kCategory, static_cast<int>(id), shape == shapes_.end() ? -1 : shape->second.parentId};
}

QModelIndex TCatTreeModel::CategoryIndex(int id) const {
  const auto shape = shapes_.find(id);
  if (!tree_ || shape == shapes_.end()) return {};
  if (shape->second.parentId < 0) return createIndex(0, 0, CategoryNodeId(id));
  const int row = RowIn(shape->second.parentId, CategoryNodeId(id));
  return row < 0 ? QModelIndex() : createIndex(row, 0, CategoryNodeId(id));
}

QModelIndex TCatTreeModel::IndexOf(const TCatNodeRef& node) const {
  if (node.IsCategory()) {
    const auto shape = shapes_.find(node.id);
    return shape != shapes_.end() && shape->second.parentId == node.parentId ? CategoryIndex(node.id) : QModelIndex();
  }
  if (!withRecords_ || node.kind != TCatElem::kRecord) return {};
  const int row = RowIn(node.parentId, LinkNodeId(node.parentId, node.id));
  return row < 0 ? QModelIndex() : createIndex(row, 0, LinkNodeId(node.parentId, node.id));
}

TCatElem* TCatTreeModel::ElementOf(const QModelIndex& index) const {
  return tree_ && index.isValid() && index.model() == this ? Locate(RefOf(index)) : nullptr;
}

QModelIndex TCatTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!tree_ || row < 0 || column != 0) return {};
  if (!parent.isValid()) return row == 0 && shapes_.contains(0) ? createIndex(0, 0, CategoryNodeId(0)) : QModelIndex();
  if (IsLinkId(parent.internalId())) return {};
  const TShape* shape = FindShape(static_cast<int>(parent.internalId()));
  if (!shape || row >= static_cast<int>(shape->children.size())) return {};
  return createIndex(row, 0, shape->children[static_cast<std::size_t>(row)]);
}

QModelIndex TCatTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return CategoryIndex(RefOf(child).parentId);
}

int TCatTreeModel::rowCount(const QModelIndex& parent) const {
  if (!tree_ || parent.column() > 0) return 0;
  if (!parent.isValid()) return shapes_.contains(0) ? 1 : 0;
  if (IsLinkId(parent.internalId())) return 0;
  const TShape* shape = FindShape(static_cast<int>(parent.internalId()));
  return shape ? static_cast<int>(shape->children.size()) : 0;
}

int TCatTreeModel::columnCount(const QModelIndex&) const { return 1; }

Qt::ItemFlags TCatTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant TCatTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !tree_) return {};
  const TCatNodeRef node = RefOf(index);
  switch (role) {
    case kKindRole: return node.kind;
    case kIdRole: return node.id;
    case kParentIdRole: return node.parentId;
    case Qt::DisplayRole:
    case Qt::DecorationRole:
    case kImageRole:
    case kExpandRole: break;
    default: return {};
  }
  // A link's title comes from the catalogue by its key; a sort of many links reads no element.
  if (!node.IsCategory() && RecordTitle && role == Qt::DisplayRole) return LinkTitle(node.id);
  if (!node.IsCategory() && role == kExpandRole) return false;
  const TCatElem* element = node.IsCategory() || role == Qt::DisplayRole ? Locate(node) : nullptr;
  if (node.IsCategory() && !element) return {};  // gone from the store; the change is yet to be told
  const int image = element && element->IsCategory() ? element->ImageIndex : 1;
  switch (role) {
    case Qt::DisplayRole:
      if (!element) return {};
      return codepage::ToQString(element->IsCategory() ? tree_->GetCategoryCaption(*element) : element->GetDisplayName());
    case Qt::DecorationRole:
      if (image >= 0 && static_cast<std::size_t>(image) < Images.size()) return Images[static_cast<std::size_t>(image)];
      return {};
    case kImageRole: return image;
    default: return element->IsExpand;  // kExpandRole of a category
  }
}

// ---- Changes ------------------------------------------------------------------------------------------------

void TCatTreeModel::Apply(const TCatTreeChange& change) {
  if (!tree_) return;
  const auto links = static_cast<std::size_t>(
      std::count_if(change.removed.begin(), change.removed.end(), [](const TCatNodeRef& node) { return !node.IsCategory(); }));
  if (links > kRowsToldOneByOne) {
    // Many links: the categories go row by row (they are few), the links in one new layout.
    std::vector<TCatNodeRef> going;
    going.reserve(links);
    for (const TCatNodeRef& node : change.removed)
      if (node.IsCategory())
        Remove(node);
      else
        going.push_back(node);
    RemoveLinks(going);
  } else {
    for (const TCatNodeRef& node : change.removed) Remove(node);
  }
  for (const TCatNodeRef& node : change.added) Add(node);
  for (const auto& [node, target] : change.moved) Move(node, target);
  Recounted(change.recounted);
}

void TCatTreeModel::Remove(const TCatNodeRef& node) {
  const QModelIndex at = IndexOf(node);
  if (!at.isValid() || node.parentId < 0) return;
  beginRemoveRows(parent(at), at.row(), at.row());
  auto& siblings = shapes_[node.parentId].children;
  siblings.erase(siblings.begin() + at.row());
  if (node.IsCategory()) {
    std::vector<int> pending{node.id};
    while (!pending.empty()) {
      const int id = pending.back();
      pending.pop_back();
      if (const auto shape = shapes_.find(id); shape != shapes_.end()) {
        for (quintptr child : shape->second.children)
          if (!IsLinkId(child))
            pending.push_back(static_cast<int>(child));
          else
            ForgetLink(KeyOfLinkId(child), id);
        lastShape_ = nullptr;
        shapes_.erase(shape);
      }
    }
  } else {
    ForgetLink(node.id, node.parentId);
  }
  endRemoveRows();
}

void TCatTreeModel::RemoveLinks(const std::vector<TCatNodeRef>& links) {
  if (!withRecords_) return;
  // How many rows of each key leave each category: each link told takes the first row left of its key
  // there, as Remove does (a damaged file may link a record twice in one category).
  std::unordered_map<int, std::unordered_map<int, int>> going;
  for (const TCatNodeRef& link : links)
    if (shapes_.contains(link.parentId)) ++going[link.parentId][link.id];
  QList<QPersistentModelIndex> parents;
  for (const auto& entry : going)
    if (const QModelIndex at = CategoryIndex(entry.first); at.isValid()) parents.append(at);
  if (parents.isEmpty()) return;
  // One removal per row would make a view and a sorted view search and shift their rows for every row:
  // the categories are laid out anew instead, which they answer with one pass over their rows.
  emit layoutAboutToBeChanged(parents);
  std::unordered_map<int, std::vector<int>> rowsNow;  // by category: each old row's new one, -1 when gone
  for (auto& [id, keys] : going) {
    std::vector<quintptr>& children = shapes_[id].children;
    std::vector<int>& now = rowsNow[id];
    now.assign(children.size(), -1);
    std::size_t kept = 0;
    for (std::size_t row = 0; row < children.size(); ++row) {
      const quintptr child = children[row];
      if (IsLinkId(child)) {
        if (const auto key = keys.find(KeyOfLinkId(child)); key != keys.end() && key->second > 0) {
          --key->second;
          ForgetLink(key->first, id);
          continue;
        }
      }
      now[row] = static_cast<int>(kept);
      children[kept++] = child;
    }
    children.resize(kept);
  }
  QModelIndexList from, to;
  for (const QModelIndex& index : persistentIndexList()) {
    const quintptr id = index.internalId();
    int parentId = -1;
    if (IsLinkId(id)) {
      parentId = ParentOfLinkId(id);
    } else if (const auto shape = shapes_.find(static_cast<int>(id)); shape != shapes_.end()) {
      parentId = shape->second.parentId;
    }
    const auto moved = rowsNow.find(parentId);
    if (moved == rowsNow.end() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= moved->second.size())
      continue;
    const int row = moved->second[static_cast<std::size_t>(index.row())];
    from.append(index);
    to.append(row < 0 ? QModelIndex() : createIndex(row, index.column(), id));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged(parents);
}

void TCatTreeModel::Add(const TCatNodeRef& node) {
  const auto parentShape = shapes_.find(node.parentId);
  if (parentShape == shapes_.end() || (!node.IsCategory() && !withRecords_)) return;
  // A link is looked up down its category's path, not by a walk of the whole tree.
  const TCatElem* element = node.IsCategory() ? FindCatNode(*tree_, node) : Locate(node);
  if (!element || (node.IsCategory() && shapes_.contains(node.id))) return;
  const int row = static_cast<int>(parentShape->second.children.size());
  beginInsertRows(CategoryIndex(node.parentId), row, row);
  shapes_[node.parentId].children.push_back(node.IsCategory() ? CategoryNodeId(node.id) : LinkNodeId(node.parentId, node.id));
  if (node.IsCategory()) {
    ReadBranch(*element, shapes_);
  } else {
    NoteLink(node.id, node.parentId);
  }
  endInsertRows();
}

void TCatTreeModel::Move(const TCatNodeRef& node, int targetId) {
  if (!node.IsCategory()) {
    // A link's id names its category: it leaves one row and arrives in another.
    Remove(node);
    Add({node.kind, node.id, targetId});
    return;
  }
  const QModelIndex at = IndexOf(node);
  const QModelIndex target = CategoryIndex(targetId);
  if (!at.isValid() || !target.isValid()) return Reset();
  const int row = static_cast<int>(shapes_[targetId].children.size());
  if (!beginMoveRows(parent(at), at.row(), at.row(), target, row)) return;  // the last child already
  auto& siblings = shapes_[node.parentId].children;
  siblings.erase(siblings.begin() + at.row());
  shapes_[targetId].children.push_back(CategoryNodeId(node.id));
  shapes_[node.id].parentId = targetId;
  endMoveRows();
}

void TCatTreeModel::Recounted(const std::vector<int>& ids) {
  for (int id : ids)
    if (const QModelIndex at = CategoryIndex(id); at.isValid()) emit dataChanged(at, at);
}

void TCatTreeModel::CategoryChanged(int id) {
  std::vector<int> chain;
  for (auto shape = shapes_.find(id); shape != shapes_.end() && chain.size() <= shapes_.size();
       shape = shapes_.find(shape->second.parentId))
    chain.push_back(shape->first);
  Recounted(chain);
}

void TCatTreeModel::RecordChanged(int key) { RecordsChanged({key}); }

// Keys told as retitled, read again a slice at a time: the retitled keys flagged by key (far keys apart) and
// the categories holding them. A group edit retitles hundreds of thousands, where a hashed set of them would
// cost more than reading their texts.
struct TCatTreeModel::TRetitleRun {
  std::vector<int> keys;
  std::size_t next = 0;  // the first key not read again
  std::vector<char> changedNear;
  std::unordered_set<int> changedFar;
  std::vector<int> categories;  // of the changed keys; repeated ones dropped now and then

  bool Changed(int key) const {
    if (key >= 0 && key < kTitleVectorKeys)
      return static_cast<std::size_t>(key) < changedNear.size() && changedNear[static_cast<std::size_t>(key)] != 0;
    return changedFar.contains(key);
  }
  void DropRepeatedCategories() {
    std::sort(categories.begin(), categories.end());
    categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
  }
};

TCatTreeModel::~TCatTreeModel() = default;

void TCatTreeModel::RecordsChanged(const std::vector<int>& keys) {
  if (!tree_ || !withRecords_) return;
  if (!retitle_) retitle_ = std::make_unique<TRetitleRun>();
  TRetitleRun& run = *retitle_;
  const bool idle = run.next == run.keys.size();
  if (keys.empty()) {
    for (const auto& entry : linkCategories_) run.keys.push_back(entry.first);
  } else {
    run.keys.insert(run.keys.end(), keys.begin(), keys.end());
  }
  if (!idle) return;  // a slice to come reads them
  // A few are read and told at once; many a slice at a time, with the events between, so that the window
  // answers while a change of every record is read.
  if (run.keys.size() - run.next <= kKeysRetitledAtOnce) return ContinueRetitle();
  QTimer::singleShot(0, this, [this] { ContinueRetitle(); });
}

void TCatTreeModel::ContinueRetitle() {
  if (!retitle_) return;
  TRetitleRun& run = *retitle_;
  const std::size_t end = std::min(run.keys.size(), run.next + kKeysRetitledAtOnce);
  for (; run.next < end; ++run.next) {
    const int key = run.keys[run.next];
    const auto links = linkCategories_.find(key);
    if (links == linkCategories_.end() || !Retitle(key)) continue;
    if (key >= 0 && key < kTitleVectorKeys) {
      const auto at = static_cast<std::size_t>(key);
      if (at >= run.changedNear.size()) run.changedNear.resize(at + 1, 0);
      run.changedNear[at] = 1;
    } else {
      run.changedFar.insert(key);
    }
    int last = run.categories.empty() ? -1 : run.categories.back();
    for (int id : links->second)
      if (id != last) run.categories.push_back(last = id);
  }
  run.DropRepeatedCategories();
  if (run.next < run.keys.size()) {
    QTimer::singleShot(0, this, [this] { ContinueRetitle(); });
    return;
  }
  const std::unique_ptr<TRetitleRun> done = std::move(retitle_);
  if (!done->categories.empty()) TellRetitled(*done);
}

void TCatTreeModel::TellRetitled(const TRetitleRun& run) {
  std::vector<QModelIndex> rows;  // the changed link rows, up to one more than are told one by one
  for (int id : run.categories) {
    const auto shape = shapes_.find(id);
    if (shape == shapes_.end()) continue;
    const std::vector<quintptr>& children = shape->second.children;
    for (std::size_t row = 0; row < children.size() && rows.size() <= kRowsToldOneByOne; ++row)
      if (IsLinkId(children[row]) && run.Changed(KeyOfLinkId(children[row])))
        rows.push_back(createIndex(static_cast<int>(row), 0, children[row]));
  }
  if (rows.size() <= kRowsToldOneByOne) {
    // Each row alone: a tree view finds a told row by a walk over its rows, and a sorted view widens a
    // range to every row between its changed ones, so a range would cost a walk for every row in it.
    for (const QModelIndex& row : rows) emit dataChanged(row, row);
    return;
  }
  // Many: their categories are laid out anew, which a view answers with one pass over its rows and a
  // sorted view by sorting those rows again. The rows themselves stay where they are here.
  QList<QPersistentModelIndex> parents;
  for (int id : run.categories)
    if (const QModelIndex at = CategoryIndex(id); at.isValid()) parents.append(at);
  emit layoutAboutToBeChanged(parents);
  emit layoutChanged(parents);
}

TCatTreeChange TCatTreeModel::LinkChangesOf(const std::vector<int>& keys) const {
  TCatTreeChange change;
  if (!tree_ || keys.empty()) return change;
  if (!withRecords_) {
    // No link rows: only the counts of the categories may have changed; they are few.
    for (const auto& entry : shapes_) change.recounted.push_back(entry.first);
    std::sort(change.recounted.begin(), change.recounted.end());
    return change;
  }
  // The links of the keys by (key, category): how many the store holds, in the store's order, and how
  // many rows show.
  const std::unordered_set<int> wanted(keys.begin(), keys.end());
  std::map<std::pair<int, int>, std::pair<int, int>> counts;  // stored, shown
  std::vector<std::pair<int, int>> order;
  tree_->Root().ForEach([&](const TCatElem* e) {
    if (!e->IsCategory() && e->Parent() && wanted.contains(e->Id) && shapes_.contains(e->Parent()->Id)) {
      auto& count = counts[{e->Id, e->Parent()->Id}];
      if (count.first++ == 0 && count.second == 0) order.emplace_back(e->Id, e->Parent()->Id);
    }
    return true;
  });
  for (int key : wanted)
    if (const auto shown = linkCategories_.find(key); shown != linkCategories_.end())
      for (int id : shown->second) {
        auto& count = counts[{key, id}];
        if (count.second++ == 0 && count.first == 0) order.emplace_back(key, id);
      }
  const auto recount = [&](int id) {
    for (auto shape = shapes_.find(id); shape != shapes_.end() && change.recounted.size() <= shapes_.size();
         shape = shapes_.find(shape->second.parentId))
      if (std::find(change.recounted.begin(), change.recounted.end(), shape->first) == change.recounted.end())
        change.recounted.push_back(shape->first);
  };
  for (const auto& [key, id] : order) {
    const auto [stored, shown] = counts[{key, id}];
    if (stored == shown) continue;
    for (int i = stored; i < shown; ++i) change.removed.push_back({TCatElem::kRecord, key, id});
    for (int i = shown; i < stored; ++i) change.added.push_back({TCatElem::kRecord, key, id});
    if (std::find(change.keys.begin(), change.keys.end(), key) == change.keys.end()) change.keys.push_back(key);
    recount(id);
  }
  return change;
}

// ---- Link texts ---------------------------------------------------------------------------------------------

std::shared_ptr<TLinkTitles> ReadLinkTitles(const TCatTree& tree, const std::function<std::string(int key)>& title,
                                            const std::vector<int>& linked) {
  auto ahead = std::make_shared<TLinkTitles>();
  ahead->tree = &tree;
  const auto read = [&](int key) {
    // A far key (a damaged file's) is left to be read when shown, as the model keeps those apart.
    if (key < 0 || key >= kTitleVectorKeys) return;
    const auto at = static_cast<std::size_t>(key);
    if (at >= ahead->titles.size()) {
      ahead->titles.resize(at + 1);
      ahead->titled.resize(at + 1, false);
    }
    if (!ahead->titled[at]) {
      ahead->titles[at] = codepage::ToQString(title(key));
      ahead->titled[at] = true;
    }
  };
  tree.Root().ForEach([&](const TCatElem* e) {
    if (!e->IsCategory()) read(e->Id);
    return true;
  });
  for (int key : linked) read(key);
  // The places of the texts, compared as the sorted rows compare them.
  std::vector<int> keys;
  for (std::size_t key = 0; key < ahead->titled.size(); ++key)
    if (ahead->titled[key]) keys.push_back(static_cast<int>(key));
  const auto& titles = ahead->titles;
  std::sort(keys.begin(), keys.end(), [&titles](int left, int right) {
    return QString::compare(titles[static_cast<std::size_t>(left)], titles[static_cast<std::size_t>(right)],
                            Qt::CaseSensitive) < 0;
  });
  ahead->ranks.assign(titles.size(), -1);
  int rank = -1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<std::size_t>(keys[i]);
    if (i == 0 || QString::compare(titles[static_cast<std::size_t>(keys[i - 1])], titles[key], Qt::CaseSensitive) < 0)
      ++rank;
    ahead->ranks[key] = rank;
  }
  return ahead;
}

QString TCatTreeModel::ReadTitle(int key) const {
  return codepage::ToQString(RecordTitle ? RecordTitle(key) : TCatElem(nullptr, TCatElem::kRecord, key).GetDisplayName());
}

const QString& TCatTreeModel::LinkTitle(int key) const {
  if (key < 0 || key >= kTitleVectorKeys) {
    auto far = farTitles_.find(key);
    if (far == farTitles_.end()) far = farTitles_.emplace(key, ReadTitle(key)).first;
    return far->second;
  }
  const auto at = static_cast<std::size_t>(key);
  if (at >= titles_.size()) {
    titles_.resize(at + 1);
    titled_.resize(at + 1, false);
  }
  if (!titled_[at]) {
    titles_[at] = ReadTitle(key);
    titled_[at] = true;
  }
  return titles_[at];
}

int TCatTreeModel::LinkRank(int key) const {
  if (key < 0 || static_cast<std::size_t>(key) >= ranks_.size() || !titled_[static_cast<std::size_t>(key)]) return -1;
  return ranks_[static_cast<std::size_t>(key)];
}

void TCatTreeModel::DropRank(int key) {
  if (key >= 0 && static_cast<std::size_t>(key) < ranks_.size()) ranks_[static_cast<std::size_t>(key)] = -1;
}

bool TCatTreeModel::Retitle(int key) {
  // A text never read was never shown: it is read when first asked for.
  QString* kept = nullptr;
  if (key >= 0 && key < kTitleVectorKeys) {
    const auto at = static_cast<std::size_t>(key);
    if (at < titled_.size() && titled_[at]) kept = &titles_[at];
  } else if (const auto far = farTitles_.find(key); far != farTitles_.end()) {
    kept = &far->second;
  }
  if (!kept) return false;
  QString now = ReadTitle(key);
  if (now == *kept) return false;
  *kept = std::move(now);
  DropRank(key);
  return true;
}

void TCatTreeModel::NoteLink(int key, int categoryId) { linkCategories_[key].push_back(categoryId); }

void TCatTreeModel::ForgetLink(int key, int categoryId) {
  const auto links = linkCategories_.find(key);
  if (links == linkCategories_.end()) return;
  std::vector<int>& ids = links->second;
  if (const auto at = std::find(ids.begin(), ids.end(), categoryId); at != ids.end()) ids.erase(at);
  if (!ids.empty()) return;
  linkCategories_.erase(links);
  // A record without links keeps no text: a record that takes its slot later is read anew.
  if (key >= 0 && key < static_cast<int>(titled_.size())) titled_[static_cast<std::size_t>(key)] = false;
  DropRank(key);
  farTitles_.erase(key);
}

bool TCatTreeModel::IsLink(const QModelIndex& index) { return index.isValid() && IsLinkId(index.internalId()); }

int TCatTreeModel::LinkKey(const QModelIndex& index) { return KeyOfLinkId(index.internalId()); }

// ---- Sorting ------------------------------------------------------------------------------------------------

TCatTreeSortModel::TCatTreeSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortCaseSensitivity(Qt::CaseSensitive);
}

void TCatTreeSortModel::setSourceModel(QAbstractItemModel* model) {
  cats_ = qobject_cast<const TCatTreeModel*>(model);
  QSortFilterProxyModel::setSourceModel(model);
}

bool TCatTreeSortModel::hasChildren(const QModelIndex& parent) const {
  if (!sourceModel() || !filterRegularExpression().pattern().isEmpty()) return QSortFilterProxyModel::hasChildren(parent);
  const QModelIndex source = mapToSource(parent);
  if (parent.isValid() && !source.isValid()) return false;
  return sourceModel()->hasChildren(source) && sourceModel()->columnCount(source) > 0;
}

bool TCatTreeSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (cats_ && left.model() == cats_ && right.model() == cats_) {
    // Without a look-up: the kinds from the ids, a link's text kept by the model.
    const bool leftLink = TCatTreeModel::IsLink(left), rightLink = TCatTreeModel::IsLink(right);
    if (leftLink != rightLink) return rightLink;
    if (leftLink) {
      // Reading a text may move the kept ones: both are read first, then compared where they are kept.
      const int leftKey = TCatTreeModel::LinkKey(left), rightKey = TCatTreeModel::LinkKey(right);
      if (const int leftRank = cats_->LinkRank(leftKey), rightRank = cats_->LinkRank(rightKey);
          leftRank >= 0 && rightRank >= 0)
        return leftRank < rightRank;
      cats_->LinkTitle(leftKey);
      const QString& rightTitle = cats_->LinkTitle(rightKey);
      return QString::compare(cats_->LinkTitle(leftKey), rightTitle, Qt::CaseSensitive) < 0;
    }
  }
  const int leftKind = left.data(TCatTreeModel::kKindRole).toInt();
  const int rightKind = right.data(TCatTreeModel::kKindRole).toInt();
  if (leftKind != rightKind) return leftKind == TCatElem::kCategory;
  return QString::compare(left.data().toString(), right.data().toString(), Qt::CaseSensitive) < 0;
}
