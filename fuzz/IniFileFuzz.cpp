// libFuzzer target of the INI layer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "IniFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // CheckIniBytes returns an empty string when the round trip holds, else what broke.
  const std::string failure = CheckIniBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    // Aborting after printing makes libFuzzer keep this input as a crash.
    std::abort();
  }
  return 0;
}
