// libFuzzer target of the update list reader: any text is read within the caps, a refused one changes
// nothing, and what is kept filters and writes cleanly (fuzz/UpdateListCheck.h).
#include <cstdint>

#include "FuzzSupport.h"
#include "UpdateListCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(update_list_check::CheckRead(std::string_view(reinterpret_cast<const char*>(data), size)));
}
