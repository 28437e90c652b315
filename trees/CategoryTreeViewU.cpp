/*
 * Builds and maintains the QTreeWidget nodes of a category tree one node at a time. Filling walks
 * the tree depth first from its root, and each node takes its text and icon from RefreshNode. Each
 * edit changes the tree before or after the nodes, as that edit needs. It then deletes or rebuilds
 * the affected nodes and refreshes their ancestors, so that the captions along a branch follow the
 * change. Nodes are found by walking the whole view, so each look-up costs one pass over every
 * shown node.
 */
#include "CategoryTreeViewU.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <utility>

#include "CodePageQtU.h"
#include "CodePageU.h"

bool TCatTreeNode::operator<(const QTreeWidgetItem& other) const {
  const TCatElem* a = Element();
  const TCatElem* b = TCatTreeView::ElementOf(&other);
  if (!a || !b) return false;
  if (a->IsCategory() != b->IsCategory()) return a->IsCategory();
  // A sort column of -1 (none set) falls back to column 0. QString::compare with Qt::CaseSensitive
  // orders by UTF-16 code units, so "B" sorts before "a".
  const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
  return QString::compare(text(column < 0 ? 0 : column), other.text(column < 0 ? 0 : column), Qt::CaseSensitive) < 0;
}

TCatElem* TCatTreeView::ElementOf(const QTreeWidgetItem* node) {
  // The type check keeps the static_cast away from items of any other type placed in the same
  // view.
  if (!node || node->type() != TCatTreeNode::kType) return nullptr;
  return static_cast<const TCatTreeNode*>(node)->Element();
}

void TCatTreeView::ApplyImage(TCatTreeNode& node, int imageIndex) const {
  node.ImageIndex = imageIndex;
  node.SelectedImageIndex = imageIndex;
  // An index outside Images clears the icon rather than leaving the previous one in place.
  const bool known = imageIndex >= 0 && static_cast<std::size_t>(imageIndex) < Images.size();
  node.setIcon(0, known ? Images[static_cast<std::size_t>(imageIndex)] : QIcon());
}

void TCatTreeView::FillTreeView(bool withRecords) {
  // Updates stay off while the view is cleared and refilled, so it repaints once at the end.
  view_.setUpdatesEnabled(false);
  view_.clear();
  AddNodes(nullptr, withRecords, &tree_.Root());
  view_.setUpdatesEnabled(true);
}

TCatTreeNode* TCatTreeView::AddNodes(QTreeWidgetItem* parentNode, bool withRecords, TCatElem* element) {
  if (!element) return nullptr;
  const auto addOne = [&](QTreeWidgetItem* parent, TCatElem* e) -> TCatTreeNode* {
    if (!e->IsCategory()) return withRecords ? AddRecordNode(parent, e) : nullptr;
    return AddCategoryNode(parent, e);
  };
  TCatTreeNode* first = addOne(parentNode, element);
  if (!first) return nullptr;
  // Depth first without recursion; expansion is set once a node has its children.
  std::vector<std::pair<TCatTreeNode*, int>> stack{{first, 0}};
  std::vector<TCatTreeNode*> expanded;
  int steps = 0;
  // Each turn either adds one child or pops a finished node. The walk stops after kMaxCatWalkSteps
  // turns, whatever is still left. Only category children are pushed, so links are never walked
  // into.
  while (!stack.empty() && ++steps <= kMaxCatWalkSteps) {
    auto& [node, next] = stack.back();
    const TCatList& children = node->Element()->Children();
    if (next >= children.Count()) {
      if (node->Element()->IsExpand) expanded.push_back(node);
      stack.pop_back();
      continue;
    }
    TCatElem* child = children.Get(next++);
    // The structured bindings refer into the stack vector, and emplace_back may reallocate it, so
    // the parent is copied out first.
    TCatTreeNode* parent = node;
    if (TCatTreeNode* added = addOne(parent, child); added && child->IsCategory()) stack.emplace_back(added, 0);
  }
  for (TCatTreeNode* node : expanded) node->setExpanded(true);
  return first;
}

TCatTreeNode* TCatTreeView::NewNode(QTreeWidgetItem* parentNode, TCatElem* element) {
  auto* node = new TCatTreeNode(element);
  if (parentNode)
    parentNode->addChild(node);
  else
    view_.addTopLevelItem(node);
  RefreshNode(node);
  return node;
}

TCatTreeNode* TCatTreeView::AddCategoryNode(QTreeWidgetItem* parentNode, TCatElem* category) {
  return category ? NewNode(parentNode, category) : nullptr;
}

TCatTreeNode* TCatTreeView::AddRecordNode(QTreeWidgetItem* parentNode, TCatElem* link) {
  return link ? NewNode(parentNode, link) : nullptr;
}

TCatTreeNode* TCatTreeView::NodeOfElement(const TCatElem* element) const {
  if (!element) return nullptr;
  for (QTreeWidgetItemIterator it(&view_); *it; ++it)
    if (ElementOf(*it) == element) return static_cast<TCatTreeNode*>(*it);
  return nullptr;
}

// Matches on both id and kind, because a category id and a record key can be the same number.
TCatTreeNode* TCatTreeView::FindNode(int id, std::uint8_t kind) const {
  for (QTreeWidgetItemIterator it(&view_); *it; ++it)
    if (const TCatElem* e = ElementOf(*it); e && e->Id == id && e->Kind == kind) return static_cast<TCatTreeNode*>(*it);
  return nullptr;
}

void TCatTreeView::RefreshNode(QTreeWidgetItem* node) {
  TCatElem* element = ElementOf(node);
  if (!element) return;
  auto* catNode = static_cast<TCatTreeNode*>(node);
  if (!element->IsCategory()) {
    node->setText(0, codepage::ToQString(RecordTitle ? RecordTitle(element->Id) : element->GetDisplayName()));
    // A link always shows icon 1, whatever its element's own ImageIndex is.
    ApplyImage(*catNode, 1);
    return;
  }
  node->setText(0, codepage::ToQString(tree_.GetCategoryCaption(*element)));
  ApplyImage(*catNode, element->ImageIndex);
}

void TCatTreeView::RefreshNodeAndAncestors(QTreeWidgetItem* node) {
  for (int steps = 0; node && steps < kMaxCatWalkSteps; node = node->parent(), ++steps) RefreshNode(node);
}

std::vector<TCatTreeNode*> TCatTreeView::NodesOfRecord(int key) const {
  std::vector<TCatTreeNode*> nodes;
  for (QTreeWidgetItemIterator it(&view_); *it; ++it)
    if (const TCatElem* e = ElementOf(*it); e && !e->IsCategory() && e->Id == key)
      nodes.push_back(static_cast<TCatTreeNode*>(*it));
  return nodes;
}

void TCatTreeView::RefreshRecordNodes(int key) {
  for (TCatTreeNode* node : NodesOfRecord(key)) RefreshNode(node);
}

void TCatTreeView::DeleteNode(QTreeWidgetItem* node) {
  // The root node is never deleted. The parent is taken before delete, because delete detaches the
  // node and frees every node below it.
  if (!node || ElementOf(node) == &tree_.Root()) return;
  QTreeWidgetItem* parent = node->parent();
  delete node;
  RefreshNodeAndAncestors(parent);
}

void TCatTreeView::DeleteRecordNodes(int key) {
  // The nodes are collected first, so that deleting them does not disturb the walk over the view.
  for (TCatTreeNode* node : NodesOfRecord(key)) DeleteNode(node);
}

void TCatTreeView::RemoveRecordEverywhere(int key) {
  // The categories are read before the tree forgets the record. The nodes are deleted while their
  // links still exist, so NodesOfRecord can match their elements' ids. The refresh runs last, so
  // the captions read the updated tree. A category without a node gives null, which refreshes
  // nothing.
  TCatList categories;
  tree_.GetRecordCategories(key, categories);
  for (TCatTreeNode* node : NodesOfRecord(key)) delete node;
  tree_.RemoveRecordEverywhere(key);
  for (const TCatElem* category : categories) RefreshNodeAndAncestors(NodeOfElement(category));
}

TCatTreeNode* TCatTreeView::MoveNode(QTreeWidgetItem* node, bool withRecords, QTreeWidgetItem* target) {
  TCatElem* element = ElementOf(node);
  TCatElem* targetElement = ElementOf(target);
  // The tree moves first; when it refuses, the view is left as it was.
  if (!element || !targetElement || !tree_.MoveElement(element, targetElement)) return nullptr;
  // Deleting the old node refreshes the branch it left. The new nodes are rebuilt from the moved
  // element with everything below it, and the target's branch is refreshed afterwards.
  DeleteNode(node);
  TCatTreeNode* added = AddNodes(target, withRecords, element);
  RefreshNodeAndAncestors(target);
  return added;
}
