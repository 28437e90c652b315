// libFuzzer target of the backup archive's test: any file is tested as libzip alone would test it, and the
// central directory reader stays within it (fuzz/BackupArchiveCheck.h).
#include <cstdint>

#include "BackupArchiveCheck.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(backup_archive_check::CheckArchive(
      std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
