/*
 * Checks the row hint. BuildRowHintHtml's page is compared whole against golden files and searched
 * for single pieces, and RowHintValue is checked field by field. RowHintAction is tested for when
 * it shows, hides, builds or ignores a hint, RowHintPosition for keeping the hint inside the
 * window, and TfmHint for how the window behaves. TableColumns gives the field and caption pairs
 * shared by these tests, and THintCategories builds a small category tree whose list the category
 * column reads.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>

#include "CategoryU.h"
#include "CodePageU.h"
#include "FilmCardFixture.h"
#include "RowHintU.h"
#include "fmRowHintU.h"

namespace {

// Same conversion as in the viewer tests: UTF-8 literals into the code page text that the page
// builders take and return.
std::string W(const char* utf8) { return codepage::FromUtf8(utf8); }

// Field name and caption pairs. IsDescr, Name and Serial are included, although the page leaves
// their captions out.
std::vector<TRowHintColumn> TableColumns() {
  return {{"IsDescr", W("Текст")}, {"Name", W("Название")}, {"Genre", W("Жанр")},     {"Time", W("Время")},
          {"Size", W("Размер")},   {"Date", W("Дата")},     {"AudioCodec", W("Аудио")}, {"CatLabel", W("Категория")},
          {"Serial", W("Сериал")}, {"Rating", W("Оценка")}};
}

// Categories «B/C» and «A», handed over in that order.
struct THintCategories {
  // The root owns each child through AddChild, which hands back a plain pointer. The list holds C
  // (under B) before A, so any alphabetical order in the output comes from the code under test.
  TCatElem root{nullptr, TCatElem::kCategory, 0};
  TCatList list;
  THintCategories() {
    auto b = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 1);
    b->Name = "B";
    TCatElem* bElem = root.AddChild(std::move(b));
    auto c = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 2);
    c->Name = "C";
    // C is a child of B, so its label reads B/C.
    list.Add(bElem->AddChild(std::move(c)));
    auto a = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 3);
    a->Name = "A";
    list.Add(root.AddChild(std::move(a)));
  }
};

}  // namespace

TEST(RowHintPage, GoldenPages) {
  auto db = MakeCardCatalogue();
  const int full = AddFullRecord(*db);
  const int markup = AddMarkupRecord(*db);
  THintCategories categories;
  // GoldenMismatch returns an empty string when the page matches the stored file. The description
  // carries CRLF, markup with '&' and a script, so the golden page fixes how each of these is
  // written.
  EXPECT_EQ(GoldenMismatch(BuildRowHintHtml(*db, full, TableColumns(), "/srv/films/Data/0/000.jpg",
                                            W("Шурик сдаёт сессию.\r\n<b>Tom & Jerry</b><script>x()</script>"),
                                            &categories.list, true),
                           "RowHintFull.html"),
            "");
  EXPECT_EQ(GoldenMismatch(BuildRowHintHtml(*db, markup, TableColumns(), {}, "", nullptr, false), "RowHintMarkup.html"),
            "");
}

TEST(RowHintPage, PiecesOfThePage) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  const std::string withCover = BuildRowHintHtml(*db, key, TableColumns(), "/c/000.jpg", "", nullptr, true);
  const std::string without = BuildRowHintHtml(*db, key, TableColumns(), {}, "", nullptr, true);
  // Without a picture the image cell stays empty and the value table follows.
  EXPECT_NE(withCover.find("<TD class=fnImage width=\"10%\"><img src=\"file:///c/000.jpg\" width=\"64\"></TD><TD>"),
            std::string::npos);
  EXPECT_NE(without.find("<TD class=fnImage width=\"10%\"></TD><TD><TABLE"), std::string::npos);
  // An empty series: no series row. Skipped columns never show.
  EXPECT_EQ(without.find("<TD class=fnSerial>"), std::string::npos);
  for (const char* caption : {"Текст:", "Название:", "Сериал:"})
    EXPECT_EQ(without.find(W(caption)), std::string::npos) << caption;
  // The series text lists episodes 1, 2, 3 and 5 of 10 for season 2, so the run 1-3 is shortened
  // and 5 stays alone, with 4 counted out of 10.
  db->SetValue(key, "Serial", BuildSeriesText("2", "10", {"1", "2", "3", "5"}));
  EXPECT_NE(BuildRowHintHtml(*db, key, TableColumns(), {}, "", nullptr, true)
                .find(W("<TR><TD class=fnSerial>Cезон 2: 1-3, 5 (4 из 10)</TD></TR>")),
            std::string::npos);
}

TEST(RowHintPage, ColumnValues) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  THintCategories categories;
  const struct {
    std::string field;
    std::string expected;
  } cases[] = {
      {"Time", "01:35"},
      {"Size", W("1,37 ГБ")},
      {"Date", W("05 мая 2007")},
      {"Premiere", W("23 июля 1965")},
      {"AudioCodec", AudioTracksToHtml(db->GetValue(key, "AudioCodec").AsString(), 2)},
      {"CatLabel", "A<br>B/C<br>"},  // sorted by the category's name
      {"Name", W("Операция &quot;Ы&quot;")},
      {"NFilm", "12"},
      {"NoSuchField", ""},
  };
  // NoSuchField gives an empty string rather than an error.
  for (const auto& c : cases) EXPECT_EQ(RowHintValue(*db, key, c.field, &categories.list), c.expected) << c.field;
  // A zero time or size shows nothing, a date that cannot be read shows its raw text, and without
  // a category list the category column is empty.
  db->SetValue(key, "Time", 0);
  db->SetValue(key, "Size", 0);
  db->SetValue(key, "Date", std::string("31.13.2000"));
  EXPECT_EQ(RowHintValue(*db, key, "Time", nullptr), "");
  EXPECT_EQ(RowHintValue(*db, key, "Size", nullptr), "");
  EXPECT_EQ(RowHintValue(*db, key, "Date", nullptr), "31.13.2000");  // unreadable: its text
  EXPECT_EQ(RowHintValue(*db, key, "CatLabel", nullptr), "");
}

TEST(RowHintRule, WhenTheHintShows) {
  using A = TRowHintAction;
  // The grid has 50 rows with row 10 at the top and 20 visible, so rows 10 to 29 are on screen.
  // Row 30 therefore gives Build, and row 29 gives Show.
  const auto state = [](bool ctrl, bool shift, int row) {
    TRowHintState s;
    s.ctrl = ctrl;
    s.shift = shift;
    s.gridFocused = true;
    s.row = row;
    s.rowCount = 50;
    s.topRow = 10;
    s.visibleRows = 20;
    return s;
  };
  struct TCase {
    TRowHintState state;
    A expected;
  };
  std::vector<TCase> cases = {
      {state(true, false, 12), A::Show},
      {state(false, false, 12), A::Hide},
      {state(true, true, 12), A::Hide},
      {state(true, false, -1), A::Nothing},   // below the last row
      {state(true, false, 50), A::Nothing},   // beyond the data
      {state(true, false, 30), A::Build},     // past the visible rows
      {state(true, false, 29), A::Show},
  };
  // A disabled hint hides even with Ctrl held, while an unfocused grid or an empty view leaves
  // everything as it is.
  TRowHintState off = state(true, false, 12);
  off.enabled = false;
  cases.push_back({off, A::Hide});
  TRowHintState unfocused = state(true, false, 12);
  unfocused.gridFocused = false;
  cases.push_back({unfocused, A::Nothing});
  TRowHintState empty = state(true, false, 0);
  empty.viewEmpty = true;
  cases.push_back({empty, A::Nothing});
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(RowHintAction(cases[i].state), cases[i].expected) << i;
}

TEST(RowHintRule, PlacedInsideTheGridAndTheMainWindow) {
  const QSize size(kRowHintWidth, kRowHintHeight);
  const struct {
    QPoint pointer;
    QPoint expected;
  } cases[] = {
      {{100, 100}, {100, 100}},
      {{900, 700}, {1000 - 402, 750 - 158}},  // near the lower right corner: up and left
      {{700, 100}, {1000 - 402, 100}},
      {{100, 650}, {100, 750 - 158}},
  };
  // A hint that would cross the right or bottom edge is snapped to 1000 - 402 or 750 - 158 on that
  // axis only; a hint that fits stays at the pointer.
  for (const auto& c : cases) EXPECT_EQ(RowHintPosition(c.pointer, size, 750, 1000), c.expected);
}

TEST(RowHintWindow, ShowsPlacedAndHidesOnEsc) {
  TfmHint hint;
  EXPECT_EQ(hint.size(), QSize(kRowHintWidth, kRowHintHeight));
  EXPECT_TRUE(hint.windowFlags().testFlag(Qt::FramelessWindowHint));
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  hint.ShowRecord(BuildRowHintHtml(*db, key, TableColumns(), {}, "", nullptr, true));
  // Either text from the record shows that the page reached the hint's viewer.
  EXPECT_TRUE(hint.htmlvHint->toPlainText().contains(QStringLiteral("DVDRip")) ||
              hint.htmlvHint->toPlainText().contains(QString::fromUtf8("Операция")));
  // The override cursor is set so the check below can show that hiding the hint also restores the
  // cursor.
  QApplication::setOverrideCursor(Qt::WhatsThisCursor);
  // The same pointer and window sizes as the corner case in the placement test, so the same
  // position is expected.
  hint.ShowAt(QPoint(900, 700), 750, 1000);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
  EXPECT_EQ(hint.pos(), QPoint(1000 - 402, 750 - 158));
  QTest::keyClick(&hint, Qt::Key_Escape);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the help cursor went with the hint
}
