/*
 * Turns a double or a text's first eight bytes into a 64-bit key whose unsigned order matches the
 * value's order, so keys compare as plain integers.
 */
#include "SortKeysU.h"

#include <bit>

std::uint64_t NumberBits(double d) {
  if (d == 0) d = 0;  // -0 and +0 are one value
  const auto u = std::bit_cast<std::uint64_t>(d);
  return u >> 63 ? ~u : u | (std::uint64_t{1} << 63);
}

std::uint64_t TextBits(std::string_view t) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0);
  return bits;
}
