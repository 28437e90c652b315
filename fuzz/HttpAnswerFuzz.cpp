// libFuzzer target of HTTP answers sent to the downloader by a loopback server; the property is in HttpAnswerCheck.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "HttpAnswerCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(http_check::CheckHttpAnswer(std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
