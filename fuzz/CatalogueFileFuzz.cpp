// The catalogue-file reader on arbitrary bytes: it must refuse or read them, never crash, hang or
// allocate without bound; what it reads must be consistent, and must be written back so that it reads
// again with the same header, fields, slots and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "SDataBaseU.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSame(const TSDataBase& a, const TSDataBase& b) {
  Check(a.Signature == b.Signature && a.Version == b.Version && a.HeaderNote == b.HeaderNote &&
        a.HeaderText == b.HeaderText && a.HeaderFlag == b.HeaderFlag && a.Login == b.Login &&
        a.Password == b.Password && a.CreationDate == b.CreationDate && a.ModificationDate == b.ModificationDate);
  Check(a.Reserved.bytes == b.Reserved.bytes && a.Reserved.texts == b.Reserved.texts);
  Check(std::memcmp(a.Reserved.numbers.data(), b.Reserved.numbers.data(), sizeof a.Reserved.numbers) == 0);
  Check(a.Strings == b.Strings);
  Check(a.FieldCount() == b.FieldCount() && a.SlotCount() == b.SlotCount() && a.RecordCount() == b.RecordCount());
  for (int column = 0; column < a.FieldCount(); ++column) {
    const TdbFieldInfo &fa = a.Field(column), &fb = b.Field(column);
    Check(fa.GetName() == fb.GetName() && fa.GetCaption() == fb.GetCaption() &&
          fa.GetFieldType() == fb.GetFieldType() && fa.GetVisible() == fb.GetVisible());
  }
  for (int key = 0; key < a.SlotCount(); ++key) {
    Check(a.IsDeleted(key) == b.IsDeleted(key));
    for (int column = 0; !a.IsDeleted(key) && column < a.FieldCount(); ++column)
      Check(a.ValueRef(key, column) == b.ValueRef(key, column));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSDataBase db;
  int lastProgress = -2;
  db.Progress = [&](int, int wParam, int) { lastProgress = wParam; };
  std::string reason;
  if (!db.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size), &reason)) {
    Check(db.SlotCount() == 0 && db.FieldCount() == 0 && !reason.empty());
    return 0;
  }
  Check(db.RecordCount() <= db.SlotCount() && lastProgress == db.RecordCount() - 1);
  for (int key = 0; key < db.SlotCount(); ++key)
    for (int column = 0; !db.IsDeleted(key) && column < db.FieldCount(); ++column) {
      Variant::TTextBuffer buffer;
      (void)db.ValueRef(key, column).Text(buffer);
    }
  // What was accepted is written back and reads again the same.
  std::string saved;
  Check(db.SaveToMemory(saved));
  TSDataBase again;
  Check(again.LoadFromMemory(saved));
  CheckSame(db, again);
  return 0;
}
