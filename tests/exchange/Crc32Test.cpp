#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Crc32U.h"

namespace {

const char* WayName(TCrc32Way way) {
  switch (way) {
    case TCrc32Way::Zlib:
      return "zlib";
    case TCrc32Way::Pclmul:
      return "pclmul";
    case TCrc32Way::Avx512:
      return "avx512";
  }
  return "?";
}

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

TEST(Crc32, EveryWayGivesZlibsValueForEveryLengthAndAlignment) {
  // Around every edge of the folds: shorter than one block, whole blocks of 16, 64 and 256 bytes and
  // the bytes left over, each at every alignment of a cache line and continued from a CRC under way.
  const std::vector<unsigned char> bytes = RandomBytes(4096 + 64, 1);
  for (TCrc32Way way : Crc32Ways())
    for (std::size_t size = 0; size <= 1100; ++size)
      for (std::size_t offset : {0, 1, 3, 8, 15, 16, 33, 63}) {
        const unsigned char* data = bytes.data() + offset;
        ASSERT_EQ(Crc32By(way, 0, data, size), ZlibCrc(0, data, size)) << WayName(way) << " " << size << " " << offset;
        ASSERT_EQ(Crc32By(way, 0xA5A5A5A5, data, size), ZlibCrc(0xA5A5A5A5, data, size))
            << WayName(way) << " " << size << " " << offset;
      }
}

TEST(Crc32, LargeBuffersAndPiecesGiveTheWholesValue) {
  const std::vector<unsigned char> bytes = RandomBytes((3 << 20) + 13, 2);
  const std::uint32_t whole = ZlibCrc(0, bytes.data(), bytes.size());
  EXPECT_EQ(Crc32(0, bytes.data(), bytes.size()), whole);
  for (TCrc32Way way : Crc32Ways()) {
    EXPECT_EQ(Crc32By(way, 0, bytes.data(), bytes.size()), whole) << WayName(way);
    // In the pieces that reads return: any split continues to the same CRC.
    std::mt19937 random(3);
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>(random() % 300000, bytes.size() - at);
      crc = Crc32By(way, crc, bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(crc, whole) << WayName(way);
  }
}

TEST(Crc32, KnownValuesAndTheWaysOfThisProcessor) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(0, check.data(), check.size()), 0xCBF43926u);
  for (unsigned char fill : {0x00, 0xFF}) {
    const std::vector<unsigned char> same(1 << 16, fill);
    EXPECT_EQ(Crc32(0, same.data(), same.size()), ZlibCrc(0, same.data(), same.size())) << int(fill);
  }
  const std::vector<TCrc32Way> ways = Crc32Ways();
  ASSERT_FALSE(ways.empty());
  EXPECT_EQ(ways.front(), TCrc32Way::Zlib);
  std::string names;
  for (TCrc32Way way : ways) names += std::string(" ") + WayName(way);
  RecordProperty("ways", names);
  std::printf("CRC-32 ways of this processor:%s\n", names.c_str());
}
