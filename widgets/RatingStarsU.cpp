/*
 * Lays out the stars of a rating: 7 gives full stars at 4, 20, 36 and a half star at 52.
 */
#include "RatingStarsU.h"

#include <algorithm>

std::vector<TRatingStar> RatingStars(int rating) {
  rating = std::clamp(rating, 0, 10);
  std::vector<TRatingStar> stars;
  for (int i = 0; i < rating / 2; ++i) stars.push_back({4 + i * 16, false});
  if (rating % 2) stars.push_back({4 + rating / 2 * 16, true});
  return stars;
}
