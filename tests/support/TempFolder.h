#pragma once
// A fresh temporary folder for one test, removed with everything in it afterwards.

#include <filesystem>

class TTempFolder {
 public:
  // Made in the system's temporary folder, or in Base when one is given.
  explicit TTempFolder(const std::filesystem::path& base = {});
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
