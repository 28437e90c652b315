/*
 * Compares paths element by element after weakly_canonical resolution, and shortens names to a
 * byte limit without splitting a UTF-8 sequence.
 */
#include "ExchangePathsU.h"

#include <algorithm>

#include <system_error>

namespace fs = std::filesystem;

bool IsSameOrInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path inner = fs::weakly_canonical(fs::absolute(path), ec);
  // A failure resolving either path gives false.
  if (ec) return false;
  const fs::path outer = fs::weakly_canonical(fs::absolute(folder), ec);
  if (ec) return false;
  auto i = inner.begin();
  // Each element of the folder must equal the path's element at the same place. So "/a/b" lies
  // inside "/a", but "/ab" does not.
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last element of a path that ends in a separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string NameCutToFit(std::string_view name, std::size_t tailBytes, std::size_t limit) {
  // With limit 255 and tailBytes 4, at most 251 bytes are kept. When tailBytes reaches the limit,
  // the result is empty.
  std::size_t keep = limit > tailBytes ? std::min(name.size(), limit - tailBytes) : 0;
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep));
}
