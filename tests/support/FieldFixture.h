#pragma once
// Small catalogues for tests: fields given as a table, and integer lists from a brace list.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "IntegerListU.h"
#include "SDataBaseU.h"

struct TFieldSpec {
  std::string_view name;
  std::string_view caption;
  std::string_view type;
  std::uint8_t visible = 1;
};

// Adds the fields in order; a field the database refuses fails the test by its exception.
inline void AddFields(TSDataBase& db, std::initializer_list<TFieldSpec> fields) {
  for (const TFieldSpec& field : fields) db.AddField(field.name, field.caption, field.visible, field.type);
}

inline TIntegerList ListOf(std::initializer_list<int> values) {
  TIntegerList list;
  for (int v : values) list.Add(v);
  return list;
}
