// libFuzzer target of a toolbar skin file; the property is in SkinFileCheck.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "SkinFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(skin_check::CheckSkinFile(std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
