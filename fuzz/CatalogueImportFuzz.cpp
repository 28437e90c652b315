// libFuzzer target of the catalogue import: any source file is refused with a message or imported whole,
// with film numbers of their own, into a target that reads back (fuzz/CatalogueImportCheck.h).
#include <cstdint>

#include "CatalogueImportCheck.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(catalogue_import_check::CheckImport(std::string_view(reinterpret_cast<const char*>(data), size),
                                                           ScratchFolder()));
}
