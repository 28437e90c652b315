/*
 * Appends one time-stamped line per call to the log file, opening and closing the file each time
 * and turning every failure, thrown or returned, into false.
 */
#include "LoggingU.h"

#include <cstdio>
#include <ctime>

bool TLogging::WriteLine(const std::string& text) const {
  if (!Enabled) return true;
  try {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return false;
    char stamp[40];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "[%d.%m.%Y] %H:%M:%S:", &local);
    std::string line(stamp, n);
    line += text;
    line += "\r\n";
    std::FILE* file = std::fopen(FileName.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // A failing close also answers false.
    return std::fclose(file) == 0 && written;
  } catch (...) {
    return false;
  }
}
