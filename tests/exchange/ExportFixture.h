#pragma once
// A small catalogue for the export tests: "cat/Films.kxb" in a temporary folder with the default fields,
// records given by value, JPEG images drawn in code with their thumbnails, descriptions and a category
// tree; and the export source over chosen keys with fixed settings values.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ExportSourceU.h"
#include "ImageProcU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "TempFolder.h"
#include "TestFiles.h"

struct TExportRecord {
  std::vector<std::pair<std::string_view, std::string_view>> Values;
  int Images = 0;
  std::string_view Description;
};

class ExportFixture : public ::testing::Test {
 protected:
  ExportFixture() {
    catalogueFile = dir / "cat" / "Films.kxb";
    AddDefaultFields(db, catalogueFile);
    db.CreationDate = "01.02.2020";
    tree = std::make_unique<TCatTree>(&db);
  }

  // Adds a record and its files; returns its key.
  int AddRecord(const TExportRecord& record) {
    const int key = db.AppendRecord();
    for (const auto& [field, value] : record.Values) db.SetValue(key, field, Variant(value));  // converted by the field type
    const std::filesystem::path folder = GetRecordFolderOf(db, key);
    TPathList images;
    for (int i = 0; i < record.Images; ++i) {
      QImage picture(40 + 10 * i, 60, QImage::Format_RGB888);
      picture.fill(QColor(200, 40 * (key + 1) % 255, 30 * i));
      QPainter(&picture).drawLine(0, 0, 39, 59);
      const std::filesystem::path file = folder / (ImageNumberText(i) + ".jpg");
      SaveBitmapAsJpeg(picture, file);
      images.push_back(file);
    }
    MakeThumbnails(db, key, images, 32, 32);
    if (!record.Description.empty()) SaveTextToFile(std::string(record.Description), folder / kDescriptionFile);
    return key;
  }

  void Save() {
    std::string error;
    ASSERT_TRUE(db.SaveToFile(catalogueFile, &error)) << error;
  }

  TExportSource Source(const std::vector<int>& keys) {
    TExportSource source = MakeExportSource(db, keys, deletions, tree.get());
    source.Image.ThumbnailWidth = source.Image.ThumbnailHeight = 32;
    source.Today = "05.03.2010";
    source.CardOptions.ProgramFolder = dir / "program";
    return source;
  }

  TTempFolder dir;
  std::filesystem::path catalogueFile;
  TSDataBase db;
  std::unique_ptr<TCatTree> tree;
  TPathList deletions;
};
