#pragma once
// Rules of the record grids that need no widgets: which columns the view shows, the category icons and the
// rating stars of a cell, where a text starts in its cell, and how a text too wide for its box is cut.

#include <QString>
#include <functional>

#include "RatingStarsU.h"
#include <vector>

class TCatTree;
class TSDataSet;

// The largest number of categories that directly hold one record of the view; one walk over the tree.
int MostCategoriesInView(const TSDataSet& view, const TCatTree& tree);

// The image indexes of the categories that directly hold the record: sorted by category name for the
// table, in the tree's order for the thumbnail cards.
std::vector<int> CategoryImagesOf(const TCatTree& tree, int key, bool sortByName);

// Where a text of TextWidth starts in a cell of CellWidth: 8 px from the left (0), centred (1) or 8 px
// from the right (2); never closer than 4 px to the left edge.
int CellTextOffset(int textAlign, int cellWidth, int textWidth);

// The text drawn in a box Width pixels wide: the whole text when it is narrower than the box, else the
// longest prefix that still fits with "..." appended (just "..." when none does).
QString FittedText(const QString& text, int width, const std::function<int(const QString&)>& measure);
