#pragma once
// The site scraper of the plug-in as the library's exports drive it: the host's services behind a small
// interface (the exports bind it to the program's functions; tests put a recording fake in its place), the
// module state that lives from InitPlug to DestroyPlug, and the four calls of a web search. Texts are
// Windows-1251. Nothing here raises out of the four calls.

#include <cstdint>
#include <string>

#include "CodePageU.h"
#include "VelKartaClassesU.h"

// The program's services, as the scraper calls them.
class IScraperHost {
 public:
  virtual ~IScraperHost() = default;
  // Sets an empty referrer and empty header lines, then downloads the page; '' when the host has no such
  // service or the download failed. Caption is the status text the host may show meanwhile.
  virtual std::string DownloadPage(const std::string& url, const std::string& caption) = 0;
  virtual bool AddSearchResult() = 0;
  virtual void SetSearchResult(std::uint8_t kind, const std::string& value) = 0;
  virtual void SetFieldValue(std::uint8_t fieldId, const std::string& value, const std::string& separator) = 0;
  virtual void AddThumbnail(const std::string& thumbnailUrl, std::uint8_t kind, const std::string& caption,
                            const std::string& imageUrl) = 0;
  virtual std::string GetFieldText(std::uint8_t fieldId) = 0;
  // A line of the plug-in's log (written only while the log is switched on).
  virtual void Log(const std::string& line) = 0;
};

// What the plug-in keeps between the host's calls.
struct TScraperState {
  // The site's home address with its closing "/": every page address is this followed by a path.
  std::string SiteBaseUrl;
  TVelKartaSettingsValues Settings;
  TMovieList MovieList;
  TPosterList PosterList;
  std::string CurrentLink;  // the film page being read
  std::string LastPage;     // the page last downloaded by GetMovieInfo or the thumbnail walk
  // The cell that marks the table form of a film's episode list.
  std::string EpisodeTableMarker{"<td bgcolor=#F2F2F2 class='review' Valign=top width=115><b>эпизод</b></td>"_w};
};

// The four calls of a web search (the exports of the same names).
bool ScraperSearchWeb(TScraperState& state, IScraperHost& host, const std::string& query);
bool ScraperGetMovieInfo(TScraperState& state, IScraperHost& host, const std::string& link);
bool ScraperGetThumbnails(TScraperState& state, IScraperHost& host, const std::string& link);
std::string ScraperGetImageUrl(TScraperState& state, IScraperHost& host, const std::string& thumbnailUrl);

// The film page reader: reads Page as the page of state.CurrentLink. With fromSearch (a search the site
// redirected to this page) it adds the film to MovieList and reports it as the one search hit; otherwise it
// sends the film's values. False when the host refused the hit.
bool ParseFilmPage(TScraperState& state, IScraperHost& host, const std::string& page, bool fromSearch);
