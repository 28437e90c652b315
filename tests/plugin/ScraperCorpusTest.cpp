// The page readers' fuzz target property over its regression corpus (tests/plugin/data/page-corpus): every
// page is read and every address asked for or handed over lies on the site.
#include <gtest/gtest.h>

#include "../../fuzz/ScraperPageCheck.h"
#include "CorpusReplay.h"

TEST(ScraperPageFuzzCorpus, EveryPageKeepsTheScraperOnTheSite) {
  ReplayCorpus("plugin/data/page-corpus", scraper_page_check::CheckPage);
}
