#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <sys/stat.h>

#include "CardsAheadU.h"
#include "EventLoop.h"
#include "ExportFixture.h"
#include "HtmlListExportU.h"
#include "TextFormsU.h"
#include "TextU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

class HtmlListExport : public ExportFixture {
 protected:
  TExportSource ListSource(const std::vector<int>& keys, std::initializer_list<const char*> fields) {
    TExportSource source = Source(keys);
    source.Export.DbName = "Мои <фильмы>"_w;
    source.Export.IsExportListWithFilmcards = false;
    for (const char* field : fields) {
      const int i = source.Export.Fields.AddField(field);
      source.Export.Fields.SetFieldText(i, db.Field(db.FieldIndex(field)).GetCaption());
    }
    return source;
  }

  // Eighty records "R0".."R79" with Images images each, saved, as a list of names with cards: far more rows
  // than the cards are made ahead.
  TExportSource LongListWithCards(std::vector<int>& keys, int images) {
    for (int i = 0; i < 80; ++i) keys.push_back(AddRecord({{{"Name", "R" + std::to_string(i)}}, images, ""}));
    Save();
    TExportSource source = ListSource(keys, {"Name"});
    source.Export.IsExportListWithFilmcards = true;
    return source;
  }

  // A cancel after row 40 of LongListWithCards, once the cards have run as far ahead as they may (RanAhead
  // tells whether they did); AtCancel runs then.
  static TExportResult CancelAfterRow40(const TExportSource& source, const std::vector<int>& keys, const fs::path& out,
                                        bool& ranAhead, const std::function<void()>& AtCancel = {}) {
    const std::size_t farthest = 40 + TCardsAhead::kAhead - 1;
    int done = 0;
    ranAhead = false;
    TExportControl control;
    control.Cancelled = [&] { return done >= 40; };
    control.Step = [&](int exported, int) {
      done = exported;
      if (done != 40) return;
      ranAhead = WaitFor([&] { return CardMade(out, keys, farthest); });
      if (AtCancel) AtCancel();
    };
    return ExportHtmlList(source, out / "list.html", control);
  }

  // Whether the card of Row stands, in its place or in the staging folder of the export ("<page's
  // folder>/.filmcards.tmp*/<slot>/", the slot of a row past the page holding no other row's card).
  static bool CardMade(const fs::path& out, const std::vector<int>& keys, std::size_t row) {
    std::error_code error;
    if (fs::exists(out / "filmcards" / std::to_string(keys[row]) / "index.html", error)) return true;
    for (const auto& entry : fs::directory_iterator(out, error))
      if (entry.path().filename().string().rfind(".filmcards.tmp", 0) == 0 &&
          fs::exists(entry.path() / std::to_string(row % TCardsAhead::kAhead) / "index.html", error))
        return true;
    return false;
  }

  // The count of records the page's statistics show ('' when they show none).
  static std::string CountOnPage(const std::string& page) { return StatisticOnPage(page, "Количество записей:"_w); }
  // The value of the page's statistics line Name ('' when it shows none).
  static std::string StatisticOnPage(const std::string& page, std::string_view name) {
    const std::string cell = std::string(name) + "</td><td class=\"statvalue\">";
    const std::size_t at = page.find(cell);
    if (at == std::string::npos) return "";
    const std::size_t count = at + cell.size();
    return Trim(page.substr(count, page.find("</td>", count) - count));
  }

  // The golden file of the test source folder, or the actual bytes kept in a temporary folder for review.
  static void ExpectGolden(const fs::path& actual, const char* golden) {
    const fs::path file = fs::path(KADROLIX_TEST_SOURCE_DIR) / "exchange" / "golden" / golden;
    const std::string bytes = ReadBytes(actual);
    EXPECT_EQ(bytes, ReadBytes(file)) << golden;
    if (bytes != ReadBytes(file)) {
      const fs::path kept = fs::temp_directory_path() / "kadrolix-golden" / golden;
      WriteBytes(kept, bytes);
      ADD_FAILURE() << "actual bytes kept in " << kept;
    }
  }
};

}  // namespace

// Two records with images, a description with markup and categories, exported with cards: the page and
// the first card are byte for byte as kept, and every card, image and thumbnail lies where they point.
TEST_F(HtmlListExport, ListAndCardMatchTheGoldenFiles) {
  const int first = AddRecord({{{"Name", "Звёзды"_w}, {"OrigName", "Stars"}, {"Year", "1999"}, {"Rating", "7"},
                                {"Time", "95"}, {"Size", "1400"}, {"Genre", "Драма, Комедия"_w}},
                               2,
                               "Фильм <b>о звёздах</b> & <script>alert(1)</script>людях."_w});
  const int second = AddRecord({{{"Name", "Тени"_w}, {"Year", "2005"}, {"Debtor", "Иван"_w}}, 1, "Тени."_w});
  TCatElem* drama = tree->AddCategory("Любимые"_w, &tree->Root(), true, nullptr, 0);
  tree->AddRecordToCategory(drama->Id, first);
  tree->AddRecordToCategory(drama->Id, second);
  Save();
  TExportSource source =
      ListSource({first, second}, {"ImageCount", "Name", "Year", "Rating", "Time", "Size", "Debtor", "IsDescr"});
  source.Export.IsExportListWithFilmcards = true;
  source.TotalSize = 1400;
  source.TotalTime = 95;
  const fs::path page = dir / "out" / "list.html";
  const TExportResult result = ExportHtmlList(source, page, {});
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.Exported, 2);
  ExpectGolden(page, "list.html");
  ExpectGolden(dir / "out" / "filmcards" / std::to_string(first) / "index.html", "card.html");
  for (const char* file : {"000.jpg", "001.jpg", "Thumbnails/000.jpg", "Thumbnails/001.jpg"})
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "filmcards" / std::to_string(first) / file)) << file;
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "filmcards" / std::to_string(second) / "index.html"));
}

// Cells by field: rating, running time, size and flags turn into their texts, "0" into an empty cell,
// the borrower into "+" / "-", and every plain value is escaped.
TEST_F(HtmlListExport, CellsTurnValuesIntoTexts) {
  const int lent = AddRecord({{{"Name", "A & <B>"}, {"Rating", "7"}, {"Time", "95"}, {"Size", "2048"},
                               {"Debtor", " Пётр "_w}, {"Date", "05.03.2010"}, {"CatLabel", "1"}},
                              0, "<p onclick=\"x()\">Описание</p><script>bad()</script>"_w});
  const int plain = AddRecord({{{"Name", "\"q\""}, {"Rating", "0"}, {"Time", "0"}, {"Size", "0"}}, 0, ""});
  TExportSource source =
      ListSource({lent, plain}, {"Name", "Rating", "Time", "Size", "Debtor", "Date", "CatLabel", "IsDescr", "ImageCount"});
  source.Export.IsReplaceDebtorWithAvailable = true;
  TWrittenFiles written;
  const auto cells = [&](int key, int row) {
    std::string text = HtmlListRow(source, key, dir / "out", row, written);
    std::vector<std::string> values;
    const std::string open = "<TD class=\"fieldvalue\">\r\n", close = "          </TD>";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
      at += open.size();
      values.push_back(text.substr(at, text.find(close, at) - at));
    }
    return values;
  };
  EXPECT_EQ(cells(lent, 1), (std::vector<std::string>{"A &amp; &lt;B&gt;", "7/10", "01:35", std::string("2,00 ГБ"_w), "+",
                                      std::string("05 марта 2010"_w), "+", std::string("<p>Описание</p>\r\n"_w), ""}));
  EXPECT_EQ(cells(plain, 2), (std::vector<std::string>{"&quot;q&quot;", "", "", "", "-", "", "", "", ""}));
  EXPECT_NE(HtmlListRow(source, plain, dir / "out", 2, written).find("<TD class=\"fieldname\">2          </TD>"),
            std::string::npos);
  // The row-number heading is empty; a heading follows its cell's line end.
  EXPECT_EQ(HtmlListHeaderRow(source.Export).rfind(
                "        <TR>\r\n          <TD class=\"fieldname\">\r\n          </TD>\r\n"
                "          <TD class=\"fieldname\">\r\n" + std::string("Название"_w), 0),
            0u);
}

// A record listed twice in a new folder gets its card once, whole, and both rows; the staging folder goes.
TEST_F(HtmlListExport, ARecordListedTwiceGetsOneWholeCard) {
  const int a = AddRecord({{{"Name", "A"}}, 1, ""});
  const int b = AddRecord({{{"Name", "B"}}, 1, ""});
  Save();
  TExportSource source = ListSource({a, b, a}, {"Name"});
  source.Export.IsExportListWithFilmcards = true;
  const TExportResult result = ExportHtmlList(source, dir / "out" / "list.html", {});
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.Exported, 3);
  const fs::path card = dir / "out" / "filmcards" / std::to_string(a);
  EXPECT_NE(ReadBytes(card / "index.html").find("<html"), std::string::npos);
  EXPECT_EQ(ReadBytes(card / "000.jpg"), ReadBytes(GetRecordFolderOf(db, a) / "000.jpg"));
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
    names.insert(entry.path().lexically_relative(dir / "out").generic_string());
  const std::string ka = "filmcards/" + std::to_string(a), kb = "filmcards/" + std::to_string(b);
  EXPECT_EQ(names, (std::set<std::string>{"list.html", "filmcards", ka, ka + "/index.html", ka + "/000.jpg",
                                          ka + "/Thumbnails", ka + "/Thumbnails/000.jpg", kb, kb + "/index.html",
                                          kb + "/000.jpg", kb + "/Thumbnails", kb + "/Thumbnails/000.jpg"}));
}

// A card kept from an earlier export is not written again; a missing one is made.
TEST_F(HtmlListExport, KeepsExistingCards) {
  const int a = AddRecord({{{"Name", "A"}}, 1, ""});
  const int b = AddRecord({{{"Name", "B"}}, 0, ""});
  Save();
  TExportSource source = ListSource({a, b}, {"Name"});
  source.Export.IsExportListWithFilmcards = true;
  const fs::path kept = dir / "out" / "filmcards" / std::to_string(a) / "index.html";
  WriteBytes(kept, "kept");
  const TExportResult result = ExportHtmlList(source, dir / "out" / "list.html", {});
  EXPECT_EQ(result.Exported, 2);
  EXPECT_EQ(ReadBytes(kept), "kept");
  EXPECT_NE(ReadBytes(dir / "out" / "filmcards" / std::to_string(b) / "index.html").find("<html"), std::string::npos);
}

// A card that cannot be written stops the rows after its own; the page is written with the rows made, the
// failure names the files written, and the failed record is not counted as exported.
TEST_F(HtmlListExport, AFailedCardStopsTheListAndIsReported) {
  const int a = AddRecord({{{"Name", "A"}}, 1, ""});
  const int b = AddRecord({{{"Name", "B"}}, 1, ""});
  const int c = AddRecord({{{"Name", "C"}}, 0, ""});
  Save();
  TExportSource source = ListSource({a, b, c}, {"Name"});
  source.Export.IsExportListWithFilmcards = true;
  source.Export.IsSetStatistics = true;
  // The card folder of b is a file: nothing can be written below it.
  WriteBytes(dir / "out" / "filmcards" / std::to_string(b), "blocking file");
  const fs::path page = dir / "out" / "list.html";
  const TExportResult result = ExportHtmlList(source, page, {});
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Exported, 1);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_NE(result.Error.find(PathText(dir / "out" / "filmcards" / std::to_string(a) / "index.html")), std::string::npos);
  const std::string text = ReadBytes(page);
  EXPECT_NE(text.find("<TD class=\"fieldvalue\">\r\nB"), std::string::npos);
  EXPECT_EQ(text.find("<TD class=\"fieldvalue\">\r\nC"), std::string::npos);
  EXPECT_EQ(CountOnPage(text), "2");
}

// A page that cannot be written is reported with its message; the old page stays whole.
TEST_F(HtmlListExport, APageThatCannotBeWrittenIsReported) {
  const int a = AddRecord({{{"Name", "A"}}, 0, ""});
  Save();
  const fs::path page = dir / "out" / "list.html";
  WriteBytes(page, "old page");
  fs::permissions(page, fs::perms::owner_write, fs::perm_options::remove);
  const TExportResult result = ExportHtmlList(ListSource({a}, {"Name"}), page, {});
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Exported, 0);
  EXPECT_EQ(result.Error.rfind(std::string("Не удалось сохранить результаты экспорта в файл "_w) + PathText(page), 0), 0u);
  EXPECT_EQ(ReadBytes(page), "old page");
}

// Cards are made ahead of the page: when one fails far into a long list, the page still ends at its row,
// and every file that stands in the output, cards made past that row included, is counted in the message.
TEST_F(HtmlListExport, CardsMadeAheadOfAFailureAreCountedInItsMessage) {
  std::vector<int> keys;
  TExportSource source = LongListWithCards(keys, 1);
  const fs::path out = dir / "out";
  const fs::path blocking = out / "filmcards" / std::to_string(keys[39]);
  WriteBytes(blocking, "blocking file");
  const TExportResult result = ExportHtmlList(source, out / "list.html", {});
  EXPECT_EQ(result.Exported, 39);
  const std::string text = ReadBytes(out / "list.html");
  EXPECT_NE(text.find("<TD class=\"fieldvalue\">\r\nR39 "), std::string::npos);
  EXPECT_EQ(text.find("<TD class=\"fieldvalue\">\r\nR40 "), std::string::npos);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file() && entry.path() != blocking) ++files;
  EXPECT_NE(result.Error.find(std::string("Записаны файлы ("_w) + std::to_string(files) + "):"), std::string::npos)
      << files;
  // Each row's card stands.
  for (int i = 0; i < 39; ++i)
    EXPECT_TRUE(fs::is_regular_file(out / "filmcards" / std::to_string(keys[i]) / "index.html")) << i;
}

// A cancel ends the page at the row it came after, however far the cards ran ahead, and the page's
// statistics count and sum the rows it holds: the number, the total size and the total running time.
TEST_F(HtmlListExport, ACancelEndsThePageAtItsRow) {
  std::vector<int> keys;
  for (int i = 0; i < 80; ++i)
    keys.push_back(AddRecord({{{"Name", "R" + std::to_string(i)}, {"Size", std::to_string(100 * (i + 1))},
                               {"Time", std::to_string(i + 1)}},
                              0,
                              ""}));
  Save();
  TExportSource source = ListSource(keys, {"Name"});
  source.Export.IsExportListWithFilmcards = true;
  source.Export.IsSetStatistics = true;
  SumExportTotals(source);
  for (const int rows : {40, 7}) {
    SCOPED_TRACE(rows);
    int done = 0;
    TExportControl control;
    control.Cancelled = [&] { return done >= rows; };
    control.Step = [&](int exported, int) { done = exported; };
    const fs::path out = dir / ("out" + std::to_string(rows));
    const TExportResult result = ExportHtmlList(source, out / "list.html", control);
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(result.Exported, rows);
    const std::string text = ReadBytes(out / "list.html");
    EXPECT_NE(text.find("<TD class=\"fieldvalue\">\r\nR" + std::to_string(rows - 1) + " "), std::string::npos);
    EXPECT_EQ(text.find("<TD class=\"fieldvalue\">\r\nR" + std::to_string(rows) + " "), std::string::npos);
    EXPECT_EQ(CountOnPage(text), std::to_string(rows));
    const int sum = rows * (rows + 1) / 2;  // of 1 .. rows
    EXPECT_EQ(StatisticOnPage(text, "Общий объем:"_w), SizeToText(100 * sum));
    EXPECT_EQ(StatisticOnPage(text, "Общая длительность:"_w), MinutesToDurationText(sum));
    // The page ends as a whole page does.
    EXPECT_EQ(text.substr(text.size() - 9), "</HTML>\r\n");
  }
  // A whole page sums every record.
  const fs::path out = dir / "whole";
  ASSERT_EQ(ExportHtmlList(source, out / "list.html", {}).Exported, 80);
  const std::string text = ReadBytes(out / "list.html");
  EXPECT_EQ(CountOnPage(text), "80");
  EXPECT_EQ(StatisticOnPage(text, "Общий объем:"_w), SizeToText(100 * 3240));
  EXPECT_EQ(StatisticOnPage(text, "Общая длительность:"_w), MinutesToDurationText(3240));
}

// A cancel leaves in the output the page and the cards of its rows, and nothing else: what the cards made
// ahead past the page's last row never took its place, so every file that stood there before the export
// keeps its bytes, a link stays a link and what it leads to keeps its own files; the page counts the rows
// it holds.
TEST_F(HtmlListExport, ACancelLeavesWhatStoodPastThePage) {
  std::vector<int> keys;
  TExportSource source = LongListWithCards(keys, 1);
  source.Export.IsSetStatistics = true;
  const auto card = [&](int row) { return fs::path("filmcards") / std::to_string(keys[row]); };
  const struct {
    const char* what;
    std::function<void(const fs::path& out, const fs::path& elsewhere)> before;
  } cases[] = {
      {"a file of the user's in a card folder past the page",
       [&](const fs::path& out, const fs::path&) { WriteBytes(out / card(51) / "notes.txt", "earlier"); }},
      {"filmcards linked to another disk",
       [&](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(elsewhere / "cards");
         fs::create_directory_symlink(elsewhere / "cards", out / "filmcards");
       }},
      {"a card folder past the page linked to a folder of the user's",
       [&](const fs::path& out, const fs::path& elsewhere) {
         WriteBytes(elsewhere / "mine" / "notes.txt", "mine");
         WriteBytes(elsewhere / "mine" / "000.jpg", "the user's picture");
         fs::create_directories(out / "filmcards");
         fs::create_directory_symlink(elsewhere / "mine", out / card(51));
       }},
      {"the thumbnails of another page exported earlier",
       [&](const fs::path& out, const fs::path&) {
         for (int row = 0; row < 80; ++row) WriteBytes(out / card(row) / "Thumbnails" / "000.jpg", "thumbnail");
       }},
      {"a file of the user's named as a card's image past the page",
       [&](const fs::path& out, const fs::path&) {
         WriteBytes(out / card(51) / "000.jpg", "user's");
         WriteBytes(out / card(60) / "Thumbnails" / "000.jpg", "user's thumbnail");
       }},
  };
  std::set<std::string> onPage;
  for (int i = 0; i < 40; ++i) onPage.insert(std::to_string(keys[i]));
  const auto ofThePage = [&](const std::string& name) {
    const fs::path relative(name);
    return relative == "list.html" || relative == "filmcards" ||
           std::any_of(relative.begin(), relative.end(), [&](const fs::path& part) { return onPage.count(part.string()) > 0; });
  };
  // What an entry is: a link with its target, a folder, or a file (which its row's card may write over).
  const auto kind = [](const std::string& entry) {
    return entry == "folder" || entry.rfind("link ", 0) == 0 ? entry : std::string("file");
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const fs::path out = dir / ("out" + std::to_string(i)), elsewhere = dir / ("elsewhere" + std::to_string(i));
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    cases[i].before(out, elsewhere);
    const auto beforeOut = FolderSnapshot(out), beforeElsewhere = FolderSnapshot(elsewhere);
    bool ranAhead = false;
    const TExportResult result = CancelAfterRow40(source, keys, out, ranAhead);
    ASSERT_TRUE(ranAhead) << "the cards did not run ahead of row 40";
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(result.Exported, 40);
    EXPECT_EQ(result.Error, "");
    std::vector<std::string> stray, changed;
    for (const auto& [before, after] : {std::pair(beforeOut, FolderSnapshot(out)),
                                        std::pair(beforeElsewhere, FolderSnapshot(elsewhere))}) {
      for (const auto& [name, entry] : before) {
        const bool same = after.count(name) && (ofThePage(name) ? kind(after.at(name)) == kind(entry)
                                                                : after.at(name) == entry);
        if (!same) changed.push_back(name);
      }
      for (const auto& [name, entry] : after)
        if (!before.count(name) && !ofThePage(name)) stray.push_back(name);
    }
    EXPECT_EQ(stray, std::vector<std::string>{});
    EXPECT_EQ(changed, std::vector<std::string>{});
    for (int row = 0; row < 40; ++row) EXPECT_TRUE(fs::is_regular_file(out / card(row) / "index.html")) << row;
    EXPECT_EQ(CountOnPage(ReadBytes(out / "list.html")), "40");
  }
}

// What is put in a card's place past the page while the export runs is not the export's: a cancel leaves
// it as it is, and no card past the page takes a place.
TEST_F(HtmlListExport, ACancelLeavesWhatWasPutPastThePageMeanwhile) {
  std::vector<int> keys;
  const TExportSource source = LongListWithCards(keys, 1);
  const fs::path out = dir / "out";
  const fs::path card = out / "filmcards" / std::to_string(keys[60]);
  bool ranAhead = false;
  const TExportResult result = CancelAfterRow40(source, keys, out, ranAhead, [&] {
    std::error_code error;
    fs::remove(card / "000.jpg", error);
    WriteBytes(card / "000.jpg" / "inside", "x");
    WriteBytes(card / "index.html", "the user's");
  });
  ASSERT_TRUE(ranAhead) << "the cards did not run ahead of row 40";
  EXPECT_EQ(result.Exported, 40);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(ReadBytes(card / "000.jpg" / "inside"), "x");
  EXPECT_EQ(ReadBytes(card / "index.html"), "the user's");
  EXPECT_FALSE(fs::exists(card / "Thumbnails"));
  EXPECT_FALSE(fs::exists(out / "filmcards" / std::to_string(keys[61])));
}

// A card whose folder is free takes it by one move of the folder it was made in; where the folder stands,
// its files go in one by one beside what is there, and what is there stays.
TEST_F(HtmlListExport, ACardTakesAFreeFolderWholeAndJoinsOneThatStands) {
  const int a = AddRecord({{{"Name", "A"}}, 1, ""});
  Save();
  TExportSource source = ListSource({a}, {"Name"});
  source.Export.IsExportListWithFilmcards = true;
  const auto inode = [](const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  for (const bool stands : {false, true}) {
    SCOPED_TRACE(stands ? "the card's folder stands" : "the card's folder is free");
    const fs::path out = dir / (stands ? "stands" : "free");
    const fs::path card = out / "filmcards" / std::to_string(a);
    fs::create_directories(out);
    if (stands) WriteBytes(card / "notes.txt", "the user's");
    const ino_t standing = inode(card);
    fs::path slot;
    TWrittenFiles left;
    {
      TCardsAhead cards(source, out);
      // The first row's folder in the export's staging folder, once its card is made there.
      ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(out, error))
          if (entry.path().filename().string().rfind(".filmcards.tmp", 0) == 0 &&
              fs::exists(entry.path() / "0" / "index.html", error))
            slot = entry.path() / "0";
        return !slot.empty();
      }));
      const ino_t staged = inode(slot);
      const TCardsAhead::TCard taken = cards.Take(0);
      EXPECT_EQ(taken.Failure, "");
      EXPECT_EQ(inode(card), stands ? standing : staged);
      cards.Finish(left);
    }
    EXPECT_EQ(left.Files(), std::vector<fs::path>{});
    EXPECT_NE(ReadBytes(card / "index.html").find("<html"), std::string::npos);
    EXPECT_EQ(ReadBytes(card / "000.jpg"), ReadBytes(GetRecordFolderOf(db, a) / "000.jpg"));
    EXPECT_EQ(fs::exists(card / "notes.txt"), stands);
    EXPECT_FALSE(fs::exists(slot.parent_path()));
  }
}
