// The scraper's search against a recording host: the calls it makes for hits, a redirect and no hits, the
// query as sent, the tag stripping of cut values, and every page cut or upper-cased.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePageU.h"
#include "FakeScraperHost.h"
#include "PageSweep.h"
#include "VelKartaPages.h"
#include "ScraperTextU.h"
#include "VelKartaScraperU.h"

namespace {

using Calls = std::vector<std::string>;

// Turns a text given as a view, such as a _w literal, into a std::string, so it can be joined with
// + and compared with the recorded calls.
std::string W(std::string_view text) { return std::string(text); }

// A state with only the site's base address set and everything else default-constructed, so each
// test starts with an empty film list.
TScraperState SiteState() {
  TScraperState state;
  state.SiteBaseUrl = kSite;
  return state;
}

// The five host calls recorded for one hit, in this order: AddSearchResult, then SetSearchResult
// for parts 0 to 3 (title, original title, year and link). Element 4 is therefore the link call,
// which the check on stored films relies on.
Calls HitCalls(const std::string& title, const std::string& origTitle, const std::string& year, const std::string& link) {
  return {"AddSearchResult", "SetSearchResult|0|" + title, "SetSearchResult|1|" + origTitle,
          "SetSearchResult|2|" + year, "SetSearchResult|3|" + link};
}

// The query goes out as it stands: the tests expect its encoded form to equal it, so the search
// does not percent-encode letters outside ASCII.
const std::string kQuery = W("город"_w);

// The search page of a query, with the status text the search shows.
std::string SearchDownload(const std::string& query, const std::string& encodedQuery) {
  // The recorded download pairs the address of the encoded query with a status text that quotes
  // the query as typed, so a test can tell the two forms apart.
  return TFakeScraperHost::Download(SearchUrl(encodedQuery), W("Ищем: \""_w) + query + "\"...");
}

TEST(ScraperSearch, ReportsTheHitsOfTheKindsSearchedFor) {
  const Calls ghost = HitCalls(W("Призрачный город"_w), "Ghost Town; Ghost<1>", "2001", kAnimationFilm);
  const Calls road = HitCalls(W("Дорога \"домой\""_w), "", "1998", kSite + "cinema/cinema.php?id=202");
  const Calls summer = HitCalls(W("Лето"_w), "Summer", "2010", kSite + "animation/animation.php?id=303");
  struct Case {
    bool animation, movie;
    std::vector<Calls> hits;
  };
  // These cases cover every pair of the two kind switches. The results page holds two animation
  // hits and one cinema hit, and switching a kind off drops its hits while the others keep their
  // page order.
  const Case cases[] = {
      {true, true, {ghost, road, summer}}, {true, false, {ghost, summer}}, {false, true, {road}}, {false, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "animation " << c.animation << ", movie " << c.movie);
    TScraperState state = SiteState();
    state.Settings.IsSearchAnimation = c.animation;
    state.Settings.IsSearchMovie = c.movie;
    TFakeScraperHost host;
    host.Pages[SearchUrl(kQuery)] = SearchResultsPage();
    EXPECT_TRUE(ScraperSearchWeb(state, host, kQuery));
    // The search page is downloaded exactly once, even when both kinds are off and nothing is
    // reported.
    Calls expected = {SearchDownload(kQuery, kQuery)};
    for (const Calls& hit : c.hits) expected.insert(expected.end(), hit.begin(), hit.end());
    EXPECT_EQ(host.Calls, expected);
    ASSERT_EQ(state.MovieList.Count(), static_cast<int>(c.hits.size()));
    for (int i = 0; i < state.MovieList.Count(); ++i) {
      const TMovieData& movie = state.MovieList.Item(i);
      EXPECT_EQ("SetSearchResult|3|" + movie.Link, c.hits[static_cast<std::size_t>(i)][4]);
      // A film's kind follows its link: an address containing "cinema" is stored as cinema, and
      // any other as animation.
      EXPECT_EQ(movie.Kind, movie.Link.find("cinema") != std::string::npos ? "cinema" : "animation");
    }
    // Reading a result list leaves CurrentLink empty; only a redirect sets it.
    EXPECT_EQ(state.CurrentLink, "");
  }
}

TEST(ScraperSearch, LogsTheQueryAndItsAddress) {
  TScraperState state = SiteState();
  TFakeScraperHost host;
  ScraperSearchWeb(state, host, kQuery);
  // No page is set, so the download answers an empty text, yet both log lines are still written
  // first.
  ASSERT_GE(host.LogLines.size(), 2u);
  EXPECT_EQ(host.LogLines[0], W("Ищем: "_w) + kQuery);
  EXPECT_EQ(host.LogLines[1], W("URL поискового запроса: "_w) + SearchUrl(kQuery));
}

// The site decodes its query: the address's own separators and "%" are sent encoded, a blank is left to the
// HTTP client.
TEST(ScraperSearch, QueryEncodesTheSeparatorsOfAnAddress) {
  TScraperState state = SiteState();
  TFakeScraperHost host;
  // "&", "%", "#" and "+" are sent as %26, %25, %23 and %2B, and blanks are kept. For example,
  // "100%" becomes "100%25" and "C++" becomes "C%2B%2B".
  ScraperSearchWeb(state, host, "AT&T 100% #1 C++");
  EXPECT_EQ(host.Calls, Calls{SearchDownload("AT&T 100% #1 C++", "AT%26T 100%25 %231 C%2B%2B")});
}

TEST(ScraperSearch, NoHitsReportsNothingAndEmptiesTheFilmList) {
  TScraperState state = SiteState();
  TFakeScraperHost host;
  host.Pages[SearchUrl(kQuery)] = SearchResultsPage();
  ScraperSearchWeb(state, host, kQuery);
  // The first search fills the list with three films, so the emptying done by the later searches
  // can be seen.
  ASSERT_EQ(state.MovieList.Count(), 3);
  // Both a page stating no hits and an empty page return true, make only the download call, and
  // empty the list.
  for (const std::string& page : {NoHitsPage(), std::string()}) {
    host.Calls.clear();
    host.Pages[SearchUrl(kQuery)] = page;
    EXPECT_TRUE(ScraperSearchWeb(state, host, kQuery));
    EXPECT_EQ(host.Calls, Calls{SearchDownload(kQuery, kQuery)});
    EXPECT_EQ(state.MovieList.Count(), 0);
  }
}

TEST(ScraperSearch, HostRefusingAHitEndsTheList) {
  TScraperState state = SiteState();
  TFakeScraperHost host;
  // The host accepts only one result. The second AddSearchResult is refused, no SetSearchResult
  // follows it, and only the first film is stored.
  host.AcceptedResults = 1;
  host.Pages[SearchUrl(kQuery)] = SearchResultsPage();
  EXPECT_TRUE(ScraperSearchWeb(state, host, kQuery));
  Calls expected = {SearchDownload(kQuery, kQuery)};
  const Calls ghost = HitCalls(W("Призрачный город"_w), "Ghost Town; Ghost<1>", "2001", kAnimationFilm);
  expected.insert(expected.end(), ghost.begin(), ghost.end());
  expected.push_back("AddSearchResult");
  EXPECT_EQ(host.Calls, expected);
  EXPECT_EQ(state.MovieList.Count(), 1);
}

TEST(ScraperSearch, RedirectReportsTheFilmPageAsTheOnlyHit) {
  TScraperState state = SiteState();
  TFakeScraperHost host;
  // The target is a path relative to the site, and blanks around it are tolerated.
  host.Pages[SearchUrl(kQuery)] = RedirectPage(" url=/animation/animation.php?id=101 ");
  host.Pages[kAnimationFilm] = AnimationFilmPage();
  EXPECT_TRUE(ScraperSearchWeb(state, host, kQuery));
  Calls expected = {SearchDownload(kQuery, kQuery), TFakeScraperHost::Download(kAnimationFilm, W("Ищем: \""_w) + kQuery + "\"...")};
  // The hit is read from the film page itself, which is fetched with the search's status text, so
  // its original title lacks the list's "<1>".
  const Calls hit = HitCalls(W("Призрачный город"_w), "Ghost Town; Ghost", "2001", kAnimationFilm);
  expected.insert(expected.end(), hit.begin(), hit.end());
  EXPECT_EQ(host.Calls, expected);
  EXPECT_EQ(state.CurrentLink, kAnimationFilm);
  ASSERT_EQ(state.MovieList.Count(), 1);
  EXPECT_EQ(state.MovieList.Item(0).Link, kAnimationFilm);
  EXPECT_EQ(state.MovieList.Item(0).Kind, "animation");
}

// Only the refresh element names the target: an address elsewhere on the page, or an element without a
// target, is no redirect, and the page is read as a result list.
TEST(ScraperSearch, RefreshWithoutTargetIsNoRedirect) {
  // A missing target, a bare "/" and a "/" followed by a blank all fail to count as a redirect.
  for (const std::string content : {"", " url=/", " url=/ "}) {
    SCOPED_TRACE("content '0;" + content + "'");
    TScraperState state = SiteState();
    // CurrentLink is set beforehand so the test can see the search clear it.
    state.CurrentLink = kAnimationFilm;
    TFakeScraperHost host;
    host.Pages[SearchUrl(kQuery)] = RedirectPage(content);
    EXPECT_TRUE(ScraperSearchWeb(state, host, kQuery));
    EXPECT_EQ(host.Calls, Calls{SearchDownload(kQuery, kQuery)});
    EXPECT_EQ(state.CurrentLink, "");
    EXPECT_EQ(state.MovieList.Count(), 0);
  }
}

// Entities are decoded only once, so "&#38;nbsp;" becomes "&nbsp;" rather than a blank. A "<" that
// starts no tag is kept, the ends are trimmed, &mdash; becomes a blank, and &ndash; and &#151;
// become "-".
TEST(ScraperText, StripTagsRemovesTagsAndDecodesEntitiesOnce) {
  const struct {
    std::string html, text;
  } cases[] = {
      {"<b>Two&nbsp;words</b> &#x3C;1&#x3E;", "Two words <1>"},
      {" a < b &mdash; c ", "a < b   c"},
      {"&#38;nbsp;&#x26;laquo;", "&nbsp;&laquo;"},
      {"&laquo;x&raquo; &#151; &hellip;&#133; &#39;&#x27;&#x22; &ndash;", "\"x\" - ...... ''\" -"},
      {"<a href='x'>\r\n</a>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripTags(c.html), c.text) << c.html;
}

TEST(ScraperText, PageAddressesOfTheSite) {
  EXPECT_EQ(SitePageUrl(kSite, "company.php?id=3"), kSite + "company.php?id=3");
  EXPECT_EQ(KindFolderUrl(kSite, "cinema"), kSite + "cinema/");
  // Adding the suffix to a film page's address gives the posters list, while a folder address
  // without a page name gives an empty text.
  EXPECT_EQ(SiblingPageUrl(kAnimationFilm, "_poster"), PostersUrl());
  EXPECT_EQ(SiblingPageUrl(kSite + "animation/", "_poster"), "");
}

TEST(ScraperSearch, EveryCutOrUpperCasedPageEndsTheSearch) {
  const TPageTable results = {{SearchUrl(kQuery), SearchResultsPage()}};
  const TPageTable redirect = {{SearchUrl(kQuery), RedirectPage(" url=/animation/animation.php?id=101")},
                               {kAnimationFilm, AnimationFilmPage()}};
  const TPageTable noHits = {{SearchUrl(kQuery), NoHitsPage()}};
  // Every cut or upper-cased variant of each table must still return true and report no more than
  // the three films of the fullest table.
  for (const TPageTable* pages : {&results, &redirect, &noHits}) {
    SweepPages(*pages, [](const TPageTable& variant) {
      TScraperState state = SiteState();
      TFakeScraperHost host;
      host.Pages = variant;
      EXPECT_TRUE(ScraperSearchWeb(state, host, kQuery));
      EXPECT_LE(state.MovieList.Count(), 3);
    });
  }
}

}  // namespace
