// The film page as the one hit of a search the site redirected to it: the title, original title and year
// of the animation and cinema layouts. The values of a film page are sent by the full film page reader.
#include <string>

#include "CodePageU.h"
#include "ScraperTextU.h"
#include "TextU.h"
#include "VelKartaScraperU.h"

namespace {

// The last dotted part of a date: its year.
std::string LastDottedPart(std::string text) {
  for (std::size_t dot; (dot = text.find('.')) != std::string::npos;) text.erase(0, dot + 1);
  return text;
}

void ReadHitValues(const std::string& page, TMovieData& movie, bool animation) {
  std::string block, piece, rest;
  if (animation) {
    block = TextBetween(page, "<font size=3>", "Выборка фильмов из базы данных"_w);
    SplitAtMarkers(block, "", "<br>", piece, rest);
    movie.Title = StripTags(piece);
    movie.Title = movie.Title.substr(0, movie.Title.find('('));
    movie.Title = Trim(movie.Title.substr(0, movie.Title.find('[')));
    block = rest;
    SplitAtMarkers(block, "", "<br><br>", piece, rest);
    movie.OrigTitle = StripTags(ReplaceAll(piece, "<br>", "; "));
    std::string premiere = StripTags(TextBetween(rest, "<b>Премьера</b>:"_w, "<br>"));
    premiere = ReplaceAll(premiere, " ", "");
    movie.Premiere = premiere.substr(0, premiere.find("г"_w));
    movie.Year = LastDottedPart(movie.Premiere);
  } else {
    block = TextBetween(page, "<h1 class='h1' style='margin: 0; padding: 0'>", "Выборка фильмов из базы данных"_w);
    SplitAtMarkers(block, "", "</h1>", piece, rest);
    movie.Title = StripTags(piece);
    block = rest;
    SplitAtMarkers(block, "", "</table>", piece, rest);
    movie.OrigTitle = StripTags(ReplaceAll(piece, "<tr>", "; "));
    if (movie.OrigTitle.size() > 1 && movie.OrigTitle[0] == ';') movie.OrigTitle = TextBetween(movie.OrigTitle, "; ", "");
    movie.Year = StripTags(TextBetween(TextBetween(rest, "Даты премьер и релизов:"_w, ""), "в мире"_w, "</tr>"));
  }
}

}  // namespace

bool ParseFilmPage(TScraperState& state, IScraperHost& host, const std::string& page, bool fromSearch) {
  host.Log(std::string("Получаем информацию о видео"_w));
  TMovieData movie;
  movie.Link = state.CurrentLink;
  std::string kind = movie.Link.substr(0, movie.Link.find(".php"));
  movie.Kind = kind.substr(kind.rfind('/') + 1);
  ReadHitValues(page, movie, movie.Kind == "animation");
  if (!fromSearch) return false;
  host.Log(std::string("Производился редирект"_w));
  const TMovieData& hit = state.MovieList.Add(std::move(movie));
  host.Log(std::string("Передача данных в программу"_w));
  if (!host.AddSearchResult()) return false;
  host.Log("Ok");
  host.SetSearchResult(0, hit.Title);
  host.SetSearchResult(1, hit.OrigTitle);
  host.SetSearchResult(2, hit.Year);
  host.SetSearchResult(3, hit.Link);
  return true;
}
