#include <gtest/gtest.h>

#include <vector>

#include "CoverCacheU.h"
#include "PictureFixtures.h"

namespace {

// A small picture whose colour tells which key it was made for.
QImage CoverFor(int Key) { return SolidPicture(4, 4, QColor(Key % 256, (Key / 256) % 256, 7)); }

}  // namespace

TEST(CoverCache, KeepsTheMostRecentlyUsedAndDropsTheLeastRecentlyUsedBeyondTheCap) {
  TCoverCache covers(3);
  EXPECT_EQ(covers.Capacity(), 3u);
  covers.Put(1, CoverFor(1));
  covers.Put(2, CoverFor(2));
  covers.Put(3, CoverFor(3));
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{3, 2, 1}));

  EXPECT_EQ(covers.Get(1), CoverFor(1));  // a read makes 1 the most recent
  EXPECT_TRUE(covers.Contains(2));        // asking whether a key is kept does not
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{1, 3, 2}));

  covers.Put(4, CoverFor(4));  // over the cap: 2 was used least recently
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{4, 1, 3}));
  EXPECT_FALSE(covers.Contains(2));
  EXPECT_TRUE(covers.Get(2).isNull());
  EXPECT_EQ(covers.Count(), 3u);
}

TEST(CoverCache, PutOverwritesRemoveAndClearForget) {
  TCoverCache covers(3);
  covers.Put(1, CoverFor(1));
  covers.Put(2, CoverFor(2));
  covers.Put(1, CoverFor(100));  // a new cover for a kept key: replaced and made the most recent
  EXPECT_EQ(covers.Count(), 2u);
  EXPECT_EQ(covers.Get(1), CoverFor(100));
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{1, 2}));

  // Putting never counts as a removal; removing, a null cover and clearing do, kept or not.
  EXPECT_EQ(covers.Generation(), 0u);
  covers.Put(2, QImage());  // a null cover removes the key
  EXPECT_FALSE(covers.Contains(2));
  EXPECT_EQ(covers.Generation(), 1u);
  covers.Put(3, CoverFor(3));
  covers.Remove(1);
  covers.Remove(42);  // a key not kept: nothing happens to the covers
  EXPECT_EQ(covers.Generation(), 3u);
  EXPECT_EQ(covers.KeysByRecentUse(), std::vector<int>{3});
  covers.Put(4, CoverFor(4));
  covers.Put(5, CoverFor(5));
  covers.Put(6, CoverFor(6));  // the removed keys left no stale places behind: 3 goes now
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(covers.Generation(), 3u) << "dropping the least recently used outdates nothing";
  covers.Clear();
  EXPECT_EQ(covers.Generation(), 4u);
  EXPECT_EQ(covers.Count(), 0u);
  EXPECT_TRUE(covers.Get(6).isNull());
}

TEST(CoverCache, FillsOnDemandAndStaysBoundedWhileScrolling) {
  TCoverCache covers(50);
  int made = 0;
  const auto make = [&](int key) {
    ++made;
    return CoverFor(key);
  };
  EXPECT_EQ(covers.GetOrMake(7, make), CoverFor(7));
  EXPECT_EQ(covers.GetOrMake(7, make), CoverFor(7));
  EXPECT_EQ(made, 1) << "a kept cover is not made again";
  EXPECT_TRUE(covers.GetOrMake(8, [](int) { return QImage(); }).isNull());
  EXPECT_FALSE(covers.Contains(8)) << "a failed make keeps nothing";

  // 100,000 rows scrolled past, a screen of 20 at a time, then back to the top: only the last 50 stay.
  covers.Clear();
  made = 0;
  for (int top = 0; top < 100'000; top += 20)
    for (int key = top; key < top + 20; ++key) covers.GetOrMake(key, make);
  EXPECT_EQ(made, 100'000);
  EXPECT_EQ(covers.Count(), 50u);
  EXPECT_TRUE(covers.Contains(99'999));
  EXPECT_TRUE(covers.Contains(99'950));
  EXPECT_FALSE(covers.Contains(99'949));
  covers.GetOrMake(0, make);
  EXPECT_EQ(made, 100'001) << "a cover dropped long ago is made again";
}

TEST(CoverCache, TheCapCanBeSetAndTheDefaultBoundsTheMemory) {
  TCoverCache standard;
  EXPECT_EQ(standard.Capacity(), TCoverCache::kDefaultCapacity);
  // The default cap holds at most about 128 MB of 128 x 128 covers in 32-bit colour.
  EXPECT_LE(TCoverCache::kDefaultCapacity * 128 * 128 * 4, 135'000'000u);

  TCoverCache covers(5);
  for (int key = 1; key <= 5; ++key) covers.Put(key, CoverFor(key));
  covers.Get(1);
  covers.SetCapacity(2);  // the two most recent stay
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{1, 5}));
  covers.SetCapacity(0);
  EXPECT_EQ(covers.Count(), 0u);
  covers.Put(9, CoverFor(9));
  EXPECT_FALSE(covers.Contains(9)) << "a cap of 0 keeps nothing";
  EXPECT_EQ(covers.GetOrMake(9, CoverFor), CoverFor(9)) << "but a cover is still made for the caller";
}
