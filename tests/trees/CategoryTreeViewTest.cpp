/*
 * Checks that TCatTreeView mirrors a TCatTree in a QTreeWidget: filling with or without record
 * links, record counts in captions when the setting is on, icons chosen by an element's image
 * index, and lookups from an element or a key to its node. Each test starts from the fixture's
 * tree, changes it through the binding and compares the whole view as one line, so every
 * expectation shows how counts reach the ancestors.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <QTreeWidget>

#include "CategoryTreeViewU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TreeTextFixture.h"

namespace {

// The view below a node in one line, with "+" after an expanded node's text.
std::string Describe(const QTreeWidgetItem* node) { return DescribeTree(node, true); }

// X{A{r1,r2,B{r3}}}, C{D} with record counts shown.
class CatTreeViewTest : public ::testing::Test {
 protected:
  // Counts are switched on before any fill. The expected lines show a category's count including
  // its subcategories: A holds records 1 and 2 and B holds 3, so A shows (3), and X, with no
  // records of its own, also shows (3).
  void SetUp() override {
    settings->Main.IsShowCatRecCount = true;
    x = tree.AddCategory("X", &tree.Root(), true, nullptr, 2);
    a = tree.AddCategory("A", x, true, nullptr, 0);
    a->AddRecord(1);
    a->AddRecord(2);
    b = tree.AddCategory("B", a, false, nullptr, 0);
    b->AddRecord(3);
    c = tree.AddCategory("C", &tree.Root(), true, nullptr, 5);
    d = tree.AddCategory("D", c, false, nullptr, 0);
    tree.Root().IsExpand = true;
    // Record links take their caption from this callback, so a test can rename records by swapping
    // it.
    binding.RecordTitle = [](int key) { return "film " + std::to_string(key); };
    // Three pixmaps of different colours give image indices 0 to 2. x asks for index 2; c asks for
    // 5, which has no image.
    for (int i = 0; i < 3; ++i) {
      QPixmap picture(8, 8);
      picture.fill(QColor(i * 80, 0, 0));
      binding.Images.emplace_back(picture);
    }
  }
  std::string Shown() const { return Describe(view.invisibleRootItem()); }

  // Members are built in declaration order: the settings need the folder's path, and the binding
  // needs the view and the tree. The binding is therefore built last and destroyed first.
  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TCatTree tree{nullptr};
  QTreeWidget view;
  TCatTreeView binding{view, tree};
  TCatElem *x = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

}  // namespace

TEST_F(CatTreeViewTest, FillShowsTheTreeWithCountsAndIcons) {
  // true adds record link nodes under their categories; false shows categories only, and the
  // counts stay the same.
  binding.FillTreeView(true);
  EXPECT_EQ(Shown(), "<Все записи>+{X (3)+{A (3)+{film 1,film 2,B (1){film 3}}},C (0)+{D (0)}}"_w);
  binding.FillTreeView(false);
  EXPECT_EQ(Shown(), "<Все записи>+{X (3)+{A (3)+{B (1)}},C (0)+{D (0)}}"_w);

  const auto* xNode = binding.NodeOfElement(x);
  ASSERT_NE(xNode, nullptr);
  EXPECT_EQ(xNode->ImageIndex, 2);
  EXPECT_EQ(xNode->icon(0).cacheKey(), binding.Images[2].cacheKey());
  EXPECT_TRUE(binding.NodeOfElement(c)->icon(0).isNull());  // index 5 is beyond the list
  EXPECT_EQ(binding.FindNode(2, TCatElem::kCategory), binding.NodeOfElement(a));
  EXPECT_EQ(binding.FindNode(1, TCatElem::kRecord), nullptr);  // links are not shown now

  // The setting is read at fill time, so captions change only after the next FillTreeView.
  settings->Main.IsShowCatRecCount = false;
  binding.FillTreeView(true);
  EXPECT_EQ(Shown(), "<Все записи>+{X+{A+{film 1,film 2,B{film 3}}},C+{D}}"_w);
  EXPECT_EQ(binding.FindNode(3, TCatElem::kRecord)->ImageIndex, 1);
}

TEST_F(CatTreeViewTest, MovesRefreshCountsOnBothSidesUpToTheRoot) {
  binding.FillTreeView(true);
  // B moves under D with its record 3: X and A drop from 3 to 2, C and D rise from 0 to 1. The
  // returned node is the one that now holds B.
  TCatTreeNode* moved = binding.MoveNode(binding.NodeOfElement(b), true, binding.NodeOfElement(d));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(TCatTreeView::ElementOf(moved), b);
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+{film 1,film 2}},C (1)+{D (1){B (1){film 3}}}}"_w);

  // A record link moves alone; without links shown it leaves no node behind.
  binding.FillTreeView(false);
  EXPECT_EQ(binding.MoveNode(nullptr, false, binding.NodeOfElement(c)), nullptr);
  EXPECT_EQ(binding.MoveNode(binding.NodeOfElement(c), false, binding.NodeOfElement(b)), nullptr);  // own subtree
  EXPECT_EQ(Describe(view.invisibleRootItem()), "<Все записи>+{X (2)+{A (2)+},C (1)+{D (1){B (1)}}}"_w);
  // Moving D to the root takes B along, and C, left with no records below it, drops to (0).
  TCatTreeNode* top = binding.MoveNode(binding.NodeOfElement(d), false, binding.NodeOfElement(&tree.Root()));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+},C (0)+,D (1){B (1)}}"_w);
}

TEST_F(CatTreeViewTest, DeletingAndRefreshingNodes) {
  binding.FillTreeView(true);
  // Neither the root's node nor nullptr is deleted.
  binding.DeleteNode(binding.NodeOfElement(&tree.Root()));  // the root stays
  binding.DeleteNode(nullptr);
  EXPECT_EQ(view.topLevelItemCount(), 1);

  // The main window detaches the element first; the node's deletion then fixes the counts above it.
  TCatTreeNode* bNode = binding.NodeOfElement(b);
  ASSERT_TRUE(tree.DeleteElement(b));
  binding.DeleteNode(bNode);
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+{film 1,film 2}},C (0)+{D (0)}}"_w);

  // Record 2 now sits in both A and D. Adding its link node and refreshing D's chain raises D and
  // C to (1).
  d->AddRecord(2);
  binding.AddRecordNode(binding.NodeOfElement(d), d->Children().Get(0));
  binding.RefreshNodeAndAncestors(binding.NodeOfElement(d));
  binding.RecordTitle = [](int key) { return "renamed " + std::to_string(key); };
  // Every link to record 2, in A and in D, takes the new caption.
  binding.RefreshRecordNodes(2);
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+{film 1,renamed 2}},C (1)+{D (1){renamed 2}}}"_w);

  // Record 2 leaves both categories and the tree: X and A drop from 2 to 1, and C and D from 1 to
  // 0.
  binding.RemoveRecordEverywhere(2);
  EXPECT_EQ(Shown(), "<Все записи>+{X (1)+{A (1)+{film 1}},C (0)+{D (0)}}"_w);
  EXPECT_FALSE(tree.IsRecordCategorized(2));
  binding.FillTreeView(false);  // counts are right with links hidden too
  binding.RemoveRecordEverywhere(1);
  EXPECT_EQ(Shown(), "<Все записи>+{X (0)+{A (0)+},C (0)+{D (0)}}"_w);
  binding.DeleteRecordNodes(3);  // no links shown: nothing to delete
  EXPECT_EQ(view.topLevelItemCount(), 1);
}

TEST_F(CatTreeViewTest, SortPutsCategoriesBeforeLinksByExactText) {
  TCatElem* z = tree.AddCategory("b", x, false, nullptr, 0);
  z->AddRecord(9);
  binding.RecordTitle = [](int key) { return key == 9 ? std::string("A film") : "film " + std::to_string(key); };
  settings->Main.IsShowCatRecCount = false;
  binding.FillTreeView(true);
  // The expected line shows categories before record links under one parent (B before the film
  // links under A), and A before b under X.
  view.sortItems(0, Qt::AscendingOrder);
  EXPECT_EQ(Shown(), "<Все записи>+{C+{D},X+{A+{B{film 3},film 1,film 2},b{A film}}}"_w);
}
