#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

std::uint32_t ZlibCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

}  // namespace

// The archive test takes libdeflate's CRC-32 for the one zip archives carry, which zlib's computes (and
// libzip with it): the same value from 0 and from any CRC under way, around the edges of its vector
// blocks, at every alignment of the start, and over reads that end anywhere.
TEST(Crc32, LibdeflateGivesZlibsValue) {
  const std::string check = "123456789";
  EXPECT_EQ(libdeflate_crc32(0, check.data(), check.size()), 0xCBF43926u);

  const std::vector<unsigned char> bytes = RandomBytes((1 << 20) + 7 + 64, 1);
  for (std::size_t size : {0, 1, 15, 16, 17, 31, 32, 63, 64, 65, 127, 128, 255, 256, 257, 4095, 4096, 4097,
                           (1 << 20) + 7})
    for (std::size_t offset : {0, 1, 3, 8, 15, 16, 33, 63}) {
      const unsigned char* data = bytes.data() + offset;
      for (std::uint32_t start : {0u, 0xA5A5A5A5u, 0xFFFFFFFFu})
        ASSERT_EQ(libdeflate_crc32(start, data, size), ZlibCrc(start, data, size))
            << size << " bytes at " << offset << " from " << start;
      // Continued from the CRC of the bytes before, as the archive test does from one read to the next.
      const std::size_t first = size / 3;
      EXPECT_EQ(libdeflate_crc32(libdeflate_crc32(0, data, first), data + first, size - first),
                ZlibCrc(0, data, size))
          << size << " bytes at " << offset << " split at " << first;
    }

  // In pieces of any length, as reads return them.
  std::mt19937 random(2);
  std::uint32_t crc = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(random() % 70000, bytes.size() - at);
    crc = libdeflate_crc32(crc, bytes.data() + at, piece);
    at += piece;
  }
  EXPECT_EQ(crc, ZlibCrc(0, bytes.data(), bytes.size()));
}
