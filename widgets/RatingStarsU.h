#pragma once
// The stars of a rating, as the grids and the filter dialog draw them.

#include <vector>

// One star of a rating, at Left pixels from the cell's left edge.
struct TRatingStar {
  int Left = 0;
  bool Half = false;
  bool operator==(const TRatingStar&) const = default;
};
// Rating div 2 full stars 16 px apart from 4 px, and a half star after them for an odd rating; nothing
// for 0. Ratings beyond 0..10 are drawn as the nearest end.
std::vector<TRatingStar> RatingStars(int rating);
