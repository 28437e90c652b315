// Replays the fuzzing corpus through the reader: valid-* files load and stay consistent, damaged-* files
// are refused. New crash cases found by fuzzing are added to the corpus as damaged-* files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "SDataBaseU.h"

namespace fs = std::filesystem;

TEST(CatalogueCorpus, EveryFileIsReadOrRefusedCleanly) {
  const fs::path folder = fs::path(KADROLIX_TEST_SOURCE_DIR) / "catalogue" / "corpus" / "catalogue";
  int valid = 0, damaged = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string name = entry.path().filename().string();
    TSDataBase db;
    const bool loaded = db.LoadFromMemory(bytes);
    if (name.rfind("valid-", 0) == 0) {
      ++valid;
      EXPECT_TRUE(loaded) << name;
      EXPECT_EQ(db.Signature, "Kadrolix") << name;
      EXPECT_LE(db.RecordCount(), db.SlotCount()) << name;
      for (int key = 0; key < db.SlotCount(); ++key)
        for (int column = 0; column < db.FieldCount(); ++column) db.GetValueAt(key, column);
    } else {
      ++damaged;
      EXPECT_FALSE(loaded) << name;
      EXPECT_EQ(db.FieldCount(), 0) << name;
      EXPECT_EQ(db.SlotCount(), 0) << name;
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(damaged, 0);
}
