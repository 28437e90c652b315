// Loading the plug-in folder: the checks and their order, what a refused or failing plug-in gets, the
// stored order and the active plug-in, unloading and loading again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "Failures.h"
#include "IniFileU.h"
#include "PluginFixture.h"
#include "PluginManagerU.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Lists the manager's file names in its current order, so one comparison checks both membership
// and order.
std::vector<std::string> FileNames(const TWebPluginManager& manager) {
  std::vector<std::string> names;
  for (int i = 0; i < manager.Count(); ++i) names.push_back(manager.GetElem(i).GetFileName());
  return names;
}

// accepted means the variant ends up in the list; initialised means its InitPlug call appears in
// the fake plug-ins' log.
struct TLoadCase {
  const char* variant;
  bool accepted;
  bool initialised;  // InitPlug ran
};
// Cases print as their names in test listings.
void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.variant; }

// Each parameter gets a fresh temporary folder and log from PluginFolderTest, so variants never
// see each other's files or calls.
class PluginLoadTest : public PluginFolderTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(PluginLoadTest, AcceptsOrSkipsAndTheScanGoesOn) {
  const TLoadCase& c = GetParam();
  const std::string name = c.variant;
  Put(c.variant);
  Put("good", "zz_good.kpw");  // sorts after every variant: the scan must reach it
  {
    // The manager lives in its own block. The checks inside see the log before destruction, and
    // the checks after the block see what destruction added.
    TWebPluginManager manager(Plugins());
    if (c.accepted) {
      EXPECT_EQ(FileNames(manager), (std::vector<std::string>{name + ".kpw", "zz_good.kpw"}));
      EXPECT_TRUE(manager.Skipped().empty());
    } else {
      EXPECT_EQ(FileNames(manager), std::vector<std::string>{"zz_good.kpw"});
      // A refused variant is the only entry in Skipped, with a non-empty reason, while zz_good is
      // still loaded.
      ASSERT_EQ(manager.Skipped().size(), 1u);
      EXPECT_EQ(manager.Skipped()[0].FileName.filename(), name + ".kpw");
      EXPECT_FALSE(manager.Skipped()[0].Reason.empty());
    }
    EXPECT_EQ(Logged(name + ":InitPlug"), c.initialised);
    // A refused plug-in is gone at once; one that was initialised got DestroyPlug first.
    EXPECT_EQ(Logged(name + ":DestroyPlug"), c.initialised && !c.accepted);
  }
  // Freeing the manager destroys every accepted plug-in.
  EXPECT_EQ(Logged(name + ":DestroyPlug"), c.initialised);
  EXPECT_TRUE(Logged("good:DestroyPlug"));
}

// throws_in_info is the only refused case that was initialised: its identity passed and InitPlug
// ran, then reading its information failed, so it is expected to get DestroyPlug during loading.
// The name generator makes each variant its test name, which gtest requires to be letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variants, PluginLoadTest,
    ::testing::Values(TLoadCase{"good", true, true}, TLoadCase{"api11", true, true},
                      TLoadCase{"certified", true, true}, TLoadCase{"no_options", true, true},
                      TLoadCase{"app_lowercase", false, false}, TLoadCase{"wrong_type", false, false},
                      TLoadCase{"api9", false, false}, TLoadCase{"no_get_plug_app", false, false},
                      TLoadCase{"no_get_plug_type", false, false}, TLoadCase{"no_get_api_version", false, false},
                      TLoadCase{"no_init_plug", false, false}, TLoadCase{"no_get_plugin_info", false, false},
                      TLoadCase{"no_search_web", false, false}, TLoadCase{"no_get_movie_info", false, false},
                      TLoadCase{"no_get_image_url", false, false}, TLoadCase{"no_get_thumbnails", false, false},
                      TLoadCase{"no_destroy_plug", false, false}, TLoadCase{"throws_in_app", false, false},
                      TLoadCase{"throws_in_info", false, true}),
    [](const ::testing::TestParamInfo<TLoadCase>& info) { return std::string(info.param.variant); });

TEST_F(PluginFolderTest, IdentityIsCheckedInOrderBeforeAnythingElseIsCalled) {
  Put("api9");
  TWebPluginManager manager(Plugins());
  // The api9 log stops at GetApiVersion: the three identity calls come in this fixed order, and
  // the version check refuses the plug-in before InitPlug or any other export is called.
  EXPECT_EQ(Log(), (std::vector<std::string>{"api9:GetPlugApp", "api9:GetPlugType", "api9:GetApiVersion"}));
}

TEST_F(PluginFolderTest, AcceptedPluginIsInitialisedAfterItsIdentityAndReadOnce) {
  Put("good");
  TWebPluginManager manager(Plugins());
  const auto log = Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
            (std::vector<std::string>{"good:GetPlugApp", "good:GetPlugType", "good:GetApiVersion", "good:InitPlug"}));
  // Information is read once per index from 0 through piLastInfoIndex, so piLastInfoIndex + 1
  // reads in total mean each text is asked for only once during loading.
  EXPECT_EQ(std::count(log.begin(), log.end(), "good:GetPluginInfo"), piLastInfoIndex + 1);
  EXPECT_EQ(manager.GetElem(0).Plugin().GetInfo(piVersion), "1.0");
  EXPECT_EQ(manager.GetElem(0).Plugin().GetInfo(piDisplayName), "Fake good");
  // An index past the last known one yields an empty string.
  EXPECT_EQ(manager.GetElem(0).Plugin().GetInfo(piLastInfoIndex + 1), "");
}

TEST_F(PluginFolderTest, FilesThatAreNoPluginsAreSkippedQuietly) {
  std::ofstream(Plugins() / "text.kpw") << "not a library";
  std::ofstream(Plugins() / "empty.kpw");
  fs::create_directories(Plugins() / "folder.kpw");
  // Only the .kpw extension is scanned, and the match ignores case: UPPER.KPW is loaded and
  // good.dll is not looked at.
  Put("good", "good.dll");  // another extension is not looked at
  Put("good", "UPPER.KPW");
  TWebPluginManager manager(Plugins());
  EXPECT_EQ(FileNames(manager), std::vector<std::string>{"UPPER.KPW"});
  // The text file and the empty file are reported in Skipped, in name order. The folder named
  // folder.kpw appears neither there nor in the list.
  ASSERT_EQ(manager.Skipped().size(), 2u);
  EXPECT_EQ(manager.Skipped()[0].FileName.filename(), "empty.kpw");
  EXPECT_EQ(manager.Skipped()[1].FileName.filename(), "text.kpw");
}

// A refused file is named with its reason in Russian words; the system loader's own English text (with
// the file's path) never reaches the user.
TEST_F(PluginFolderTest, ARefusalSaysItsReasonInTheUsersWords) {
  // A real library is read from a temporary copy, and the copy is then removed. Its bytes can be
  // cut and altered below without a working plug-in staying in the folder.
  const std::string library = ReadBytes(Put("good", "source.kpw"));
  fs::remove(Plugins() / "source.kpw");
  WriteBytes(Plugins() / "a_empty.kpw", "");
  WriteBytes(Plugins() / "b_short.kpw", "MZ");
  WriteBytes(Plugins() / "c_text.kpw", std::string(4096, 'x'));
  // Half a library starts like a real one but ends early, and it gets its own reason, different
  // from the files that are not libraries at all.
  WriteBytes(Plugins() / "d_cut.kpw", library.substr(0, library.size() / 2));
  std::string foreign = library;  // a library for another processor
  foreign[18] = static_cast<char>(foreign[18] ^ 0x7f);
  WriteBytes(Plugins() / "e_foreign.kpw", foreign);
  Put("no_search_web", "f_lacking.kpw");
  // The a_ to f_ prefixes make the scan order, and so the order of Skipped, match the expected
  // list.
  TWebPluginManager manager(Plugins());
  std::vector<std::pair<std::string, std::string>> reasons;
  for (const auto& skipped : manager.Skipped()) reasons.emplace_back(skipped.FileName.filename(), skipped.Reason);
  const std::string notALibrary("файл не является библиотекой"_w);
  EXPECT_EQ(reasons, (std::vector<std::pair<std::string, std::string>>{
                         {"a_empty.kpw", notALibrary},
                         {"b_short.kpw", notALibrary},
                         {"c_text.kpw", notALibrary},
                         {"d_cut.kpw", std::string("файл библиотеки неполон или повреждён"_w)},
                         {"e_foreign.kpw", notALibrary},
                         {"f_lacking.kpw", std::string("нет функции SearchWeb"_w)}}));
}

TEST_F(PluginFolderTest, FilesAreLoadedInTheOrderOfTheirNames) {
  for (const char* name : {"c.kpw", "a.kpw", "b.kpw"}) Put("good", name);
  TWebPluginManager manager(Plugins());
  // The files are copied as c, a, b but listed in sorted name order, and the first one is active.
  EXPECT_EQ(FileNames(manager), (std::vector<std::string>{"a.kpw", "b.kpw", "c.kpw"}));
  EXPECT_EQ(manager.GetActiveIndex(), 0);
}

TEST_F(PluginFolderTest, MissingOrEmptyFolderLoadsNothing) {
  // A folder that does not exist is no error at construction. Nothing loads, the active index is
  // -1, and LoadFromDir returns false for that folder.
  TWebPluginManager missing(Plugins() / "absent");
  EXPECT_EQ(missing.Count(), 0);
  EXPECT_EQ(missing.GetActiveIndex(), -1);
  EXPECT_TRUE(missing.NoActivePlugin());
  EXPECT_FALSE(missing.LoadFromDir(Plugins() / "absent"));
  // An existing but empty folder likewise loads nothing and leaves no active plug-in.
  TWebPluginManager empty(Plugins());
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_TRUE(empty.NoActivePlugin());
}

TEST_F(PluginFolderTest, CertificateAndOptionsWindow) {
  Put("certified");
  Put("no_options");
  TWebPluginManager manager(Plugins());
  // The names sort certified before no_options, so these are elements 0 and 1.
  TPlugin& certified = manager.GetElem(0).Plugin();
  TPlugin& noOptions = manager.GetElem(1).Plugin();
  EXPECT_TRUE(certified.HasCertificate());
  EXPECT_FALSE(noOptions.HasCertificate());
  EXPECT_TRUE(certified.HasOptionsWindow());
  EXPECT_FALSE(noOptions.HasOptionsWindow());
  certified.ShowOptionsWindow();
  // ShowOptionsWindow on a plug-in without an options window is called as well and must simply do
  // nothing.
  noOptions.ShowOptionsWindow();
  EXPECT_TRUE(Logged("certified:ShowOptionsWindow"));
  // HasCertificate is answered without any GetCertificate call ever reaching the plug-in.
  EXPECT_FALSE(Logged("certified:GetCertificate"));
}

TEST_F(PluginFolderTest, InformationTextsComeFromTheCopyOnAnyThread) {
  Put("good");
  TWebPluginManager manager(Plugins());
  // The log is cleared after loading, so any call that reached the plug-in from the other thread
  // would appear in it. The empty log shows GetInfo answers from the texts read at load.
  ClearLog();
  std::string version, name;
  std::thread painter([&] {
    version = manager.GetElem(0).Plugin().GetInfo(piVersion);
    name = manager.GetElem(0).Plugin().GetInfo(piDisplayName);
  });
  painter.join();
  EXPECT_EQ(version, "1.0");
  EXPECT_EQ(name, "Fake good");
  EXPECT_TRUE(Log().empty());
}

TEST_F(PluginFolderTest, UnloadAndLoadAgainTakesTheReplacedFile) {
  const fs::path file = Put("good");
  TWebPluginManager manager(Plugins());
  ASSERT_EQ(manager.FindPluginVersion("Fake good", "Test Author"), "1.0");
  // UnloadAll empties the list and calls DestroyPlug. Then good_v2 overwrites good.kpw, and
  // LoadFromDir loads that new file, whose version is 2.0.
  manager.UnloadAll();
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_TRUE(Logged("good:DestroyPlug"));
  Put("good_v2", "good.kpw");
  ASSERT_TRUE(manager.LoadFromDir(Plugins()));
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.FindPluginVersion("Fake good", "Test Author"), "2.0");
}

// b.kpw is loaded by the constructor and a.kpw arrives afterwards. LoadFromDir appends a.kpw after
// b.kpw instead of sorting, and reports the already loaded b.kpw in Skipped.
TEST_F(PluginFolderTest, LoadFromDirAppendsNewFilesAndSkipsLoadedOnes) {
  Put("good", "b.kpw");
  TWebPluginManager manager(Plugins());
  Put("good", "a.kpw");
  ClearLog();
  EXPECT_TRUE(manager.LoadFromDir(Plugins()));
  EXPECT_EQ(FileNames(manager), (std::vector<std::string>{"b.kpw", "a.kpw"}));
  ASSERT_EQ(manager.Skipped().size(), 1u);
  EXPECT_EQ(manager.Skipped()[0].FileName.filename(), "b.kpw");
  // Only the new file was initialised; the loaded one was not touched again.
  EXPECT_EQ(Log().size(), 4u + piLastInfoIndex + 1) << ::testing::PrintToString(Log());
}

// FindPluginVersion compares display name and author without case and returns an empty string when
// nothing matches. IndexOfFile compares file names exactly, so good.kpw is not found for Good.kpw.
TEST_F(PluginFolderTest, FindPluginVersionIgnoresCaseAndIndexOfFileDoesNot) {
  Put("good", "Good.kpw");
  TWebPluginManager manager(Plugins());
  EXPECT_EQ(manager.FindPluginVersion("FAKE GOOD", "test author"), "1.0");
  EXPECT_EQ(manager.FindPluginVersion("Fake good", "Other"), "");
  EXPECT_EQ(manager.IndexOfFile("Good.kpw"), 0);
  EXPECT_EQ(manager.IndexOfFile("good.kpw"), -1);
}

TEST_F(PluginFolderTest, ElementsOutsideTheListAreRefusedWithTheirNumber) {
  Put("good");
  TWebPluginManager manager(Plugins());
  // GetElem and Delete fail with a message that names the index. GetCheckedElem returns nullptr
  // for the same out-of-range indices instead.
  EXPECT_EQ(FailureText([&] { manager.GetElem(1); }),
            std::string("Плагин с индексом 1 отсутствует в списке"_w));
  EXPECT_EQ(FailureText([&] { manager.Delete(-1); }),
            std::string("Плагин с индексом -1 отсутствует в списке"_w));
  EXPECT_EQ(manager.GetCheckedElem(1), nullptr);
  EXPECT_EQ(manager.GetCheckedElem(-1), nullptr);
}

// Three loaded plug-ins a, b, c for the order and active-plug-in tests.
class PluginOrderTest : public PluginFolderTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first: it creates the folder and sets the log variable that the
    // copies and the manager rely on.
    PluginFolderTest::SetUp();
    for (const char* name : {"a.kpw", "b.kpw", "c.kpw"}) Put("good", name);
    // Every test starts from a fresh manager over a.kpw, b.kpw and c.kpw, all checked, in that
    // order.
    manager = std::make_unique<TWebPluginManager>(Plugins());
  }
  std::unique_ptr<TWebPluginManager> manager;
};

TEST_F(PluginOrderTest, ActiveIndexCountsCheckedPluginsOnly) {
  // With a switched off, the checked plug-ins are b and c. Active index 1 counts among checked
  // plug-ins only, so it picks c at list position 2, and index 2 lies beyond the two checked ones,
  // giving -1.
  manager->GetElem(0).SetChecked(false);
  EXPECT_EQ(manager->CheckedCount(), 2);
  manager->SetActiveIndex(1);
  EXPECT_EQ(manager->ActivePlugin(), &manager->GetElem(2).Plugin());
  manager->SetActiveIndex(2);
  EXPECT_EQ(manager->GetActiveIndex(), -1);
  EXPECT_TRUE(manager->NoActivePlugin());
  for (int i = 1; i < 3; ++i) manager->GetElem(i).SetChecked(false);
  // With all three switched off, ResetActive finds no checked plug-in and the index stays -1.
  manager->ResetActive();
  EXPECT_EQ(manager->GetActiveIndex(), -1);
}

TEST_F(PluginOrderTest, ExchangeResetsTheActivePluginUnlessNothingMoves) {
  manager->SetActiveIndex(2);
  // Exchange(1, 1) moves nothing, and 3 is past the end of the list, so neither call changes
  // active index 2. Exchange(2, 0) swaps a and c and resets the active index to 0.
  manager->Exchange(1, 1);
  manager->Exchange(0, 3);
  EXPECT_EQ(manager->GetActiveIndex(), 2);
  manager->Exchange(2, 0);
  EXPECT_EQ(FileNames(*manager), (std::vector<std::string>{"c.kpw", "b.kpw", "a.kpw"}));
  EXPECT_EQ(manager->GetActiveIndex(), 0);
}

TEST_F(PluginOrderTest, UnloadAllKeepsTheIndexButNoPluginIsActive) {
  manager->SetActiveIndex(1);
  // The list is empty after UnloadAll, so the kept index 1 points at nothing and ActivePlugin
  // returns nullptr.
  manager->UnloadAll();
  EXPECT_EQ(manager->GetActiveIndex(), 1);
  EXPECT_EQ(manager->ActivePlugin(), nullptr);
}

// One stored [WebPlugins] section, with the order, checked flags and active index expected after
// LoadSettings.
struct TStoredOrderCase {
  const char* name;
  const char* section;
  std::vector<std::string> order;
  std::vector<bool> checked;
  int active;
};
// Cases print as their names in test listings.
void PrintTo(const TStoredOrderCase& c, std::ostream* os) { *os << c.name; }

class StoredOrderTest : public PluginOrderTest, public ::testing::WithParamInterface<TStoredOrderCase> {};

TEST_P(StoredOrderTest, AppliesTheSection) {
  TIniFile ini(temp_ / "Config.ini");
  // The ini text is replaced with the section header and the case's keys, each line ending in
  // CRLF.
  ini.SetText(std::string("[WebPlugins]\r\n") + GetParam().section);
  // LoadSettings only rearranges, switches and activates the three plug-ins already loaded; it
  // loads no files.
  manager->LoadSettings(ini);
  EXPECT_EQ(FileNames(*manager), GetParam().order);
  std::vector<bool> checked;
  for (int i = 0; i < manager->Count(); ++i) checked.push_back(manager->GetElem(i).GetChecked());
  EXPECT_EQ(checked, GetParam().checked);
  EXPECT_EQ(manager->GetActiveIndex(), GetParam().active);
}

// Worked cases: entries for b and a move them to the front and the unlisted c follows. An
// unreadable PluginIndex_1 puts c at position 1, giving a, c, b. Index 7 lies past the end, so c
// only gets switched off. An entry for gone.kpw moves nothing. Entry 3 is not read with three
// plug-ins loaded, even though PluginsCount says 5. With a switched off, c is checked plug-in 1,
// so the active index is 1.
INSTANTIATE_TEST_SUITE_P(
    Sections, StoredOrderTest,
    ::testing::Values(
        TStoredOrderCase{"Empty", "", {"a.kpw", "b.kpw", "c.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"Reversed",
                         "PluginFileName_0=c.kpw\r\nPluginFileName_1=b.kpw\r\nPluginFileName_2=a.kpw\r\n",
                         {"c.kpw", "b.kpw", "a.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"BThenA", "PluginFileName_0=b.kpw\r\nPluginFileName_1=a.kpw\r\n",
                         {"b.kpw", "a.kpw", "c.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"SwitchedOff", "PluginFileName_0=a.kpw\r\nPluginChecked_0=0\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {false, true, true}, 0},
        TStoredOrderCase{"IndexBeyondListOnlyChecks",
                         "PluginFileName_0=c.kpw\r\nPluginChecked_0=0\r\nPluginIndex_0=7\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {true, true, false}, 0},
        TStoredOrderCase{"UnreadableIndexIsPosition", "PluginFileName_1=c.kpw\r\nPluginIndex_1=x\r\n",
                         {"a.kpw", "c.kpw", "b.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"AbsentPluginSkipped", "PluginFileName_0=gone.kpw\r\nPluginFileName_1=c.kpw\r\n",
                         {"a.kpw", "c.kpw", "b.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"CaseOfFileNameCounts", "PluginFileName_0=C.KPW\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"EntriesBeyondLoadedCountNotRead",
                         "PluginsCount=5\r\nPluginFileName_3=c.kpw\r\nPluginIndex_3=0\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"ActivePluginRestored", "PluginFileName_0=a.kpw\r\nPluginChecked_0=0\r\nActivePlugin=c.kpw\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {false, true, true}, 1},
        TStoredOrderCase{"SwitchedOffActivePluginNotRestored",
                         "PluginFileName_2=c.kpw\r\nPluginChecked_2=0\r\nActivePlugin=c.kpw\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {true, true, false}, 0},
        TStoredOrderCase{"AbsentActivePluginIgnored", "ActivePlugin=gone.kpw\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {true, true, true}, 0},
        TStoredOrderCase{"NothingCheckedNothingActive",
                         "PluginChecked_0=0\r\nPluginFileName_0=a.kpw\r\nPluginFileName_1=b.kpw\r\n"
                         "PluginChecked_1=0\r\nPluginFileName_2=c.kpw\r\nPluginChecked_2=0\r\nActivePlugin=b.kpw\r\n",
                         {"a.kpw", "b.kpw", "c.kpw"}, {false, false, false}, -1}),
    [](const ::testing::TestParamInfo<TStoredOrderCase>& info) { return std::string(info.param.name); });

TEST_F(PluginOrderTest, SavedSectionReadsBackToTheSameState) {
  // Exchange(0, 2) gives c, b, a. Switching b off leaves c and a checked, so active index 1 is a,
  // and a is what gets saved as ActivePlugin.
  manager->Exchange(0, 2);
  manager->GetElem(1).SetChecked(false);
  manager->SetActiveIndex(1);  // c, b (off), a: the second checked one is a
  TIniFile ini(temp_ / "Config.ini");
  // The stale key shows that SaveSettings rewrites the whole section instead of adding to it.
  ini.WriteString("WebPlugins", "Stale", "1");
  manager->SaveSettings(ini);
  EXPECT_FALSE(ini.ValueExists("WebPlugins", "Stale"));
  EXPECT_EQ(ini.ReadInteger("WebPlugins", "PluginsCount", -1), 3);
  EXPECT_EQ(ini.ReadString("WebPlugins", "PluginFileName_0", ""), "c.kpw");
  EXPECT_EQ(ini.ReadString("WebPlugins", "PluginChecked_1", ""), "0");
  // PluginIndex_2 holds 2, the list position of a.
  EXPECT_EQ(ini.ReadInteger("WebPlugins", "PluginIndex_2", -1), 2);
  EXPECT_EQ(ini.ReadString("WebPlugins", "ActivePlugin", ""), "a.kpw");

  TWebPluginManager fresh(Plugins());
  // A fresh manager loads a, b, c in name order. LoadSettings brings back c, b, a, with b off and
  // a active as checked index 1 at list position 2.
  fresh.LoadSettings(ini);
  EXPECT_EQ(FileNames(fresh), (std::vector<std::string>{"c.kpw", "b.kpw", "a.kpw"}));
  EXPECT_FALSE(fresh.GetElem(1).GetChecked());
  EXPECT_EQ(fresh.GetActiveIndex(), 1);
  EXPECT_EQ(fresh.ActivePlugin(), &fresh.GetElem(2).Plugin());
}

}  // namespace
