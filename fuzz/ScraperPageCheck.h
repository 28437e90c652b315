#pragma once
// What the plug-in's page readers promise for any page the site might serve; shared by the corpus test and
// the fuzz target. The page is served for every address the scraper asks for, through a search, the
// reading of an animation and a cinema film, and the thumbnail walk with the image address of each
// thumbnail. Every call comes back (a hang is the fuzzer's time-out), and every address the scraper asks
// for or hands to the program lies on the site. Returns "" when that holds, else what is wrong.

#include <string>
#include <string_view>
#include <vector>

#include "VelKartaScraperU.h"

namespace scraper_page_check {

inline const std::string kSite = "http://vk.test/";

class TOnePageHost : public IScraperHost {
 public:
  explicit TOnePageHost(std::string page) : page_(std::move(page)) {}
  std::vector<std::string> Addresses;  // every address asked for or handed over
  std::vector<std::string> Thumbnails;

  std::string DownloadPage(const std::string& url, const std::string& /*caption*/) override {
    Addresses.push_back(url);
    return page_;
  }
  bool AddSearchResult() override { return true; }
  void SetSearchResult(std::uint8_t kind, const std::string& value) override {
    if (kind == 3) Addresses.push_back(value);
  }
  void SetFieldValue(std::uint8_t, const std::string&, const std::string&) override {}
  void AddThumbnail(const std::string& thumbnailUrl, std::uint8_t, const std::string&,
                    const std::string& imageUrl) override {
    Addresses.push_back(thumbnailUrl);
    Thumbnails.push_back(thumbnailUrl);
    if (!imageUrl.empty()) Addresses.push_back(imageUrl);
  }
  std::string GetFieldText(std::uint8_t) override { return {}; }
  void Log(const std::string&) override {}

 private:
  std::string page_;
};

inline std::string CheckPage(std::string_view page) {
  TScraperState state;
  state.SiteBaseUrl = kSite;
  TVelKartaSettingsValues& s = state.Settings;
  s.IsGetEpisodes = s.IsGetHint = s.IsGetViewOrder = s.IsViewOrderAsLinks = s.IsGetOrderFromConnections = true;
  s.IsGetReview = s.IsGetMainPoster = s.IsGetFullType = true;
  s.MaxPosters = s.MaxFrames = 5;
  TOnePageHost host{std::string(page)};
  ScraperSearchWeb(state, host, "x");
  const std::string films[] = {kSite + "animation/animation.php?id=1", kSite + "cinema/cinema.php?id=2"};
  for (const std::string& film : films) ScraperGetMovieInfo(state, host, film);
  for (const std::string& film : films) {
    TMovieData movie;
    movie.Link = film;
    movie.Kind = film.find("cinema") != std::string::npos ? "cinema" : "animation";
    state.MovieList.Add(std::move(movie));
    host.Thumbnails.clear();
    ScraperGetThumbnails(state, host, film);
    for (const std::string& thumbnail : std::vector<std::string>(host.Thumbnails)) {
      const std::string image = ScraperGetImageUrl(state, host, thumbnail);
      if (!image.empty()) host.Addresses.push_back(image);
    }
  }
  for (const std::string& address : host.Addresses)
    if (address.compare(0, kSite.size(), kSite) != 0) return "an address off the site: " + address;
  return {};
}

}  // namespace scraper_page_check
