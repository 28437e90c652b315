// libFuzzer target of the workbook row rules, fed with cell values (the workbook file itself is read by
// the system's FreeXL, which is not fuzzed here): every row is stored or refused with its place, and what
// is stored keeps the rules (fuzz/ImportRowsCheck.h).
#include <cstdint>

#include "FuzzSupport.h"
#include "ImportRowsCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(
      import_rows_check::CheckRows(std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
