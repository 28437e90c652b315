#include "TempFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kadrolix-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
