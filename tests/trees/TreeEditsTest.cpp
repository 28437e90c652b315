// The edits of the category and filter trees: what each does to the store and what it answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "TempFolder.h"
#include "TreeEditsU.h"

namespace {

// Returns a sorted copy, so the checks below ignore the order in which an edit lists the keys and
// categories it touched, where the tests do not fix that order.
std::vector<int> Sorted(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// X{A{r1,r2,B{r3}}}, C{D{r3,r3}} over a catalogue of six records, the fifth deleted.
class TreeEdits : public ::testing::Test {
 protected:
  // Records 0 to 5 are named "film 0" to "film 5" and record 4 is deleted, leaving 0, 1, 2, 3 and
  // 5 live. X sits at the root and A under X links 1 and 2. B under A links 3. C sits at the root
  // and D under C links 3 twice. Refreshing every key's label at the end puts CatLabel in step
  // with the links before any edit runs.
  void SetUp() override {
    AddDefaultFields(db, "");
    for (int i = 0; i < 6; ++i) db.SetValue(db.AppendRecord(), "Name", "film " + std::to_string(i));
    db.DeleteRecord(4);
    x = tree.AddCategory("X", &tree.Root(), true, nullptr, 0);
    a = tree.AddCategory("A", x, true, nullptr, 0);
    a->AddRecord(1);
    a->AddRecord(2);
    b = tree.AddCategory("B", a, false, nullptr, 0);
    b->AddRecord(3);
    c = tree.AddCategory("C", &tree.Root(), true, nullptr, 0);
    d = tree.AddCategory("D", c, false, nullptr, 0);
    d->AddRecord(3);
    d->AddRecord(3);
    for (int key = 0; key < 6; ++key) tree.UpdateCatLabel(key);
  }
  // The tests read CatLabel as "1" while any category still links the key and "0" once none does,
  // however many links there were.
  std::string Label(int key) const { return db.GetValue(key, "CatLabel").AsString(); }
  // A link is named by its kind, the record key and the Id of the category holding it. An edit
  // that finds no such link in that category refuses it.
  static TCatNodeRef Link(int key, const TCatElem* category) { return {TCatElem::kRecord, key, category->Id}; }

  TSDataBase db;
  TCatTree tree{&db};
  // The tree owns these elements. After a branch is deleted its pointers must not be used, which
  // is why the first test keeps A's reference in aNode.
  TCatElem *x = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

}  // namespace

TEST_F(TreeEdits, DeletingABranchOrALink) {
  // The active category is B, inside A's branch, so deleting A must report activeCategoryGone even
  // though A itself is not active.
  tree.ActiveCategoryId = b->Id;
  const TCatNodeRef aNode = CatNodeRefOf(*a);
  const TCatTreeChange branch = DeleteCatNode(tree, aNode);
  // Only the top of the deleted branch is listed, not B or the links below it.
  EXPECT_EQ(branch.removed, std::vector<TCatNodeRef>{aNode});
  EXPECT_EQ(Sorted(branch.keys), (std::vector<int>{1, 2, 3}));
  // The root (0) and X are the ancestors still standing whose counts change. A and B are gone and
  // are not listed.
  EXPECT_EQ(Sorted(branch.recounted), (std::vector<int>{0, x->Id}));
  EXPECT_TRUE(branch.activeCategoryGone);
  EXPECT_EQ(tree.FindCategory(aNode.id), nullptr);
  EXPECT_EQ(Label(1), "0");
  EXPECT_EQ(Label(3), "1");  // D still links it

  const TCatTreeChange link = DeleteCatNode(tree, Link(3, d));
  EXPECT_EQ(link.removed, std::vector<TCatNodeRef>{Link(3, d)});
  // Removing one link recounts D itself and each ancestor up to the root.
  EXPECT_EQ(Sorted(link.recounted), (std::vector<int>{0, c->Id, d->Id}));
  EXPECT_FALSE(link.activeCategoryGone);
  EXPECT_EQ(d->Children().Count(), 1);
  EXPECT_EQ(Label(3), "1");  // the second link stays

  // The root, a node that is gone and a category of another parent change nothing.
  for (const TCatNodeRef& node : {CatNodeRefOf(tree.Root()), aNode, TCatNodeRef{TCatElem::kCategory, d->Id, 0}}) {
    EXPECT_TRUE(DeleteCatNode(tree, node).IsEmpty());
  }
  EXPECT_NE(tree.FindCategory(d->Id), nullptr);
}

TEST_F(TreeEdits, UnlinkingRecords) {
  const TCatTreeChange cleared = ClearCategoryRecords(tree, a->Id);
  // Only A's direct links are removed, in child order. Its subcategory B and B's link stay.
  EXPECT_EQ(cleared.removed, (std::vector<TCatNodeRef>{Link(1, a), Link(2, a)}));
  EXPECT_EQ(Sorted(cleared.keys), (std::vector<int>{1, 2}));
  EXPECT_EQ(Sorted(cleared.recounted), (std::vector<int>{0, x->Id, a->Id}));
  EXPECT_EQ(a->Children().Count(), 1);  // B stays
  EXPECT_EQ(Label(2), "0");
  EXPECT_TRUE(ClearCategoryRecords(tree, a->Id).IsEmpty());
  // Both calls return an empty change: A has no links left, and the root is refused outright.
  EXPECT_TRUE(ClearCategoryRecords(tree, 0).IsEmpty());  // not the root

  // Only the category's own links; the first of a repeated one.
  const TCatTreeChange fromD = RemoveRecordsFromCategory(tree, d->Id, {3, 1});
  // Key 1 has no link in D and is skipped. Of D's two links to 3 only the first goes.
  EXPECT_EQ(fromD.removed, std::vector<TCatNodeRef>{Link(3, d)});
  EXPECT_EQ(fromD.keys, std::vector<int>{3});
  EXPECT_EQ(Sorted(fromD.recounted), (std::vector<int>{0, c->Id, d->Id}));
  EXPECT_EQ(d->Children().Count(), 1);

  // Adding the link back gives record 3 three links in all: one in B and two in D.
  d->AddRecord(3);
  const TCatTreeChange everywhere = RemoveRecordsEverywhere(tree, {3, 5});
  // Every link of each key is removed, listed in tree order. Key 5 has none, so keys reports only
  // 3.
  EXPECT_EQ(everywhere.removed, (std::vector<TCatNodeRef>{Link(3, b), Link(3, d), Link(3, d)}));
  EXPECT_EQ(everywhere.keys, std::vector<int>{3});
  EXPECT_EQ(Sorted(everywhere.recounted), (std::vector<int>{0, x->Id, a->Id, b->Id, c->Id, d->Id}));
  EXPECT_FALSE(tree.IsRecordCategorized(3));
  EXPECT_EQ(Label(3), "0");
}

TEST_F(TreeEdits, LinkingRecordsAndAddingCategories) {
  // Live records not linked directly yet, each once.
  const TCatTreeChange linked = AddRecordsToCategory(tree, db, b->Id, {3, 0, 0, 4, 5});
  // Key 3 is already linked directly in B, the repeated 0 is added once and the deleted record 4
  // is skipped. The rest keep their input order.
  EXPECT_EQ(linked.added, (std::vector<TCatNodeRef>{Link(0, b), Link(5, b)}));
  EXPECT_EQ(linked.keys, (std::vector<int>{0, 5}));
  EXPECT_EQ(Sorted(linked.recounted), (std::vector<int>{0, x->Id, a->Id, b->Id}));
  EXPECT_EQ(Label(0), "1");
  // A link onto the root is refused, and so is one onto the unknown category 42.
  EXPECT_TRUE(AddRecordsToCategory(tree, db, 0, {0}).IsEmpty());  // not onto the root
  EXPECT_TRUE(AddRecordsToCategory(tree, db, 42, {0}).IsEmpty());

  const TCatTreeChange added = AddCategoryNode(tree, d->Id, tree.NewCategoryElement("E", 3));
  ASSERT_EQ(added.added.size(), 1u);
  const TCatElem* e = tree.FindCategory(added.added[0].id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(added.added[0], CatNodeRefOf(*e));
  EXPECT_EQ(e->Parent(), d);
  EXPECT_EQ(e->ImageIndex, 3);
  // The new category holds no links, so no count changes.
  EXPECT_TRUE(added.recounted.empty());
  EXPECT_TRUE(AddCategoryNode(tree, 42, tree.NewCategoryElement("F", 0)).IsEmpty());
  // An unknown parent or a null element gives an empty change.
  EXPECT_TRUE(AddCategoryNode(tree, d->Id, nullptr).IsEmpty());
}

TEST_F(TreeEdits, MovingNodes) {
  const TCatNodeRef bNode = CatNodeRefOf(*b);
  // B carries its link to 3, so both its old ancestors (A, X) and its new ones (D, C) are
  // recounted along with the root. B's own count is not listed.
  const TCatTreeChange branch = MoveCatNode(tree, bNode, d->Id);
  ASSERT_EQ(branch.moved.size(), 1u);
  EXPECT_EQ(branch.moved[0], std::make_pair(bNode, d->Id));
  EXPECT_EQ(Sorted(branch.recounted), (std::vector<int>{0, x->Id, a->Id, c->Id, d->Id}));
  EXPECT_EQ(b->Parent(), d);
  // D already held its two links to 3, so B lands at index 2.
  EXPECT_EQ(d->Children().Get(2), b);  // the last child

  // A category without links below it changes no count; a link moves alone.
  TCatElem* empty = tree.AddCategory("Empty", x, false, nullptr, 0);
  EXPECT_TRUE(MoveCatNode(tree, CatNodeRefOf(*empty), 0).recounted.empty());
  // A moved link is reported as its old reference together with the target category's Id.
  const TCatTreeChange link = MoveCatNode(tree, Link(1, a), empty->Id);
  EXPECT_EQ(link.moved, (std::vector<std::pair<TCatNodeRef, int>>{{Link(1, a), empty->Id}}));
  EXPECT_TRUE(empty->Contains(1, TCatElem::kRecord, false));

  // Refused: below itself, a link onto the root, a node that is gone.
  EXPECT_TRUE(MoveCatNode(tree, CatNodeRefOf(*c), b->Id).IsEmpty());
  EXPECT_TRUE(MoveCatNode(tree, Link(2, a), 0).IsEmpty());
  // bNode still names A as B's owner, so it no longer matches and even a legal target is refused.
  EXPECT_TRUE(MoveCatNode(tree, bNode, x->Id).IsEmpty());  // B's parent is D now
  EXPECT_EQ(b->Parent(), d);
}

TEST(FilterTreeEdits, DeletingABranchAndMovingAFilter) {
  TTempFolder folder;
  TFilter store{folder / "Filter.ini"};
  // The fifth argument of Add is the parent id. Recent and Short sit at the root, Comedies under
  // Recent and Deep under Comedies.
  store.Add(1, "Recent", {"Year=>2003"}, 0, 0, true);
  store.Add(2, "Comedies", {}, 0, 1, false);
  store.Add(3, "Short", {}, 0, 0, false);
  store.Add(4, "Deep", {}, 0, 2, false);

  const TFilterTreeChange moved = MoveFilter(store, 3, 2);
  EXPECT_EQ(moved.moved, 3);
  EXPECT_EQ(moved.movedTo, 2);
  EXPECT_EQ(store.Find(3)->ParentIndex, 2);
  // Deep lies below Recent through Comedies.
  EXPECT_TRUE(MoveFilter(store, 1, 4).IsEmpty());  // below itself
  EXPECT_TRUE(MoveFilter(store, 3, 2).IsEmpty());  // its parent already
  EXPECT_EQ(store.Find(1)->ParentIndex, 0);

  const TFilterTreeChange removed = DeleteFilterBranch(store, 2);
  // The branch of Comedies now also holds Short, moved there above. The removed ids are listed
  // parent first, leaving only Recent in the store.
  EXPECT_EQ(removed.removed, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(DeleteFilterBranch(store, 2).IsEmpty());
  // Id 0 is the root and cannot be deleted.
  EXPECT_TRUE(DeleteFilterBranch(store, 0).IsEmpty());
}
