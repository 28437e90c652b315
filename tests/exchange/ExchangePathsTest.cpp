/*
 * Checks that IsSameOrInside counts as inside the catalogue folder itself, paths beneath it, and
 * paths reached through "..", a directory symlink or a trailing slash, while a sibling, a name
 * sharing its prefix, and the parent count as outside.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ExchangePathsU.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

TEST(ExchangePaths, SameOrInsideSeesThroughDotsLinksAndSlashes) {
  TTempFolder dir;
  const fs::path cat = dir.path() / "cat";
  fs::create_directories(cat / "Data");
  fs::create_directories(dir.path() / "other");
  fs::create_directory_symlink(cat, dir.path() / "link");
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {cat, true},
      {cat / "Data" / "new" / "deeper", true},
      {dir.path() / "other" / ".." / "cat" / "x.kxb", true},
      {dir.path() / "link" / "Data", true},
      {fs::path(cat.string() + "/"), true},
      {dir.path() / "other", false},
      {dir.path() / "catalogue", false},
      {dir.path(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameOrInside(c.path, cat), c.inside) << c.path;
  // A trailing slash on the folder argument must be accepted too.
  EXPECT_TRUE(IsSameOrInside(cat / "Data", fs::path(cat.string() + "/")));
}
