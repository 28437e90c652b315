// libFuzzer target of the plug-in's page readers: search, film and image pages of any content are read
// without a crash or a hang, and every address asked for or handed over lies on the site
// (fuzz/ScraperPageCheck.h).
#include <cstdint>

#include "FuzzSupport.h"
#include "ScraperPageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(scraper_page_check::CheckPage(std::string_view(reinterpret_cast<const char*>(data), size)));
}
