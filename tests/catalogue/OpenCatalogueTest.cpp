#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "PendingJournalU.h"
#include "PictureFixtures.h"
#include "RecordFolderU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TextFormsU.h"
#include "dmMainU.h"
#include "Failures.h"

namespace fs = std::filesystem;

namespace {

// The fields of a new catalogue, held against the corpus file that tools/make_catalogue_corpus.py writes
// from its own table of the schema, so a change of the default fields cannot pass unnoticed in both places.
void ExpectNewCatalogueFields(const TSDataBase& db) {
  TSDataBase expected;
  ASSERT_TRUE(expected.LoadFromFile(fs::path(KADROLIX_TEST_SOURCE_DIR) / "catalogue" / "corpus" / "catalogue" /
                                    "valid-default-fields.kxb", nullptr));
  ASSERT_EQ(db.FieldCount(), expected.FieldCount());
  for (int i = 0; i < db.FieldCount(); ++i) {
    SCOPED_TRACE(expected.Field(i).GetName());
    EXPECT_EQ(db.Field(i).GetName(), expected.Field(i).GetName());
    EXPECT_EQ(db.Field(i).GetCaption(), expected.Field(i).GetCaption());
    EXPECT_EQ(db.Field(i).GetFieldType(), expected.Field(i).GetFieldType());
    EXPECT_EQ(db.Field(i).GetVisible(), 1);
  }
}

class OpenCatalogue : public ::testing::Test {
 protected:
  TScopedOpenCatalogue state;
  TScopedScriptedServices services;
  TTempFolder temp;
};

TEST_F(OpenCatalogue, NewCatalogueHasTheDefaultFieldsAndRoundTripsThroughItsFile) {
  services->today = EncodeDate(2024, 3, 9);
  const fs::path file = temp / "sub" / "Фильмы.kxb";
  fs::create_directories(file.parent_path());
  CreateNewDataBase(file);
  ASSERT_TRUE(MainDataBase());
  ASSERT_TRUE(MainDataSet());
  EXPECT_EQ(MainDataSet()->DataBase(), MainDataBase().get());
  ASSERT_TRUE(CatTree() && FilterStore());
  EXPECT_EQ(CatTree()->Database, MainDataBase().get());
  EXPECT_EQ(FilterStore()->FileName, file.parent_path() / "Data" / "Filter.ini");
  ExpectNewCatalogueFields(*MainDataBase());
  EXPECT_EQ(MainDataBase()->RecordCount(), 0);
  EXPECT_EQ(MainDataBase()->Version, "2.5.722");
  EXPECT_EQ(MainDataBase()->Signature, "Kadrolix");
  EXPECT_EQ(MainDataBase()->CreationDate, "09.03.2024");
  EXPECT_EQ(MainDataBase()->ModificationDate, "");
  EXPECT_EQ(MainDataBase()->Login, "");
  EXPECT_EQ(MainDataBase()->Password, "");
  EXPECT_TRUE(fs::is_directory(file.parent_path() / "Data"));
  EXPECT_FALSE(IsDataBaseOutdated());

  ASSERT_TRUE(MainDataBase()->SaveToFile(file, nullptr));
  TSDataBase reread;
  ASSERT_TRUE(reread.LoadFromFile(file, nullptr));
  ExpectNewCatalogueFields(reread);
  EXPECT_EQ(reread.Version, "2.5.722");
  EXPECT_EQ(reread.Signature, "Kadrolix");
  EXPECT_EQ(reread.CreationDate, "09.03.2024");
  EXPECT_FALSE(IsDataBaseOutdatedOf(reread));

  CloseDataBase();
  EXPECT_FALSE(MainDataBase());
  EXPECT_FALSE(MainDataSet());
  EXPECT_FALSE(CatTree());
  EXPECT_FALSE(FilterStore());
  EXPECT_FALSE(IsDataBaseOutdated());

  // Opening: an empty pair, then the file read into it.
  CreateEmptyDataBase();
  ASSERT_TRUE(MainDataBase() && MainDataSet());
  EXPECT_EQ(MainDataSet()->DataBase(), MainDataBase().get());
  ASSERT_TRUE(MainDataBase()->LoadFromFile(file, nullptr));
  ExpectNewCatalogueFields(*MainDataBase());
}

// The trees of a new catalogue are read from a Data folder that is already there; a broken filter file
// does not keep the category tree from being made.
TEST_F(OpenCatalogue, NewCatalogueReadsItsTreesAndMakesBothWhenOneFails) {
  fs::create_directories(temp / "Data");
  {
    std::ofstream categories(temp / "Data" / "Categories.ini");
    categories << "[Options]\r\nActiveCatIndex=-1\r\n[1]\r\nParentIndex=0\r\nText=Old\r\nRecordCount=0\r\n";
    std::ofstream filters(temp / "Data" / "Filter.ini");
    filters << "[abc]\r\nText=x\r\n";
  }
  EXPECT_THROW(CreateNewDataBase(temp / "c.kxb"), Exception);
  ASSERT_TRUE(MainDataBase() && MainDataSet() && FilterStore() && CatTree());
  EXPECT_TRUE(CatTree()->CategoryExists(1));
}

// When both trees fail, both are made all the same and the first failure (the filters') is the one raised.
TEST_F(OpenCatalogue, NewCatalogueRaisesTheFirstOfTwoTreeFailures) {
  fs::create_directories(temp / "Data");
  {
    std::ofstream categories(temp / "Data" / "Categories.ini");  // a parent ring: dropped, the load fails
    categories << "[1]\r\nParentIndex=2\r\nText=A\r\n[2]\r\nParentIndex=1\r\nText=B\r\n";
    std::ofstream filters(temp / "Data" / "Filter.ini");
    filters << "[abc]\r\nText=x\r\n";
  }
  std::string categoriesFailure;
  try {
    TCatTree tree(nullptr);
    tree.LoadFromFile(temp / "Data" / "Categories.ini");
  } catch (const Exception& e) {
    categoriesFailure = e.Message();
  }
  ASSERT_FALSE(categoriesFailure.empty());
  const std::string raised = FailureText([&] { CreateNewDataBase(temp / "c.kxb"); });
  EXPECT_NE(raised, "(no failure)");
  EXPECT_NE(raised, categoriesFailure);
  EXPECT_TRUE(MainDataBase() && MainDataSet() && FilterStore() && CatTree());
}

TEST_F(OpenCatalogue, ForceDataFolderNeedsAFileName) {
  TSDataBase db;
  EXPECT_FALSE(ForceDataFolder(db));
  db.FileName = temp / "a" / "b" / "c.kxb";
  EXPECT_TRUE(ForceDataFolder(db));
  EXPECT_TRUE(fs::is_directory(temp / "a" / "b" / "Data"));
  // A file where the folder should be.
  std::ofstream(temp / "a" / "b" / "Data2").put('x');
  db.FileName = temp / "a" / "b" / "Data2" / "c.kxb";
  EXPECT_FALSE(ForceDataFolder(db));
}

TEST(OutdatedCatalogue, FieldsAndVersionDecide) {
  const struct {
    const char* version;
    std::vector<const char*> removed, added;
    bool outdated;
  } cases[] = {
      {"2.5.722", {}, {}, false},
      {"2.5.546", {}, {}, false},
      {"2.5.22", {}, {}, false},
      {"2.5.1", {}, {}, true},    // "1" sorts before "2"
      {"2.5.100", {}, {}, true},  // texts, not numbers
      {"2.5.722", {}, {"Label"}, true},
      {"2.5.722", {}, {"Category"}, true},
      {"2.5.722", {"CatLabel"}, {}, true},
      {"2.5.722", {"EditDate"}, {}, true},
      {"2.5.722", {"Actors"}, {}, true},
      {"2.5.722", {"ImdbRating"}, {}, true},
      {"2.5.722", {"ImdbVotes"}, {}, false},  // never looked at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " -" << (c.removed.empty() ? "" : c.removed[0]) << " +"
                                    << (c.added.empty() ? "" : c.added[0]));
    TSDataBase db;
    AddDefaultFields(db, {});
    db.SetVersion(c.version);
    for (const char* name : c.removed) db.DeleteField(name);
    for (const char* name : c.added) db.AddField(name, name, 1, "string[100]");
    EXPECT_EQ(IsDataBaseOutdatedOf(db), c.outdated);
  }
}

// Pending file changes at the end of a catalogue's life.
class PendingChanges : public OpenCatalogue {
 protected:
  void SetUp() override {
    CreateNewDataBase(temp / "c.kxb");
    dir = MainCatalogueDir();
    kept = Place(1, "000.jpg");
    removed = Place(1, "001.jpg");
    PendingImageDeletions().push_back(removed);
    QImage picture = SolidPicture(40, 30, Qt::blue);
    added = AddRecordImage(1, picture, false);
    ASSERT_FALSE(added.empty());
    PendingNewImages().push_back(added);
    SaveTextToFile(std::string("старое"_w), GetRecordFolder(1) / "Description.txt");
    SetDescription(std::string("новое"_w), 1);
    SaveTextToFile(std::string("второе"_w), GetRecordFolder(2) / "Description.txt");
    DeleteDescription(2);
  }

  fs::path Place(int key, const char* name) {
    const fs::path image = GetRecordFolder(key) / name;
    SaveBitmapAsJpeg(SolidPicture(40, 30, Qt::red), image);
    fs::path thumb;
    MakeThumbnailFromFile(dir, key, image, thumb, 64, 64);
    return image;
  }

  static bool Pending() {
    return !PendingImageDeletions().empty() || !PendingNewImages().empty() || !PendingDescriptions().empty() ||
           !PendingDescriptionDeletions().empty();
  }

  fs::path dir, kept, removed, added;
};

TEST_F(PendingChanges, UnsavedChangesAreRolledBack) {
  DataBaseModified() = false;
  FinishPendingFileChanges();
  EXPECT_FALSE(Pending());
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(removed));
  EXPECT_TRUE(fs::exists(GetThumbnailFileName(removed)));
  EXPECT_FALSE(fs::exists(added));
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(added)));
  EXPECT_EQ(GetDescription(1), "старое\r\n"_w);
  EXPECT_FALSE(fs::exists(GetRecordFolder(1) / "Description.tmp"));
  EXPECT_EQ(GetDescription(2), "второе\r\n"_w);
}

TEST_F(PendingChanges, ChangesOfAModifiedCatalogueAreCommitted) {
  DataBaseModified() = true;
  FinishPendingFileChanges();
  EXPECT_FALSE(Pending());
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(removed)));
  EXPECT_TRUE(fs::exists(added));
  EXPECT_EQ(LoadTextFromFile(GetRecordFolder(1) / "Description.txt"), "новое\r\n"_w);
  EXPECT_FALSE(fs::exists(GetRecordFolder(1) / "Description.tmp"));
  EXPECT_FALSE(fs::exists(GetRecordFolder(2) / "Description.txt"));
}

// Changes made final without a save of the file (an import that puts a new catalogue in this one's place
// keeps them) leave no journal: the next opening has nothing to take back and nothing to report.
TEST_F(PendingChanges, ChangesMadeFinalLeaveNoJournal) {
  std::string report;
  ::OpenCatalogue().Journal = TPendingJournal::Open(dir, MainDataBase()->FileName, report);
  SetDescription(std::string("третье"_w), 3);
  ASSERT_TRUE(fs::exists(dir / "Data" / kJournalFileName));
  DataBaseModified() = true;
  FinishPendingFileChanges();
  EXPECT_EQ(LoadTextFromFile(GetRecordFolder(3) / "Description.txt"), "третье\r\n"_w);
  EXPECT_FALSE(fs::exists(dir / "Data" / kJournalFileName));
  ::OpenCatalogue().Journal.reset();
  EXPECT_EQ(TPendingJournal::Open(dir, MainDataBase()->FileName, report)->RollBack(), "");
  EXPECT_EQ(report, "");
  EXPECT_EQ(LoadTextFromFile(GetRecordFolder(3) / "Description.txt"), "третье\r\n"_w);
}

// A file that cannot be deleted (here a folder with content in its place) keeps neither the files after it
// nor the other steps from being handled; the failure is reported after, and nothing is left listed.
TEST_F(PendingChanges, OneFailingFileDoesNotStopTheOtherSteps) {
  const fs::path blocked = GetRecordFolder(3) / "000.jpg";
  fs::create_directories(blocked / "inside");
  PendingNewImages().insert(PendingNewImages().begin(), blocked);
  DataBaseModified() = false;
  try {
    FinishPendingFileChanges();
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Не удалось удалить файл изображения "_w) + codepage::PathText(blocked));
  }
  EXPECT_FALSE(Pending());
  EXPECT_FALSE(fs::exists(GetRecordFolder(1) / "Description.tmp"));
  EXPECT_EQ(GetDescription(1), "старое\r\n"_w);
  EXPECT_FALSE(fs::exists(added)) << "listed after the failing file";
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(added)));
}

TEST_F(PendingChanges, OneFailingFileDoesNotStopTheFilesAfterItWhenCommitting) {
  // Record 3's staged text cannot be read: its saved text stays as it is.
  SaveTextToFile(std::string("третье"_w), GetRecordFolder(3) / "Description.txt");
  const fs::path blocked = GetRecordFolder(3) / "Description.tmp";
  fs::create_directories(blocked / "inside");
  PendingDescriptions().insert(PendingDescriptions().begin(), blocked);
  DataBaseModified() = true;
  try {
    FinishPendingFileChanges();
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Не удалось прочитать файл \""_w) + codepage::PathText(blocked) + "\".");
  }
  EXPECT_FALSE(Pending());
  EXPECT_EQ(LoadTextFromFile(GetRecordFolder(3) / "Description.txt"), "третье\r\n"_w);
  EXPECT_EQ(LoadTextFromFile(GetRecordFolder(1) / "Description.txt"), "новое\r\n"_w);
  EXPECT_FALSE(fs::exists(GetRecordFolder(1) / "Description.tmp"));
  EXPECT_FALSE(fs::exists(GetRecordFolder(2) / "Description.txt"));
}

TEST_F(PendingChanges, NothingHappensWithoutAnOpenCatalogue) {
  const TPathList newImages = PendingNewImages();
  CloseDataBase();
  PendingNewImages() = newImages;
  FinishPendingFileChanges();
  EXPECT_TRUE(Pending());
  EXPECT_TRUE(fs::exists(added));
}

// What waits for the save of one catalogue never reaches the next one, closed or replaced.
TEST_F(PendingChanges, ClosingForgetsThePendingChangesAndTheFlag) {
  DataBaseModified() = true;
  CloseDataBase();
  EXPECT_FALSE(Pending());
  EXPECT_FALSE(DataBaseModified());

  CreateNewDataBase(temp / "c.kxb");
  PendingImageDeletions().push_back(removed);
  PendingNewImages().push_back(added);
  CreateNewDataBase(temp / "other" / "d.kxb");
  EXPECT_FALSE(Pending());
  DataBaseModified() = true;
  FinishPendingFileChanges();
  EXPECT_TRUE(fs::exists(removed));
  EXPECT_TRUE(fs::exists(added));
}

// Replacing the open catalogue swaps every piece at once: the old object comes back whole, its view still on
// its own engine, and nothing of it stays behind in the new one.
TEST(ScopedOpenCatalogue, ReplacingSwapsThePiecesTogether) {
  TTempFolder temp;
  TScopedOpenCatalogue scope;
  CreateNewDataBase(temp / "first.kxb");
  TSDataBase* const firstDb = MainDataBase().get();
  DataBaseModified() = true;
  PendingImageDeletions().push_back(temp / "a.jpg");
  std::unique_ptr<TOpenCatalogue> first = ReplaceOpenCatalogue(nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->DataBase.get(), firstDb);
  EXPECT_EQ(first->DataSet->DataBase(), firstDb);
  EXPECT_EQ(first->CatTree->Database, firstDb);
  EXPECT_TRUE(first->Modified);
  EXPECT_EQ(first->Pending.ImageDeletions, TPathList{temp / "a.jpg"});
  EXPECT_FALSE(MainDataBase() || MainDataSet() || CatTree() || FilterStore() || DataBaseModified());
  EXPECT_TRUE(PendingImageDeletions().empty());
  ReplaceOpenCatalogue(std::move(first));
  EXPECT_EQ(MainDataBase().get(), firstDb);
  EXPECT_TRUE(DataBaseModified());
}

// A job handed the whole object works on it directly; the UI thread keeps what is in place, and the
// object goes back whole.
TEST(ScopedOpenCatalogue, AnObjectHandedToAThreadIsChangedOnlyThere) {
  TTempFolder temp;
  TScopedOpenCatalogue scope;
  CreateNewDataBase(temp / "handed.kxb");
  TSDataBase* const handedDb = MainDataBase().get();
  std::unique_ptr<TOpenCatalogue> handed = ReplaceOpenCatalogue(nullptr);
  TSDataBase* seenInside = nullptr;
  std::thread worker([&] {
    TOpenCatalogue& open = *handed;
    seenInside = open.DataBase.get();
    open.Modified = true;
    open.Pending.NewImages.push_back(temp / "new.jpg");
  });
  worker.join();
  EXPECT_EQ(seenInside, handedDb);
  EXPECT_FALSE(MainDataBase());
  EXPECT_FALSE(DataBaseModified());
  EXPECT_TRUE(PendingNewImages().empty());
  EXPECT_TRUE(handed->Modified);
  EXPECT_EQ(handed->Pending.NewImages, TPathList{temp / "new.jpg"});
  ReplaceOpenCatalogue(std::move(handed));
  EXPECT_EQ(MainDataBase().get(), handedDb);
}

TEST(ScopedOpenCatalogue, PutsTheOldStateBack) {
  TTempFolder temp;
  TScopedOpenCatalogue outer;
  CreateNewDataBase(temp / "outer.kxb");
  TSDataBase* const outerDb = MainDataBase().get();
  TSDataSet* const outerView = MainDataSet().get();
  DataBaseModified() = true;
  PendingNewImages().push_back(temp / "x.jpg");
  {
    TScopedOpenCatalogue inner;
    EXPECT_FALSE(MainDataBase());
    EXPECT_FALSE(MainDataSet());
    EXPECT_FALSE(DataBaseModified());
    EXPECT_TRUE(PendingNewImages().empty());
    EXPECT_FALSE(CatTree());
    CreateNewDataBase(temp / "inner.kxb");
    PendingDescriptions().push_back(temp / "y.tmp");
  }
  EXPECT_EQ(MainDataBase().get(), outerDb);
  EXPECT_EQ(MainDataSet().get(), outerView);
  EXPECT_EQ(MainDataSet()->DataBase(), outerDb);
  ASSERT_TRUE(CatTree());
  EXPECT_EQ(CatTree()->Database, outerDb);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_EQ(PendingNewImages(), TPathList{temp / "x.jpg"});
  EXPECT_TRUE(PendingDescriptions().empty());
}

}  // namespace
