// The category tree as an item model: what each row shows, the rows following each edit of TreeEditsU as
// row signals (checked all along by QAbstractItemModelTester), the sorted rows, and a view that shows a
// change without a reset.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QSignalSpy>
#include <QTreeView>
#include <algorithm>
#include <map>

#include "CategoryTreeModelU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "IntegerListU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TreeEditsU.h"
#include "TreeTextFixture.h"

namespace {

using TTester = QAbstractItemModelTester;
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

bool StoredOpen(const QModelIndex& node) { return node.data(TCatTreeModel::kExpandRole).toBool(); }

// X{A{r1,r2,B{r3}}}, C{D} with record counts shown, over a catalogue of six live records.
class CatTreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings->Main.IsShowCatRecCount = true;
    AddDefaultFields(db, "");
    for (int i = 0; i < 6; ++i) db.SetValue(db.AppendRecord(), "Name", "film " + std::to_string(i));
    x = tree.AddCategory("X", &tree.Root(), true, nullptr, 2);
    a = tree.AddCategory("A", x, true, nullptr, 0);
    a->AddRecord(1);
    a->AddRecord(2);
    b = tree.AddCategory("B", a, false, nullptr, 0);
    b->AddRecord(3);
    c = tree.AddCategory("C", &tree.Root(), true, nullptr, 5);
    d = tree.AddCategory("D", c, false, nullptr, 0);
    tree.Root().IsExpand = true;
    model.RecordTitle = [](int key) { return "film " + std::to_string(key); };
    for (int i = 0; i < 3; ++i) {
      QPixmap picture(8, 8);
      picture.fill(QColor(i * 80, 0, 0));
      model.Images.emplace_back(picture);
    }
  }
  // The rows in the tree's order, "+" after a category stored open.
  std::string Shown() const { return DescribeTree(model, {}, StoredOpen); }
  // What a model reading the tree afresh shows: the rows the changes left must be the same.
  std::string Fresh(bool withRecords) const {
    TCatTreeModel fresh;
    fresh.RecordTitle = model.RecordTitle;
    fresh.SetTree(const_cast<TCatTree*>(&tree), withRecords);
    return DescribeTree(fresh, {}, StoredOpen);
  }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TSDataBase db;
  TCatTree tree{&db};
  TCatTreeModel model;
  TTester tester{&model, kFatal};
  TCatElem *x = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

}  // namespace

TEST_F(CatTreeModelTest, ShowsTheTreeWithCountsAndIcons) {
  model.SetTree(&tree, true);
  EXPECT_EQ(Shown(), "<Все записи>+{X (3)+{A (3)+{film 1,film 2,B (1){film 3}}},C (0)+{D (0)}}"_w);
  model.SetTree(&tree, false);
  EXPECT_EQ(Shown(), "<Все записи>+{X (3)+{A (3)+{B (1)}},C (0)+{D (0)}}"_w);

  const QModelIndex xNode = model.IndexOf(CatNodeRefOf(*x));
  ASSERT_TRUE(xNode.isValid());
  EXPECT_EQ(xNode.data(TCatTreeModel::kImageRole).toInt(), 2);
  EXPECT_EQ(xNode.data(Qt::DecorationRole).value<QIcon>().cacheKey(), model.Images[2].cacheKey());
  // Index 5 is beyond the list.
  EXPECT_TRUE(model.IndexOf(CatNodeRefOf(*c)).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(model.CategoryIndex(a->Id), model.IndexOf(CatNodeRefOf(*a)));
  EXPECT_EQ(model.ElementOf(model.CategoryIndex(a->Id)), a);
  EXPECT_EQ(model.RefOf(model.CategoryIndex(b->Id)), CatNodeRefOf(*b));
  EXPECT_FALSE(model.IndexOf({TCatElem::kRecord, 1, a->Id}).isValid());  // links are not shown now

  settings->Main.IsShowCatRecCount = false;
  model.SetTree(&tree, true);
  EXPECT_EQ(Shown(), "<Все записи>+{X+{A+{film 1,film 2,B{film 3}}},C+{D}}"_w);
  const QModelIndex link = model.IndexOf({TCatElem::kRecord, 3, b->Id});
  EXPECT_EQ(link.data(TCatTreeModel::kImageRole).toInt(), 1);
  EXPECT_EQ(model.ElementOf(link), b->Children().Get(0));

  // A closed catalogue: no rows, and an index of before names nothing.
  const QPersistentModelIndex kept = model.CategoryIndex(a->Id);
  model.SetTree(nullptr, false);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(kept.isValid());
  EXPECT_EQ(model.ElementOf(model.CategoryIndex(a->Id)), nullptr);
}

TEST_F(CatTreeModelTest, MovesAreRowMovesWithCountsOnBothSidesUpToTheRoot) {
  model.SetTree(&tree, true);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved), reset(&model, &QAbstractItemModel::modelReset),
      changed(&model, &QAbstractItemModel::dataChanged);
  const QPersistentModelIndex bNode = model.IndexOf(CatNodeRefOf(*b));
  model.Apply(MoveCatNode(tree, CatNodeRefOf(*b), d->Id));
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(changed.count(), 5);  // A, X, the root; D, C (the root once)
  EXPECT_EQ(model.ElementOf(bNode), b);  // the index followed the row
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+{film 1,film 2}},C (1)+{D (1){B (1){film 3}}}}"_w);

  // A link moves out of one category's rows into another's.
  model.Apply(MoveCatNode(tree, {TCatElem::kRecord, 1, a->Id}, d->Id));
  EXPECT_EQ(Shown(), "<Все записи>+{X (1)+{A (1)+{film 2}},C (2)+{D (2){B (1){film 3},film 1}}}"_w);
  EXPECT_EQ(Shown(), Fresh(true));

  // Without links shown; refused moves change nothing.
  model.SetTree(&tree, false);
  EXPECT_TRUE(MoveCatNode(tree, {TCatElem::kCategory, 99, 0}, c->Id).IsEmpty());
  EXPECT_TRUE(MoveCatNode(tree, CatNodeRefOf(*c), b->Id).IsEmpty());  // own subtree
  EXPECT_TRUE(MoveCatNode(tree, {TCatElem::kRecord, 2, a->Id}, 0).IsEmpty());  // a link onto the root
  EXPECT_EQ(Shown(), "<Все записи>+{X (1)+{A (1)+},C (2)+{D (2){B (1)}}}"_w);
  model.Apply(MoveCatNode(tree, CatNodeRefOf(*d), 0));
  EXPECT_EQ(Shown(), "<Все записи>+{X (1)+{A (1)+},C (0)+,D (2){B (1)}}"_w);
  EXPECT_EQ(Shown(), Fresh(false));
}

TEST_F(CatTreeModelTest, DeletingUnlinkingAndRetitling) {
  model.SetTree(&tree, true);
  EXPECT_TRUE(DeleteCatNode(tree, CatNodeRefOf(tree.Root())).IsEmpty());  // the root stays
  EXPECT_EQ(model.rowCount(), 1);

  model.Apply(DeleteCatNode(tree, CatNodeRefOf(*b)));
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+{film 1,film 2}},C (0)+{D (0)}}"_w);

  model.Apply(AddRecordsToCategory(tree, db, d->Id, {2}));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.RecordTitle = [](int key) { return (key == 2 ? "renamed " : "film ") + std::to_string(key); };
  model.RecordChanged(2);
  EXPECT_EQ(changed.count(), 2);  // both its links
  EXPECT_EQ(Shown(), "<Все записи>+{X (2)+{A (2)+{film 1,renamed 2}},C (1)+{D (1){renamed 2}}}"_w);

  model.Apply(RemoveRecordsEverywhere(tree, {2}));
  EXPECT_EQ(Shown(), "<Все записи>+{X (1)+{A (1)+{film 1}},C (0)+{D (0)}}"_w);
  EXPECT_FALSE(tree.IsRecordCategorized(2));
  model.SetTree(&tree, false);  // counts are right with links hidden too
  model.Apply(RemoveRecordsEverywhere(tree, {1}));
  EXPECT_EQ(Shown(), "<Все записи>+{X (0)+{A (0)+},C (0)+{D (0)}}"_w);
  EXPECT_TRUE(RemoveRecordsEverywhere(tree, {3}).IsEmpty());  // went with B
  EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(CatTreeModelTest, SortedRowsPutCategoriesBeforeLinksByExactTextAndFollowARename) {
  TCatElem* z = tree.AddCategory("b", x, false, nullptr, 0);
  z->AddRecord(9);
  model.RecordTitle = [](int key) { return key == 9 ? std::string("A film") : "film " + std::to_string(key); };
  settings->Main.IsShowCatRecCount = false;
  model.SetTree(&tree, true);
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  EXPECT_EQ(DescribeTree(sorted, {}, StoredOpen), "<Все записи>+{C+{D},X+{A+{B{film 3},film 1,film 2},b{A film}}}"_w);
  c->Name = "Y";
  model.CategoryChanged(c->Id);
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{X{A{B{film 3},film 1,film 2},b{A film}},Y{D}}"_w);
}

// A link's title is read once: a sort and every later read take the kept text, a record told as changed
// whose title stayed tells no row, a renamed one moves to its place, and a record that takes the slot of
// one whose links all went shows its own title.
TEST_F(CatTreeModelTest, LinkTitlesAreReadOnceAndAgainOnlyWhenTheyChanged) {
  settings->Main.IsShowCatRecCount = false;
  std::map<int, std::string> titles{{1, "b film"}, {2, "c film"}, {3, "a film"}};
  int reads = 0;
  model.RecordTitle = [&](int key) {
    ++reads;
    return titles[key];
  };
  model.SetTree(&tree, true);
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a film},b film,c film}}}"_w);
  EXPECT_EQ(reads, 3);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.RecordChanged(1);
  model.RecordChanged(2);
  EXPECT_EQ(changed.count(), 0);
  titles[2] = "a first";
  model.RecordChanged(2);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a film},a first,b film}}}"_w);
  model.Apply(RemoveRecordsEverywhere(tree, {1}));
  titles[1] = "z new";
  model.Apply(AddRecordsToCategory(tree, db, a->Id, {1}));
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a film},a first,z new}}}"_w);
}

// Texts read ahead for the tree (as the loading job reads them) are the ones the first sort compares: the
// model reads none itself. Texts read for another tree, or with links hidden, are not taken.
TEST_F(CatTreeModelTest, LinkTitlesReadAheadForTheTreeAreTakenOverAndNoOthers) {
  settings->Main.IsShowCatRecCount = false;
  std::map<int, std::string> titles{{1, "b film"}, {2, "c film"}, {3, "a film"}};
  int reads = 0;
  const auto read = [&](int key) {
    ++reads;
    return titles[key];
  };
  const std::shared_ptr<TLinkTitles> ahead = ReadLinkTitles(tree, read);
  EXPECT_EQ(reads, 3);
  titles[1] = "z later";  // what the model reads itself would show this
  int modelReads = 0;
  model.RecordTitle = [&](int key) {
    ++modelReads;
    return titles[key];
  };
  TCatTreeSortModel sorted;
  sorted.setSourceModel(&model);
  sorted.sort(0);
  model.SetTree(&tree, true, ahead.get());
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a film},b film,c film}}}"_w);
  EXPECT_EQ(modelReads, 0);
  EXPECT_TRUE(ahead->titles.empty());

  // Texts read for another tree are left, and the model reads its own.
  TCatTree other(&db);
  const std::shared_ptr<TLinkTitles> forOther = ReadLinkTitles(tree, read);
  forOther->tree = &other;
  modelReads = 0;
  model.SetTree(&tree, true, forOther.get());
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a film},c film,z later}}}"_w);
  EXPECT_EQ(modelReads, 3);
  EXPECT_FALSE(forOther->titles.empty());
  // With links hidden nothing is taken.
  const std::shared_ptr<TLinkTitles> unused = ReadLinkTitles(tree, read);
  model.SetTree(&tree, false, unused.get());
  EXPECT_FALSE(unused->titles.empty());
}

// Texts read ahead with records about to be linked (an import's new category) serve their links too, in
// their places: showing the grown tree reads no text.
TEST_F(CatTreeModelTest, LinkTitlesReadAheadWithRecordsAboutToBeLinkedServeTheirLinks) {
  settings->Main.IsShowCatRecCount = false;
  std::map<int, std::string> titles{{1, "b"}, {2, "d"}, {3, "a"}, {4, "e"}, {5, "c"}};
  const std::shared_ptr<TLinkTitles> ahead = ReadLinkTitles(tree, [&](int key) { return titles[key]; }, {5, 4});
  TIntegerList linked;
  for (int key : {5, 4}) linked.Add(key);
  tree.AddCategory("New", &tree.Root(), false, &linked, 0);
  int modelReads = 0;
  model.RecordTitle = [&](int key) {
    ++modelReads;
    return titles[key];
  };
  TCatTreeSortModel sorted;
  sorted.setSourceModel(&model);
  sorted.sort(0);
  model.SetTree(&tree, true, ahead.get());
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},New{c,e},X{A{B{a},b,d}}}"_w);
  EXPECT_EQ(modelReads, 0);
  for (int key : {1, 2, 3, 4, 5}) EXPECT_GE(model.LinkRank(key), 0) << key;
  EXPECT_LT(model.LinkRank(5), model.LinkRank(2));
  EXPECT_LT(model.LinkRank(2), model.LinkRank(4));
}

// The places read ahead with the texts order the links as the texts do, equal texts sharing a place and
// capitals before small letters before Cyrillic; a text read again, or first read later, has no place and
// is compared as text among the placed ones.
TEST_F(CatTreeModelTest, PlacesReadAheadOrderTheLinksAsTheirTexts) {
  settings->Main.IsShowCatRecCount = false;
  std::map<int, std::string> titles{{1, "b"}, {2, "B"}, {3, "a"}, {4, "b"}, {5, std::string("Б"_w)}};
  for (int key : {4, 5}) a->AddRecord(key);
  const auto read = [&](int key) { return titles[key]; };
  const std::shared_ptr<TLinkTitles> ahead = ReadLinkTitles(tree, read);
  const std::map<int, int> places{{0, -1}, {1, 2}, {2, 0}, {3, 1}, {4, 2}, {5, 3}};
  ASSERT_EQ(ahead->ranks.size(), ahead->titles.size());
  for (const auto& [key, place] : places)
    EXPECT_EQ(key < static_cast<int>(ahead->ranks.size()) ? ahead->ranks[static_cast<std::size_t>(key)] : -1, place)
        << key;

  model.RecordTitle = read;
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  model.SetTree(&tree, true, ahead.get());
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a},B,b,b,Б}}}"_w);
  EXPECT_EQ(model.LinkRank(2), 0);
  titles[4] = "A";
  model.RecordChanged(4);
  EXPECT_EQ(model.LinkRank(4), -1);
  titles[0] = "ab";
  model.Apply(AddRecordsToCategory(tree, db, a->Id, {0}));
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a},A,B,ab,b,Б}}}"_w);
  // A link that goes and comes back with another text is placed by that text.
  model.Apply(RemoveRecordsEverywhere(tree, {5}));
  titles[5] = "0";
  model.Apply(AddRecordsToCategory(tree, db, a->Id, {5}));
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{D},X{A{B{a},0,A,B,ab,b}}}"_w);
}

// Every edit on a tree with nesting, links shown and hidden, the model tester watching the model and the
// sorted rows: after each, the rows are those of the tree read afresh, and no edit needs a reset.
class CatTreeModelEdits : public CatTreeModelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CatTreeModelEdits, RowsFollowEveryEditUnderTheModelTester) {
  const bool links = GetParam();
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  b->AddRecord(3);  // a repeated link
  model.SetTree(&tree, links);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  const auto step = [&](const char* name, const TCatTreeChange& change) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(change.IsEmpty());
    model.Apply(change);
    EXPECT_EQ(Shown(), Fresh(links));
  };
  const TCatTreeChange added = AddCategoryNode(tree, a->Id, tree.NewCategoryElement("E", 0));
  ASSERT_EQ(added.added.size(), 1u);
  step("add a category", added);
  TCatElem* e = tree.FindCategory(added.added[0].id);
  ASSERT_NE(e, nullptr);
  step("link records", AddRecordsToCategory(tree, db, e->Id, {0, 3, 4}));
  step("unlink from a category", RemoveRecordsFromCategory(tree, b->Id, {3}));
  step("move a category with links", MoveCatNode(tree, CatNodeRefOf(*e), d->Id));
  step("move a link", MoveCatNode(tree, {TCatElem::kRecord, 2, a->Id}, e->Id));
  step("clear a category", ClearCategoryRecords(tree, a->Id));
  step("unlink everywhere", RemoveRecordsEverywhere(tree, {3, 4}));
  step("move a branch to the top", MoveCatNode(tree, CatNodeRefOf(*a), 0));
  step("delete a branch", DeleteCatNode(tree, CatNodeRefOf(*c)));
  EXPECT_EQ(Shown(), "<Все записи>+{X (0)+,A (0)+{B (0)}}"_w);
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{A (0){B (0)},X (0)}"_w);
  EXPECT_EQ(reset.count(), 0);  // row signals only
}

// The store changes the links of some records (one leaves its categories for another, one is linked
// twice, one joins a subcategory) and of one record it does not name: the rows of the named records follow
// without a reset, with the counts of the categories above them; the other record's rows stay as shown.
TEST_P(CatTreeModelEdits, LinkChangesOfNamedRecordsBringTheirRowsInStep) {
  const bool links = GetParam();
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  model.SetTree(&tree, links);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  tree.RemoveRecordEverywhere(1);
  d->AddRecord(1);
  b->AddRecord(4);
  b->AddRecord(4);
  d->AddRecord(2);
  const TCatTreeChange change = model.LinkChangesOf({1, 4, 2, 5});
  for (int id : {a->Id, x->Id, b->Id, d->Id, c->Id, 0})
    EXPECT_NE(std::find(change.recounted.begin(), change.recounted.end(), id), change.recounted.end()) << id;
  model.Apply(change);
  EXPECT_EQ(Shown(), Fresh(links));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_TRUE(model.LinkChangesOf({1, 4, 2}).IsEmpty() || !links);
  c->AddRecord(0);  // not named: not shown yet
  model.Apply(model.LinkChangesOf({1}));
  EXPECT_EQ(model.IndexOf({TCatElem::kRecord, 0, c->Id}).isValid(), false);
}

INSTANTIATE_TEST_SUITE_P(LinksShownOrNot, CatTreeModelEdits, ::testing::Bool());

// A view over the sorted rows shows an edit with the node's place, its open state and the selection kept.
// Titles changed under a sorted, open view: a few links are told row by row, many in a few notices for
// their categories that name no rows (a tree view walks its rows for every row a notice names), and the
// view shows the new titles in their order either way.
TEST_F(CatTreeModelTest, RetitledLinksAreToldInFewNoticesThatTheViewFollows) {
  constexpr int kLinks = 2000;
  settings->Main.IsShowCatRecCount = false;
  std::map<int, std::string> titles;
  std::vector<int> keys;
  for (int i = 0; i < kLinks; ++i) {
    const int key = db.AppendRecord();
    keys.push_back(key);
    (i % 2 ? a : d)->AddRecord(key);
    titles[key] = "film " + std::to_string(100000 + i);
  }
  model.RecordTitle = [&](int key) { return titles.contains(key) ? titles[key] : "film " + std::to_string(key); };
  model.SetTree(&tree, true);
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QTreeView view;
  view.setModel(&sorted);
  view.expandAll();
  view.resize(300, 300);
  view.show();
  const auto node = [&](const TCatElem* e) { return sorted.mapFromSource(model.IndexOf(CatNodeRefOf(*e))); };
  view.setCurrentIndex(node(b));
  const struct {
    const char* what;
    int retitled;  // the first this many of the new links, whose order reverses
  } cases[] = {{"a few", 3}, {"many", kLinks}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.retitled; ++i) titles[keys[i]] = "a new " + std::to_string(900000 - i);
    QSignalSpy changed(&sorted, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&sorted, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&sorted, &QAbstractItemModel::modelReset);
    model.RecordsChanged({keys.begin(), keys.begin() + c.retitled});
    int named = 0;
    for (const QList<QVariant>& notice : changed)
      named += notice[1].value<QModelIndex>().row() - notice[0].value<QModelIndex>().row() + 1;
    EXPECT_GE(changed.count() + layout.count(), 1);
    EXPECT_LE(changed.count() + layout.count(), 6);
    EXPECT_LE(named, 3);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(view.currentIndex(), node(b));
    // The first link row of D and of A (after A's category B) holds the lowest new title there.
    const int last = c.retitled - 1;
    EXPECT_EQ(sorted.index(0, 0, node(d)).data().toString().toStdString(),
              "a new " + std::to_string(900000 - (last % 2 ? last - 1 : last)));
    EXPECT_EQ(sorted.index(1, 0, node(a)).data().toString().toStdString(),
              "a new " + std::to_string(900000 - (last % 2 ? last : last - 1)));
    EXPECT_EQ(view.indexAt(view.visualRect(node(b)).center()), node(b));
  }
}

// A change of very many records is read again a slice at a time in later turns of the events, so that the
// window answers meanwhile, and told once when all are read; a record changed meanwhile joins the run, and a
// tree shown anew drops it.
TEST_F(CatTreeModelTest, ManyRetitledRecordsAreReadInSlicesAndToldOnce) {
  constexpr int kLinks = 40000;
  settings->Main.IsShowCatRecCount = false;
  std::vector<std::string> titles(6);
  std::vector<int> keys;
  for (int i = 0; i < kLinks; ++i) {
    const int key = db.AppendRecord();
    keys.push_back(key);
    (i % 2 ? a : d)->AddRecord(key);
    titles.resize(static_cast<std::size_t>(key) + 1);
    titles[static_cast<std::size_t>(key)] = "film " + std::to_string(100000 + i);
  }
  int reads = 0;
  model.RecordTitle = [&](int key) {
    ++reads;
    return key < static_cast<int>(titles.size()) && !titles[static_cast<std::size_t>(key)].empty()
               ? titles[static_cast<std::size_t>(key)]
               : "film " + std::to_string(key);
  };
  model.SetTree(&tree, true);
  TCatTreeSortModel sorted;
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QTreeView view;
  view.setModel(&sorted);
  view.expandAll();
  view.resize(300, 300);
  view.show();
  const auto node = [&](const TCatElem* e) { return sorted.mapFromSource(model.IndexOf(CatNodeRefOf(*e))); };
  ASSERT_EQ(sorted.rowCount(node(d)), kLinks / 2);

  for (int i = 0; i < kLinks; ++i)
    titles[static_cast<std::size_t>(keys[static_cast<std::size_t>(i)])] = "a new " + std::to_string(900000 - i);
  QSignalSpy changed(&sorted, &QAbstractItemModel::dataChanged);
  QSignalSpy layout(&sorted, &QAbstractItemModel::layoutChanged);
  reads = 0;
  model.RecordsChanged(keys);
  EXPECT_TRUE(model.IsRetitling());
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(changed.count() + layout.count(), 0);
  // One record changed again meanwhile: it is read with the others.
  const int late = keys[1];
  titles[static_cast<std::size_t>(late)] = "zzz";
  model.RecordChanged(late);
  EXPECT_TRUE(model.IsRetitling());

  int turns = 0, turnsReading = 0, mostInATurn = 0;
  while (model.IsRetitling() && turns < 1000) {
    const int before = reads;
    QCoreApplication::processEvents();
    ++turns;
    if (reads > before) ++turnsReading;
    mostInATurn = std::max(mostInATurn, reads - before);
  }
  ASSERT_FALSE(model.IsRetitling());
  EXPECT_GE(turnsReading, 2);
  EXPECT_LE(mostInATurn, kLinks / 2);
  EXPECT_EQ(reads, kLinks + 1);
  EXPECT_GE(changed.count() + layout.count(), 1);
  EXPECT_LE(changed.count() + layout.count(), 6);
  EXPECT_EQ(sorted.index(0, 0, node(d)).data().toString().toStdString(),
            "a new " + std::to_string(900000 - (kLinks - 2)));
  const int inA = sorted.rowCount(node(a));
  EXPECT_EQ(sorted.index(inA - 1, 0, node(a)).data().toString().toStdString(), "zzz");

  // A tree shown anew reads every text afresh: a run still going is dropped without a notice.
  model.RecordsChanged(keys);
  ASSERT_TRUE(model.IsRetitling());
  model.SetTree(&tree, true);
  EXPECT_FALSE(model.IsRetitling());
  layout.clear();
  changed.clear();
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(changed.count() + layout.count(), 0);
}

// A closed category's rows are sorted when it is opened, not when a view only asks whether it holds any:
// after many of its links took new texts the view lays itself out without comparing them, shows the
// closed categories as holding rows or not as before, and opened, the rows are in the order of the texts.
TEST_F(CatTreeModelTest, AClosedCategorysRowsAreSortedOnlyWhenOpened) {
  class TCountingSort : public TCatTreeSortModel {
   public:
    mutable int linkComparisons = 0;

   protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
      if (TCatTreeModel::IsLink(left)) ++linkComparisons;
      return TCatTreeSortModel::lessThan(left, right);
    }
  };
  settings->Main.IsShowCatRecCount = false;
  std::map<int, std::string> titles;
  std::vector<int> keys;
  for (int i = 0; i < 300; ++i) {
    const int key = db.AppendRecord();
    keys.push_back(key);
    d->AddRecord(key);
    titles[key] = "film " + std::to_string(100000 + i);
  }
  TCatElem* empty = tree.AddCategory("E", c, false, nullptr, 0);
  model.RecordTitle = [&](int key) { return titles.contains(key) ? titles[key] : "film " + std::to_string(key); };
  model.SetTree(&tree, true);
  TCountingSort sorted;
  // No tester over the sorted rows: it walks every row after each notice, the closed ones too.
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QTreeView view;
  view.setModel(&sorted);
  const auto node = [&](const TCatElem* e) { return sorted.mapFromSource(model.IndexOf(CatNodeRefOf(*e))); };
  for (const QModelIndex& open : {sorted.index(0, 0), node(c)}) view.expand(open);
  view.resize(300, 300);
  view.show();
  view.doItemsLayout();
  ASSERT_TRUE(view.visualRect(node(d)).isValid());
  ASSERT_FALSE(view.isExpanded(node(d)));
  sorted.linkComparisons = 0;
  view.doItemsLayout();
  EXPECT_EQ(sorted.linkComparisons, 0);

  for (int i = 0; i < static_cast<int>(keys.size()); ++i) titles[keys[static_cast<std::size_t>(i)]] = "a new " + std::to_string(900000 - i);
  sorted.linkComparisons = 0;
  model.RecordsChanged(keys);
  EXPECT_EQ(sorted.linkComparisons, 0);
  view.doItemsLayout();
  EXPECT_EQ(sorted.linkComparisons, 0);
  EXPECT_TRUE(sorted.hasChildren(node(d)));
  EXPECT_TRUE(sorted.hasChildren(node(b)));
  EXPECT_FALSE(sorted.hasChildren(node(empty)));
  EXPECT_FALSE(sorted.hasChildren(sorted.index(0, 0, node(d))));  // a link

  view.expand(node(d));
  view.doItemsLayout();
  EXPECT_GT(sorted.linkComparisons, 0);
  ASSERT_EQ(sorted.rowCount(node(d)), 300);
  EXPECT_EQ(sorted.index(0, 0, node(d)).data().toString().toStdString(), "a new " + std::to_string(900000 - 299));
  for (int row = 1; row < sorted.rowCount(node(d)); ++row)
    EXPECT_LT(QString::compare(sorted.index(row - 1, 0, node(d)).data().toString(),
                               sorted.index(row, 0, node(d)).data().toString(), Qt::CaseSensitive),
              0);
}

// Links removed under a sorted, open view with a link current: a few are told row by row, many in a few
// notices for their categories (one removal each would cost the views a search and a shift of their rows
// per row); either way the rows are those of the tree read afresh, a record linked twice in one category
// loses both rows, the current link and the open nodes stay, and a removed link's held index is let go.
TEST_F(CatTreeModelTest, RemovedLinksAreToldInFewNoticesThatTheViewFollows) {
  constexpr int kLinks = 2000;
  settings->Main.IsShowCatRecCount = false;
  std::vector<int> keys;
  for (int i = 0; i < kLinks; ++i) {
    const int key = db.AppendRecord();
    keys.push_back(key);
    (i % 2 ? a : d)->AddRecord(key);
    if (i % 3 == 0) c->AddRecord(key);
  }
  a->AddRecord(keys[1]);  // twice in A, as a damaged file may have it
  model.RecordTitle = [](int key) { return "film " + std::to_string(100000 + key); };
  model.SetTree(&tree, true);
  TCatTreeSortModel sorted;
  TTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QTreeView view;
  view.setModel(&sorted);
  view.expandAll();
  view.resize(300, 300);
  view.show();
  const auto node = [&](const TCatNodeRef& ref) { return sorted.mapFromSource(model.IndexOf(ref)); };
  const TCatNodeRef kept{TCatElem::kRecord, keys[kLinks - 1], a->Id};
  view.setCurrentIndex(node(kept));
  const struct {
    const char* what;
    std::vector<int> removed;
  } cases[] = {{"a few", {4, keys[0], keys[2]}}, {"many", {keys.begin() + 1, keys.end() - 2}}};
  for (const auto& step : cases) {
    SCOPED_TRACE(step.what);
    const QPersistentModelIndex gone = node({TCatElem::kRecord, step.removed.back(), a->Id}).isValid()
                                           ? node({TCatElem::kRecord, step.removed.back(), a->Id})
                                           : node({TCatElem::kRecord, step.removed.back(), d->Id});
    ASSERT_TRUE(gone.isValid());
    QSignalSpy removedRows(&sorted, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&sorted, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&sorted, &QAbstractItemModel::modelReset);
    model.Apply(RemoveRecordsEverywhere(tree, step.removed));
    EXPECT_EQ(Shown(), Fresh(true));
    EXPECT_LE(removedRows.count() + layout.count(), 6);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_FALSE(gone.isValid());
    EXPECT_EQ(view.currentIndex(), node(kept));
    EXPECT_EQ(view.currentIndex().data().toString(), QString("film %1").arg(100000 + keys[kLinks - 1]));
    for (const TCatElem* e : {x, a, c, d}) EXPECT_TRUE(view.isExpanded(node(CatNodeRefOf(*e)))) << e->Id;
    EXPECT_EQ(view.indexAt(view.visualRect(node(kept)).center()), node(kept));
  }
  EXPECT_FALSE(model.IndexOf({TCatElem::kRecord, keys[1], a->Id}).isValid());
}

TEST_F(CatTreeModelTest, ViewShowsAMoveWithoutLosingItsState) {
  settings->Main.IsShowCatRecCount = false;
  model.SetTree(&tree, true);
  TCatTreeSortModel sorted;
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QTreeView view;
  view.setModel(&sorted);
  view.expandAll();
  view.resize(300, 300);
  view.show();
  const auto node = [&](const TCatElem* e) { return sorted.mapFromSource(model.IndexOf(CatNodeRefOf(*e))); };
  view.collapse(node(b));
  view.setCurrentIndex(node(a));
  QSignalSpy reset(&sorted, &QAbstractItemModel::modelReset);
  model.Apply(MoveCatNode(tree, CatNodeRefOf(*a), c->Id));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(view.currentIndex(), node(a));
  EXPECT_EQ(view.currentIndex().parent(), node(c));
  EXPECT_TRUE(view.isExpanded(node(a)));
  EXPECT_FALSE(view.isExpanded(node(b)));
  EXPECT_TRUE(view.visualRect(node(a)).isValid());  // C is open: A shows below it
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{C{A{B{film 3},film 1,film 2},D},X}"_w);
  EXPECT_EQ(view.indexAt(view.visualRect(node(a)).center()), node(a));
}
