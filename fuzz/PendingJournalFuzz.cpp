// libFuzzer target of the recovery of a journal of pending file changes left in a catalogue folder; the
// property is in PendingJournalCheck.h.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "FuzzSupport.h"
#include "PendingJournalCheck.h"

namespace {

// The recovery flushes what it changes: in a folder in memory, where the system has one, that costs little.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    char name[] = "/dev/shm/kadrolix-fuzz-XXXXXX";
    if (::access("/dev/shm", W_OK) != 0 || !mkdtemp(name)) return ScratchFolder();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Scratch(), ec);
    });
    return std::filesystem::path(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(
      journal_check::CheckRecovery(std::string_view(reinterpret_cast<const char*>(data), size), Scratch()));
}
