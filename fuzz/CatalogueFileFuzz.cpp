// The catalogue-file reader on arbitrary bytes: it must refuse or read them, never crash, hang or
// allocate without bound; what it reads must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SDataBaseU.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSDataBase db;
  int lastProgress = -2;
  db.Progress = [&](int, int wParam, int) { lastProgress = wParam; };
  if (!db.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (db.SlotCount() != 0 || db.FieldCount() != 0) std::abort();
    return 0;
  }
  if (db.RecordCount() > db.SlotCount() || lastProgress != db.RecordCount() - 1) std::abort();
  for (int key = 0; key < db.SlotCount(); ++key)
    for (int column = 0; !db.IsDeleted(key) && column < db.FieldCount(); ++column) {
      Variant::TTextBuffer buffer;
      (void)db.ValueRef(key, column).Text(buffer);
    }
  return 0;
}
