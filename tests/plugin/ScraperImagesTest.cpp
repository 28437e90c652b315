// The scraper's images against a recording host: the thumbnails offered for each choice of images and their
// limits, the full-size address of each kind of thumbnail, and every page cut or upper-cased.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeScraperHost.h"
#include "PageSweep.h"
#include "VelKartaPages.h"
#include "VelKartaScraperU.h"

namespace {

using Calls = std::vector<std::string>;

const std::string kMainPoster = kAnimationFolder + "img/posters/101.jpg";

// The state after a search that reported the animation film.
TScraperState FilmState() {
  TScraperState state;
  state.SiteBaseUrl = kSite;
  TMovieData film;
  film.Link = kAnimationFilm;
  film.Kind = "animation";
  state.MovieList.Add(film);
  return state;
}

std::string Thumb(const std::string& url, int kind) { return "AddThumbnail|" + url + "|" + std::to_string(kind) + "||"; }

// A page of thumbnails (the film page for its main poster, an image list), and the page of a full-size image,
// with the status texts they are fetched with.
std::string ThumbnailsPage(const std::string& url) {
  return TFakeScraperHost::Download(url, "Загрузка миниатюр изображений..."_w);
}
std::string FullSizePage(const std::string& url) { return TFakeScraperHost::Download(url, "Загрузка постеров..."_w); }

TEST(ScraperImages, OffersTheChosenImagesWithinTheirLimits) {
  struct Case {
    bool mainPoster, posters, frames;
    int maxPosters, maxFrames;
    int expectedPosters, expectedFrames;
  };
  const Case cases[] = {
      {true, true, true, 3, 0, 3, 7},   {false, true, true, 10, 10, 5, 7}, {false, true, true, 0, 2, 5, 2},
      {true, false, false, 1, 1, 0, 0}, {false, false, true, 10, 4, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "main " << c.mainPoster << ", posters " << c.posters << " max "
                                    << c.maxPosters << ", frames " << c.frames << " max " << c.maxFrames);
    TScraperState state = FilmState();
    state.Settings.IsGetMainPoster = c.mainPoster;
    state.Settings.IsGetPosters = c.posters;
    state.Settings.IsGetFrames = c.frames;
    state.Settings.MaxPosters = c.maxPosters;
    state.Settings.MaxFrames = c.maxFrames;
    TFakeScraperHost host;
    host.Pages = FilmPages();
    EXPECT_TRUE(ScraperGetThumbnails(state, host, kAnimationFilm));
    Calls expected;
    if (c.mainPoster) expected = {ThumbnailsPage(kAnimationFilm), Thumb(kMainPoster, 1)};
    if (c.posters) expected.push_back(ThumbnailsPage(PostersUrl()));
    for (int n = 1; n <= c.expectedPosters; ++n) expected.push_back(Thumb(PosterThumb(n), 1));
    if (c.frames) expected.push_back(ThumbnailsPage(FramesUrl()));
    for (int n = 1; n <= c.expectedFrames; ++n) expected.push_back(Thumb(FrameThumb(n), 2));
    EXPECT_EQ(host.Calls, expected);
    EXPECT_EQ(state.PosterList.Count(), (c.mainPoster ? 1 : 0) + c.expectedPosters + c.expectedFrames);
  }
}

TEST(ScraperImages, FilmTheSearchDidNotReportOffersNothing) {
  TScraperState state = FilmState();
  state.Settings.IsGetMainPoster = true;
  state.PosterList.Add(PosterThumb(1), PosterView(1), kAnimationFolder);
  TFakeScraperHost host;
  host.Pages = FilmPages();
  EXPECT_TRUE(ScraperGetThumbnails(state, host, kSite + "animation/animation.php?id=102"));
  EXPECT_EQ(host.Calls, Calls{});
  EXPECT_EQ(state.PosterList.Count(), 0);
}

// The main poster's address is its full-size image whatever its file type, never a page to read: read as
// one, a page's picture path became an address without the site.
TEST(ScraperImages, TheMainPosterIsItsOwnImageWhateverItsType) {
  for (const std::string path : {"p/1.jpg", "p/1.png", "p/1.gif"}) {
    SCOPED_TRACE(path);
    TScraperState state = FilmState();
    state.Settings.IsGetMainPoster = true;
    state.Settings.IsGetPosters = state.Settings.IsGetFrames = false;
    TFakeScraperHost host;
    host.Pages[kAnimationFilm] = "<a href='animation_poster.php?id=101'><img src='" + path + "'>";
    host.Pages[kAnimationFolder + path] = ImageViewPage("img/other.jpg");
    ScraperGetThumbnails(state, host, kAnimationFilm);
    host.Calls.clear();
    EXPECT_EQ(ScraperGetImageUrl(state, host, kAnimationFolder + path), kAnimationFolder + path);
    EXPECT_EQ(host.Calls, Calls{});
  }
}

// The poster is the image that follows a poster link; a link that is not followed by one is passed over.
TEST(ScraperImages, MainPosterIsTheImageOfAPosterLink) {
  const struct {
    std::string page, poster;
  } cases[] = {
      {"<a href='animation_poster.php?id=101'>poster</a> <a href='animation_poster.php?id=101'><img src='p/2.jpg'>",
       kAnimationFolder + "p/2.jpg"},
      {"<a href='animation_poster.php?id=101'><IMG SRC='p/1.jpg'>", ""},
      {"<a href='animation_poster.php?id=101'>poster</a> animation_poster.php", ""},
      {"<a href='animation_poster.php?id=101'>poster</a> <a href='poster.php?id=>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    TScraperState state = FilmState();
    state.Settings.IsGetMainPoster = true;
    state.Settings.IsGetPosters = state.Settings.IsGetFrames = false;
    TFakeScraperHost host;
    host.Pages[kAnimationFilm] = c.page;
    RequireReturnWithinASecond([&](const TPageTable&) { ScraperGetThumbnails(state, host, kAnimationFilm); }, {},
                               "GetThumbnails");
    Calls expected = {ThumbnailsPage(kAnimationFilm)};
    if (!c.poster.empty()) expected.push_back(Thumb(c.poster, 1));
    EXPECT_EQ(host.Calls, expected);
  }
}

// An image list whose entry breaks off before the list's end offers the entries before it and ends.
TEST(ScraperImages, CutImageListEndsAfterItsWholeEntries) {
  const std::string list = ImageListPage("animation_poster_view.php", 5, "1");
  for (const std::string& cutAfter : {std::string("number_img=3"), std::string("number_img=3'><img src='img")}) {
    SCOPED_TRACE(cutAfter);
    TScraperState state = FilmState();
    state.Settings.IsGetFrames = false;
    TFakeScraperHost host;
    host.Pages[PostersUrl()] = list.substr(0, list.find(cutAfter) + cutAfter.size()) + "\r\n<a href='" + kSite +
                               "advertising.php' class='red'>";
    RequireReturnWithinASecond([&](const TPageTable&) { ScraperGetThumbnails(state, host, kAnimationFilm); }, {},
                               "GetThumbnails");
    EXPECT_EQ(host.Calls, (Calls{ThumbnailsPage(PostersUrl()), Thumb(PosterThumb(1), 1), Thumb(PosterThumb(2), 1)}));
  }
}

TEST(ScraperImages, ImageUrlOfEachKindOfThumbnail) {
  TScraperState state = FilmState();
  state.Settings.IsGetMainPoster = true;
  state.Settings.MaxPosters = 0;
  TFakeScraperHost host;
  host.Pages = FilmPages();
  ScraperGetThumbnails(state, host, kAnimationFilm);
  const struct {
    std::string thumbnail, download, answer;
  } cases[] = {
      {kMainPoster, "", kMainPoster},
      {PosterThumb(1), PosterView(1), kAnimationFolder + "/img/converted_images_1/optimize_d/101-1-optimize_d.jpg"},
      // The site's script address of id 101, pack 3, number 7 is its converted image 101-7 of pack 3.
      {FrameThumb(7), FrameView(7), kAnimationFolder + "/img/converted_images_3/optimize_d/101-7-optimize_d.jpg"},
      // The full-size page could not be fetched: no image, not the folder's address.
      {FrameThumb(1), FrameView(1), ""},
      {kAnimationFolder + "img/unknown.jpg", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thumbnail);
    host.Calls.clear();
    EXPECT_EQ(ScraperGetImageUrl(state, host, c.thumbnail), c.answer);
    EXPECT_EQ(host.Calls, c.download.empty() ? Calls{} : Calls{FullSizePage(c.download)});
  }
  host.Pages[FrameView(1)] = ImageViewPage("");
  EXPECT_EQ(ScraperGetImageUrl(state, host, FrameThumb(1)), "");
}

TEST(ScraperImages, EveryCutOrUpperCasedPageEndsTheImageCalls) {
  SweepPages(FilmPages(), [](const TPageTable& variant) {
    TScraperState state = FilmState();
    state.Settings.IsGetMainPoster = true;
    state.Settings.MaxPosters = 0;
    state.Settings.MaxFrames = 0;
    TFakeScraperHost host;
    host.Pages = variant;
    EXPECT_TRUE(ScraperGetThumbnails(state, host, kAnimationFilm));
    EXPECT_LE(state.PosterList.Count(), 13);
    for (int i = 0; i < state.PosterList.Count(); ++i) ScraperGetImageUrl(state, host, state.PosterList.Item(i).ThumbnailUrl);
  });
}

}  // namespace
