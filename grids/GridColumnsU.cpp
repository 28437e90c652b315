/*
 * Widget-free helpers for the record grids: how many categories directly link each record, a
 * record's category icons, where text starts in a cell, and how text is cut to a width with an
 * ellipsis. MostCategoriesInView builds a count per record key in one recursive walk of the
 * category tree, then looks up the key of each view row.
 */
#include "GridColumnsU.h"

#include <algorithm>
#include <unordered_map>

#include "CategoryTreeU.h"
#include "CategoryU.h"
#include "IntegerListU.h"
#include "SDataSetU.h"


namespace {

// Counts, per record key, the categories below Element that link it directly.
void CountCategories(const TCatElem& element, std::unordered_map<int, int>& counts) {
  // The seen list belongs to this element, so two links to one record under one category count
  // once, while links in different categories each count; only children whose parent is a category
  // are counted.
  std::vector<int> seen;
  for (const TCatElem* child : element.Children()) {
    if (child->IsCategory()) {
      CountCategories(*child, counts);
    } else if (element.IsCategory() && std::find(seen.begin(), seen.end(), child->Id) == seen.end()) {
      seen.push_back(child->Id);  // a second link in one category counts once
      ++counts[child->Id];
    }
  }
}

}  // namespace

int MostCategoriesInView(const TSDataSet& view, const TCatTree& tree) {
  std::unordered_map<int, int> counts;
  CountCategories(tree.Root(), counts);
  int most = 0;
  if (counts.empty()) return 0;
  for (int row = 0; row < view.Count(); ++row)
    if (const auto found = counts.find(view.KeyAt(row)); found != counts.end()) most = std::max(most, found->second);
  return most;
}

std::vector<int> CategoryImagesOf(const TCatTree& tree, int key, bool sortByName) {
  TCatList categories;
  tree.Root().GetRecordCategories(key, categories);
  if (sortByName) categories.SortByName();
  std::vector<int> images;
  for (const TCatElem* category : categories) images.push_back(category->ImageIndex);
  return images;
}

int CellTextOffset(int textAlign, int cellWidth, int textWidth) {
  int offset = 8;
  // Cell 100 and text 40: centred gives 50 - 20 = 30, right gives 100 - 40 - 8 = 52; a text wider
  // than its cell still starts at 4.
  if (textAlign == 1) offset = cellWidth / 2 - textWidth / 2;
  else if (textAlign == 2) offset = cellWidth - textWidth - 8;
  return std::max(offset, 4);
}

QString FittedText(const QString& text, int width, const std::function<int(const QString&)>& measure) {
  // The test is strict, so a text exactly as wide as the box is still cut.
  if (measure(text) < width) return text;
  const QString ellipsis = QStringLiteral("...");
  // The widths of the prefixes grow with their length: the longest that fits is found by halving.
  qsizetype low = 0, high = text.size();
  while (low < high) {
    // The middle is rounded up, so setting low = middle always shrinks the range; a final low of 0
    // means only the ellipsis fits.
    const qsizetype middle = (low + high + 1) / 2;
    if (measure(text.left(middle) + ellipsis) <= width) low = middle;
    else high = middle - 1;
  }
  return text.left(low) + ellipsis;
}
