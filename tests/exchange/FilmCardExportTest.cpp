#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "FilmCardExportU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

using FilmCardExport = ExportFixture;

bool IsValidUtf8(const std::string& text) {
  std::string copy = text;
  return codepage::ToUtf8(codepage::FromUtf8(text)) == copy;
}

}  // namespace

// A card with images copies them with their thumbnails into its image folder and points at the copies;
// a card without images makes no image folder; images queued for deletion are left out.
TEST_F(FilmCardExport, CardsCopyTheirImagesBesideThem) {
  const int with = AddRecord({{{"Name", "С картинками"_w}, {"Year", "2001"}}, 3, ""});
  const int without = AddRecord({{{"Name", "Без"_w}}, 0, ""});
  Save();
  deletions.push_back(RecordFolderPath(dir / "cat", with) / "001.jpg");
  const TExportResult result = ExportFilmCards(Source({with, without}), dir / "cards", {});
  EXPECT_EQ(result.Exported, 2);
  EXPECT_EQ(result.Error, "");
  const fs::path card = dir / "cards" / codepage::ToUtf8("С картинками (2001).html"_w);
  const fs::path files = dir / "cards" / codepage::ToUtf8("С картинками (2001).html.files"_w);
  const std::string html = ReadBytes(card);
  for (const char* image : {"000.jpg", "002.jpg"}) {
    EXPECT_EQ(ReadBytes(files / image), ReadBytes(RecordFolderPath(dir / "cat", with) / image));
    EXPECT_TRUE(fs::is_regular_file(files / "Thumbnails" / image));
  }
  EXPECT_FALSE(fs::exists(files / "001.jpg"));
  EXPECT_NE(html.find(PercentEncode(codepage::ToUtf8("С картинками (2001).html.files"_w))), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(dir / "cards" / codepage::ToUtf8("Без.html"_w)));
  EXPECT_FALSE(fs::exists(dir / "cards" / codepage::ToUtf8("Без.html.files"_w)));
}

// A long title is cut so that the card's name and its image folder's name each stay within 255 bytes of
// UTF-8 and no character is split.
TEST_F(FilmCardExport, LongTitlesAreCutByBytesOfTheirNames) {
  const std::string name = std::string(120, '\xC6').append("x").append(100, '\xC6');
  const int key = AddRecord({{{"Name", name}}, 1, ""});
  Save();
  const TExportResult result = ExportFilmCards(Source({key}), dir / "cards", {});
  ASSERT_EQ(result.Error, "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "cards")) names.push_back(entry.path().filename().native());
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(IsValidUtf8(name)) << name;
  }
}

// A card that cannot be written stops the export: it is counted as failed, never as exported, and the
// message names the card and the files written before it.
TEST_F(FilmCardExport, AFailedCardIsCountedAndReported) {
  const int a = AddRecord({{{"Name", "A"}}, 1, ""});
  const int b = AddRecord({{{"Name", "B"}}, 0, ""});
  const int c = AddRecord({{{"Name", "C"}}, 0, ""});
  Save();
  fs::create_directories(dir / "cards" / "B.html");  // a folder where the card should go
  int steps = 0;
  TExportControl control;
  control.Step = [&](int, int) { ++steps; };
  const TExportResult result = ExportFilmCards(Source({a, b, c}), dir / "cards", control);
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Exported, 1);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_EQ(steps, 1);
  EXPECT_NE(result.Error.find("B.html"), std::string::npos);
  EXPECT_NE(result.Error.find(PathText(dir / "cards" / "A.html")), std::string::npos);
  EXPECT_NE(result.Error.find(PathText(dir / "cards" / "A.html.files" / "000.jpg")), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "cards" / "C.html"));
}
