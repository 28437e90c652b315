// libFuzzer target of the saved filters (Data/Filter.ini); the property is in FilterIniCheck.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "FilterIniCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(filter_check::CheckFilterIni(std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
