// Replays the fuzzing corpus through the reader: valid-* files load, stay consistent and are written back
// as they were; damaged-* files are refused. New crash cases found by fuzzing are added to the corpus as
// damaged-* files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "CatalogueFileU.h"
#include "SDataBaseU.h"

namespace fs = std::filesystem;

namespace {
// The file with what a writer may write differently made the same: the filler after each text's end
// becomes zeros, and each double's text becomes the number it reads as (its 8 bytes). Assumes a file the
// reader accepted.
std::string Normalised(std::string bytes) {
  using namespace catalogue_file;
  std::size_t at = 0;
  auto shortText = [&](std::size_t capacity) {
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(bytes[at]), capacity);
    std::memset(&bytes[at + 1 + length], 0, capacity - length);
    at += capacity + 1;
  };
  auto int32 = [&] {
    std::int32_t v;
    std::memcpy(&v, &bytes[at], 4);
    at += 4;
    return v;
  };
  for (const auto& [offset, capacity] : std::initializer_list<std::pair<std::size_t, std::size_t>>{
           {kSignature, 32}, {kVersion, 32}, {kHeaderNote, 100}, {kHeaderText, 255}, {kLogin, 255},
           {kPassword, 255}, {kCreationDate, 10}, {kModificationDate, 10}}) {
    at = offset;
    shortText(capacity);
  }
  for (int i = 0; i < 9; ++i) {
    at = kReservedTexts + i * kStringSize;
    shortText(255);
  }
  at = kHeaderSize;
  const std::int32_t fieldCount = int32();
  std::vector<std::string> types;
  for (int i = 0; i < fieldCount; ++i) {
    shortText(16);
    shortText(32);
    types.emplace_back(&bytes[at + 1], static_cast<unsigned char>(bytes[at]));
    shortText(16);
    ++at;  // visible
  }
  const std::int32_t records = int32(), strings = int32();
  for (int i = 0; i < strings; ++i) shortText(255);
  for (int i = 0; i < records; ++i) {
    int32();  // key
    for (const std::string& type : types) {
      const int size = TSDataBase::FieldTypeSize(type);
      if (type == "double") {
        double value = 0;
        if (!TryTextToFloat(std::string_view(&bytes[at + 1], std::min<std::size_t>(static_cast<unsigned char>(bytes[at]), 7)),
                            value))
          value = 0;
        if (value == 0) value = 0;  // -0 reads the same as 0
        std::memcpy(&bytes[at], &value, 8);
        at += 8;
      } else if (type == "date" || (type.rfind("string", 0) == 0 && size <= 256)) {
        shortText(size - 1);
      } else if (type.rfind("string", 0) == 0) {
        const std::size_t length = ::strnlen(&bytes[at + 1], size - 1);
        std::memset(&bytes[at + 1 + length], 0, size - 1 - length);
        at += size;
      } else {
        at += size;
      }
    }
  }
  EXPECT_EQ(at, bytes.size()) << "bytes after the records";
  return bytes;
}
}  // namespace

TEST(CatalogueCorpus, EveryFileIsReadOrRefusedCleanly) {
  const fs::path folder = fs::path(KADROLIX_TEST_SOURCE_DIR) / "catalogue" / "corpus" / "catalogue";
  int valid = 0, damaged = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(entry.path().extension(), ".kxb") << name;
    TSDataBase db;
    std::string reason;
    const bool loaded = db.LoadFromMemory(bytes, &reason);
    if (name.rfind("valid-", 0) == 0) {
      ++valid;
      EXPECT_TRUE(loaded) << name << ": " << reason;
      EXPECT_EQ(db.Signature, "Kadrolix") << name;
      EXPECT_LE(db.RecordCount(), db.SlotCount()) << name;
      for (int key = 0; key < db.SlotCount(); ++key)
        for (int column = 0; column < db.FieldCount(); ++column) db.GetValueAt(key, column);
      // Written back, it gives the same bytes but for what a writer may normalise.
      std::string saved;
      ASSERT_TRUE(db.SaveToMemory(saved)) << name;
      EXPECT_EQ(saved.size(), bytes.size()) << name;
      EXPECT_EQ(Normalised(saved), Normalised(bytes)) << name;
    } else {
      ++damaged;
      EXPECT_FALSE(loaded) << name;
      EXPECT_FALSE(reason.empty()) << name;
      EXPECT_EQ(db.FieldCount(), 0) << name;
      EXPECT_EQ(db.SlotCount(), 0) << name;
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(damaged, 0);
}
