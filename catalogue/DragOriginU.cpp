/*
 * Drags are stamped with the process id, a random per-run number and the catalogue serial, written
 * as decimal text under a private MIME format. On a drop that text is parsed back, and all three
 * parts must equal this run's values.
 */
#include "DragOriginU.h"

#include <unistd.h>

#include <QMimeData>
#include <charconv>
#include <random>

#include "CodePageQtU.h"

namespace {

std::uint64_t RunNumber() {
  // Drawn once, on first use, from two random_device draws; a zero result is drawn again, so the
  // run number is never 0.
  static const std::uint64_t number = [] {
    std::random_device device;
    std::uint64_t value = 0;
    while (value == 0) value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return value;
  }();
  return number;
}

template <class T>
bool ReadNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must consume the whole part: trailing characters as in "12x", an empty part or a
  // number out of the type's range all fail.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

TDragOrigin ThisRunDragOrigin(std::uint64_t catalogueSerial) {
  return {static_cast<std::int64_t>(::getpid()), RunNumber(), catalogueSerial};
}

std::string DragOriginText(const TDragOrigin& origin) {
  return std::to_string(origin.Process) + ":" + std::to_string(origin.Run) + ":" + std::to_string(origin.Catalogue);
}

std::optional<TDragOrigin> ParseDragOrigin(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  // Only two colons are looked for; any further colon lands in the last part and makes it fail to
  // parse.
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  TDragOrigin origin;
  if (!ReadNumber(text.substr(0, first), origin.Process) ||
      !ReadNumber(text.substr(first + 1, second - first - 1), origin.Run) ||
      !ReadNumber(text.substr(second + 1), origin.Catalogue))
    return std::nullopt;
  return origin;
}

void PutDragOrigin(QMimeData& data, std::uint64_t catalogueSerial) {
  data.setData(kDragOriginMime, codepage::ToByteArray(DragOriginText(ThisRunDragOrigin(catalogueSerial))));
}

bool IsDragOfThisCatalogue(const QMimeData& data, std::uint64_t catalogueSerial) {
  // Serial 0 never matches, so a caller passing 0 accepts no drag.
  if (catalogueSerial == 0 || !data.hasFormat(kDragOriginMime)) return false;
  const std::optional<TDragOrigin> origin = ParseDragOrigin(codepage::FromByteArray(data.data(kDragOriginMime)));
  return origin && *origin == ThisRunDragOrigin(catalogueSerial);
}
