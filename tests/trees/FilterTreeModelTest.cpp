// The saved filters as an item model: what each row shows, and the rows following the deletions and moves
// of TreeEditsU as row signals under QAbstractItemModelTester, with a reset only where damaged parent
// links make the rows change in another way too.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include "CodePageU.h"
#include "FilterTreeModelU.h"
#include "FilterU.h"
#include "TempFolder.h"
#include "TreeEditsU.h"
#include "TreeTextFixture.h"

namespace {

constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// Recent{Comedies{Deep}}, Short.
class FilterTreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.Add(1, "Recent", {"Year=>2003"}, 0, 0, true);
    store.Add(2, "Comedies", {"Genre==comedy"}, 0, 1, false);
    store.Add(3, "Short", {}, 0, 0, false);
    store.Add(4, "Deep", {"", "Year=>2008"}, 0, 2, false);
    model.SetStore(&store);
  }
  std::string Shown() const { return DescribeTree(model); }
  std::string Fresh() const {
    TFilterTreeModel fresh;
    fresh.SetStore(const_cast<TFilter*>(&store));
    return DescribeTree(fresh);
  }

  TTempFolder folder;
  TFilter store{folder / "Filter.ini"};
  TFilterTreeModel model;
  QAbstractItemModelTester tester{&model, kFatal};
};

}  // namespace

TEST_F(FilterTreeModelTest, ShowsEachFilterUnderItsParentWithItsImage) {
  EXPECT_EQ(Shown(), "<Все записи>{Recent{Comedies{Deep}},Short}"_w);
  const struct {
    int id, image;
    bool open;
  } cases[] = {{0, 2, false}, {1, 0, true}, {3, 2, false}, {4, 0, false}};  // an empty line is no condition
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QModelIndex node = model.IndexOf(c.id);
    ASSERT_TRUE(node.isValid());
    EXPECT_EQ(TFilterTreeModel::IdOf(node), c.id);
    EXPECT_EQ(node.data(TFilterTreeModel::kImageRole).toInt(), c.image);
    EXPECT_EQ(node.data(TFilterTreeModel::kExpandRole).toBool(), c.open);
  }
  EXPECT_EQ(model.IndexOf(4).parent(), model.IndexOf(2));
  EXPECT_FALSE(model.IndexOf(9).isValid());

  QSortFilterProxyModel sorted;
  sorted.setSortCaseSensitivity(Qt::CaseSensitive);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  store.Find(3)->Text = "Alpha";
  model.FilterChanged(3);
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{Alpha,Recent{Comedies{Deep}}}"_w);

  model.SetStore(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(FilterTreeModelTest, DeletionsAndMovesAreRowSignals) {
  QSortFilterProxyModel sorted;
  QAbstractItemModelTester sortedTester(&sorted, kFatal);
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved), moved(&model, &QAbstractItemModel::rowsMoved),
      reset(&model, &QAbstractItemModel::modelReset);
  model.Apply(MoveFilter(store, 3, 2));
  EXPECT_EQ(Shown(), "<Все записи>{Recent{Comedies{Short,Deep}}}"_w);
  model.Apply(MoveFilter(store, 2, 0));
  EXPECT_EQ(Shown(), "<Все записи>{Recent,Comedies{Short,Deep}}"_w);
  model.Apply(MoveFilter(store, 1, 3));
  EXPECT_EQ(Shown(), "<Все записи>{Comedies{Short{Recent},Deep}}"_w);
  EXPECT_EQ(moved.count(), 3);
  model.Apply(DeleteFilterBranch(store, 3));
  EXPECT_EQ(Shown(), "<Все записи>{Comedies{Deep}}"_w);
  EXPECT_EQ(removed.count(), 1);  // the branch in one
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(Shown(), Fresh());
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{Comedies{Deep}}"_w);
}

TEST_F(FilterTreeModelTest, DamagedParentLinksResetWhereTheRowsChangeOtherwise) {
  // A ring of two: the first goes under the root, the second under it.
  store.Add(7, "Ring A", {}, 0, 8, false);
  store.Add(8, "Ring B", {}, 0, 7, false);
  model.Reset();
  EXPECT_EQ(Shown(), "<Все записи>{Recent{Comedies{Deep}},Short,Ring A{Ring B}}"_w);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Ring B onto the root: Ring A now hangs under it, which the move alone does not say.
  model.Apply(MoveFilter(store, 8, 0));
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(Shown(), "<Все записи>{Recent{Comedies{Deep}},Short,Ring B{Ring A}}"_w);
  // Deleting the top of the ring's branch takes both, as one branch.
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  model.Apply(DeleteFilterBranch(store, 8));
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(Shown(), "<Все записи>{Recent{Comedies{Deep}},Short}"_w);
}

// A view of the sorted rows keeps its open nodes and its current node through a move.
TEST_F(FilterTreeModelTest, ViewShowsAMoveWithItsStateKept) {
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.sort(0);
  QTreeView view;
  view.setModel(&sorted);
  view.expandAll();
  view.show();
  const auto node = [&](int id) { return sorted.mapFromSource(model.IndexOf(id)); };
  view.setCurrentIndex(node(2));
  model.Apply(MoveFilter(store, 2, 3));
  EXPECT_EQ(view.currentIndex(), node(2));
  EXPECT_EQ(view.currentIndex().parent(), node(3));
  EXPECT_TRUE(view.isExpanded(node(2)));
  EXPECT_EQ(DescribeTree(sorted), "<Все записи>{Recent,Short{Comedies{Deep}}}"_w);
}
