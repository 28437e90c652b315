// The auto-fill scan over folder trees made by the tests: the records it makes, the walk's rules, names the
// code page lacks, the merging of a folder's records, the store's side entries, and the scan as a job.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <limits>

#include "AutoRulesU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "EventLoop.h"
#include "MediaFixtures.h"
#include "ScanFolderU.h"
#include "ScanParsingU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TextU.h"
#include "LoggedWarnings.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMB = 1048576;

std::string W(std::string_view utf8) { return codepage::FromUtf8(utf8); }
std::string U(std::string_view text) { return codepage::ToUtf8(text); }

// A file of Size bytes that takes no room on disk; its folders are made.
void MakeFile(const fs::path& path, std::uintmax_t size, std::string_view bytes = {}) {
  WriteBytes(path, bytes);
  if (size > bytes.size()) fs::resize_file(path, size);
}

// A request with every option that adds something off, so that each test turns on what it shows.
TScanRequest BareRequest(const fs::path& folder) {
  TScanRequest r;
  r.Folder = folder;
  TAutoSettValues& a = r.Auto;
  a.IsIdentifyDescr = a.IsIdentifyImages = a.IsGetValuesFromDescription = false;
  a.IsGetAviInfo = a.IsUseMediaInfo = false;
  a.IsUseFilter = false;
  a.IsSkipFilesWithSize = false;
  r.Today = "14.12.2026";
  return r;
}

std::vector<int> LiveKeys(const TScanStore& store) {
  std::vector<int> keys;
  for (int key = 0; key < store.ScanDataBase().SlotCount(); ++key)
    if (!store.ScanDataBase().IsDeleted(key)) keys.push_back(key);
  return keys;
}

std::string Text(const TScanStore& store, int key, std::string_view field) {
  return U(store.ScanDataBase().GetValue(key, field).AsString());
}

// The names of the live records in key order (UTF-8).
std::vector<std::string> Names(const TScanStore& store) {
  std::vector<std::string> names;
  for (const int key : LiveKeys(store)) names.push_back(Text(store, key, "Name"));
  return names;
}

// Everything the scan writes of a record and its side entry, in one line (UTF-8; paths below Root).
std::string Summary(const TScanStore& store, int key, const fs::path& root) {
  const TScanFilmInfo& e = store.ScanDB().Entry(key);
  std::string s;
  for (const char* field : {"Name", "OrigName", "Year", "Quality", "Size", "Genre", "Actors", "Producer", "ProducedBy",
                            "Date", "Group", "Medium", "NDisc", "UserField1", "UserField6"})
    s += std::string(field) + "=" + Text(store, key, field) + "|";
  s += "Folder=" + fs::relative(e.Folder, root).generic_string() + "|Images=";
  for (const fs::path& image : e.Images) s += fs::relative(image, root).generic_string() + ",";
  s += "|Categories=";
  for (const int id : e.Categories) s += std::to_string(id) + ",";
  s += std::string("|Checked=") + (e.Checked ? "1" : "0") + "|Description=" + U(e.Description);
  return s;
}

// The href of each "<a href=...>" of a description.
std::vector<std::string> Hrefs(std::string text) {
  std::vector<std::string> hrefs;
  std::string href;
  while (SplitAtMarkers(text, "<a href=\"", "\"", href, text)) hrefs.push_back(href);
  return hrefs;
}

}  // namespace

TEST(ScanFolder, MakesTheExpectedRecordsOfATree) {
  TTempFolder root;
  const fs::path top = root / "films";
  MakeFile(top / "Фильм (Film) (1979) [rip DVD].avi", 6 * kMB);
  MakeFile(top / "фильм (film) (1979) [rip dvd].TXT", 0, W("Жанр: Драма\nРежиссер: Иван\nО фильме: Сюжет\n"));
  MakeFile(top / "Edge (2000).avi", 5 * kMB);       // 5 MB: kept
  MakeFile(top / "Short (2000).avi", 5 * kMB - 1);  // 4 MB: skipped
  MakeFile(top / "notes.doc", 6 * kMB);
  MakeFile(top / "cover.jpg", 10);
  MakeFile(top / "back.PNG", 10);
  fs::create_symlink(top / "cover.jpg", top / "link.jpg");  // a link is no picture of the folder
  MakeFile(top / "sub" / "Second [x HD].MKV", 6 * kMB);

  TScanRequest r = BareRequest(top);
  TAutoSettValues& a = r.Auto;
  a.IsUseFilter = true;  // the default list
  a.IsSkipFilesWithSize = true;
  a.MinFileSize = 5;
  a.IsIdentifyImages = a.IsIdentifyDescr = a.IsDescrNameEqualToFilmName = a.IsGetValuesFromDescription = true;
  a.IsAddFileUrlToDescription = true;
  r.FileUrlPosition = 1;
  r.FileUrlText = "%FILENAME%";
  a.IsGetOrigName = a.IsGetYear = a.IsGetQual = true;
  a.DefGroupVal = W("Группа");
  a.DefMediumVal = "DVD";
  a.DefQualityVal = W("Среднее");
  a.DefNDiskVal = 7;
  a.DefUserField1Val = "u1";
  a.DefUserField6Val = "u6";
  a.IsAddRecordsToCurrentCategory = true;
  r.CategoryId = 5;

  TScanStore store;
  ASSERT_TRUE(ScanFolder(store, r));
  const auto link = [&](const fs::path& file) { return U(FileLinkHtml(W(file.string()), "%FILENAME%")); };
  const std::string defaults = "Date=14.12.2026|Group=Группа|Medium=DVD|NDisc=7|UserField1=u1|UserField6=u6|";
  const std::vector<std::string> want = {
      "Name=Edge|OrigName=|Year=2000|Quality=Среднее|Size=5|Genre=|Actors=|Producer=|ProducedBy=|" + defaults +
          "Folder=films|Images=films/back.PNG,films/cover.jpg,|Categories=5,|Checked=1|Description=" +
          link(top / "Edge (2000).avi"),
      "Name=Фильм   [rip DVD]|OrigName=Film|Year=1979|Quality=DVD|Size=6|Genre=драма|Actors=|Producer=Иван|"
      "ProducedBy=|" + defaults +
          "Folder=films|Images=films/back.PNG,films/cover.jpg,|Categories=5,|Checked=1|Description=О фильме: Сюжет\r\n" +
          link(top / "Фильм (Film) (1979) [rip DVD].avi"),
      "Name=Second [x HD]|OrigName=|Year=0|Quality=HD|Size=6|Genre=|Actors=|Producer=|ProducedBy=|" + defaults +
          "Folder=films/sub|Images=|Categories=5,|Checked=1|Description=" + link(top / "sub" / "Second [x HD].MKV"),
  };
  std::vector<std::string> got;
  for (const int key : LiveKeys(store)) got.push_back(Summary(store, key, root.path()));
  EXPECT_EQ(got, want);
  // Every record's folder ends with its separator, as the grouping compares them.
  EXPECT_EQ(store.ScanDB().Entry(0).Folder, top / "");

  // The file name replaced by its folder's; the parsing goes on with that.
  r.Auto.IsReplaceFileNames = true;
  TScanStore replaced;
  ScanFolder(replaced, r);
  EXPECT_EQ(Names(replaced), (std::vector<std::string>{"films", "films", "sub"}));
}

TEST(ScanFolder, WalkTakesRegularFilesInNameOrderAndFollowsNoLink) {
  TTempFolder root;
  MakeFile(root / "b.avi", 0);  // empty, yet a file
  MakeFile(root / "A.AVI", kMB);
  MakeFile(root / "c.txt", kMB);
  MakeFile(root / "Film (99999999999).avi", kMB);
  MakeFile(root / "folder.avi" / "inner.avi", kMB);
  MakeFile(root / ".hidden" / "h.avi", kMB);
  MakeFile(root / "a" / "x.avi", kMB);
  fs::create_directory_symlink(root / "a", root / "zlink");
  fs::create_symlink(root / "b.avi", root / "alias.avi");
  fs::create_directory_symlink(root.path(), root / "a" / "loop");

  TScanRequest r = BareRequest(root.path());
  r.Auto.IsGetYear = true;
  TScanStore all;
  ASSERT_TRUE(ScanFolder(all, r));
  // The sub-folders are entries too (".hidden" one without a name), in the order of the names with their
  // letter case ignored; the hidden one is not walked.
  EXPECT_EQ(Names(all),
            (std::vector<std::string>{"", "a", "A", "b", "c", "Film (99999999999)", "folder", "x", "inner"}));
  EXPECT_EQ(all.ScanDataBase().GetValue(3, "Size").ToInteger(), 0);

  r.Auto.IsUseFilter = true;
  r.Auto.FilterString = ".avi";
  TScanStore filtered;
  ASSERT_TRUE(ScanFolder(filtered, r));
  // A sub-folder whose name ends in a listed extension is an entry.
  EXPECT_EQ(Names(filtered), (std::vector<std::string>{"A", "b", "Film (99999999999)", "folder", "x", "inner"}));
}

TEST(ScanFolder, NamesOutsideTheCodePageKeepReadableTitlesAndLinksThatOpenTheFile) {
  TTempFolder root;
  const fs::path star = root / "Кино ★.avi";
  const fs::path broken = root / "Bad\xFF.avi";
  const fs::path odd = root / "Dir\xFE";
  MakeFile(star, kMB);
  MakeFile(broken, kMB);
  MakeFile(odd / "Фильм.avi", kMB);
  MakeFile(odd / "cover.jpg", 10);
  MakeFile(odd / "ФИЛЬМ.TXT", 0, W("Текст"));

  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;
  r.Auto.FilterString = ".avi";
  r.Auto.IsIdentifyImages = r.Auto.IsIdentifyDescr = r.Auto.IsDescrNameEqualToFilmName = true;
  r.Auto.IsAddFileUrlToDescription = true;
  TScanStore store;
  ASSERT_TRUE(ScanFolder(store, r));
  EXPECT_EQ(Names(store), (std::vector<std::string>{"Bad?", "Кино ?", "Фильм"}));

  const fs::path files[] = {broken, star, odd / "Фильм.avi"};
  TScopedScriptedServices services;
  for (const int key : LiveKeys(store)) {
    SCOPED_TRACE(key);
    const TScanFilmInfo& e = store.ScanDB().Entry(key);
    EXPECT_EQ(e.Folder, files[key].parent_path() / "");
    const std::vector<std::string> hrefs = Hrefs(e.Description);
    ASSERT_EQ(hrefs.size(), 1u);
    ASSERT_TRUE(ShellOpen(hrefs[0]));
    EXPECT_EQ(services->openedFiles.back(), files[key]);
    // The title and the caption name the path as it is spelt, its foreign letters as character references.
    const std::string shown = HtmlPathText(files[key].native());
    EXPECT_NE(e.Description.find("title=\"" + shown + "\">" + shown + "</a>"), std::string::npos) << e.Description;
  }
  EXPECT_EQ(store.ScanDB().Entry(2).Images, TPathList{odd / "cover.jpg"});
  // The description file was found in spite of its letter case.
  EXPECT_TRUE(store.ScanDB().Entry(2).Description.ends_with("\r\n\r\n" + W("Текст")));
}

// Names and description files written decomposed (as some systems write them) give the letters the user
// sees; letters the code page lacks give '?' and the records that lost them are named.
TEST(ScanFolder, DecomposedNamesAreComposedAndLostLettersAreTold) {
  TTempFolder root;
  const fs::path russian = root / "Русские";
  MakeFile(russian / "Вои\u0306на и мир (1966).avi", kMB);
  MakeFile(russian / "Мои\u0306 е\u0308жик (1999).avi", kMB);
  MakeFile(russian / "Мои\u0306 е\u0308жик (1999).txt", 0, "Е\u0308жик и и\u0306од: описание. Ее\u0308.");
  MakeFile(russian / "Сталкер (1979).avi", kMB);
  const fs::path greek = root / "Ελληνικά";
  MakeFile(greek / "Ο Θίασος (1975).avi", kMB);
  MakeFile(greek / "Film (2000).avi", kMB);
  MakeFile(greek / "Film (2000).txt", 0, "Zażółć gęślą jaźń.");
  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;
  r.Auto.FilterString = ".avi";
  r.Auto.IsGetOrigName = r.Auto.IsGetYear = r.Auto.IsGetQual = false;
  r.Auto.IsIdentifyDescr = r.Auto.IsDescrNameEqualToFilmName = true;
  TScanStore store;
  ASSERT_TRUE(ScanFolder(store, r));
  store.RefreshView();
  const struct {
    const char *name, *description;
    bool lost;
  } expected[] = {
      {"? ?????? (1975)", "", true},
      {"Film (2000)", "Za???? g??l? ja??.", true},
      {"Война и мир (1966)", "", false},
      {"Мой ёжик (1999)", "Ёжик и йод: описание. Её.", false},
      {"Сталкер (1979)", "", false},
  };
  ASSERT_EQ(LiveKeys(store).size(), std::size(expected));
  for (const int key : LiveKeys(store)) {
    SCOPED_TRACE(key);
    const auto& e = expected[key];
    EXPECT_EQ(Text(store, key, "Name"), e.name);
    EXPECT_EQ(U(store.ScanDB().Entry(key).Description), e.description);
    EXPECT_EQ(store.ScanDB().Entry(key).LostLetters, e.lost);
  }
  EXPECT_EQ(U(LostLettersNotice(store)),
            "В названиях или описаниях этих записей были знаки, которых нет в кодировке Windows-1251. Они заменены "
            "знаком \"?\"; исправьте их перед добавлением или после:\r\n? ?????? (1975)\r\nFilm (2000)");
  store.DeleteScanRecord(0);
  store.DeleteScanRecord(1);
  store.RefreshView();
  EXPECT_EQ(LostLettersNotice(store), "");
}

TEST(ScanFolder, GroupingMergesTheRecordsOfEachFolder) {
  TTempFolder root;
  const std::string avi = ReadBytes(media_fixtures::DataFolder() / "tiny.avi");
  for (const char* name : {"g/one.avi", "g/two.avi", "g/three.avi", "other/four.avi"}) MakeFile(root / name, 6 * kMB, avi);
  MakeFile(root / "g" / "info.txt", 0, W("Сюжет"));

  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;
  r.Auto.IsGetAviInfo = true;  // the AVI header reader
  r.Auto.IsIdentifyDescr = true;
  r.Auto.IsAddFileUrlToDescription = true;
  TScanStore store;
  ASSERT_TRUE(ScanFolder(store, r));
  GroupScanEntriesByFolder(store);
  ASSERT_EQ(LiveKeys(store), (std::vector<int>{0, 3}));
  const TSDataBase& db = store.ScanDataBase();
  EXPECT_EQ(db.GetValue(0, "Time").ToInteger(), 9);
  EXPECT_EQ(db.GetValue(0, "Size").ToInteger(), 18);
  EXPECT_EQ(db.GetValue(0, "FrameWidth").ToInteger(), 32);
  EXPECT_EQ(Text(store, 0, "VideoCodec"), "XVID");
  std::string links;
  for (const char* name : {"g/one.avi", "g/three.avi", "g/two.avi"}) links += FileLinkHtml(W((root / name).string()), "") + "\r\n";
  EXPECT_EQ(U(store.ScanDB().Entry(0).Description), U(links) + "\r\nСюжет");
  // The other folder's record stays as the scan made it.
  EXPECT_EQ(db.GetValue(3, "Time").ToInteger(), 3);
  EXPECT_EQ(db.GetValue(3, "Size").ToInteger(), 6);
  EXPECT_EQ(store.ScanDB().Entry(3).Description, FileLinkHtml(W((root / "other/four.avi").string()), "") + "\r\n\r\n");
  EXPECT_EQ(store.ScanDB().Entry(1).Description, "");

  // A sum too large for the field falls back to 0.
  store.ScanDataBase().SetValue(0, "Size", Variant(std::numeric_limits<std::int32_t>::max()));
  MergeScanEntries(store, {0, 3});
  EXPECT_EQ(db.GetValue(0, "Size").ToInteger(), 0);
  EXPECT_EQ(db.GetValue(0, "Time").ToInteger(), 12);
  EXPECT_EQ(LiveKeys(store), std::vector<int>{0});
}

TEST(ScanFolder, CancelStopsBetweenFilesKeepingTheRecordsMade) {
  TTempFolder root;
  for (const char* name : {"a/1.avi", "a/2.avi", "b/3.avi", "b/4.avi", "c/5.avi"}) MakeFile(root / name, kMB);
  std::vector<std::pair<int, std::string>> found;
  TScanMonitor monitor;
  monitor.Found = [&](int slotCount, const std::string& file) { found.emplace_back(slotCount, file); };
  monitor.Cancelled = [&] { return found.size() >= 3; };
  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;  // the folders a, b and c are no entries
  TScanStore store;
  EXPECT_FALSE(ScanFolder(store, r, monitor));
  EXPECT_EQ(Names(store), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{{1, "1.avi"}, {2, "2.avi"}, {3, "3.avi"}}));
}

TEST(ScanStore, SideEntriesFollowTheRecords) {
  TScanStore store;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store.AppendScanRecord(), i);
  store.ScanDB().Entry(1).Description = "d";
  store.ScanDB().Entry(1).Checked = false;
  store.DeleteScanRecord(1);
  EXPECT_EQ(store.ScanDB().arrScan.size(), 3u);
  // The deleted slot is taken again at once, with a fresh, checked entry.
  EXPECT_EQ(store.AppendScanRecord(), 1);
  EXPECT_EQ(store.ScanDB().Entry(1).Description, "");
  EXPECT_TRUE(store.ScanDB().Entry(1).Checked);
  // Deleting the last entry shortens the array; a key outside it is refused with its length.
  store.ScanDB().Delete(2);
  EXPECT_EQ(store.ScanDB().arrScan.size(), 2u);
  try {
    store.ScanDB().Delete(5);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), W("Не удалось удалить элемент arrScan. Его текущий размер 2"));
  }
  store.RefreshView();
  EXPECT_EQ(store.ScanDataSet().Keys(), (std::vector<int>{0, 1, 2}));
  store.Clear();
  EXPECT_EQ(store.ScanDataBase().SlotCount(), 0);
  EXPECT_TRUE(store.ScanDB().arrScan.empty());
}

TEST(ScanJob, ReportsTheFilesFoundGroupsAndRefreshesTheView) {
  TTempFolder root;
  for (const char* name : {"a/1.avi", "a/2.avi", "b/Фильм.avi"}) MakeFile(root / name, kMB);
  auto store = std::make_shared<TScanStore>();
  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;  // the folders a and b are no entries
  r.Auto.IsGroupFilesInDir = true;
  const std::unique_ptr<TJob> job = MakeScanJob(store, r);
  TJobProgress last;
  std::optional<std::string> error;
  QObject::connect(job.get(), &TJob::ProgressChanged, [&](const TJobProgress& p) { last = p; });
  QObject::connect(job.get(), &TJob::Finished, [&](const std::string& e) { error = e; });
  job->Start();
  ASSERT_TRUE(WaitFor([&] { return error.has_value(); }));
  EXPECT_EQ(*error, "");
  EXPECT_EQ(last, (TJobProgress{WM_AUTOSCANFOUND, 3, 0, W("Фильм.avi")}));
  EXPECT_EQ(store->ScanDataSet().Keys(), (std::vector<int>{0, 2}));
}

TEST(ScanJob, CancelledScanMakesNothing) {
  TTempFolder root;
  MakeFile(root / "1.avi", kMB);
  auto store = std::make_shared<TScanStore>();
  const std::unique_ptr<TJob> job = MakeScanJob(store, BareRequest(root.path()));
  std::optional<std::string> error;
  QObject::connect(job.get(), &TJob::Finished, [&](const std::string& e) { error = e; });
  job->Cancel();
  job->Start();
  ASSERT_TRUE(WaitFor([&] { return error.has_value(); }));
  EXPECT_EQ(*error, TJob::CancelledText());
  EXPECT_EQ(store->ScanDataBase().SlotCount(), 0);
}

TEST(ScanRequest, TakesTheSettingsAndAnExistingCategoryOnly) {
  TScopedScriptedServices services;
  TCatTree tree(nullptr);
  const int id = tree.AddCategory("c", &tree.Root(), false, nullptr, 0)->Id;
  TAutoSettValues autoSett;
  autoSett.IsAddRecordsToCurrentCategory = true;
  TRecordWindowSettValues recordSett;
  recordSett.FileUrlPosition = 1;
  recordSett.FileUrlText = "%FILENAME%";
  recordSett.Separators.SetSeparator("Genre", " / ");
  recordSett.Separators.SetSeparator("Actors", "; ");
  const TScanRequest r = MakeScanRequest("/films", autoSett, recordSett, &tree, id);
  EXPECT_EQ(r.Folder, fs::path("/films"));
  EXPECT_EQ(r.Auto, autoSett);
  EXPECT_EQ(r.FileUrlPosition, 1);
  EXPECT_EQ(r.FileUrlText, "%FILENAME%");
  EXPECT_EQ(r.GenreSeparator, " / ");
  EXPECT_EQ(r.ActorsSeparator, "; ");
  EXPECT_EQ(r.Today, "14.12.2026");
  EXPECT_EQ(r.CategoryId, id);
  // A category the tree lacks, no tree, or the option off: no category.
  EXPECT_EQ(MakeScanRequest("/films", autoSett, recordSett, &tree, id + 1).CategoryId, 0);
  EXPECT_EQ(MakeScanRequest("/films", autoSett, recordSett, nullptr, id).CategoryId, 0);
  autoSett.IsAddRecordsToCurrentCategory = false;
  EXPECT_EQ(MakeScanRequest("/films", autoSett, recordSett, &tree, id).CategoryId, 0);
}

// A tree as a collector has it: files and sub-folders whose names differ in letter case (Latin and
// Cyrillic), and description files written in UTF-8 with and without a byte-order mark and in
// Windows-1251.
TEST(ScanFolder, WalksAMixedTreeInCaseBlindOrderWithSubFoldersAsEntries) {
  TTempFolder root;
  for (const char* name : {"a.avi", "A2.avi", "B.avi", "b1.avi", "Clips.avi/e.avi", "Sub/c.avi", "альфа/d.avi"})
    MakeFile(root / name, kMB);
  fs::create_directory(root / "Бета");
  TScanRequest r = BareRequest(root.path());
  TScanStore all;
  ASSERT_TRUE(ScanFolder(all, r));
  EXPECT_EQ(Names(all), (std::vector<std::string>{"a", "A2", "B", "b1", "Clips", "Sub", "альфа", "Бета", "e", "c",
                                                  "d"}));
  // A sub-folder is an entry of size 0 in the folder that holds it.
  EXPECT_EQ(Text(all, 5, "Size"), "0");
  EXPECT_EQ(all.ScanDB().Entry(5).Folder, root.path() / "");
  EXPECT_EQ(Text(all, 9, "Size"), "1");

  r.Auto.IsUseFilter = true;
  r.Auto.FilterString = ".avi";
  TScanStore filtered;
  ASSERT_TRUE(ScanFolder(filtered, r));
  EXPECT_EQ(Names(filtered), (std::vector<std::string>{"a", "A2", "B", "b1", "Clips", "e", "c", "d"}));
}

TEST(ScanFolder, ReadsDescriptionsInUtf8WithAndWithoutMarkAndInWindows1251) {
  TTempFolder root;
  const std::string utf8 = "Жанр: Драма\r\nАктеры: Иван Петров\r\nСюжет фильма";
  MakeFile(root / "1 mark" / "Film.avi", kMB);
  MakeFile(root / "1 mark" / "Film.txt", 0, "\xEF\xBB\xBF" + utf8);
  MakeFile(root / "2 plain" / "Film.avi", kMB);
  MakeFile(root / "2 plain" / "film.TXT", 0, utf8);
  MakeFile(root / "3 cp1251" / "Film.avi", kMB);
  MakeFile(root / "3 cp1251" / "Film.txt", 0, W(utf8));
  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;
  r.Auto.FilterString = ".avi";
  r.Auto.IsIdentifyDescr = r.Auto.IsDescrNameEqualToFilmName = r.Auto.IsGetValuesFromDescription = true;
  TScanStore store;
  TWarnings warnings;
  ASSERT_TRUE(ScanFolder(store, r));
  ASSERT_EQ(LiveKeys(store), (std::vector<int>{0, 1, 2}));
  for (const int key : LiveKeys(store)) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Text(store, key, "Genre"), "драма");
    EXPECT_EQ(Text(store, key, "Actors"), "Иван Петров");
    EXPECT_EQ(U(store.ScanDB().Entry(key).Description), "Сюжет фильма");
  }
  EXPECT_TRUE(warnings.List().empty());
}

TEST(ScanFolder, ADescriptionFileOverOneMegabyteIsCutThereWithALineInTheLog) {
  TTempFolder root;
  // Two-byte letters after an odd number of bytes: the cut falls inside a letter, which is dropped.
  std::string text = "Жанр: Драма\r\nX";
  while (text.size() < kMaxDescriptionFileBytes + 100) text += "я";
  MakeFile(root / "Film.avi", kMB);
  MakeFile(root / "Film.txt", 0, text);
  TScanRequest r = BareRequest(root.path());
  r.Auto.IsUseFilter = true;
  r.Auto.FilterString = ".avi";
  r.Auto.IsIdentifyDescr = r.Auto.IsGetValuesFromDescription = true;
  TScanStore store;
  TWarnings warnings;
  ASSERT_TRUE(ScanFolder(store, r));
  EXPECT_EQ(Text(store, 0, "Genre"), "драма");
  const std::string& description = store.ScanDB().Entry(0).Description;
  // What was read is the first megabyte: the genre line and "X" (23 bytes in UTF-8), then whole letters.
  EXPECT_EQ(description.size(), 1 + (kMaxDescriptionFileBytes - 23) / 2);
  EXPECT_EQ(description.back(), W("я")[0]);
  const std::vector<std::string> logged = warnings.List();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find((root / "Film.txt").string()), std::string::npos) << logged[0];
}

TEST(ScanFolder, ALoneFileLinkAboveTheTextIsFollowedByAnEmptyLine) {
  TTempFolder root;
  MakeFile(root / "Film.avi", kMB);
  TScanRequest r = BareRequest(root.path());
  r.Auto.IsAddFileUrlToDescription = true;
  r.FileUrlPosition = 0;
  TScanStore store;
  ASSERT_TRUE(ScanFolder(store, r));
  EXPECT_EQ(store.ScanDB().Entry(0).Description, FileLinkHtml(W((root / "Film.avi").string()), "") + "\r\n\r\n");
}
