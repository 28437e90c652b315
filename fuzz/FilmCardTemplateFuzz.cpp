// libFuzzer target of film-card theme templates with record values; the property is in FilmCardTemplateCheck.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "FilmCardTemplateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(filmcard_check::CheckFilmCardTemplate(std::string_view(reinterpret_cast<const char*>(data), size)));
}
