#pragma once
// A disk that has no room left for one file: while the object lives, every rewrite of File fails as a full
// disk answers (ENOSPC), whichever thread writes it; everything else is written as ever.

#include <cerrno>
#include <filesystem>

#include "SafeFileU.h"

class TFullDiskFor {
 public:
  explicit TFullDiskFor(const std::filesystem::path& file) {
    const std::filesystem::path full = file.lexically_normal();
    SetWriteFault(
        [full](const std::filesystem::path& target) { return target.lexically_normal() == full ? ENOSPC : 0; });
  }
  ~TFullDiskFor() { SetWriteFault(nullptr); }
  TFullDiskFor(const TFullDiskFor&) = delete;
  TFullDiskFor& operator=(const TFullDiskFor&) = delete;
};
