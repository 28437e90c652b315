#pragma once
// Helpers of the film-page reader that the other scraper files use too: the reader itself (a search that
// the site redirected to a film page hands the page over), where a SaveTo setting sends its value, the
// rating as the catalogue keeps it, and the parts of a film page's address. Texts are Windows-1251.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ScraperTextU.h"
#include "VelKartaScraperU.h"

// The user field (ids 14 to 19) that SaveTo values 2 to 7 name; none for any other value.
std::optional<std::uint8_t> SaveToFieldId(int saveTo);

// The site's average rating rounded to a whole number (a half to the even neighbour), "," or "." as the
// separator; '' for an empty text or one that is no number.
std::string RoundRating(std::string_view text);

// The site's section of a film page address: the last path part before ".php" ("animation", "cinema").
std::string FilmKindOfLink(std::string_view link);
// The film's id: the text of the address after "id=" ('' without one).
std::string FilmIdOfLink(std::string_view link);

