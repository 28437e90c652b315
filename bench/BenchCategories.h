#pragma once
// The category tree of the benches' catalogues: 20 top categories with two sections each, every record
// linked into one of the 60 and every tenth into a second.

#include <cstddef>
#include <string>
#include <vector>

#include "CategoryTreeU.h"
#include "CodePageU.h"

namespace bench {

// Fills Tree; the number of links made.
inline int FillBenchCategories(TCatTree& tree, int records) {
  std::vector<TCatElem*> categories;
  for (int i = 0; i < 20; ++i) {
    TCatElem* top = tree.AddCategory(codepage::FromUtf8("Жанр ") + std::to_string(i), &tree.Root(), true, nullptr, 0);
    categories.push_back(top);
    for (int j = 0; j < 2; ++j)
      categories.push_back(tree.AddCategory(codepage::FromUtf8("Раздел ") + std::to_string(j), top, false, nullptr, 0));
  }
  int links = 0;
  for (int key = 0; key < records; ++key) {
    categories[static_cast<std::size_t>(key) % categories.size()]->AddRecord(key);
    ++links;
    if (key % 10 == 0) {
      categories[static_cast<std::size_t>(key / 10 + 7) % categories.size()]->AddRecord(key);
      ++links;
    }
  }
  return links;
}

}  // namespace bench
