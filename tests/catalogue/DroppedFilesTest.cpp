// The work of a drop job without a window: what it stores, what a cancel leaves, what is removed when the
// outcome is not taken, and when the record it was meant for counts as still there.
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "DroppedFilesU.h"
#include "EventLoop.h"
#include "PictureFixtures.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

class DroppedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(picture.parent_path());
    SavePicture(SolidPicture(40, 30, Qt::red), picture, "JPG");
    WriteBytes(notes, "first\nsecond");
    WriteBytes(broken, "not a picture");
  }
  TDropInput Input(std::vector<fs::path> files) const {
    TDropInput input;
    input.CatalogueDir = folder.path();
    input.Key = 3;
    input.Files = std::move(files);
    return input;
  }
  std::size_t Stored() const {
    TPathList list;
    ListJpegFiles(list, RecordFolderPath(folder.path(), 3));
    return list.size();
  }

  TTempFolder folder;
  fs::path picture = folder / "in" / "poster.jpg";
  fs::path notes = folder / "in" / "Notes.TXT";
  fs::path broken = folder / "in" / "broken.jpg";
};

}  // namespace

TEST_F(DroppedFiles, TextsAreReadPicturesStoredAndRefusalsKeptInOrder) {
  TDropInput input = Input({notes, picture, broken, folder / "in" / "gone.txt"});
  input.ListImages = true;
  TDropOutcome outcome;
  StoreDroppedFiles(input, outcome);
  ASSERT_EQ(outcome.Files.size(), 4u);
  EXPECT_TRUE(outcome.Files[0].IsText);
  EXPECT_EQ(outcome.Files[0].Text, "first\r\nsecond\r\n");
  EXPECT_EQ(outcome.Files[1].Stored, RecordFolderPath(folder.path(), 3) / "000.jpg");
  EXPECT_TRUE(fs::exists(GetThumbnailFileName(outcome.Files[1].Stored)));
  EXPECT_TRUE(outcome.Files[2].Stored.empty());
  EXPECT_FALSE(outcome.Files[3].Found);
  EXPECT_EQ(outcome.Images, (TPathList{outcome.Files[1].Stored}));
  // Not taken: the stored picture and its thumbnail go; the dropped files stay.
  RemoveStoredImages(outcome);
  EXPECT_EQ(Stored(), 0u);
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(outcome.Files[1].Stored)));
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_TRUE(fs::exists(notes));
}

// A dropped text from outside is read as the auto-fill reads description files: UTF-8 when it reads as UTF-8
// (composed), Windows-1251 otherwise; letters the code page lacks are '?' and the drop says so.
TEST_F(DroppedFiles, TextsInUtf8OrWindows1251AreReadAsTheUserWroteThem) {
  const struct {
    const char* name;
    std::string bytes;
    std::string_view text;
    bool lost;
  } cases[] = {
      {"utf8.txt", "Русское описание\nё", "Русское описание\r\nё\r\n"_w, false},
      {"nfd.txt", "Мои\u0306 е\u0308жик", "Мой ёжик\r\n"_w, false},
      {"cp1251.txt", std::string("Русское описание"_w), "Русское описание\r\n"_w, false},
      {"greek.txt", "Ο Θίασος. Русский текст.", "? ??????. Русский текст.\r\n"_w, true},
  };
  std::vector<fs::path> files;
  for (const auto& c : cases) {
    files.push_back(folder / "in" / c.name);
    WriteBytes(files.back(), c.bytes);
  }
  TDropOutcome outcome;
  StoreDroppedFiles(Input(files), outcome);
  ASSERT_EQ(outcome.Files.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(outcome.Files[i].Text, cases[i].text);
    EXPECT_EQ(outcome.Files[i].LostLetters, cases[i].lost);
  }
  EXPECT_EQ(LostLettersNotice(files[3]), "В тексте файла \"greek.txt\" есть знаки, которых нет в кодировке Windows-1251. "
                                         "В описании они заменены знаком \"?\"."_w);
}

// Pictures that were not copied (an auto-fill entry) are the user's own: never removed.
TEST_F(DroppedFiles, UncopiedPicturesAreNeverRemoved) {
  TDropInput input = Input({picture});
  input.CopyImages = false;
  TDropOutcome outcome;
  StoreDroppedFiles(input, outcome);
  ASSERT_EQ(outcome.Files.size(), 1u);
  EXPECT_EQ(outcome.Files[0].Stored, picture);
  RemoveStoredImages(outcome);
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(Stored(), 0u);
}

// A job destroyed before its work is taken leaves nothing in the record folder, whether it ran or not.
TEST_F(DroppedFiles, AJobNotTakenLeavesNothing) {
  for (const bool take : {false, true}) {
    {
      auto job = std::make_unique<TDropJob>(Input({picture, picture}), [take](TDropOutcome&) { return take; });
      job->Job().Start();
      ASSERT_TRUE(WaitFor([&] { return job->Job().IsFinished(); }));
    }
    RunFor(10);
    EXPECT_EQ(Stored(), take ? 2u : 0u) << take;
    DeleteRecordFolder(folder.path(), 3);
  }
  auto cancelled = std::make_unique<TDropJob>(Input({picture, picture, picture}), [](TDropOutcome&) { return true; });
  cancelled->Job().Start();
  cancelled.reset();
  EXPECT_EQ(Stored(), 0u);
}

TEST_F(DroppedFiles, TheTargetIsTheSameLiveRecordOfTheSameLayout) {
  TSDataBase db, other;
  for (TSDataBase* d : {&db, &other}) {
    d->AddField("Name", "", 1, "string[10]");
    for (int i = 0; i < 3; ++i) d->AppendRecord();
  }
  const TDropTarget target = TDropTarget::Of(db, 1);
  EXPECT_TRUE(target.StillThere(&db));
  db.SetValue(1, "Name", Variant("x"));  // a value change keeps it
  EXPECT_TRUE(target.StillThere(&db));
  EXPECT_FALSE(target.StillThere(nullptr));
  EXPECT_FALSE(target.StillThere(&other));
  db.DeleteRecord(1);
  EXPECT_FALSE(target.StillThere(&db));
  const TDropTarget second = TDropTarget::Of(db, 2);
  db.AddField("Note", "", 1, "string[10]");
  EXPECT_FALSE(second.StillThere(&db));
}
