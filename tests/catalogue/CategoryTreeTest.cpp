/*
 * Tests the category store: a TCatTree of TCatElem nodes (categories and record links under one
 * root) that saves to and loads from Categories.ini in the catalogue's Data folder. The fixture
 * gives the tree a database with ten record slots and key 4 deleted, so links to deleted or absent
 * keys are dropped on load. Each test builds or writes a tree, runs Load, Save, SaveOptions or a
 * tree operation, and checks the resulting bytes, structure, hot-key slots or .bak copy. Describe
 * flattens a subtree into one string so whole trees compare in one expectation. The last tests go
 * through the open catalogue's global stores, a fuzz corpus and UTF-8 input.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "IntegerListU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"
#include "../../fuzz/CategoryIniCheck.h"
#include "CorpusReplay.h"

namespace {

// The tree below an element in one line: "id:Name{children}" for a category, "r<key>" for a link.
std::string Describe(const TCatElem& element) {
  // Children are visited in list order and joined by commas; only categories recurse, so a record
  // link never opens braces.
  std::string out;
  for (const TCatElem* child : element.Children()) {
    if (!out.empty()) out += ",";
    // A link's Id holds the record key, so a link to key 7 prints as "r7".
    if (!child->IsCategory()) {
      out += "r" + std::to_string(child->Id);
      continue;
    }
    out += std::to_string(child->Id) + ":" + child->Name;
    // Braces only when the category has children, e.g. "1:A{2:B{r7,3:C},5:E,6:F}", while an empty
    // category with an empty name prints as "4:".
    if (!child->Children().IsEmpty()) out += "{" + Describe(*child) + "}";
  }
  return out;
}

// The ten hot-key lines with every slot empty, as SaveToFile and SaveOptions write them for a tree
// without hot keys; tests append it to build exact expected file bytes.
const std::string kNoHotKeys = Crlf(
    "FastAccessCatIndex_0=-1\nFastAccessCatIndex_1=-1\nFastAccessCatIndex_2=-1\nFastAccessCatIndex_3=-1\n"
    "FastAccessCatIndex_4=-1\nFastAccessCatIndex_5=-1\nFastAccessCatIndex_6=-1\nFastAccessCatIndex_7=-1\n"
    "FastAccessCatIndex_8=-1\nFastAccessCatIndex_9=-1\n");

// A catalogue file in a temporary folder with ten live records, key 4 deleted.
class CatTreeTest : public ::testing::Test {
 protected:
  // Two text fields, ten appended records and key 4 deleted: valid link targets are keys 0 to 9
  // except 4, which the link tests rely on.
  void SetUp() override {
    db.AddField("Name", "Название"_w, 1, "string[255]");
    db.AddField("CatLabel", "Категория"_w, 1, "string[255]");
    for (int i = 0; i < 10; ++i) db.AppendRecord();
    db.DeleteRecord(4);
    // The tree derives its file from the database's file name, giving folder/Data/Categories.ini
    // (checked through GetFileName).
    db.FileName = folder / "films.kxb";
  }
  // Path of the tree's file; tests write damaged or hand-made contents here before calling Load.
  std::filesystem::path IniPath() const { return folder / "Data" / "Categories.ini"; }

  TTempFolder folder;
  TSDataBase db;
  // Collects the messages the code would show; tests check it stays empty where the store must not
  // show anything itself.
  TScopedScriptedServices services;
};

}  // namespace

// Ids are handed out in creation order (1, 2, 3), so the expected file below can name them
// directly.
TEST_F(CatTreeTest, SaveWritesParentsFirstAndLoadsBackTheSame) {
  TCatTree tree(&db);
  TIntegerList keys;
  keys.Add(3);
  keys.Add(1);
  // A gets keys 3 then 1, not expanded, image 0; the file keeps the given order as Record0=3,
  // Record1=1.
  TCatElem* a = tree.AddCategory("Фильмы"_w, &tree.Root(), false, &keys, 0);
  TCatElem* b = tree.AddCategory("Любимые"_w, a, true, nullptr, 4);
  b->AddRecord(3);
  // A name with surrounding spaces and quotes is written wrapped in an extra pair of quotes and
  // comes back unchanged on load.
  TCatElem* c = tree.AddCategory(" \"C\" ", &tree.Root(), true, nullptr, 5);
  // Slot 2 names B (id 2) and slot 7 names C (id 3), giving FastAccessCatIndex_2=2 and
  // FastAccessCatIndex_7=3.
  tree.SetFastAccess(b->Id, 2);
  tree.SetFastAccess(c->Id, 7);
  tree.ActiveCategoryId = a->Id;
  tree.SetModified(true);

  // A successful save clears the modified flag.
  ASSERT_TRUE(tree.Save());
  EXPECT_FALSE(tree.IsModified());
  EXPECT_EQ(tree.GetFileName(), IniPath());
  const std::string expected =
      Crlf(
          "[Options]\nActiveCatIndex=1\nFastAccessCatIndex_0=-1\nFastAccessCatIndex_1=-1\nFastAccessCatIndex_2=2\n"
          "FastAccessCatIndex_3=-1\nFastAccessCatIndex_4=-1\nFastAccessCatIndex_5=-1\nFastAccessCatIndex_6=-1\n"
          "FastAccessCatIndex_7=3\nFastAccessCatIndex_8=-1\nFastAccessCatIndex_9=-1\n"
          "[1]\nParentIndex=0\nText=") +
      std::string("Фильмы"_w) + Crlf("\nImageIndex=0\nIsExpand=0\nRecordCount=2\nRecord0=3\nRecord1=1\n[2]\nParentIndex=1\nText=") +
      std::string("Любимые"_w) +
      Crlf("\nImageIndex=4\nIsExpand=1\nRecordCount=1\nRecord0=3\n"
           "[3]\nParentIndex=0\nText=\" \"C\" \"\nImageIndex=5\nIsExpand=1\nRecordCount=0\n");
  EXPECT_EQ(ReadBytes(IniPath()), expected);

  TCatTree loaded(&db);
  loaded.Load();
  EXPECT_EQ(Describe(loaded.Root()), Describe(tree.Root()));
  EXPECT_EQ(loaded.FindCategory(3)->Name, " \"C\" ");
  EXPECT_TRUE(loaded.FindCategory(2)->IsExpand);
  EXPECT_EQ(loaded.FindCategory(2)->ImageIndex, 4);
  EXPECT_EQ(loaded.FastAccess, tree.FastAccess);
  // The file's ActiveCatIndex goes to ActiveCategoryOnLoad only; ActiveCategoryId stays 0 until
  // something selects it.
  EXPECT_EQ(loaded.ActiveCategoryOnLoad, 1);
  EXPECT_EQ(loaded.ActiveCategoryId, 0);
  loaded.ActiveCategoryId = loaded.ActiveCategoryOnLoad;  // as the main window does when it selects it
  // Saving the loaded tree must give the same bytes, and since the load did not fail, no .bak copy
  // is made.
  ASSERT_TRUE(loaded.Save());
  EXPECT_EQ(ReadBytes(IniPath()), expected);
  EXPECT_FALSE(std::filesystem::exists(IniPath().string() + ".bak"));
}

// Sections listed before their parents still attach once the parent is read, so load order in the
// file does not matter.
TEST_F(CatTreeTest, ChildrenBeforeParentsAreAttachedAndSavedParentsFirst) {
  WriteBytes(IniPath(), Crlf("[Options]\nActiveCatIndex=0\n"
                             "[3]\nParentIndex=2\nText=C\n"
                             "[2]\nParentIndex=1\nText=B\nRecordCount=1\nRecord0=7\n"
                             "[5]\nParentIndex=1\nText=E\n"
                             "[1]\nParentIndex=0\nText=A\n"
                             "[6]\nParentIndex=1\nText=F\n"));
  TCatTree tree(&db);
  tree.Load();  // no failure
  // B's link r7 comes before its child C, since C is attached after B's own links were read.
  EXPECT_EQ(Describe(tree.Root()), "1:A{2:B{r7,3:C},5:E,6:F}");
  EXPECT_EQ(tree.ActiveCategoryOnLoad, 0);
  ASSERT_TRUE(tree.Save());
  const std::string text = ReadBytes(IniPath());
  // Save writes each parent before its children; here that coincides with ascending ids 1, 2, 3,
  // 5, 6.
  EXPECT_LT(text.find("[1]"), text.find("[2]"));
  EXPECT_LT(text.find("[2]"), text.find("[3]"));
  EXPECT_LT(text.find("[3]"), text.find("[5]"));
  EXPECT_LT(text.find("[5]"), text.find("[6]"));
}

// Each case keeps only the categories whose parent chain reaches the root; the rest are dropped,
// and some cases also make Load throw.
TEST_F(CatTreeTest, DamagedFilesLoadWhatReachesTheRoot) {
  const struct {
    const char* name;
    const char* sections;
    const char* tree;
    bool fails;
    bool keptAside;  // the file is copied aside before the next save writes over it
  } cases[] = {
      {"missing parent", "[1]\nParentIndex=0\nText=A\n[2]\nParentIndex=9\nText=B\n[3]\nParentIndex=2\nText=C\n", "1:A",
       true, true},
      {"ring", "[1]\nParentIndex=2\nText=A\n[2]\nParentIndex=1\nText=B\n[3]\nParentIndex=0\nText=C\n", "3:C", true,
       true},
      {"own parent", "[4]\nParentIndex=4\nText=D\n", "", true, true},
      {"repeated id", "[1]\nParentIndex=0\nText=A\n[01]\nParentIndex=0\nText=X\n", "1:A", true, true},
      {"ids that are none", "[0]\nText=Z\n[-3]\nText=M\n[abc]\nText=Q\n[5]\nParentIndex=0\n", "5:Category3", false,
       true},
      {"links", "[1]\nText=A\nRecordCount=5\nRecord0=4\nRecord1=99\nRecord2=-1\nRecord4=2\n", "1:A{r2}", false, false},
      {"count beyond the keys", "[1]\nText=A\nRecordCount=2000000000\nRecord0=1\n", "1:A{r1}", false, false},
  };
  const std::filesystem::path bak = IniPath().string() + ".bak";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed each round so one case's copy cannot satisfy the next case's check.
    std::filesystem::remove(bak);
    // Slot 3 names 9, slot 4 names 1, and the active index names 9; no case loads a category 9.
    const std::string original =
        Crlf(std::string("[Options]\nFastAccessCatIndex_3=9\nFastAccessCatIndex_4=1\nActiveCatIndex=9\n") + c.sections);
    WriteBytes(IniPath(), original);
    TCatTree tree(&db);
    std::string failure;
    try {
      tree.Load();
    } catch (const Exception& e) {
      failure = e.Message();
    }
    EXPECT_EQ(Describe(tree.Root()), c.tree);
    // The failure message is "Ошибка чтения файла " followed by the file's path; cases that do not
    // fail must throw nothing.
    EXPECT_EQ(failure, c.fails ? std::string("Ошибка чтения файла "_w) + IniPath().string() : "");
    // Slots and the category to select that name no loaded category are cleared.
    EXPECT_EQ(tree.FastAccess[3], -1);
    // Slot 4 survives only where category 1 was loaded: the missing-parent, repeated-id, links and
    // count cases.
    EXPECT_EQ(tree.FastAccess[4], tree.CategoryExists(1) ? 1 : -1);
    EXPECT_EQ(tree.ActiveCategoryOnLoad, -1);
    ASSERT_TRUE(tree.Save());
    // The copy aside is made by the save that follows a troubled load and holds the file's bytes
    // as they were before that save.
    EXPECT_EQ(std::filesystem::exists(bak), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(ReadBytes(bak), original);
    }
  }
}

// Each case loads, saves and loads again; both loads must give the same tree.
TEST_F(CatTreeTest, NumberedLinksWithGapsSurviveLoadAndSave) {
  const struct {
    const char* name;
    const char* section;
    const char* tree;
  } cases[] = {
      {"only the last of three", "[1]\nRecordCount=3\nRecord2=5\n", "1:Category0{r5}"},
      {"any case, any order", "[1]\nrecord1=7\nRECORD0=2\nrecordcount=3\n", "1:Category0{r2,r7}"},
      {"beyond the count", "[1]\nRecordCount=2\nRecord0=1\nRecord2=3\n", "1:Category0{r1}"},
      {"numbers not written plainly", "[1]\nRecordCount=4\nRecord01=3\nRecord+2=5\nRecord3=6\n", "1:Category0{r6}"},
      {"far apart", "[1]\nRecordCount=2000000000\nRecord1999999999=8\nRecord9=3\n", "1:Category0{r3,r8}"},
      {"deleted and unreadable links", "[1]\nRecordCount=4\nRecord1=4\nRecord2=x\nRecord3=9\n", "1:Category0{r9}"},
      {"the first of equal keys", "[1]\nRecordCount=2\nRecord0=1\nRECORD0=3\nRecord1=5\n", "1:Category0{r1,r5}"},
      {"the first of equal keys out of order", "[1]\nRecordCount=2\nRecord1=5\nrecord0=1\nRecord0=3\n",
       "1:Category0{r1,r5}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(IniPath(), Crlf(c.section));
    TCatTree loaded(&db);
    loaded.Load();
    EXPECT_EQ(Describe(loaded.Root()), c.tree);
    ASSERT_TRUE(loaded.Save());
    TCatTree again(&db);
    again.Load();
    EXPECT_EQ(Describe(again.Root()), c.tree);
  }
}

// The loader reads the file in one pass of its own; these are the files where that could part from the
// INI layer's reading.
TEST_F(CatTreeTest, FilesLoadAlikeWhateverTheLineEnds) {
  const struct {
    const char* name;
    std::string text;
    std::string tree;
    int active;
    int slot2;
    bool fails;
  } cases[] = {
      {"Windows-1251 names, options last in another case",
       std::string("[1]\nText=Фильмы\nRecordCount=1\nRecord0=2\n[2]\nParentIndex=1\nText=\" Любимые \"\n"
                   "[options]\nActiveCatIndex=2\nFastAccessCatIndex_2=1\n"_w),
       std::string("1:Фильмы{r2,2: Любимые }"_w), 2, 1, false},
      {"a repeated section and repeated options, the first wins",
       "[Options]\nActiveCatIndex=1\n[1]\nText=A\nRecordCount=1\nRecord0=3\n[OPTIONS]\nActiveCatIndex=9\n"
       "FastAccessCatIndex_2=1\n[1]\nText=B\nRecordCount=2\nRecord1=5\n",
       "1:A{r3}", 1, -1, false},
      {"links that are dropped",
       "[1]\nText=A\nRecordCount=9\nRecord0=12x\nRecord1=\nRecord2=-2\nRecord3=4\nRecord4=10\nRecord5= 6 \n"
       "Record6=$3\nRecord7=1\nrecord7=2\nRecord8=1\n",
       "1:A{r6,r3,r1,r1}", -1, -1, false},
      {"empty lists", "[1]\nText=A\nRecordCount=0\nRecord0=1\n[2]\nText=B\nRecordCount=\nRecord0=1\n[3]\nText=C\n",
       "1:A,2:B,3:C", -1, -1, false},
      {"a repeated id", "[2]\nText=A\n[ 2 ]\nText=B\n[002]\nText=C\n", "2:A", -1, -1, true},
  };
  for (const auto& c : cases) {
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
      // The label derives from the line end: "\n" starts with LF, "\r\n" has a second character,
      // and "\r" alone is CR.
      SCOPED_TRACE(std::string(c.name) + (lineEnd[0] == '\n' ? ", LF" : lineEnd[1] ? ", CR LF" : ", CR"));
      std::string text;
      // Every "\n" in the case text becomes the chosen line end; the case texts hold no other line
      // breaks.
      for (const char ch : c.text) {
        if (ch == '\n')
          text.append(lineEnd);
        else
          text.push_back(ch);
      }
      WriteBytes(IniPath(), text);
      TCatTree tree(&db);
      bool failed = false;
      try {
        tree.Load();
      } catch (const Exception&) {
        failed = true;
      }
      EXPECT_EQ(failed, c.fails);
      EXPECT_EQ(Describe(tree.Root()), c.tree);
      EXPECT_EQ(tree.ActiveCategoryOnLoad, c.active);
      EXPECT_EQ(tree.FastAccess[2], c.slot2);
    }
  }
}

// A missing file is no error: Load drops the category added before and leaves only the root, no
// active category and empty slots.
TEST_F(CatTreeTest, MissingFileGivesAnEmptyTree) {
  TCatTree tree(&db);
  tree.AddCategory("old", &tree.Root(), false, nullptr, 0);
  tree.Load();
  EXPECT_EQ(Describe(tree.Root()), "");
  EXPECT_EQ(tree.Root().Name, "<Все записи>"_w);
  EXPECT_EQ(tree.ActiveCategoryOnLoad, -1);
  for (int id : tree.FastAccess) EXPECT_EQ(id, -1);
}

// Category 2 names absent parent 3, so Load throws but keeps category 1.
TEST_F(CatTreeTest, AFailedLoadKeepsTheOldFileOnceBeforeTheFirstSave) {
  const std::string original = Crlf("[Options]\n[1]\nParentIndex=0\nText=A\n[2]\nParentIndex=3\nText=B\n");
  WriteBytes(IniPath(), original);
  TCatTree tree(&db);
  EXPECT_THROW(tree.Load(), Exception);
  tree.SaveOptions();
  // The first save after the failed load copies the failed file to .bak, then writes the tree
  // without category 2.
  ASSERT_TRUE(tree.Save());
  const std::filesystem::path bak = folder / "Data" / "Categories.ini.bak";
  EXPECT_EQ(ReadBytes(bak), original);
  EXPECT_EQ(ReadBytes(IniPath()).find("[2]"), std::string::npos);
  tree.AddCategory("C", &tree.Root(), false, nullptr, 0);
  // Later saves leave the .bak alone, so it keeps the failed file rather than the one this tree
  // wrote.
  ASSERT_TRUE(tree.Save());
  EXPECT_EQ(ReadBytes(bak), original);  // the copy is of the file that failed, not of a later one

  // A file that cannot be read at all is never written over.
  std::filesystem::remove(IniPath());
  // A folder at the file's path makes Load throw; Save then returns false, keeps the modified flag
  // and leaves the folder and its content untouched.
  std::filesystem::create_directories(IniPath() / "inner");
  TCatTree blocked(&db);
  EXPECT_THROW(blocked.Load(), Exception);
  blocked.SetModified(true);
  EXPECT_FALSE(blocked.Save());
  EXPECT_TRUE(blocked.IsModified());
  EXPECT_TRUE(std::filesystem::is_directory(IniPath() / "inner"));
}

// In both cases the target cannot be written: a parent path is a plain file, or the file's path is
// a folder.
TEST_F(CatTreeTest, AFailedSaveIsReportedAndLeavesTheFlagSet) {
  const struct {
    const char* name;
    std::filesystem::path file;
    std::function<void()> prepare;
  } cases[] = {
      {"folder is a file", folder / "plain" / "Data" / "Categories.ini",
       [&] { WriteBytes(folder / "plain" / "Data", "x"); }},
      {"file is a folder", folder / "busy" / "Categories.ini",
       [&] { std::filesystem::create_directories(folder / "busy" / "Categories.ini" / "keep"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    services->messages.clear();
    TCatTree tree(&db);
    tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
    tree.SetModified(true);
    std::string error;
    // SaveToFile reports the failure through its return value and the error string.
    EXPECT_FALSE(tree.SaveToFile(c.file, &error));
    EXPECT_TRUE(tree.IsModified());
    // The store shows nothing: the caller shows the message (under "Сохранение категорий", see the life cycle).
    EXPECT_TRUE(services->messages.empty());
    // rfind at position 0 checks the error starts with the message and path; more text may follow.
    EXPECT_EQ(error.rfind(std::string("Не удалось сохранить категории в файл "_w) + c.file.string(), 0), 0u);
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / "busy" / "Categories.ini" / "keep"));
  // Counts entries in "busy" other than the blocking folder: a failed save must leave nothing
  // behind there.
  std::size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "busy")) leftovers += entry.path() != folder / "busy" / "Categories.ini";
  EXPECT_EQ(leftovers, 0u);
}

// The options are written at every save of the catalogue: a file that holds them already is not written
// again, but one whose options differ, or that someone else wrote meanwhile, is.
TEST_F(CatTreeTest, SaveOptionsLeavesAFileAloneThatHoldsThem) {
  const std::string original = Crlf("[Options]\nActiveCatIndex=0\n") + kNoHotKeys + Crlf("[1]\nParentIndex=0\nText=A\n");
  WriteBytes(IniPath(), original);
  // The file is aged by an hour so any rewrite shows as a changed write time.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(IniPath(), old);
  TCatTree tree(&db);
  tree.Load();
  // Options loaded from the file already match it, so nothing is written and the bytes and time
  // stay.
  tree.SaveOptions();
  EXPECT_EQ(std::filesystem::last_write_time(IniPath()), old);
  EXPECT_EQ(ReadBytes(IniPath()), original);

  tree.SetFastAccess(1, 2);
  tree.SaveOptions();
  EXPECT_NE(ReadBytes(IniPath()).find(Crlf("FastAccessCatIndex_2=1\n")), std::string::npos);
  const auto written = std::filesystem::last_write_time(IniPath());
  // A second call with unchanged options does not rewrite what the previous call wrote.
  tree.SaveOptions();
  EXPECT_EQ(std::filesystem::last_write_time(IniPath()), written);

  WriteBytes(IniPath(), original);  // written by someone else
  // The file now differs from the tree's options though the tree has not changed since its last
  // write, so it is written again: the comparison is with the file's contents.
  tree.SaveOptions();
  EXPECT_NE(ReadBytes(IniPath()).find(Crlf("FastAccessCatIndex_2=1\n")), std::string::npos);

  // A file without the keys gets them.
  WriteBytes(IniPath(), Crlf("[1]\nParentIndex=0\nText=A\n"));
  TCatTree bare(&db);
  bare.Load();
  // A file lacking the option keys gets them, with ActiveCatIndex=0 for no active category.
  bare.SaveOptions();
  EXPECT_NE(ReadBytes(IniPath()).find(Crlf("ActiveCatIndex=0\n")), std::string::npos);
}

// A catalogue's save puts the tree's file in place itself, with the options of the moment it took the
// text: the tree takes the file as saved, and its options are written again only when they changed since.
TEST_F(CatTreeTest, AFilePutInPlaceIsTakenAsSavedWithTheOptionsItHolds) {
  // Each case snapshots the file text and options, writes the file itself, changes the tree or
  // not, then hands the snapshot to TakeSavedFile.
  const struct {
    const char* change;
    std::function<void(TCatTree&, int)> make;
    std::string written;  // a line the options write; empty when the file is left alone
  } cases[] = {
      {"none", [](TCatTree&, int) {}, ""},
      {"another active category", [](TCatTree& t, int a) { t.ActiveCategoryId = a; }, "ActiveCatIndex="},
      {"a hot key", [](TCatTree& t, int a) { t.SetFastAccess(a, 2); }, "FastAccessCatIndex_2="},
  };
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    std::filesystem::remove(IniPath());
    TCatTree tree(&db);
    tree.Load();
    const int a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0)->Id;
    const std::string text = tree.FileText();
    const TCatTree::TOptions options = tree.Options();
    WriteBytes(IniPath(), text);
    std::filesystem::last_write_time(IniPath(), old);
    c.make(tree, a);
    // The tree is marked saved; a later SaveOptions writes only if its options now differ from the
    // snapshot given here.
    tree.TakeSavedFile(options);
    EXPECT_FALSE(tree.IsModified());
    tree.SaveOptions();
    if (c.written.empty()) {
      EXPECT_EQ(std::filesystem::last_write_time(IniPath()), old);
      EXPECT_EQ(ReadBytes(IniPath()), text);
    } else {
      EXPECT_NE(ReadBytes(IniPath()).find(Crlf(c.written + std::to_string(a) + "\n")), std::string::npos);
    }
  }
}

TEST_F(CatTreeTest, SaveOptionsRewritesOnlyTheOptions) {
  // The comment line after the category section must survive, showing SaveOptions rewrites only
  // the options.
  WriteBytes(IniPath(), Crlf("[Options]\nActiveCatIndex=0\n[1]\nParentIndex=0\nText=A\n; note\n"));
  TCatTree tree(&db);
  tree.Load();
  tree.ActiveCategoryId = 1;
  tree.SetFastAccess(1, 6);
  tree.SaveOptions();
  const std::string text = ReadBytes(IniPath());
  EXPECT_NE(text.find(Crlf("ActiveCatIndex=1\n")), std::string::npos);
  EXPECT_NE(text.find(Crlf("FastAccessCatIndex_6=1\n")), std::string::npos);
  EXPECT_NE(text.find(Crlf("[1]\nParentIndex=0\nText=A\n; note\n")), std::string::npos);
  TCatTree again(&db);
  // Reads only the options: ActiveCategoryOnLoad and the slots, without building the tree.
  again.LoadOptionsFromFile(IniPath());
  EXPECT_EQ(again.ActiveCategoryOnLoad, 1);
  EXPECT_EQ(again.FastAccess[6], 1);
  // A tree without categories saves just the options with ActiveCatIndex=0 and every slot empty.
  EXPECT_EQ(Crlf("[Options]\nActiveCatIndex=0\n") + kNoHotKeys, [&] {
    TCatTree empty(&db);
    EXPECT_TRUE(empty.SaveToFile(folder / "empty.ini"));
    return ReadBytes(folder / "empty.ini");
  }());
}

TEST_F(CatTreeTest, HotKeySlots) {
  TCatTree tree(&db);
  // Categories 1 to 6 attached directly under the root, without names.
  for (int id = 1; id <= 6; ++id) tree.Root().AddChild(std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, id));
  const struct {
    int id, slot;
    int slot2, slot7;
  } cases[] = {
      {5, 2, 5, -1},   // takes slot 2 from 6 and leaves slot 7
      {5, -1, 6, -1},  // the blank choice only frees slot 7
      {5, 10, 6, -1},  // a slot outside 0..9 stores nothing
      {9, 2, -1, 5},   // a missing category frees the slot
      {6, 2, 6, 5},    // already there
      {6, 7, -1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " -> " + std::to_string(c.slot));
    // Each case starts from the same slots: 7 holds 5 and 2 holds 6.
    tree.FastAccess.fill(-1);
    tree.FastAccess[7] = 5;
    tree.FastAccess[2] = 6;
    tree.SetFastAccess(c.id, c.slot);
    EXPECT_EQ(tree.FastAccess[2], c.slot2);
    EXPECT_EQ(tree.FastAccess[7], c.slot7);
    for (int slot : {0, 1, 3, 4, 5, 6, 8, 9}) EXPECT_EQ(tree.FastAccess[slot], -1);
  }
  tree.FastAccess.fill(-1);
  tree.FindCategory(3)->Name = "Three";
  tree.SetFastAccess(3, 0);
  tree.FastAccess[1] = 42;  // names no category
  EXPECT_EQ(tree.GetFastAccessCategory(0), tree.FindCategory(3));
  EXPECT_EQ(tree.GetFastAccessName(0), "Three");
  EXPECT_EQ(tree.FastAccessSlotOf(3), 0);
  EXPECT_EQ(tree.FastAccessSlotOf(4), -1);
  EXPECT_FALSE(tree.IsFastAccessSlotFree(0));
  for (int slot : {1, 2}) {
    // Slot 1 names 42, which is no category, so it counts as free and yields no category and an
    // empty name.
    EXPECT_TRUE(tree.IsFastAccessSlotFree(slot));
    EXPECT_EQ(tree.GetFastAccessCategory(slot), nullptr);
    EXPECT_EQ(tree.GetFastAccessName(slot), "");
  }
  // Slots outside 0 to 9 are never free and give no category.
  for (int slot : {-1, 10}) {
    EXPECT_FALSE(tree.IsFastAccessSlotFree(slot));
    EXPECT_EQ(tree.GetFastAccessCategory(slot), nullptr);
  }
}

TEST_F(CatTreeTest, DeletingACategoryClearsItsHotKeysAndActiveId) {
  TCatTree tree(&db);
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  TCatElem* b = tree.AddCategory("B", a, false, nullptr, 0);
  tree.AddCategory("C", b, false, nullptr, 0);
  tree.AddCategory("D", &tree.Root(), false, nullptr, 0);
  tree.SetFastAccess(1, 0);
  tree.SetFastAccess(2, 1);
  tree.SetFastAccess(3, 5);
  tree.SetFastAccess(4, 2);
  tree.ActiveCategoryId = 3;
  tree.ActiveCategoryOnLoad = 2;

  // The root cannot be deleted.
  EXPECT_FALSE(tree.DeleteElement(&tree.Root()));
  // Deleting A removes B and C with it; the slots of 1, 2 and 3 empty while 4 keeps slot 2.
  ASSERT_TRUE(tree.DeleteElement(a));
  EXPECT_EQ(Describe(tree.Root()), "4:D");
  std::array<int, 10> expectedSlots;
  expectedSlots.fill(-1);
  expectedSlots[2] = 4;
  EXPECT_EQ(tree.FastAccess, expectedSlots);
  // The active id was inside the deleted subtree and falls back to 0; the one to select on load
  // falls to -1.
  EXPECT_EQ(tree.ActiveCategoryId, 0);
  EXPECT_EQ(tree.ActiveCategoryOnLoad, -1);
  // The freed ids come back without the old hot keys.
  TCatElem* fresh = tree.AddCategory("New", &tree.Root(), false, nullptr, 0);
  // A new category takes the lowest free id, here 1 again.
  EXPECT_EQ(fresh->Id, 1);
  EXPECT_EQ(tree.FastAccessSlotOf(1), -1);
  EXPECT_EQ(tree.GetFastAccessCategory(0), nullptr);

  // A record link goes alone.
  TCatElem* link = tree.AddRecordToCategory(4, 7);
  // Deleting a link removes only that link, leaving category D empty.
  ASSERT_TRUE(tree.DeleteElement(link));
  EXPECT_EQ(Describe(tree.Root()), "4:D,1:New");
}

TEST_F(CatTreeTest, MovesKeepCountsRightOnBothSides) {
  TCatTree tree(&db);
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  a->AddRecord(1);
  a->AddRecord(2);
  TCatElem* b = tree.AddCategory("B", a, false, nullptr, 0);
  TCatElem* bLink = b->AddRecord(3);
  TCatElem* c = tree.AddCategory("C", &tree.Root(), false, nullptr, 0);
  TCatElem* d = tree.AddCategory("D", c, false, nullptr, 0);
  d->AddRecord(5);
  // Both links stay, so D's count includes key 5 twice.
  d->AddRecord(5);  // a record linked twice counts twice

  const struct {
    const TCatElem* element;
    const TCatElem* target;
    bool allowed;
  } moves[] = {
      {b, b, false}, {a, b, false}, {&tree.Root(), c, false}, {a->Children().Get(0), &tree.Root(), false},
      {b, bLink, false}, {a->Children().Get(0), c, true}, {a, &tree.Root(), true}, {b, d, true}, {nullptr, c, false},
  };
  for (const auto& m : moves) EXPECT_EQ(tree.CanMove(m.element, m.target), m.allowed);

  // The refused move leaves the tree as it was, as the Describe below shows.
  EXPECT_FALSE(tree.MoveElement(a, b));
  ASSERT_TRUE(tree.MoveElement(b, d));
  EXPECT_EQ(Describe(tree.Root()), "1:A{r1,r2},3:C{4:D{r5,r5,2:B{r3}}}");
  // The count is of record links in the subtree: A keeps r1 and r2, C and D hold r5, r5 and B's
  // r3.
  EXPECT_EQ(tree.GetCategoryCaption(*a, true), "A (2)");
  EXPECT_EQ(tree.GetCategoryCaption(*c, true), "C (3)");
  EXPECT_EQ(tree.GetCategoryCaption(*d, true), "D (3)");
  EXPECT_EQ(tree.GetCategoryCaption(*c, false), "C");
  // The root's caption never carries a count.
  EXPECT_EQ(tree.GetCategoryCaption(tree.Root(), true), "<Все записи>"_w);
  // The path joins category names from below the root down with "/"; the root's own path is empty.
  EXPECT_EQ(b->GetPath(), "C/D/B");
  EXPECT_EQ(c->GetPath(), "C");
  EXPECT_EQ(tree.Root().GetPath(), "");
}

TEST_F(CatTreeTest, RecordLinksAndLookUps) {
  TCatTree tree(&db);
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  TCatElem* b = tree.AddCategory("B", a, false, nullptr, 0);
  // Category 4 added bare, with no name; ids 1, 2 and 4 are taken, so the lowest free id is 3.
  tree.Root().AddChild(std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 4));
  EXPECT_EQ(tree.NewCategoryId(), 3);
  // Makes an element with id 3 but does not attach it: later walks find only A, B and 4.
  EXPECT_EQ(tree.NewCategoryElement("x", 2)->Id, 3);

  // Id 0 is the root, which takes no links, and 77 names no category: both give null.
  EXPECT_EQ(tree.AddRecordToCategory(0, 1), nullptr);
  EXPECT_EQ(tree.AddRecordToCategory(77, 1), nullptr);
  tree.AddRecordToCategory(1, 6);
  tree.AddRecordToCategory(2, 8);
  tree.AddRecordToCategory(2, 6);
  tree.AddRecordToCategory(1, 8);
  tree.AddRecordToCategory(4, 6);

  TIntegerList keys;
  tree.GetCategoryRecordKeys(1, keys, true);
  // Recursive collection lists B's links (8, 6) before A's own (6, 8), keeping duplicates across
  // categories.
  EXPECT_EQ(keys.Values(), (std::vector<int>{8, 6, 6, 8}));  // B's links come first: B is A's first child
  keys.Clear();
  tree.GetCategoryRecordKeys(1, keys, false);
  // Without recursion only A's own links, in the order added.
  EXPECT_EQ(keys.Values(), (std::vector<int>{6, 8}));
  TCatList links;
  tree.CollectCategoryRecordLinks(1, links, true);
  EXPECT_EQ(links.Count(), 4);
  tree.CollectCategoryRecordLinks(2, links, false);  // links already listed are not added again
  EXPECT_EQ(links.Count(), 4);
  TIntegerList ids;
  tree.GetRecordCategoryIds(6, ids);
  // Ids of every category linking record 6, in tree order.
  EXPECT_EQ(ids.Values(), (std::vector<int>{1, 2, 4}));
  TCatList all;
  tree.GetAllCategories(all);
  EXPECT_EQ(all.Count(), 3);
  // Categories are listed depth first: A, then its child B, then 4.
  EXPECT_EQ(all.Get(1), b);

  // With ActiveCategoryId at 0 no category is active and every record passes.
  EXPECT_TRUE(tree.IsInActiveCategory(9, false));
  tree.ActiveCategoryId = 2;
  EXPECT_TRUE(tree.IsInActiveCategory(8, false));
  EXPECT_FALSE(tree.IsInActiveCategory(1, false));
  tree.ActiveCategoryId = 55;  // gone: it narrows nothing, as the view's category mask has it
  EXPECT_TRUE(tree.IsInActiveCategory(1, false));

  tree.UpdateCatLabel(6);
  // The label is "1" while the record has any link and "0" otherwise.
  EXPECT_EQ(db.GetValue(6, "CatLabel").AsString(), "1");
  tree.AddRecordToCategory(2, 6);  // linked twice into B, as a hand-edited file may hold it
  // Removes every link to 6, including both links in B.
  tree.RemoveRecordEverywhere(6);
  EXPECT_FALSE(tree.IsRecordCategorized(6));
  // Category 4 prints with an empty name, hence "4:".
  EXPECT_EQ(Describe(tree.Root()), "1:A{2:B{r8},r8},4:");
  tree.UpdateCatLabel(6);
  EXPECT_EQ(db.GetValue(6, "CatLabel").AsString(), "0");
  tree.UpdateCatLabel(4);  // a deleted record is left alone
  // Many records at once with one walk: each label as UpdateCatLabel would set it, a deleted one untouched.
  std::vector<int> keysToLabel;
  // Every slot, deleted key 4 included, starts from "x" so untouched labels stand out.
  for (int key = 0; key < db.SlotCount(); ++key) {
    db.SetValue(key, "CatLabel", Variant("x"));
    keysToLabel.push_back(key);
  }
  tree.UpdateCatLabels(keysToLabel);
  for (int key : keysToLabel) {
    SCOPED_TRACE(key);
    const std::string expected = db.IsDeleted(key) ? "x" : tree.IsRecordCategorized(key) ? "1" : "0";
    EXPECT_EQ(db.GetValue(key, "CatLabel").AsString(), expected);
  }
  // Removes A's own links only; B's link to 8 remains.
  tree.ClearCategoryRecords(1);
  EXPECT_EQ(Describe(tree.Root()), "1:A{2:B{r8}},4:");
  // That was the last link to record 8, so it is no longer categorized.
  tree.RemoveRecordFromCategory(2, 8);
  EXPECT_FALSE(tree.IsRecordCategorized(8));
}

TEST(CatElem, ListsElementsAndWalksWithoutRecursion) {
  TCatList list;
  TCatElem x(nullptr, TCatElem::kCategory, 1), y(nullptr, TCatElem::kRecord, 2);
  x.Name = "b";
  // The same pointer twice and a null add one entry in all: the list ignores repeats and null.
  list.Add(&x);
  list.Add(&x);
  list.Add(nullptr);
  list.Add(&y);
  EXPECT_EQ(list.Count(), 2);
  // Find matches the id and the kind, so record 2 is not found as a category.
  EXPECT_EQ(list.Find(2, TCatElem::kRecord), &y);
  EXPECT_EQ(list.Find(2, TCatElem::kCategory), nullptr);
  EXPECT_EQ(list.Get(5), nullptr);
  // Records sort by their display name, so x ("b") stays first.
  list.SortByName();  // "b" before "rec (id: 2)"
  EXPECT_EQ(list.Get(0), &x);
  EXPECT_EQ(list.IndexOf(&x), 0);
  EXPECT_EQ(list.IndexOf(&y), 1);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  EXPECT_EQ(y.GetDisplayName(), "rec (id: 2)");
  // A record element cannot hold links: AddRecord returns null.
  EXPECT_EQ(y.AddRecord(3), nullptr);
  EXPECT_EQ(CompareCatElemNames(&y, &x), 1);

  // A chain far deeper than any stack would allow for recursive walks.
  auto root = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 0);
  TCatElem* deepest = root.get();
  // Each new category goes under the previous one, giving a chain 200000 levels deep.
  for (int id = 1; id <= 200000; ++id)
    deepest = deepest->AddChild(std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, id));
  deepest->AddRecord(5);
  EXPECT_EQ(root->Find(5, TCatElem::kRecord)->Parent(), deepest);
  // Counts categories in the whole subtree, the root not included.
  EXPECT_EQ(root->CountChildren(TCatElem::kCategory, true), 200000);
  EXPECT_TRUE(root->IsInSubtree(deepest->Children().Get(0)));

  // An element cannot become a child of its own subtree.
  TCatElem* top = root->Children().Get(0);
  TCatElem* below = top->Children().Get(0);
  // RemoveChild hands ownership to the caller and resets the element's ParentId to -1.
  std::unique_ptr<TCatElem> taken = root->RemoveChild(top);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->ParentId, -1);
  // Adding an element under its own descendant fails and leaves ownership with the caller, so
  // taken is still set.
  EXPECT_EQ(below->AddChild(std::move(taken)), nullptr);
  ASSERT_TRUE(taken);
  // Attaching back to the root succeeds and returns the same element.
  EXPECT_EQ(root->AddChild(std::move(taken)), top);
  root.reset();  // frees 200000 levels

  // Parents bent into a ring by hand: walks up stop.
  TCatElem p(nullptr, TCatElem::kCategory, 7), q(nullptr, TCatElem::kCategory, 8);
  p.Name = "P";
  q.Name = "Q";
  // Each names the other as parent, a ring no tree operation could make.
  p.SetParent(&q);
  q.SetParent(&p);
  EXPECT_EQ(p.GetParentId(), 8);
  EXPECT_FALSE(p.IsInSubtree(&x));
  // Walking up stops when it meets an element already visited, giving "Q/P" and no endless loop.
  EXPECT_EQ(p.GetPath(), "Q/P");
}

// The trees of the open catalogue live in the catalogue's Data folder, beside the record folders, and
// come back when the catalogue is opened again.
TEST(OpenCatalogueTrees, LiveInTheDataFolderAndComeBackOnOpening) {
  // Holds the global open catalogue for this test; CatTree, FilterStore and MainDataBase read from
  // it.
  TScopedOpenCatalogue state;
  TScopedScriptedServices services;
  TTempFolder temp;
  const std::filesystem::path file = temp / "sub" / "films.kxb";
  std::filesystem::create_directories(file.parent_path());
  // Creating the catalogue also creates the category and filter stores, both pointing into the
  // Data folder beside the file.
  CreateNewDataBase(file);
  ASSERT_TRUE(CatTree() && FilterStore());
  const std::filesystem::path dataFolder = RecordFolderPath(MainCatalogueDir(), 0).parent_path();
  EXPECT_EQ(dataFolder, file.parent_path() / "Data");
  EXPECT_EQ(CatTree()->GetFileName(), dataFolder / "Categories.ini");
  EXPECT_EQ(FilterStore()->FileName, dataFolder / "Filter.ini");

  const int key = MainDataBase()->AppendRecord();
  // The category is expanded with image 3; both must come back after reopening.
  TCatElem* category = CatTree()->AddCategory("Избранное"_w, &CatTree()->Root(), true, nullptr, 3);
  CatTree()->AddRecordToCategory(category->Id, key);
  CatTree()->SetFastAccess(category->Id, 4);
  FilterStore()->Add(FilterStore()->NewId(), "Новые"_w, {"Year=>2000"}, 0, 0, false);
  FilterStore()->SetFastAccess(1, 2);
  // Database, trees and options are each saved on their own; none of these saves writes the
  // others.
  ASSERT_TRUE(MainDataBase()->SaveToFile(file, nullptr));
  ASSERT_TRUE(CatTree()->Save());
  ASSERT_TRUE(FilterStore()->Save());
  FilterStore()->SaveOptions();
  CatTree()->SaveOptions();

  // Reopening: close, make an empty database, load the file, then recreate the filter and category
  // stores so they bind to the loaded database.
  CloseDataBase();
  CreateEmptyDataBase();
  ASSERT_TRUE(MainDataBase()->LoadFromFile(file, nullptr));
  RecreateFilter();
  RecreateCatTree();
  ASSERT_TRUE(CatTree() && FilterStore());
  EXPECT_EQ(CatTree()->Database, MainDataBase().get());
  EXPECT_EQ(Describe(CatTree()->Root()), "1:" + std::string("Избранное"_w) + "{r" + std::to_string(key) + "}");
  EXPECT_EQ(CatTree()->FindCategory(1)->ImageIndex, 3);
  EXPECT_EQ(CatTree()->FastAccess[4], 1);
  ASSERT_EQ(FilterStore()->Count(), 1);
  EXPECT_EQ(FilterStore()->Find(1)->Conditions, std::vector<std::string>{"Year=>2000"});
  EXPECT_EQ(FilterStore()->FastAccess[2], 1);
  EXPECT_TRUE(services->messages.empty());
}

// The fuzz target's property over its regression corpus (tests/catalogue/data/category-corpus).
TEST(CategoryFuzzCorpus, EveryFileLoadsWithinTheRulesAndSavesTheSame) {
  TScopedScriptedServices services;
  TTempFolder scratch;
  // Each corpus file's bytes go to the fuzz check with a scratch folder; the replay fails on any
  // file that breaks the check.
  ReplayCorpus("catalogue/data/category-corpus",
               [&](const std::string& bytes) { return category_check::CheckCategoryIni(bytes, scratch.path()); });
  EXPECT_TRUE(services->messages.empty());
}

// A Categories.ini saved in UTF-8 by an editor reads as its text. One holding a letter Windows-1251 lacks
// loads all the same, says so, and is kept aside before the save writes it back in Windows-1251.
TEST_F(CatTreeTest, AFileInUtf8ReadsAsItsTextAndALostLetterIsToldAndKept) {
  const std::filesystem::path bak = IniPath().string() + ".bak";
  const struct {
    std::string name, tree;
    bool lossy;
  } cases[] = {{"Комедии", "1:" + std::string("Комедии"_w), false}, {"Ärger Комедии", "1:?rger " + std::string("Комедии"_w), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(bak);
    // The file holds UTF-8 bytes with LF line ends and no options section.
    const std::string original = "[1]\nParentIndex=0\nText=" + c.name + "\n";
    WriteBytes(IniPath(), original);
    TCatTree tree(&db);
    std::string failure;
    try {
      tree.Load();
    } catch (const Exception& e) {
      failure = e.Message();
    }
    EXPECT_EQ(Describe(tree.Root()), c.tree);
    // Only the lossy case throws, with a message mentioning UTF-8; the message is converted to
    // UTF-8 so a failure prints readably.
    EXPECT_EQ(failure.find("UTF-8") != std::string::npos, c.lossy) << codepage::ToUtf8(failure);
    ASSERT_TRUE(tree.Save());
    // The lossy file is kept aside unchanged before the save writes it back in Windows-1251; the
    // lossless one is not.
    EXPECT_EQ(std::filesystem::exists(bak), c.lossy);
    if (c.lossy) {
      EXPECT_EQ(ReadBytes(bak), original);
    }
  }
}
