/*
 * Text helpers with no state: a SaveTo choice becomes a field id, the rating text a whole number,
 * and a film address yields its section and id.
 */
#include "ScraperFilmTextU.h"

#include <cmath>
#include <cstdio>

#include "TextU.h"

std::optional<std::uint8_t> SaveToFieldId(int saveTo) {
  if (saveTo < 2 || saveTo > 7) return std::nullopt;
  // 2 gives 14, 7 gives 19.
  return static_cast<std::uint8_t>(14 + saveTo - 2);
}

std::string RoundRating(std::string_view text) {
  const std::string trimmed = Trim(text);
  double value = 0;
  if (trimmed.empty() || !TryStrToFloat(trimmed, value) || !std::isfinite(value)) return "";
  // nearbyint rounds in the default mode: to nearest, a half to the even neighbour.
  double rounded = std::nearbyint(value);
  // -0.4 rounds to -0, which would print as "-0".
  if (rounded == 0) rounded = 0;  // no "-0"
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
  return buffer;
}

std::string FilmKindOfLink(std::string_view link) {
  // "../animation/animation.php?id=5" gives "animation"; with no ".php" the last part of the whole
  // link is taken.
  std::string kind(link.substr(0, std::min(link.find(".php"), link.size())));
  const std::size_t slash = kind.rfind('/');
  return slash == std::string::npos ? kind : kind.substr(slash + 1);
}

std::string FilmIdOfLink(std::string_view link) { return TextBetween(link, "id=", ""); }

