/*
 * Makes a fresh, uniquely named folder through mkdtemp when built, and removes it with all its
 * contents when destroyed.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TTempFolder::TTempFolder(const std::filesystem::path& base) {
  const std::filesystem::path in = base.empty() ? std::filesystem::temp_directory_path() : base;
  std::string pattern = (in / "kadrolix-test-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so pattern then holds the made folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
