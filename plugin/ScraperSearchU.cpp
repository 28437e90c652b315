// The search side of the site scraper: the query sent to the site's search page, a redirect to one film's
// page handed to the film page reader, and the hits of the result list reported to the host.
#include <string>
#include <string_view>

#include "CodePageU.h"
#include "ScraperTextU.h"
#include "TextU.h"
#include "VelKartaScraperU.h"

namespace {

// The film page the site redirected the search to, cut from the refresh element alone; '' when the page is
// no redirect or the element names no target.
std::string RedirectTarget(const std::string& siteBaseUrl, const std::string& page) {
  constexpr std::string_view kRefresh = "meta http-equiv='Refresh' content='0;";
  const std::size_t start = page.find(kRefresh);
  if (start == std::string::npos) return {};
  const std::size_t close = page.find('>', start);
  const std::string_view element =
      std::string_view(page).substr(start, close == std::string::npos ? std::string::npos : close - start);
  const std::string target = Trim(TextBetween(element, "url=/", "'"));
  return target.empty() ? std::string() : SitePageUrl(siteBaseUrl, target);
}

// The year of a hit: the first bracket after the title, or the next one when the first holds no usable year
// (two years joined by a hyphen). Of two years separated by a comma the first counts.
std::string HitYear(std::string& item) {
  std::string year;
  for (int bracket = 0; bracket < 2 && year.empty(); ++bracket) {
    std::string rest;
    SplitAtMarkers(item, "(", ")", year, rest);
    item = std::move(rest);
    year = StripTags(year);
    if (year.size() > 4) {
      const std::size_t comma = year.find(',');
      year = comma == std::string::npos ? std::string() : year.substr(0, comma);
    }
  }
  return year;
}

bool ParseSearchResults(TScraperState& state, IScraperHost& host, const std::string& page) {
  host.Log(std::string("Обработка результатов поиска"_w));
  std::string region = TextBetween(page, "найдено позиций"_w, "Настройте поиск"_w);
  host.Log(std::string("Область обработки ограничена:\r\n"_w) + region);
  std::string item;
  for (bool found = NextPiece(region, "href", "<br>", item); found; found = NextPiece(region, "<a href", "<br>", item)) {
    host.Log(std::string("Область для обработки:\r\n"_w) + item);
    TMovieData movie;
    std::string link;
    if (const std::size_t equals = item.find("= \""); equals != std::string::npos) {
      const std::size_t begin = equals + 3;
      const std::size_t end = item.find('"', begin);
      link = StripTags(std::string_view(item).substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    host.Log(std::string("Найдена ссылка: "_w) + link);
    const bool wanted = (link.find("animation.php") != std::string::npos && state.Settings.IsSearchAnimation) ||
                        (link.find("cinema.php") != std::string::npos && state.Settings.IsSearchMovie);
    if (!wanted) continue;
    host.Log(std::string("Ссылка указывает на фильм или анимацию. Продолжаем обработку"_w));
    movie.Kind = TextBetween(link, "", "/");
    movie.Link = SitePageUrl(state.SiteBaseUrl, link);
    movie.Title = StripTags(TextBetween(item, ">", "("));
    host.Log(std::string("Название фильма: "_w) + movie.Title);
    movie.Year = HitYear(item);
    host.Log(std::string("Год выпуска: "_w) + movie.Year);
    // The original titles follow the hit's closing "<br>" in the same cell, one a line.
    movie.OrigTitle = StripTags(ReplaceAll(TextBetween(region, "", "</td>"), "<br>", "; "));
    if (movie.OrigTitle == ";") movie.OrigTitle.clear();
    host.Log(std::string("Оригинальное название: "_w) + movie.OrigTitle);
    if (!host.AddSearchResult()) return false;
    host.Log(std::string("Передача полученных данных в программу"_w));
    const TMovieData& hit = state.MovieList.Add(std::move(movie));
    host.SetSearchResult(0, hit.Title);
    host.SetSearchResult(1, hit.OrigTitle);
    host.SetSearchResult(2, hit.Year);
    host.SetSearchResult(3, hit.Link);
    host.Log("Ok");
  }
  return true;
}

}  // namespace

bool ScraperSearchWeb(TScraperState& state, IScraperHost& host, const std::string& query) {
  try {
    host.Log(std::string("Ищем: "_w) + query);
    state.MovieList.Clear();
    const std::string url =
        SitePageUrl(state.SiteBaseUrl, "search.php?global_sector=all&name=") + EncodeQueryText(query);
    host.Log(std::string("URL поискового запроса: "_w) + url);
    const std::string caption = std::string("Ищем: \""_w) + query + "\"...";
    const std::string page = host.DownloadPage(url, caption);
    host.Log(std::string("Загружена веб-страница:\r\n"_w) + page);
    state.CurrentLink = RedirectTarget(state.SiteBaseUrl, page);
    if (state.CurrentLink.empty()) {
      ParseSearchResults(state, host, page);
    } else {
      host.Log(std::string("Произведён редирект на странцу + "_w) + state.CurrentLink);
      const std::string filmPage = host.DownloadPage(state.CurrentLink, caption);
      host.Log(std::string("Загружена веб-страница:\r\n"_w) + filmPage);
      ParseFilmPage(state, host, filmPage, true);
    }
  } catch (...) {
    // The host sees the hits reported so far; the search answers true all the same.
    host.Log("SearchWeb: " + std::string("внутренняя ошибка"_w));
  }
  return true;
}
