#pragma once
// What the catalogue import promises for any source file; shared by the corpus test and the fuzz target.
// The bytes are written as the source catalogue in Folder and imported, with images and descriptions, into
// a catalogue that already holds the smallest and the largest film number: a file that is no catalogue is
// refused with a message before anything is added; a read one gives one record per live source record,
// each with a film number of its own, and the target is written and read back whole. Returns "" when that
// holds, else what is wrong.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogueImportU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "SDataBaseU.h"

namespace catalogue_import_check {

inline std::string CheckImport(std::string_view bytes, const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "source.kxb";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return "the source could not be written";
  }
  TImportLog log;
  TSourceCatalogue source;
  try {
    source = ReadSourceCatalogue(file, log);
  } catch (const Exception& e) {
    return std::string_view(e.what()).empty() ? "a refusal without a message" : "";
  }
  const TSDataBase& from = *source.DataBase;
  int live = 0;
  for (int key = 0; key < from.SlotCount(); ++key) live += from.IsDeleted(key) ? 0 : 1;

  TOpenCatalogue target;
  target.DataBase = std::make_unique<TSDataBase>();
  TSDataBase& db = *target.DataBase;
  AddDefaultFields(db, folder / "t" / "target.kxb");
  for (std::int32_t film : {1, 2147483647}) db.SetValue(db.AppendRecord(), "NFilm", Variant(film));
  TImportOptions options;
  options.Images = options.Descriptions = true;
  options.Today = options.Rows.Today = "15.12.2026";
  std::vector<int> keys;
  try {
    AppendCatalogueRecords(source, target, options, log, keys);
  } catch (const Exception& e) {
    return std::string("the import failed: ") + e.what();
  }
  if (static_cast<int>(keys.size()) != live) return "not one record per live source record";
  std::set<int> films = {1, 2147483647};
  for (int key : keys) {
    const int film = db.GetValue(key, "NFilm").ToInteger();
    if (film <= 0 || !films.insert(film).second) return "a film number given twice or none";
  }
  std::string saved;
  if (!db.SaveToMemory(saved)) return "the target could not be written";
  TSDataBase again;
  if (!again.LoadFromMemory(saved) || again.RecordCount() != db.RecordCount())
    return "the target does not read back whole";
  return {};
}

}  // namespace catalogue_import_check
