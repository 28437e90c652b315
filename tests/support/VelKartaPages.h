#pragma once
// Fixture pages of the vel-karta site as its search, film, image list and image pages are laid out, in
// Windows-1251, at the addresses the scraper builds from the site's home address: kSite unless a test
// serves them elsewhere (the plug-in's tests in the program serve them on a loopback server).

#include <map>
#include <string>

#include "CodePageU.h"

inline const std::string kSite = "http://vk.test/";

inline std::string AnimationFolderUrl(const std::string& site = kSite) { return site + "animation/"; }
inline std::string AnimationFilmUrl(const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "animation.php?id=101";
}
inline const std::string kAnimationFilm = AnimationFilmUrl();
inline const std::string kAnimationFolder = AnimationFolderUrl();

inline std::string SearchUrl(const std::string& encodedQuery, const std::string& site = kSite) {
  return site + "search.php?global_sector=all&name=" + encodedQuery;
}

// Four hits: an animation film with two original titles and two years, a person (never a hit), a cinema film
// whose first bracket joins two years and whose original title cell is only a line break, an animation film.
inline std::string SearchResultsPage() {
  return std::string(
      "<html><head><title>Поиск по базе</title></head><body>\r\n"
      "<p>По запросу найдено позиций: 4</p>\r\n<table width=100%>\r\n"
      "<tr><td><a href = \"animation/animation.php?id=101\"><b>Призрачный&nbsp;город</b></a> (2001, 2003)"
      "<br>Ghost Town<br>Ghost&#x3C;1&#x3E;</td></tr>\r\n"
      "<tr><td><a href = \"people/people.php?id=7\">Иван Петров</a> (1960)<br>Ivan Petrov</td></tr>\r\n"
      "<tr><td><a href = \"cinema/cinema.php?id=202\">Дорога &laquo;домой&raquo;</a> (1999-2000) (1998)"
      "<br><br></td></tr>\r\n"
      "<tr><td><a href = \"animation/animation.php?id=303\">Лето</a> (2010)<br>Summer</td></tr>\r\n"
      "</table>\r\n<p>Настройте поиск: <a href='search_adv.php'>расширенный</a></p></body></html>\r\n"_w);
}

inline std::string NoHitsPage() {
  return std::string(
      "<html><body><p>По запросу найдено позиций: 0</p>\r\n<p>Настройте поиск</p></body></html>\r\n"_w);
}

inline std::string RedirectPage(const std::string& refreshContent) {
  return "<html><head><meta http-equiv='Refresh' content='0;" + refreshContent +
         "'></head><body><a href='go.php?url=/cinema/cinema.php?id=202'>cinema</a>"
         "</body></html>\r\n";
}

// The animation layout of a film page, with its poster link followed by the poster.
inline std::string AnimationFilmPage() {
  return std::string(
      "<html><body><table><tr><td><a href='animation_poster.php?id=101'><img src='img/posters/101.jpg'></a></td>\r\n"
      "<td><font size=3><b>Призрачный город</b><br>Ghost Town<br>Ghost<br><br>\r\n"
      "<b>Производство</b>: Япония<br><b>Жанр</b>: Драма<br><b>Тип</b>: ТВ (12 эп.), 25 мин.<br>\r\n"
      "<b>Премьера</b>: 05.04.2001 г.<br><b>Режиссёр</b>: Ким<br>\r\n"
      "<b>Средний балл</b>: 7.5 из 10<br><b>Проголосовало</b>: 120 чел.<br>\r\n"
      "</td></tr></table><p>Краткое содержание: Город.</p>\r\n"
      "<p>Выборка фильмов из базы данных</p></body></html>\r\n"_w);
}

// An image list page: a film link, the entries (address of the full-size page, thumbnail), a link into
// another section between them, then the site's advertising link.
inline std::string ImageListPage(const std::string& viewScript, int count, const std::string& pack,
                                 const std::string& site = kSite) {
  std::string page("<html><body><h3>Изображения</h3>\r\n<a href = \"animation.php?id=101\">Призрачный город</a>"_w);
  page += "<br>\r\n<table><tr>\r\n";
  for (int n = 1; n <= count; ++n) {
    const std::string number = std::to_string(n);
    page += "<td><a href='" + viewScript + "?id=101&pack=" + pack + "&number_img=" + number +
            "'><img src='img/converted_images_" + pack + "/thumb/101-" + number + ".jpg'></a></td>\r\n";
    if (n == 2) page += "<td><a href='../people/people.php?id=7'><img src='img/people/7.jpg'></a></td>\r\n";
  }
  page += "</tr></table>\r\n<a href='" + site + "advertising.php' class='red'>" + std::string("Реклама"_w) +
          "</a>\r\n</body></html>\r\n";
  return page;
}

inline std::string PostersUrl(const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "animation_poster.php?id=101";
}
inline std::string FramesUrl(const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "animation_photos.php?id=101";
}
inline std::string PosterThumb(int n, const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "img/converted_images_1/thumb/101-" + std::to_string(n) + ".jpg";
}
inline std::string FrameThumb(int n, const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "img/converted_images_3/thumb/101-" + std::to_string(n) + ".jpg";
}
inline std::string PosterView(int n, const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "animation_poster_view.php?id=101&pack=1&number_img=" + std::to_string(n);
}
inline std::string FrameView(int n, const std::string& site = kSite) {
  return AnimationFolderUrl(site) + "animation_photos_view.php?id=101&pack=3&number_img=" + std::to_string(n);
}

// The page of one full-size image: its picture follows the heading.
inline std::string ImageViewPage(const std::string& imageSource) {
  return std::string("<html><body><h2>Vel-Karta</h2><h3>Кадр</h3>\r\n<center><img src='"_w) + imageSource +
         std::string("' border=0></center>\r\n<p>Реклама на сайте</p></body></html>\r\n"_w);
}

// Every page of one film: its page, five posters (pack 1), seven frames (pack 3), and the full-size pages of
// poster 1 (a plain image path) and frame 7 (an image address of the site's script: id 101, pack 3, number 7).
inline std::map<std::string, std::string> FilmPages(const std::string& site = kSite) {
  return {
      {AnimationFilmUrl(site), AnimationFilmPage()},
      {PostersUrl(site), ImageListPage("animation_poster_view.php", 5, "1", site)},
      {FramesUrl(site), ImageListPage("animation_photos_view.php", 7, "3", site)},
      {PosterView(1, site), ImageViewPage("img/converted_images_1/optimize_d/101-1-optimize_d.jpg")},
      {FrameView(7, site), ImageViewPage("show_image.php?id=101&pack=3&number_img=7")},
  };
}
