// The web film record: every value a plug-in delivers is normalised by its field as it is stored.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CodePageU.h"
#include "WebMovieU.h"

namespace {

// One row of the table: the field id, the value and list separator a plug-in hands to SetField,
// and what Field must give back afterwards; name becomes the generated test's name.
struct TSetFieldCase {
  const char* name;
  std::uint8_t id;
  std::string value;
  // The plug-in's own separator between items of value; empty means the plug-in names none, and
  // the value is then stored as given (GenreNoPluginSeparator).
  std::string separator;
  std::string stored;
};
// Cases print as their names in test listings.
void PrintTo(const TSetFieldCase& c, std::ostream* os) { *os << c.name; }

class SetFieldTest : public ::testing::TestWithParam<TSetFieldCase> {};

TEST_P(SetFieldTest, StoresTheNormalisedValue) {
  const TSetFieldCase& c = GetParam();
  TWebMovie movie;
  // Genre and Actors get separators of the user's own and UserField6 an empty one; Producer,
  // ProducedBy and UserField1 keep the defaults, which their cases expect to be ", ".
  TSeparators separators = DefaultSeparators();
  separators.SetSeparator("Genre", "; ");
  separators.SetSeparator("Actors", " / ");
  separators.SetSeparator("UserField6", "");  // no separator of the user's: lists stay as delivered
  // The separators are handed over before SetField, since the value is normalised while it is
  // stored and would not be reworked later.
  movie.SetUserSeparators(separators);
  // For example pfGenre with "drama, comedy, war" and plug-in separator ", " splits into three
  // items joined by the user's "; ", giving "drama; comedy; war".
  movie.SetField(c.id, c.value, c.separator);
  EXPECT_EQ(movie.Field(c.id), c.stored);
}

// Padded with blanks in its case to show that the title is stored without trimming.
const std::string kTitle = std::string("Брат 2"_w);

// Traced from the cases: pfTime "1:30" becomes 1*60+30 = 90, and an unreadable time becomes "0";
// pfRating keeps only whole numbers, capping any above 10 at 10, even beyond the range of an
// integer; pfImdbRating trims blanks and turns the point into a comma.
INSTANTIATE_TEST_SUITE_P(
    ById, SetFieldTest,
    ::testing::Values(
        TSetFieldCase{"TitleAsGiven", pfName, " " + kTitle + " ", "", " " + kTitle + " "},
        TSetFieldCase{"OrigTitleAsGiven", pfOrigName, "Brother 2", ", ", "Brother 2"},
        TSetFieldCase{"VotesAsGiven", pfImdbVotes, "12 345", "", "12 345"},
        TSetFieldCase{"DescriptionAsGiven", pfDescription, "a, b, c", ", ", "a, b, c"},
        TSetFieldCase{"YearDigits", pfYear, "2000", "", "2000"},
        TSetFieldCase{"YearWithLetter", pfYear, "2000a", "", ""},
        TSetFieldCase{"YearBlank", pfYear, " 2000", "", ""},
        TSetFieldCase{"TimeDigits", pfTime, "0127", "", "0127"},
        TSetFieldCase{"TimeHoursAndMinutes", pfTime, "1:30", "", "90"},
        TSetFieldCase{"TimeEmpty", pfTime, "", "", "0"},
        TSetFieldCase{"TimeNotATime", pfTime, std::string("два часа"_w), "", "0"},
        TSetFieldCase{"TimeMinutesNotANumber", pfTime, "1:xx", "", "0"},
        TSetFieldCase{"RatingDigits", pfRating, "7", "", "7"},
        TSetFieldCase{"RatingTen", pfRating, "10", "", "10"},
        TSetFieldCase{"RatingZero", pfRating, "0", "", "0"},
        // Above the scale: its top.
        TSetFieldCase{"RatingAboveTen", pfRating, "11", "", "10"},
        TSetFieldCase{"RatingFifteen", pfRating, "15", "", "10"},
        TSetFieldCase{"RatingHuge", pfRating, "99999999999999999999", "", "10"},
        TSetFieldCase{"RatingWithPoint", pfRating, "7.5", "", "0"},
        TSetFieldCase{"RatingNegative", pfRating, "-1", "", "0"},
        TSetFieldCase{"FlagOne", pfFlag, "1", "", "1"},
        TSetFieldCase{"FlagOther", pfFlag, "yes", "", "0"},
        TSetFieldCase{"FlagOneWithBlank", pfFlag, "1 ", "", "0"},
        TSetFieldCase{"PremiereDigits", pfPremiere, "5/3/2007", "", "5.3.2007"},
        TSetFieldCase{"PremiereMonthWord", pfPremiere, std::string("5 мая 2007"_w), "", "05.05.2007"},
        TSetFieldCase{"PremiereNoDate", pfPremiere, "soon", "", ""},
        TSetFieldCase{"ImdbRatingPoint", pfImdbRating, " 7.85 ", "", "7,85"},
        TSetFieldCase{"ImdbRatingComma", pfImdbRating, "7,8", "", "7,8"},
        TSetFieldCase{"GenreSeparatorReplaced", pfGenre, "drama, comedy, war", ", ", "drama; comedy; war"},
        TSetFieldCase{"GenreNoPluginSeparator", pfGenre, "drama, comedy", "", "drama, comedy"},
        // The user's separator inside one item of the plug-in's list would split it in two in the catalogue.
        TSetFieldCase{"GenreUserSeparatorInsideAnItem", pfGenre, "drama; comedy, war", ", ", "drama comedy; war"},
        TSetFieldCase{"ActorsUserSeparatorInsideEveryItem", pfActors, "A / B|C / D", "|", "A B / C D"},
        TSetFieldCase{"ActorsOwnSeparator", pfActors, "A|B|C", "|", "A / B / C"},
        TSetFieldCase{"ProducerDefaultSeparator", pfProducer, "A; B", "; ", "A, B"},
        TSetFieldCase{"ProducedByDefaultSeparator", pfProducedBy, "X/Y", "/", "X, Y"},
        TSetFieldCase{"UserField1DefaultSeparator", pfUserField1, "p;q", ";", "p, q"},
        TSetFieldCase{"UserField6EmptyUserSeparator", pfUserField6, "p;q", ";", "p;q"},
        TSetFieldCase{"SpareTextAsGiven", pfSpare, "x;y", ";", "x;y"}),
    [](const ::testing::TestParamInfo<TSetFieldCase>& info) { return std::string(info.param.name); });

// Every id is set first, so Clear has values to reset.
TEST(WebMovieTest, ClearGivesEveryFieldItsEmptyForm) {
  TWebMovie movie;
  for (int id = 0; id <= pfLastFieldId; ++id) movie.SetField(static_cast<std::uint8_t>(id), "1", "");
  movie.SetLink("http://site/film/1");
  movie.Clear();
  for (int id = 0; id <= pfLastFieldId; ++id) {
    // Only these three fields show "0" when empty, as TimeEmpty shows for pfTime.
    const bool zero = id == pfTime || id == pfRating || id == pfFlag;
    EXPECT_EQ(movie.Field(static_cast<std::uint8_t>(id)), zero ? "0" : "") << "field " << id;
  }
  // Clear also drops the film's link.
  EXPECT_EQ(movie.GetLink(), "");
}

// The ids tried run from 21 to the top of std::uint8_t.
TEST(WebMovieTest, IdsBeyondTheLastFieldChangeNothing) {
  TWebMovie movie;
  movie.SetField(pfName, "kept", "");
  for (const int id : {21, 100, 255}) {
    movie.SetField(static_cast<std::uint8_t>(id), "x", "");
    std::string value = "untouched";
    // The "untouched" sentinel shows that GetField does not write to its out value for an unknown
    // id.
    movie.GetField(static_cast<std::uint8_t>(id), value);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(movie.Field(static_cast<std::uint8_t>(id)), "");
  }
  // Setting ids past the range does not spill into a real field.
  EXPECT_EQ(movie.Field(pfName), "kept");
}

}  // namespace
