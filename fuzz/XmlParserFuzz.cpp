// libFuzzer target of the XML reader: any input parses within the caps and leaves a tree that keeps its
// rules (tests/websearch/XmlTreeCheck.h); a second parse of the same text gives the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../tests/websearch/XmlTreeCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = xml_check::CheckParse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
