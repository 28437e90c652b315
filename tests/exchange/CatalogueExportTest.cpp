#include <gtest/gtest.h>

#include "CatalogueExportU.h"
#include "CodePageQtU.h"
#include "ExportFixture.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

class CatalogueExport : public ExportFixture {
 protected:
  void SetUp() override {
    keys = {AddRecord({{{"Name", "Первый"_w}, {"Year", "2001"}}, 2, "Описание <b>первого</b>"_w}),
            AddRecord({{{"Name", "Второй"_w}, {"Year", "2002"}}, 0, ""}),
            AddRecord({{{"Name", "Третий"_w}, {"Rating", "7"}}, 1, "Третье"_w})};
    // A staged description is a change the open catalogue has not saved: the export leaves it.
    SaveTextToFile(std::string("не сохранено"_w), RecordFolderPath(dir / "cat", keys[1]) / kStagedDescriptionFile);
    Save();
    target = dir / "out" / "Export.kxb";
  }

  std::vector<int> keys;
  fs::path target;
};

}  // namespace

// Three records in selection order become keys 0, 1, 2 of a catalogue that opens with their values,
// their images renumbered from 000.jpg with thumbnails, and their saved descriptions.
TEST_F(CatalogueExport, WritesTheRecordsInSelectionOrderWithImagesAndDescriptions) {
  // An old record folder left in the target's Data folder: its files must not join the new record.
  WriteBytes(dir / "out" / "Data" / "0" / "007.jpg", "old");
  WriteBytes(dir / "out" / "Data" / "0" / kDescriptionFile, "old");
  int steps = 0;
  TExportControl control;
  control.Step = [&](int done, int total) {
    ++steps;
    EXPECT_EQ(total, 3);
    EXPECT_EQ(done, steps);
  };
  const TExportResult result = ExportCatalogueFile(Source({keys[2], keys[0], keys[1]}), target, control);
  EXPECT_EQ(result.Exported, 3);
  EXPECT_FALSE(result.Aborted);
  EXPECT_EQ(result.Error, "");

  TSDataBase copy;
  std::string error;
  ASSERT_TRUE(copy.LoadFromFile(target, &error)) << error;
  EXPECT_EQ(copy.Signature, "Kadrolix");
  EXPECT_EQ(copy.CreationDate, "05.03.2010");
  ASSERT_EQ(copy.RecordCount(), 3);
  EXPECT_EQ(copy.GetValue(0, "Name").AsString(), "Третий"_w);
  EXPECT_EQ(copy.GetValue(0, "Rating").AsString(), "7");
  EXPECT_EQ(copy.GetValue(1, "Name").AsString(), "Первый"_w);
  EXPECT_EQ(copy.GetValue(2, "Year").AsString(), "2002");

  const fs::path data = dir / "out" / "Data";
  std::vector<std::string> names;
  for (const auto& [name, bytes] : FolderSnapshot(data / "0")) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"000.jpg", kDescriptionFile, "Thumbnails", "Thumbnails/000.jpg"}));
  EXPECT_EQ(ReadBytes(data / "0" / kDescriptionFile), "Третье\r\n"_w);
  EXPECT_EQ(ReadBytes(data / "1" / "000.jpg"), ReadBytes(dir / "cat" / "Data" / std::to_string(keys[0]) / "000.jpg"));
  EXPECT_EQ(ReadBytes(data / "1" / "001.jpg"), ReadBytes(dir / "cat" / "Data" / std::to_string(keys[0]) / "001.jpg"));
  EXPECT_TRUE(fs::exists(data / "1" / kThumbnailFolderName / "001.jpg"));
  EXPECT_EQ(ReadBytes(data / "1" / kDescriptionFile), "Описание <b>первого</b>\r\n"_w);
  EXPECT_FALSE(fs::exists(data / "2" / kDescriptionFile));
}

// A cancel ends the export after the current record; the new catalogue holds the records done.
TEST_F(CatalogueExport, CancelKeepsTheRecordsDone) {
  int done = 0;
  TExportControl control;
  control.Cancelled = [&] { return done >= 1; };
  control.Step = [&](int d, int) { done = d; };
  const TExportResult result = ExportCatalogueFile(Source(keys), target, control);
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Exported, 1);
  TSDataBase copy;
  std::string error;
  ASSERT_TRUE(copy.LoadFromFile(target, &error)) << error;
  EXPECT_EQ(copy.RecordCount(), 1);
}

// A record whose image cannot be copied stops the export with a message naming the files written; the
// records before it stay in the saved catalogue and the failed one is not kept half made.
TEST_F(CatalogueExport, AFailedRecordStopsWithTheFilesWritten) {
  WriteBytes(dir / "cat" / "Data" / std::to_string(keys[2]) / "001.jpg", "not a picture");
  const TExportResult result = ExportCatalogueFile(Source(keys), target, {});
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Exported, 2);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_NE(result.Error.find(PathText(dir / "cat" / "Data" / std::to_string(keys[2]) / "001.jpg")), std::string::npos);
  EXPECT_NE(result.Error.find(PathText(dir / "out" / "Data" / "0" / "001.jpg")), std::string::npos);
  EXPECT_NE(result.Error.find(PathText(target)), std::string::npos);
  TSDataBase copy;
  std::string error;
  ASSERT_TRUE(copy.LoadFromFile(target, &error)) << error;
  EXPECT_EQ(copy.RecordCount(), 2);
}

// A JPEG with its own thumbnail is copied with it byte for byte; one without a thumbnail, and a picture that
// is no JPEG though named so, are added anew: each gets a JPEG and a thumbnail made from it. A record
// without files gets no folder.
TEST_F(CatalogueExport, ImagesWithoutTheirThumbnailOrNotJpegAreAddedAnew) {
  const fs::path source = RecordFolderPath(dir / "cat", keys[0]);
  fs::remove(source / kThumbnailFolderName / "001.jpg");
  QImage picture(30, 20, QImage::Format_RGB888);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(codepage::PathToQString(source / "002.jpg"), "PNG"));
  const TExportResult result = ExportCatalogueFile(Source({keys[0], keys[1]}), target, {});
  ASSERT_EQ(result.Error, "");
  const fs::path copied = dir / "out" / "Data" / "0";
  EXPECT_EQ(ReadBytes(copied / "000.jpg"), ReadBytes(source / "000.jpg"));
  EXPECT_EQ(ReadBytes(copied / kThumbnailFolderName / "000.jpg"), ReadBytes(source / kThumbnailFolderName / "000.jpg"));
  for (const char* name : {"001.jpg", "002.jpg"}) {
    SCOPED_TRACE(name);
    for (const fs::path& file : {copied / name, copied / kThumbnailFolderName / name}) {
      const std::string bytes = ReadBytes(file);
      ASSERT_GT(bytes.size(), 3u);
      EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "Data" / "1"));
}

// A catalogue named near the file system's limit is exported whole. An export whose catalogue file cannot be
// saved at its end takes back the record folders it made, says so, and leaves whatever stands in the file's
// place.
TEST_F(CatalogueExport, AnExportIsMadeWholeOrTakenBack) {
  std::string name;
  for (int i = 0; i < 118; ++i) name += "Ж";
  const fs::path longName = dir / "long" / (name + ".kxb");
  TExportResult result = ExportCatalogueFile(Source(keys), longName, {});
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.Exported, 3);
  TSDataBase copy;
  std::string error;
  ASSERT_TRUE(copy.LoadFromFile(longName, &error)) << error;
  EXPECT_EQ(copy.RecordCount(), 3);

  // A folder comes to stand in the catalogue file's place while the records are written.
  TExportControl control;
  control.Step = [&](int done, int total) {
    if (done < total) return;
    fs::remove(target);
    fs::create_directories(target / "someone's");
  };
  result = ExportCatalogueFile(Source(keys), target, control);
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Exported, 0);
  EXPECT_NE(result.Error.find("Экспорт отменён: записанные им файлы удалены."_w), std::string::npos) << result.Error;
  EXPECT_FALSE(fs::exists(dir / "out" / "Data"));
  EXPECT_TRUE(fs::is_directory(target / "someone's"));
}
