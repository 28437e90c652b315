#pragma once
// What the fuzz targets of file readers share: a scratch folder for the files they write (made once per
// run, removed at its end), and the report of a broken property.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    char name[] = "/tmp/kadrolix-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return std::filesystem::path(name);
  }();
  return folder;
}

// Aborts with the failure, so that libFuzzer keeps the input; 0 when there is none.
inline int ReportFailure(const std::string& failure) {
  if (failure.empty()) return 0;
  std::fprintf(stderr, "%s\n", failure.c_str());
  std::abort();
}
