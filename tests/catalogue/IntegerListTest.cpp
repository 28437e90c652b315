/*
 * Checks TIntegerList through its public calls: Add returns the new item's index, Get raises
 * ERangeError for any index outside 0..Count-1, and GetItem returns nullptr there instead. Further
 * tests show that the boxes GetItem hands out stay put as the list grows, that out-of-range
 * deletes are ignored, and how sorting, self-append, Assign and copying behave. They also cover
 * the Next cursor, which starts at -1, raises at the end and then starts over.
 */
#include <gtest/gtest.h>

#include "ErrorsU.h"
#include "IntegerListU.h"

TEST(IntegerList, AddGetAndRangeErrors) {
  TIntegerList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Add(7), 0);
  EXPECT_EQ(list.Add(-3), 1);
  EXPECT_EQ(list.Add(7), 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(1), -3);
  // For the three-item list, -1, 3 (equal to Count) and a far index are all out of range.
  for (const int bad : {-1, 3, 1000}) {
    try {
      list.Get(bad);
      ADD_FAILURE() << bad;
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(), "TIntegerList: Out of range error");
    }
    EXPECT_EQ(list.GetItem(bad), nullptr);
  }
  TInt* box = list.GetItem(0);
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < 100; ++i) list.Add(i);  // growing keeps the boxes where they are
  EXPECT_EQ(list.GetItem(0), box);
  box->Value = 42;
  EXPECT_EQ(list.Get(0), 42);
  EXPECT_EQ(list.IndexOf(7), 2);
  EXPECT_EQ(list.IndexOf(12345), -1);
  EXPECT_TRUE(list.Contains(-3));
  EXPECT_FALSE(list.Contains(12345));
}

TEST(IntegerList, DeleteSortAssign) {
  TIntegerList list;
  for (const int v : {5, 1, 4, 1, 3}) list.Add(v);
  // Both indexes are out of range for five items, and the count check after them shows Delete
  // ignores them rather than raising.
  list.Delete(-1);
  list.Delete(5);
  EXPECT_EQ(list.Count(), 5);
  list.Delete(0);
  EXPECT_EQ(list.Values(), (std::vector<std::int32_t>{1, 4, 1, 3}));
  list.Sort();
  EXPECT_EQ(list.Values(), (std::vector<std::int32_t>{1, 1, 3, 4}));
  list.AddList(list);  // appending itself doubles once
  EXPECT_EQ(list.Values(), (std::vector<std::int32_t>{1, 1, 3, 4, 1, 1, 3, 4}));
  TIntegerList other;
  other.Add(9);
  other.SetCurrentIndex(0);
  other.Assign(list);
  EXPECT_EQ(other.Values(), list.Values());
  // Assign replaces the values and also sets the cursor set on the target back to -1.
  EXPECT_EQ(other.CurrentIndex(), -1);
  TIntegerList copy = other;
  copy.Add(1);
  EXPECT_EQ(copy.Count(), other.Count() + 1);
  other.Clear();
  EXPECT_TRUE(other.IsEmpty());
}

TEST(IntegerList, CursorWalk) {
  TIntegerList list;
  EXPECT_FALSE(list.HasNext());
  EXPECT_THROW(list.Next(), ERangeError);
  list.Add(10);
  list.Add(20);
  EXPECT_EQ(list.CurrentIndex(), -1);
  ASSERT_TRUE(list.HasNext());
  EXPECT_EQ(list.Next(), 10);
  EXPECT_EQ(list.CurrentIndex(), 0);
  EXPECT_EQ(list.Next(), 20);
  EXPECT_FALSE(list.HasNext());
  // Running past the end raises and resets the cursor to -1, so the next Next starts again at the
  // first item.
  EXPECT_THROW(list.Next(), ERangeError);
  EXPECT_EQ(list.CurrentIndex(), -1);
  EXPECT_EQ(list.Next(), 10);  // from the start again
  // An index beyond the two items is not kept, and the cursor falls back to -1.
  list.SetCurrentIndex(5);
  EXPECT_EQ(list.CurrentIndex(), -1);
  list.SetCurrentIndex(1);
  list.Delete(1);  // the cursor now points past the end
  EXPECT_EQ(list.CurrentIndex(), -1);
  EXPECT_TRUE(list.HasNext());
}
