#pragma once
// The plug-in's log file: one line per call, "[date] time:text", appended while the log is switched on.
// The file is opened and closed for every line, so that it can be read while the host runs.

#include <filesystem>
#include <string>

class TLogging {
 public:
  explicit TLogging(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

  // Switched off: writes nothing and answers true. Otherwise appends "[dd.mm.yyyy] hh:mm:ss:Text" and a
  // line break (creating the file); false when the file cannot be opened or written. Never raises.
  bool WriteLine(const std::string& text) const;

  std::filesystem::path FileName;
  bool Enabled = false;
};
