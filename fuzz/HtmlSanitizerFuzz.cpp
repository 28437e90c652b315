// libFuzzer target of the HTML sanitizer: its output is stable when sanitized again and holds no script,
// no event attribute, no unsafe address and no style that can load anything (fuzz/HtmlSanitizerCheck.h).
#include <cstdint>

#include "FuzzSupport.h"
#include "HtmlSanitizerCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(html_sanitizer_check::CheckSanitize(std::string_view(reinterpret_cast<const char*>(data), size)));
}
