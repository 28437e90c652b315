#pragma once
// The CRC-32 of zip archives (the same value as zlib's crc32), folded with carry-less multiplication
// where the processor has it: 512-bit lanes with VPCLMULQDQ and AVX-512, 128-bit ones with PCLMULQDQ,
// zlib's own tables otherwise. The way is chosen once, from what the processor reports.

#include <cstddef>
#include <cstdint>
#include <vector>

// The CRC of `size` bytes at `data` continued from `crc` (0 to start), as zlib's crc32(crc, data, size).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// For the tests: every way, each one run alone.
enum class TCrc32Way { Zlib, Pclmul, Avx512 };
// The ways this processor can run, Zlib first; Crc32 takes the last.
std::vector<TCrc32Way> Crc32Ways();
// The CRC by that way; the way must be one of Crc32Ways().
std::uint32_t Crc32By(TCrc32Way way, std::uint32_t crc, const void* data, std::size_t size);
