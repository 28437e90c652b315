/*
 * Looks up default fields, builds a new catalogue's schema and data folder, and tests an opened
 * catalogue first by field names and then by its version text.
 */
#include "DefaultSchemaU.h"

#include <system_error>

const TDefaultField* FindDefaultField(std::string_view name) {
  for (const TDefaultField& field : DefaultSchema)
    if (field.Name == name) return &field;
  return nullptr;
}

bool ForceDataFolder(const TSDataBase& DataBase) {
  if (DataBase.FileName.empty()) return false;
  const std::filesystem::path folder = DataBase.GetFileDir() / "Data";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories raises no error for an existing folder, so is_directory gives the answer in
  // both cases; a failure leaves it false.
  return std::filesystem::is_directory(folder, error);
}

void AddDefaultFields(TSDataBase& DataBase, const std::filesystem::path& FileName) {
  DataBase.FileName = FileName;
  for (const TDefaultField& field : DefaultSchema) DataBase.AddField(field.Name, field.Caption, 1, field.FieldType);
  DataBase.SetVersion(kCurrentCatalogueVersion);
  ForceDataFolder(DataBase);
}

bool VersionSortsBefore(std::string_view version, std::string_view than) {
  return codepage::CompareStr(version, than) < 0;
}

bool IsDataBaseOutdatedOf(const TSDataBase& DataBase) {
  // A catalogue without CatLabel, or still holding Label or Category, is outdated whatever its
  // version says.
  if (!DataBase.FieldExists("CatLabel")) return true;
  if (DataBase.FieldExists("Label") || DataBase.FieldExists("Category")) return true;
  // ImdbVotes is not looked at: it always comes together with ImdbRating.
  static constexpr std::string_view kLaterFields[] = {
      "Actors",     "Producer",    "ProducedBy", "UserField1",   "UserField2", "UserField3",
      "UserField4", "DebtFromDate", "DebtToDate", "FrameHeight", "FrameWidth", "UserField5",
      "UserField6", "Premiere",    "VideoBitrate", "VideoContainer", "EditDate", "ImdbRating"};
  for (std::string_view name : kLaterFields)
    if (!DataBase.FieldExists(name)) return true;
  // By character order "2.5.100" counts as older than "2.5.22", while the current "2.5.722" does
  // not.
  return VersionSortsBefore(DataBase.Version, "2.5.22");
}
