#pragma once
// Shows a category tree (CategoryTreeU) in a QTreeWidget and keeps its nodes in step node by node: each
// node carries its element, its text, its icon index and its expanded state. The nodes refer to the
// elements without owning them; whoever frees elements deletes or rebuilds their nodes.

#include <QIcon>
#include <QTreeWidgetItem>
#include <functional>
#include <string>
#include <vector>

#include "CategoryTreeU.h"

class QTreeWidget;

// One node: a category or a record link.
class TCatTreeNode : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType + 1;
  explicit TCatTreeNode(TCatElem* element) : QTreeWidgetItem(kType), element_(element) {}

  TCatElem* Element() const { return element_; }
  int ImageIndex = -1;
  int SelectedImageIndex = -1;

  // The order of a sorted view: categories before record links, then by text, ordinal and
  // case-sensitive. Nodes without an element compare equal.
  bool operator<(const QTreeWidgetItem& other) const override;

 private:
  TCatElem* element_;
};

class TCatTreeView {
 public:
  TCatTreeView(QTreeWidget& view, TCatTree& tree) : view_(view), tree_(tree) {}

  // The title of a record for its link node (the catalogue's record title); without it the link's
  // display name is shown.
  std::function<std::string(int key)> RecordTitle;
  // The category icons by image index; an index outside the list shows no icon.
  std::vector<QIcon> Images;

  QTreeWidget& View() const { return view_; }
  // The element of a node, null for a node that is none of ours.
  static TCatElem* ElementOf(const QTreeWidgetItem* node);

  // Empties the view and adds the root with everything below it (links only with WithRecords).
  void FillTreeView(bool withRecords);
  // Adds the element's node under ParentNode (null: at the top) and, for a category, its children's;
  // a link only when WithRecords. Nodes of elements with IsExpand are expanded. Returns the element's
  // node (null for a null element or a link left out).
  TCatTreeNode* AddNodes(QTreeWidgetItem* parentNode, bool withRecords, TCatElem* element);
  TCatTreeNode* AddCategoryNode(QTreeWidgetItem* parentNode, TCatElem* category);
  TCatTreeNode* AddRecordNode(QTreeWidgetItem* parentNode, TCatElem* link);

  // The first node in view order whose element is that one; null when none.
  TCatTreeNode* NodeOfElement(const TCatElem* element) const;
  TCatTreeNode* FindNode(int id, std::uint8_t kind) const;

  // A link's text from the record's title; a category's caption and icons again.
  void RefreshNode(QTreeWidgetItem* node);
  // The node and every node above it, so that record counts of a whole branch are right.
  void RefreshNodeAndAncestors(QTreeWidgetItem* node);
  void RefreshRecordNodes(int key);
  // Deletes the node with the nodes below it (not the root node) and refreshes the nodes above it. The
  // elements are not touched.
  void DeleteNode(QTreeWidgetItem* node);
  // Call while the links still exist: the nodes are found through their elements.
  void DeleteRecordNodes(int key);
  // Takes the record out of every category of the tree and off the view, then refreshes the counts of
  // every branch that held it (whether or not links are shown).
  void RemoveRecordEverywhere(int key);
  // Moves the node's element to be the last child of the target node's element and shows it there;
  // the counts of both branches are refreshed up to the root. Nothing (null) when the tree refuses the
  // move (TCatTree::CanMove). Returns the new node (null for a link when WithRecords is off).
  TCatTreeNode* MoveNode(QTreeWidgetItem* node, bool withRecords, QTreeWidgetItem* target);

 private:
  // A node of the element under ParentNode (null: at the top), with its text and icons.
  TCatTreeNode* NewNode(QTreeWidgetItem* parentNode, TCatElem* element);
  void ApplyImage(TCatTreeNode& node, int imageIndex) const;
  std::vector<TCatTreeNode*> NodesOfRecord(int key) const;

  QTreeWidget& view_;
  TCatTree& tree_;
};
