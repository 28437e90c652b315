#pragma once
// Replays a fuzz target's regression corpus: every file of the folder (below the tests' source folder)
// goes through the target's check, which answers "" when the property holds or says what broke.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"

template <typename Check>
void ReplayCorpus(const std::filesystem::path& folderUnderTests, Check check) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / folderUnderTests)) {
    ++files;
    EXPECT_EQ(check(ReadBytes(entry.path())), "") << entry.path();
  }
  EXPECT_GT(files, 0) << folderUnderTests;
}
