#pragma once
// A file's size and modification time, to tell whether a file was written since it was last looked at.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

struct TFileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  bool operator==(const TFileStamp&) const = default;

  // Nothing for a missing or unreadable file.
  static std::optional<TFileStamp> Of(const std::filesystem::path& file) {
    std::error_code error;
    TFileStamp stamp;
    stamp.size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    stamp.time = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    return stamp;
  }
};
