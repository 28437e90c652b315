#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "CatalogueExportU.h"
#include "ExportFixture.h"
#include "FilmCardExportU.h"
#include "HtmlListExportU.h"
#include "RecordOperationsU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

using FilmCardExport = ExportFixture;

// While it lives, no file of the process may grow past Bytes: a write beyond fails (EFBIG) as a write to a
// full disk fails, wherever the files lie and whoever runs the test.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, signal_);
  }
  bool Set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
  void (*signal_)(int) = SIG_DFL;
};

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

// An image the disk refuses is told with its record's title, the reason and the file as the user will find
// it: never a staging folder of the export, never a slot number in place of the record.
TEST_F(FilmCardExport, AnImageThatCannotBeWrittenIsToldWithTheTitleAndTheReason) {
  const int key = AddRecord({{{"Name", "Большой кадр"_w}, {"Year", "1999"}}, 1, ""});
  Save();
  // A JPEG's start, so that the catalogue export copies it as it stands, and too large to be written below.
  WriteBytes(RecordFolderPath(dir / "cat", key) / "000.jpg", "\xFF\xD8\xFF" + std::string(256 << 10, 'x'));
  const std::string cardFiles = codepage::ToUtf8(GetRecordFileTitle(db, key, kMaxCardTitleBytes) + ".html.files");
  const struct {
    const char* name;
    std::function<TExportResult(TExportSource)> run;
    fs::path image;  // where the copy was to stand
  } cases[] = {
      {"an HTML list with cards",
       [&](TExportSource source) {
         source.Export.IsExportListWithFilmcards = true;
         return ExportHtmlList(source, dir / "list" / "list.html", {});
       },
       dir / "list" / "filmcards" / std::to_string(key) / "000.jpg"},
      {"film cards", [&](TExportSource source) { return ExportFilmCards(source, dir / "cards", {}); },
       dir / "cards" / cardFiles / "000.jpg"},
      {"a catalogue", [&](TExportSource source) { return ExportCatalogueFile(source, dir / "copy" / "Copy.kxb", {}); },
       RecordFolderPath(dir / "copy", 0) / "000.jpg"},
  };
  const TFileSizeLimit limit(64 << 10);
  if (!limit.Set()) GTEST_SKIP() << "the file size limit cannot be set here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TExportResult result = c.run(Source({key}));
    EXPECT_TRUE(result.Aborted);
    const std::string told = codepage::ToUtf8(result.Error);
    EXPECT_NE(told.find(codepage::ToUtf8(std::string("Не удалось скопировать изображение записи «Большой кадр (1999)» в "_w) +
                                         PathText(c.image) + ": " + WriteFailureReason(EFBIG) + ".")),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find(".filmcards.tmp"), std::string::npos) << told;
  }
}
