// The images of one film of the site: the thumbnails of its main poster, posters and frames offered to the
// host and remembered in PosterList, and the address of the full-size image of a thumbnail the user chose.
#include <string>
#include <string_view>

#include "CodePageU.h"
#include "ScraperTextU.h"
#include "TextU.h"
#include "VelKartaScraperU.h"

namespace {

constexpr std::uint8_t kPosterThumb = 1;
constexpr std::uint8_t kFrameThumb = 2;
const std::string kThumbnailsCaption("Загрузка миниатюр изображений..."_w);

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The picture of the film page's poster link: the last "poster.php?id=" link whose element is followed
// straight by an image; '' when none is.
std::string MainPosterPath(const std::string& page) {
  std::string piece, rest;
  SplitAtMarkers(page, "poster.php?id=", ">", piece, rest);
  if (rest.starts_with("<img")) return TextBetween(rest, "img src='", "'");
  std::string poster;
  while (Contains(rest, "poster.php") && NextPiece(rest, "poster.php?id=", ">", piece)) {
    if (rest.starts_with("<img")) poster = TextBetween(rest, "img src='", "'");
  }
  return poster;
}

// Offers the thumbnails of one image list page of the film, at most max of them (0: all). False when the
// page could not be fetched or max was reached.
bool CollectThumbnails(TScraperState& state, IScraperHost& host, const std::string& kind, const std::string& pageUrl,
                       std::uint8_t thumbKind, int max) {
  const std::string base = KindFolderUrl(state.SiteBaseUrl, kind);
  state.LastPage = host.DownloadPage(pageUrl, kThumbnailsCaption);
  if (state.LastPage.empty()) return false;
  host.Log(std::string("Загруженная страница:\r\n"_w) + state.LastPage);
  std::string region =
      TextBetween(state.LastPage, "<a href = \"" + kind + ".php?id=",
                  "<a href='" + state.SiteBaseUrl + "advertising.php' class='red'>");
  host.Log(std::string("Сужаем область обработки:\r\n"_w) + region);
  int count = 0;
  std::string link;
  while (NextPiece(region, "<a href='", "'>", link)) {
    if (!Contains(link, kind)) continue;
    const std::string pageLink = base + link;
    host.Log(std::string("Адрес страницы с изображением: "_w) + pageLink);
    std::string thumb;
    // A link without its picture is where a cut page ends.
    if (!NextPiece(region, "<img src='", "'", thumb)) break;
    const std::string thumbnailUrl = base + thumb;
    host.Log(std::string("Адрес миниатюры: "_w) + thumbnailUrl);
    host.AddThumbnail(thumbnailUrl, thumbKind, "", "");
    state.PosterList.Add(thumbnailUrl, pageLink, base);
    if (max > 0 && ++count >= max) return false;
  }
  return true;
}

// The converted image that a ".php" image address of the site shows: its id, pack and number.
std::string ImagePathFromPageLink(const std::string& pageLink) {
  if (pageLink.empty()) return {};
  const std::string id = TextBetween(pageLink, "?id=", "&");
  const std::string pack = TextBetween(pageLink, "&pack=", "&");
  const std::string number = TextBetween(pageLink, "&number_img=", "");
  return "img/converted_images_" + pack + "/optimize_d/" + id + "-" + number + "-optimize_d.jpg";
}

}  // namespace

bool ScraperGetThumbnails(TScraperState& state, IScraperHost& host, const std::string& link) {
  try {
    state.PosterList.Clear();
    const TMovieData* movie = state.MovieList.FindByLink(link);
    if (movie == nullptr) return true;
    const std::string kind = movie->Kind;
    const TVelKartaSettingsValues& settings = state.Settings;
    if (settings.IsGetMainPoster) {
      std::string poster = MainPosterPath(host.DownloadPage(link, kThumbnailsCaption));
      if (!poster.empty()) {
        poster = KindFolderUrl(state.SiteBaseUrl, kind) + poster;
        state.PosterList.Add(poster, poster, "");
        host.AddThumbnail(poster, kPosterThumb, "", "");
      }
    }
    if (settings.IsGetPosters) {
      host.Log(std::string("Загружаем постеры"_w));
      const std::string postersUrl = SiblingPageUrl(link, "_poster");
      host.Log(std::string("Ссылка на страницу с постерами: "_w) + postersUrl);
      if (!postersUrl.empty()) CollectThumbnails(state, host, kind, postersUrl, kPosterThumb, settings.MaxPosters);
    }
    if (settings.IsGetFrames) {
      host.Log(std::string("Загружаем кадры"_w));
      const std::string framesUrl = SiblingPageUrl(link, "_photos");
      host.Log(std::string("Ссылка на страницу с кадрами: "_w) + framesUrl);
      if (!framesUrl.empty()) CollectThumbnails(state, host, kind, framesUrl, kFrameThumb, settings.MaxFrames);
    }
  } catch (...) {
    // The host keeps the thumbnails offered so far.
  }
  return true;
}

std::string ScraperGetImageUrl(TScraperState& state, IScraperHost& host, const std::string& thumbnailUrl) {
  try {
    const std::string pageLink = state.PosterList.GetPageLink(thumbnailUrl);
    if (pageLink.empty()) return {};
    // The main poster is its own image, whatever its file type: it alone has no base folder.
    if (Contains(pageLink, ".jpg") || state.PosterList.GetBaseUrl(thumbnailUrl).empty()) return pageLink;
    host.Log(std::string("Загрузка изображения по ссылке на страницу: "_w) + thumbnailUrl);
    const std::string page = host.DownloadPage(pageLink, std::string("Загрузка постеров..."_w));
    host.Log(std::string("Загруженная страница:\r\n"_w) + page);
    const std::string region = TextBetween(page, "</h3>", "Реклама на сайте"_w);
    host.Log(std::string("Сужаем область обработки\r\n"_w) + region);
    const std::string image = TextBetween(region, "<img src='", "'");
    if (image.empty()) return {};
    // The base folder ends in "/" already; the site takes the doubled slash.
    const std::string answer = state.PosterList.GetBaseUrl(thumbnailUrl) + "/" +
                               (Contains(image, ".php") ? ImagePathFromPageLink(image) : image);
    host.Log(std::string("Адрес изображения: "_w) + answer);
    return answer;
  } catch (...) {
    return {};
  }
}
