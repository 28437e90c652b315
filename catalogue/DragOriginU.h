#pragma once
// Where a drag of records or tree nodes began. Record keys, category ids and filter ids mean something only
// in the catalogue they were taken from: the same numbers dropped from another copy of the program (another
// catalogue, or the same file opened there) would name other records here. So every such drag carries its
// origin, this run and the open catalogue, and a drop is taken only when both are this run's and the
// catalogue open now. Dropped files are another matter and carry none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QMimeData;

inline constexpr const char* kDragOriginMime = "application/x-kadrolix-drag-origin";

struct TDragOrigin {
  std::int64_t Process = 0;     // the process id
  std::uint64_t Run = 0;        // drawn once per run: process ids repeat across machines and containers
  std::uint64_t Catalogue = 0;  // the serial of the open catalogue the drag began in (TOpenCatalogue::Serial)
  bool operator==(const TDragOrigin&) const = default;
};

// This run's origin for the catalogue of that serial.
TDragOrigin ThisRunDragOrigin(std::uint64_t catalogueSerial);
// "process:run:catalogue" in decimal, and back (none for anything else).
std::string DragOriginText(const TDragOrigin& origin);
std::optional<TDragOrigin> ParseDragOrigin(std::string_view text);

// Puts this run's origin for the catalogue into the drag's data.
void PutDragOrigin(QMimeData& data, std::uint64_t catalogueSerial);
// Whether the drag's data began in this run, in the catalogue of that serial; false without an origin.
bool IsDragOfThisCatalogue(const QMimeData& data, std::uint64_t catalogueSerial);
