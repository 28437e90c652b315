#pragma once
// The first part of a sort key as one number that orders like the value: what the view sorts by and what
// the benchmarks fold their floor with.

#include <cstdint>
#include <string_view>

// A number: -0 and +0 are one value; negative numbers before positive ones.
std::uint64_t NumberBits(double d);
// A text's first eight bytes, by unsigned byte value; a shorter text is padded with zero bytes.
std::uint64_t TextBits(std::string_view t);
