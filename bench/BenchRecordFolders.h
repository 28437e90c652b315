#pragma once
// The record folders of the benches' catalogues, as a collector's hold them: every tenth record's folder
// with a cover, every fifth with a description.

#include <filesystem>
#include <fstream>

#include "RecordFolderU.h"

namespace bench {

// Image is copied as each cover.
inline void FillRecordFolders(const std::filesystem::path& catalogueDir, int records,
                              const std::filesystem::path& image) {
  for (int key = 0; key < records; key += 5) {
    const std::filesystem::path folder = RecordFolderPath(catalogueDir, key);
    std::filesystem::create_directories(folder);
    if (key % 10 == 0) std::filesystem::copy_file(image, folder / "000.jpg");
    std::ofstream(folder / kDescriptionFile, std::ios::binary) << "About film " << key << "\r\n";
  }
}

}  // namespace bench
