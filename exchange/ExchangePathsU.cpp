#include "ExchangePathsU.h"

#include <system_error>

namespace fs = std::filesystem;

bool IsSameOrInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path inner = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  const fs::path outer = fs::weakly_canonical(fs::absolute(folder), ec);
  if (ec) return false;
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last element of a path that ends in a separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}
