// The result list with its listeners, and the filtered, sorted view with its best match.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "Failures.h"
#include "WebSearchResultsU.h"

namespace {

// One search hit as Fill adds it; its link is made from its title.
struct TRow {
  std::string title, orig, year;
};

// Counts the notices it receives, to show which list operations send one.
class TCountingListener : public IWebSearchResultsListener {
 public:
  void OnResultsChanged() override { ++calls; }
  int calls = 0;
};

// Add sends no notice, so the tests call NotifyListeners when a listening view must see the rows.
void Fill(TWebSearchResultsList& list, const std::vector<TRow>& rows) {
  for (const TRow& r : rows) list.Add(r.title, r.orig, r.year, "link:" + r.title);
}

// The titles of the view, in its order.
std::vector<std::string> Titles(const TSearchResultsDataModel& model) {
  std::vector<std::string> titles;
  for (int i = 0; i < model.Count(); ++i) titles.push_back(model.GetItem(i)->Title);
  return titles;
}

// AddEmpty returns the new item's index, and Last is the same object GetItem gives for it, with a
// matching Index.
TEST(WebSearchResultsListTest, AddEmptyAnswersTheIndexAndIsLast) {
  TWebSearchResultsList list;
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.AddEmpty(), 0);
  EXPECT_EQ(list.AddEmpty(), 1);
  ASSERT_NE(list.Last(), nullptr);
  EXPECT_EQ(list.Last()->Index, 1);
  EXPECT_EQ(list.Last(), &list.GetItem(1));
}

// On a one-item list, -1, 1 and 5 are each refused: GetItem fails with a message carrying the
// index, Delete throws ERangeError, and the item stays.
TEST(WebSearchResultsListTest, IndexesOutsideTheListAreRefusedWithTheirNumber) {
  TWebSearchResultsList list;
  list.AddEmpty();
  for (const int index : {-1, 1, 5}) {
    EXPECT_EQ(FailureText([&] { list.GetItem(index); }),
              std::string("Поисковый результат с индексом "_w) + std::to_string(index) +
                  std::string(" отсутствует в списке"_w));
    EXPECT_THROW(list.Delete(index), ERangeError);
  }
  EXPECT_EQ(list.Count(), 1);
}

// Listeners are told in the order they were added; once the first is removed, NotifyListeners
// reaches only the second.
TEST(WebSearchResultsListTest, ClearTellsListenersInOrderAndAddDoesNot) {
  TWebSearchResultsList list;
  std::vector<int> order;
  struct TOrdered : IWebSearchResultsListener {
    TOrdered(std::vector<int>& o, int n) : order(o), number(n) {}
    void OnResultsChanged() override { order.push_back(number); }
    std::vector<int>& order;
    int number;
  } first(order, 1), second(order, 2);
  list.AddListener(&first);
  list.AddListener(&second);
  Fill(list, {{"a", "", ""}, {"b", "", ""}});
  EXPECT_TRUE(order.empty());
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  list.RemoveListener(&first);
  list.NotifyListeners();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
}

// The counter sees one notice from NotifyListeners and one from Delete, so it reaches 2; Clear
// makes it 3.
TEST(WebSearchResultsListTest, DeleteClosesTheGapAndTheViewFollows) {
  TWebSearchResultsList list;
  TCountingListener counter;
  TSearchResultsDataModel model(list);
  list.AddListener(&counter);
  list.AddListener(&model);
  Fill(list, {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}});
  list.NotifyListeners();
  list.Delete(1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(1).Title, "c");
  EXPECT_EQ(counter.calls, 2);
  EXPECT_EQ(Titles(model), (std::vector<std::string>{"a", "c"}));
  list.Clear();
  EXPECT_EQ(counter.calls, 3);  // one notice for the whole list
  // The list is declared first and outlives the model, so the model is taken off the list before
  // its own scope ends.
  list.RemoveListener(&model);
}

// A new view selects nothing (-1); filling without a notice leaves it empty, and the notice both
// rebuilds it and selects row 0.
TEST(SearchResultsModelTest, ResultsChangedRebuildsTheViewAndSelectsRowZero) {
  TWebSearchResultsList list;
  TSearchResultsDataModel model(list);
  EXPECT_EQ(model.GetItemIndex(), -1);
  list.AddListener(&model);
  Fill(list, {{"a", "", ""}, {"b", "", ""}});
  EXPECT_EQ(model.Count(), 0);  // nobody was told yet
  list.NotifyListeners();
  EXPECT_EQ(Titles(model), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(model.GetItemIndex(), 0);
  list.Clear();
  EXPECT_TRUE(model.IsEmpty());
  // GetItem on an empty view gives nullptr rather than failing.
  EXPECT_EQ(model.GetItem(0), nullptr);
  list.RemoveListener(&model);
}

struct TFilterCase {
  const char* name;
  std::string filter;
  std::vector<std::string> titles;
};
// Cases print as their names in test listings.
void PrintTo(const TFilterCase& c, std::ostream* os) { *os << c.name; }

class ResultFilterTest : public ::testing::TestWithParam<TFilterCase> {};

// SetFilter rebuilds the view by itself, with no listener registered, and leaves the selected
// index at 3 even when fewer rows remain, as in NothingMatches.
TEST_P(ResultFilterTest, KeepsTheMatchingResultsInOrder) {
  TWebSearchResultsList list;
  Fill(list, {{std::string("Брат"_w), "Brother", "1997"},
              {std::string("Брат 2"_w), "Brother 2", "2000"},
              {std::string("Сестры"_w), "Sisters", "2001"},
              {"Mama", std::string("Мама"_w), "1999"}});
  TSearchResultsDataModel model(list);
  model.SetItemIndex(3);
  model.SetFilter(GetParam().filter);
  EXPECT_EQ(Titles(model), GetParam().titles);
  EXPECT_EQ(model.GetItemIndex(), 3);  // the filter leaves the selected row alone
}

// A filter matches the title, the original title or the year, case-insensitively for Cyrillic too;
// "200" finds 2000 and 2001, and "ma " finds nothing, because the trailing blank is kept and no
// field contains it.
INSTANTIATE_TEST_SUITE_P(
    Filters, ResultFilterTest,
    ::testing::Values(
        TFilterCase{"Empty", "", {std::string("Брат"_w), std::string("Брат 2"_w), std::string("Сестры"_w), "Mama"}},
        TFilterCase{"CyrillicCaseless", std::string("БРАТ"_w), {std::string("Брат"_w), std::string("Брат 2"_w)}},
        TFilterCase{"OrigTitle", "brother 2", {std::string("Брат 2"_w)}},
        TFilterCase{"CyrillicOrigTitle", std::string("мам"_w), {"Mama"}},
        TFilterCase{"Year", "200", {std::string("Брат 2"_w), std::string("Сестры"_w)}},
        TFilterCase{"TrailingBlankNotTrimmed", "ma ", {}},
        TFilterCase{"NothingMatches", "zzz", {}}),
    [](const ::testing::TestParamInfo<TFilterCase>& info) { return std::string(info.param.name); });

TEST(ResultMatchesFilterTest, TrailingBlankDoesNotMatchTheEndOfATitle) {
  const TWebSearchResult result{0, "Cinema", "", "", ""};
  // "EMA" matches "Cinema" regardless of case, while "ema " needs a character after the "a" that
  // the title lacks.
  EXPECT_TRUE(ResultMatchesFilter(result, "EMA"));
  EXPECT_FALSE(ResultMatchesFilter(result, "ema "));
}

TEST(FormatResultTest, JoinsTitlesAndYear) {
  // Empty parts keep their separators, so an empty result gives " /  ()".
  EXPECT_EQ(FormatResult({0, "A", "B", "1999", "l"}), "A / B (1999)");
  EXPECT_EQ(FormatResult({0, "", "", "", ""}), " /  ()");
}

struct TSortCase {
  const char* name;
  // A plain int, so that an unknown mode such as 7 can be tried; it sorts like rsmArrival.
  int mode;
  std::vector<std::string> titles;
};
// Cases print as their names in test listings.
void PrintTo(const TSortCase& c, std::ostream* os) { *os << c.name; }

class ResultSortTest : public ::testing::TestWithParam<TSortCase> {};

// Comparison is by byte value, so capitals come first: "Beta" < "alpha" < "beta"; years are
// compared as text, so "999" sorts after "2001".
TEST_P(ResultSortTest, OrdersTheViewByByteValue) {
  TWebSearchResultsList list;
  Fill(list, {{"beta", "Zulu", "2001"}, {"Beta", "alpha", "999"}, {"alpha", "Alpha", "1999"}});
  TSearchResultsDataModel model(list);
  model.SetSortMode(GetParam().mode);
  // SetSortMode only records the mode, and Refilter builds the view with it.
  EXPECT_EQ(Titles(model), std::vector<std::string>{});  // the mode waits for the next refilter
  model.Refilter();
  EXPECT_EQ(Titles(model), GetParam().titles);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ResultSortTest,
    ::testing::Values(TSortCase{"Arrival", rsmArrival, {"beta", "Beta", "alpha"}},
                      TSortCase{"TitleCapitalsFirst", rsmTitle, {"Beta", "alpha", "beta"}},
                      TSortCase{"OrigTitle", rsmOrigTitle, {"alpha", "beta", "Beta"}},
                      TSortCase{"YearAsText", rsmYear, {"alpha", "beta", "Beta"}},
                      TSortCase{"UnknownModeIsArrival", 7, {"beta", "Beta", "alpha"}}),
    [](const ::testing::TestParamInfo<TSortCase>& info) { return std::string(info.param.name); });

TEST(ResultSortTest, ArrivalOrderComesBackAfterAnotherSort) {
  TWebSearchResultsList list;
  Fill(list, {{"c", "", ""}, {"a", "", ""}, {"b", "", ""}});
  TSearchResultsDataModel model(list);
  model.SetSortMode(rsmTitle);
  model.Refilter();
  model.SetSortMode(rsmArrival);
  // Sort alone re-sorts the current view; arrival mode gives back the order of Add.
  model.Sort();
  EXPECT_EQ(Titles(model), (std::vector<std::string>{"c", "a", "b"}));
}

struct TBestMatchCase {
  const char* name;
  std::string title, orig, year;
  int row;
};
// Cases print as their names in test listings.
void PrintTo(const TBestMatchCase& c, std::ostream* os) { *os << c.name; }

class BestMatchTest : public ::testing::TestWithParam<TBestMatchCase> {};

// Traced from the cases: an exact match of all three, with the title trimmed and compared
// caselessly, wins first; then an exact title with no year; then both titles contained; then the
// year with either title; a given year must match exactly in each pass, and if no pass finds a
// row, row 0 is taken.
TEST_P(BestMatchTest, SelectsTheRowOfTheFirstPassThatFindsOne) {
  TWebSearchResultsList list;
  Fill(list, {{"The Alien Story", "Story", "2004"},        // 0
              {"Aliens", "Aliens", "1986"},                // 1
              {"Alien", "Alien", "1979"},                  // 2
              {std::string("Чужой"_w), "Alien", "1979"},    // 3
              {"Alien Resurrection", "Alien 4", "1997"},   // 4
              {"Another", "Story Two", "2003"}});          // 5
  TSearchResultsDataModel model(list);
  model.Refilter();
  const TBestMatchCase& c = GetParam();
  model.SelectBestMatch(c.title, c.orig, c.year);
  EXPECT_EQ(model.GetItemIndex(), c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, BestMatchTest,
    ::testing::Values(
        TBestMatchCase{"NothingGivenTakesRowZero", "", "", "", 0},
        TBestMatchCase{"ExactAllThree", " ALIEN ", "alien", "1979", 2},
        TBestMatchCase{"ExactCyrillicTitleCaseless", std::string("ЧУЖОЙ"_w), "Alien", "1979", 3},
        TBestMatchCase{"ExactWithoutYear", "Aliens", "", "", 1},
        TBestMatchCase{"ContainsBothTitles", "Resurrect", "alien", "1997", 4},
        TBestMatchCase{"YearAndEitherTitle", "nothing like it", "story", "2003", 5},
        TBestMatchCase{"YearMustMatchExactly", "Alien", "Alien", " 1979", 0},
        TBestMatchCase{"NoPassFindsOne", "Predator", "Predator", "1987", 0}),
    [](const ::testing::TestParamInfo<TBestMatchCase>& info) { return std::string(info.param.name); });

// An empty view clears the earlier selection of 2 to -1 instead of keeping it.
TEST(BestMatchTest, EmptyViewSelectsNothing) {
  TWebSearchResultsList list;
  TSearchResultsDataModel model(list);
  model.SetItemIndex(2);
  model.SelectBestMatch("a", "b", "2000");
  EXPECT_EQ(model.GetItemIndex(), -1);
}

// The filter keeps "b" and "a", and the waiting title sort puts "a" first, so "b" is found at view
// row 1, not at its list index 0.
TEST(BestMatchTest, WorksOnTheFilteredAndSortedView) {
  TWebSearchResultsList list;
  Fill(list, {{"b", "x", "1"}, {"a", "x", "1"}, {"c", "y", "2"}});
  TSearchResultsDataModel model(list);
  model.SetSortMode(rsmTitle);
  model.SetFilter("x");
  model.SelectBestMatch("b", "", "");
  EXPECT_EQ(model.GetItemIndex(), 1);
  EXPECT_EQ(model.GetItem(1)->Title, "b");
}

}  // namespace
