// libFuzzer target of the recovery of a journal of pending file changes left in a catalogue folder; the
// property is in PendingJournalCheck.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "PendingJournalCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ReportFailure(
      journal_check::CheckRecovery(std::string_view(reinterpret_cast<const char*>(data), size), ScratchFolder()));
}
