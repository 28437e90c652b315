// Stand-ins for the scraper's four calls until the scraper itself is built: they read nothing and answer
// failure. The search asks the site for the query, so that the way to the host's HTTP client is used.
#include "VelKartaScraperU.h"

bool ScraperSearchWeb(TScraperState& state, IScraperHost& host, const std::string& query) {
  host.DownloadPage(state.SiteBaseUrl + "search.php?global_sector=all&name=" + query);
  return false;
}

bool ScraperGetMovieInfo(TScraperState&, IScraperHost&, const std::string&) { return false; }

bool ScraperGetThumbnails(TScraperState&, IScraperHost&, const std::string&) { return false; }

std::string ScraperGetImageUrl(TScraperState&, IScraperHost&, const std::string&) { return {}; }
