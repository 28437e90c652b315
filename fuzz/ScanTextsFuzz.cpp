// File names and description files come from the user's disks: the scan's readers of them must stay within
// the text, end quickly and never take out more than they were given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ScanParsingU.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint8_t flags = size > 0 ? data[0] : 0;

  TAutoSettValues sett;
  sett.IsGetOrigName = flags & 1;
  sett.IsGetYear = flags & 2;
  sett.IsGetQual = flags & 4;
  const TParsedFileName parsed = ParseFileName(text, sett);
  if (parsed.Name.size() > size || parsed.OrigName.size() > size) std::abort();
  if (parsed.Quality && parsed.Quality->size() > size) std::abort();
  if (parsed.Year != 0 && (!sett.IsGetYear || parsed.Year <= 1800)) std::abort();

  const TDescriptionValues values = ParseDescriptionValues(text, (flags & 8) ? " / " : "; ", (flags & 16) ? "" : ", ");
  if (values.Description.size() > size + 2 || values.Producer.size() > size) std::abort();

  const std::size_t half = size / 2;
  ExtensionInList(text.substr(0, half), text.substr(half));
  FileNameWithoutExt(text);
  FileNameExtension(text);
  return 0;
}
