// libFuzzer target of the category tree (Data/Categories.ini); the property is in CategoryIniCheck.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "CategoryIniCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(category_check::CheckCategoryIni(std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
