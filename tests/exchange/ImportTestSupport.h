/*
 * Builds catalogues, records, record images and saved descriptions on disk for the import tests,
 * writing through the record folder helpers.
 */
#pragma once
// Catalogues on disk for the import tests.

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "CodePageQtU.h"
#include "DefaultSchemaU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

// A catalogue of the current schema for File, with a view, not saved.
inline std::unique_ptr<TOpenCatalogue> NewCatalogue(const std::filesystem::path& file) {
  auto open = std::make_unique<TOpenCatalogue>();
  open->DataBase = std::make_unique<TSDataBase>();
  AddDefaultFields(*open->DataBase, file);
  open->DataBase->Signature = kCatalogueSignature;
  open->DataBase->SetVersion(kCurrentCatalogueVersion);
  // The view is made only after the fields, signature and version are set on the database.
  open->DataSet = std::make_unique<TSDataSet>(open->DataBase);
  return open;
}

inline int AddRecord(TSDataBase& db, std::string_view name, int film) {
  // AppendRecord may return a deleted slot's key once the catalogue has been saved, so callers
  // keep the returned key.
  const int key = db.AppendRecord();
  db.SetValue(key, "Name", Variant(name));
  db.SetValue(key, "NFilm", Variant(static_cast<std::int32_t>(film)));
  return key;
}

// A small JPEG image file in the record's folder.
inline void PutImage(const std::filesystem::path& catalogueDir, int key, const char* name, QColor colour) {
  const std::filesystem::path folder = RecordFolderPath(catalogueDir, key);
  std::filesystem::create_directories(folder);
  // A 40×30 picture in one colour, so that differently coloured images give different file bytes.
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  image.save(codepage::PathToQString(folder / name), "JPG");
}

inline void PutDescription(const std::filesystem::path& catalogueDir, int key, std::string_view text) {
  std::filesystem::create_directories(RecordFolderPath(catalogueDir, key));
  // Written as the saved description file, not the staged one.
  SaveTextToFile(std::string(text), RecordFolderPath(catalogueDir, key) / kDescriptionFile);
}

inline void Save(TSDataBase& db) {
  std::string error;
  // Throws the save error, so a broken fixture stops the test instead of passing unnoticed.
  if (!db.SaveToFile(db.FileName, &error)) throw std::runtime_error(error);
}
