/*
 * Checks the film card viewer end to end. PrepareCardForViewer turns each picture source into a
 * numbered kximg token and changes percent widths into pixels. ShowCard puts a page into a
 * TFilmCardViewer, and painting makes the document ask for its pictures, which the tests then read
 * back through ServedImages and ServedImage. Because pictures are served only once the page is
 * painted, each test calls ShowCard, then LayOut, and only then reads pictures or clicks. The
 * tests also cover clicks on links and pictures, theme style sheets, local pages, folders named in
 * any alphabet and very long broken pages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <chrono>
#include <filesystem>
#include <string>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "FilmCardFixture.h"
#include "FilmCardU.h"
#include "FilmCardViewerU.h"
#include "HtmlTextU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Passes UTF-8 literals through codepage::FromUtf8, so expected strings are in the same text form
// that the card builders take and return.
std::string W(const char* utf8) { return codepage::FromUtf8(utf8); }

// Every pixel has the one colour, so a check at pixel (1, 1) is enough to tell the pictures apart.
QImage Picture(int width, int height, Qt::GlobalColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

void SavePicture(const fs::path& path, const QImage& image) {
  // Record folders and theme folders do not exist yet inside a fresh temporary folder, so the
  // parents are made first.
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(image.save(codepage::PathToQString(path), "PNG"));  // the name says .jpg; the reader looks inside
}

// Shows and paints the viewer: the document asks for its pictures while it is laid out for painting.
void LayOut(TFilmCardViewer& viewer) {
  // The repaint comes after the window is exposed, so the document is laid out on a visible
  // viewport, and processEvents handles whatever that painting queued.
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  viewer.viewport()->repaint();
  QApplication::processEvents();
}

// The viewport point in the middle of the document's character at position.
QPoint PointOfCharacter(TFilmCardViewer& viewer, int position) {
  // Averages the left edges of the cursor rectangles before and after the character, so the click
  // lands inside the glyph and not on its border; edges at 40 and 48 give x = 44.
  QTextCursor cursor(viewer.document());
  cursor.setPosition(position);
  const QRect before = viewer.cursorRect(cursor);
  cursor.setPosition(position + 1);
  const QRect after = viewer.cursorRect(cursor);
  return QPoint((before.left() + after.left()) / 2, before.center().y());
}

}  // namespace

// Tokens are numbered in the order the pictures appear (kximg:0, kximg:1), and sources keeps the
// original names at the same indices. The cover case fits the 0.3 passed in: (1024 - 24) × 0.3 =
// 300, and 300 - 16 = 284. The 50% case gives (424 - 24) / 2 = 200, and 200 - 16 = 184.
TEST(FilmCardViewer, PreparedPicturesGetTokensAndPixelWidths) {
  const struct {
    std::string html;
    int viewport;
    std::string expectedHtml;
    std::vector<std::string> sources;
  } cases[] = {
      // Names pass with their entities decoded, whatever they hold.
      {"<img src=\"/a b/x%20#1?.jpg\">", 600, "<img src=\"kximg:0\">", {"/a b/x%20#1?.jpg"}},
      {"<IMG SRC='/a&amp;b.jpg' class=\"frame\" title=x>", 600, "<img src=\"kximg:0\" class=\"frame\" title=x>",
       {"/a&b.jpg"}},
      // A percent width shares the row's room between its cells (600 - 24 = 576; / 4 = 144; - 16).
      {"<table><tr><td><img src=\"1\" width=\"100%\"></td><td></td><td></td><td><table><tr><td></td><td></td></tr>"
       "</table></td></tr></table>",
       600, "<table><tr><td><img src=\"kximg:0\" width=\"128\"></td><td></td><td></td><td><table><tr><td></td><td></td>"
            "</tr></table></td></tr></table>",
       {"1"}},
      {"<img src=\"1\" width=\"50%\">", 424, "<img src=\"kximg:0\" width=\"184\">", {"1"}},
      // The cover takes its share of the room; pixel widths stay.
      {"<img src=\"c\" class=\"cover\"><img src=\"d\" width=\"220\">", 1024,
       "<img src=\"kximg:0\" class=\"cover\" width=\"284\"><img src=\"kximg:1\" width=\"220\">", {"c", "d"}},
      {"<imgx src=\"n\"><p>no pictures</p>", 600, "<imgx src=\"n\"><p>no pictures</p>", {}},
      {"<img src=\"a\"", 600, "<img src=\"a\"", {}},  // never ends: left alone
  };
  // Streaming the input html names the failing case, since the cases have no other label.
  for (const auto& c : cases) {
    const TPreparedCard card = PrepareCardForViewer(c.html, c.viewport, 0.3);
    EXPECT_EQ(card.html, c.expectedHtml) << c.html;
    EXPECT_EQ(card.sources, c.sources) << c.html;
  }
}

TEST(FilmCardViewer, ServesTheCardsPicturesByName) {
  TTempFolder temp;
  // The folder name mixes Cyrillic letters with '#', ' ' and '%', characters that have their own
  // meaning in an address, so CardFileAddress has to name the files in a way the viewer reads back
  // correctly.
  auto db = MakeCardCatalogue(temp / "Фильмы #1 50%" / "Films.kxb");
  const int key = AddFullRecord(*db);
  const TPathList images = RecordImages(*db, key, 2);
  SavePicture(images[0], Picture(40, 60, Qt::red));
  SavePicture(images[1], Picture(32, 18, Qt::green));
  TFilmCardOptions options = TestCardOptions();
  // With thumbnails off, the card names the saved files themselves, which the checks below look up
  // by CardFileAddress.
  options.FilmCard.IsUseThumbnailsInFilmCard = false;
  const std::string card = BuildFilmCardHtml(*db, key, images, {}, {}, 0.3, false, false, nullptr, false, "", options);

  TFilmCardViewer viewer;
  viewer.resize(700, 500);
  viewer.ShowCard(card);
  LayOut(viewer);
  // Each record picture must appear among the names the viewer was asked for while painting.
  for (const fs::path& image : images) {
    const std::string name = CardFileAddress(image);
    EXPECT_NE(std::find(viewer.ServedImages().begin(), viewer.ServedImages().end(), name), viewer.ServedImages().end())
        << name;
  }
  // The two pictures differ in both colour and size, so a swap of the two files would fail one of
  // these checks.
  EXPECT_EQ(viewer.ServedImage(CardFileAddress(images[0])).pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(viewer.ServedImage(CardFileAddress(images[1])).size(), QSize(32, 18));
  // The rating stars come from the program's own pictures.
  EXPECT_FALSE(viewer.ServedImage("STAR_FULL").isNull());
  EXPECT_FALSE(viewer.ServedImage("STAR_HALF").isNull());

  // A changed cover shows on the next card: nothing of the last card is kept.
  SavePicture(images[0], Picture(40, 60, Qt::blue));
  viewer.ShowCard(card);
  LayOut(viewer);
  EXPECT_EQ(viewer.ServedImage(CardFileAddress(images[0])).pixelColor(1, 1), QColor(Qt::blue));
}

// A catalogue whose folder has letters outside the code page: the card names its pictures by their real
// paths, and the viewer finds them.
TEST(FilmCardViewer, ACatalogueInAFolderOfAnyAlphabetShowsItsPictures) {
  for (const char* folder : {"Ärger", "Фильмы", "Die Brücke"}) {
    SCOPED_TRACE(folder);
    TTempFolder temp;
    // Building the path from char8_t makes std::filesystem read the literal as UTF-8, whatever the
    // platform's narrow encoding is.
    auto db = MakeCardCatalogue(temp / fs::path(std::u8string(reinterpret_cast<const char8_t*>(folder))) / "Films.kxb");
    const int key = AddFullRecord(*db);
    const TPathList images = RecordImages(*db, key, 2);
    SavePicture(images[0], Picture(40, 60, Qt::red));
    SavePicture(images[1], Picture(32, 18, Qt::green));
    TFilmCardOptions options = TestCardOptions();
    options.FilmCard.IsUseThumbnailsInFilmCard = false;
    TFilmCardViewer viewer;
    viewer.resize(700, 500);
    viewer.ShowCard(FilmCardHtmlOf(*db, key, images, {}, nullptr, false, options));
    LayOut(viewer);
    // Matches by the end of the name, so the check does not depend on how the folder is spelled
    // inside the address. A null image is returned when nothing matches, so a missing picture
    // fails the check instead of crashing.
    const auto served = [&](std::string_view file) {
      for (const std::string& name : viewer.ServedImages())
        if (name.ends_with(file)) return viewer.ServedImage(name);
      return QImage();
    };
    EXPECT_EQ(served("000.jpg").pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(served("001.jpg").size(), QSize(32, 18));
  }
}

// The viewer serves pictures from four sources only: pictures handed to ShowCard, names relative
// to the image folder, and category_icon=N answered by CategoryIcon. Remote addresses, paths
// leading out to missing files and files that are not pictures give a null image.
TEST(FilmCardViewer, PicturesFromMemoryFoldersAndNowhereElse) {
  TTempFolder temp;
  SavePicture(temp / "theme" / "logo.png", Picture(8, 8, Qt::yellow));
  TFilmCardViewer viewer;
  viewer.resize(400, 300);
  // Only index 3 gives a picture; a null QImage for any other index is what makes category_icon=4
  // count as not served.
  viewer.CategoryIcon = [](int index) { return index == 3 ? Picture(16, 16, Qt::cyan) : QImage(); };
  const struct {
    std::string source;
    bool served;
  } cases[] = {
      {"memory.jpg", true},
      {"logo.png", true},  // relative: against the image folder
      {"category_icon=3", true},
      {"category_icon=4", false},
      {"http://example.org/x.png", false},
      {"../theme/missing.png", false},
      {"/etc/passwd", false},  // not a picture file
  };
  std::string html;
  for (const auto& c : cases) html += "<img src=\"" + c.source + "\">";
  // Relative names such as logo.png are resolved against this folder.
  viewer.SetImageFolder(temp / "theme");
  viewer.ShowCard(html, {{"memory.jpg", Picture(4, 4, Qt::magenta)}});
  LayOut(viewer);
  for (const auto& c : cases) EXPECT_EQ(!viewer.ServedImage(c.source).isNull(), c.served) << c.source;
}

// Both links hold characters that address decoding would change (%20, #, ?, [ ], ';', ','), and
// the handler must get the href exactly as it was written.
TEST(FilmCardViewer, ClicksReportTheRawLinkText) {
  TFilmCardViewer viewer;
  viewer.resize(500, 300);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  const std::string links[] = {
      "DataBaseFieldName=Genre;Value=" + W("драма [80%] #1?"),
      "explorer /select,/home/u/a b%20c.avi",
  };
  viewer.ShowCard("<p><a href=\"" + HtmlEscape(links[0]) + "\">FirstLink</a></p><p>gap</p><p><a href=\"" +
                  HtmlEscape(links[1]) + "\">SecondLink</a></p><p><img src=\"pic\"></p>",
                  {{"pic", Picture(30, 30, Qt::red)}});
  LayOut(viewer);
  std::vector<std::pair<std::string, Qt::KeyboardModifiers>> clicked;
  std::vector<std::string> pictures;
  // The handlers are set after ShowCard and LayOut, so they see only the clicks below.
  viewer.OnLinkClicked = [&](const std::string& link, Qt::KeyboardModifiers mods) { clicked.emplace_back(link, mods); };
  viewer.OnImageClicked = [&](const std::string& source) { pictures.push_back(source); };

  const QString text = viewer.document()->toPlainText();
  // The +2 offset aims at a letter inside the link text, and the Ctrl modifier must reach the
  // handler unchanged.
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    PointOfCharacter(viewer, static_cast<int>(text.indexOf("FirstLink")) + 2));
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::NoModifier,
                    PointOfCharacter(viewer, static_cast<int>(text.indexOf("SecondLink")) + 2));
  // A click on the plain "gap" paragraph must report nothing, which is why exactly two clicks are
  // expected.
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::NoModifier,
                    PointOfCharacter(viewer, static_cast<int>(text.indexOf("gap")) + 1));
  ASSERT_EQ(clicked.size(), 2u);
  EXPECT_EQ(clicked[0].first, links[0]);
  EXPECT_TRUE(clicked[0].second.testFlag(Qt::ControlModifier));
  EXPECT_EQ(clicked[1].first, links[1]);
  EXPECT_EQ(ClassifyCardLink(clicked[1].first, false, "").Kind, TCardLinkKind::FolderSelection);

  QTextCursor cursor(viewer.document());
  // The picture is the last thing in the document, so the cursor at End sits just right of the
  // 30-pixel-wide picture, and 10 pixels to the left lands on it.
  cursor.movePosition(QTextCursor::End);
  const QRect picture = viewer.cursorRect(cursor);
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(picture.left() - 10, picture.center().y()));
  EXPECT_EQ(pictures, std::vector<std::string>{"pic"});
}

// Each page is 100000 copies of an opening fragment that never closes; preparation must finish
// within 2 seconds and still keep tokens and sources in step.
TEST(FilmCardViewer, PreparingAHostilePageStaysLinear) {
  const std::string pieces[] = {"<img src=\"", "<link href='", "<img ", "<IMG src=x width=\"5%"};
  for (const std::string& piece : pieces) {
    std::string page;
    for (int i = 0; i < 100000; ++i) page += piece;
    const auto start = std::chrono::steady_clock::now();
    const TPreparedCard card = PrepareCardForViewer(page, 600, 0.3);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << piece;
    // Every picture named is one token of the page.
    std::size_t tokens = 0;
    // Searching again from one past each match counts every token once.
    for (std::size_t at = card.html.find("src=\"kximg:"); at != std::string::npos; at = card.html.find("src=\"kximg:", at + 1))
      ++tokens;
    EXPECT_EQ(tokens, card.sources.size()) << piece;
  }
}

TEST(FilmCardViewer, ThemeStyleSheetAndLocalPages) {
  TTempFolder temp;
  // The theme folder name has Cyrillic letters, a space and '#', and the style sheet is linked by
  // that absolute path.
  const fs::path theme = temp / "Тема #1";
  WriteBytes(theme / "FilmCard.css", "p.name { color: #ff0000; }");
  SavePicture(theme / "logo.png", Picture(6, 6, Qt::yellow));
  TFilmCardViewer viewer;
  viewer.resize(400, 300);
  viewer.SetImageFolder(theme);
  // The style sheet link as the template card writes it: an absolute path, read through its token.
  viewer.ShowCard("<html><head><link rel=\"stylesheet\" href=\"" + HtmlEscape(codepage::PathText(theme / "FilmCard.css")) +
                  "\" type=\"text/css\"></head><body><p class=\"name\">Name</p><img src=\"logo.png\"></body></html>");
  LayOut(viewer);
  // The first fragment of the first block is the "Name" paragraph; red text shows that the linked
  // style sheet was read and applied.
  const QTextCharFormat format = viewer.document()->begin().begin().fragment().charFormat();
  EXPECT_EQ(format.foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(viewer.ServedImage("logo.png").isNull());

  // A local page of exported cards: its pictures resolve against its own folder.
  const fs::path page = temp / "cards" / "film.html";
  // The page file is written in code page bytes, and the check below expects the Cyrillic text to
  // be read back correctly.
  WriteBytes(page, W("<p>Страница</p><img src=\"pic.png\">"));
  SavePicture(temp / "cards" / "pic.png", Picture(5, 5, Qt::green));
  // ShowPageFile returns true for a page it read and false for a missing file.
  ASSERT_TRUE(viewer.ShowPageFile(page));
  LayOut(viewer);
  EXPECT_TRUE(viewer.toPlainText().contains(QString::fromUtf8("Страница")));
  EXPECT_FALSE(viewer.ServedImage("pic.png").isNull());
  EXPECT_FALSE(viewer.ShowPageFile(temp / "cards" / "missing.html"));
}

// A theme naming a picture by the catalogue's folder shows it whatever letters the folder has: the builder
// writes the folder as the page's text and the viewer reads the address as a browser would; a link of the
// page that names the folder leads to it.
TEST(FilmCardViewer, ThemePicturesAndLinksUnderTheCataloguesFolderInAnyAlphabet) {
  // The folders add CJK and Greek letters, a space and '%', next to a plain ASCII name.
  for (const char* folder : {"DemoDatabase", "Ärger", "東京物語", "100% Ελληνικά"}) {
    SCOPED_TRACE(folder);
    TTempFolder temp;
    const fs::path dir = temp / fs::path(std::u8string(reinterpret_cast<const char8_t*>(folder)));
    auto db = MakeCardCatalogue(dir / "DemoDataBase.kxb");
    const int key = AddFullRecord(*db);
    SavePicture(dir / "Data" / "8" / "000.jpg", Picture(12, 10, Qt::red));
    TFilmCardOptions options = TestCardOptions();
    // %DATABASEDIR% appears twice, once as a picture source and once as a link target.
    options.FilmCard.ThemeTemplate = "<img src=\"%DATABASEDIR%/Data/8/000.jpg\"><a href=\"%DATABASEDIR%/Data/8/000.jpg\">x</a>";
    TFilmCardViewer viewer;
    viewer.resize(400, 300);
    viewer.ShowCard(BuildTemplateFilmCardHtml(*db, key, {}, {}, {}, nullptr, false, "", options));
    LayOut(viewer);
    // The template names one picture, so exactly one name is served.
    ASSERT_EQ(viewer.ServedImages().size(), 1u);
    EXPECT_EQ(viewer.ServedImage(viewer.ServedImages()[0]).pixelColor(1, 1), QColor(Qt::red));
    // lexically_normal removes "." segments and doubled separators, so the comparison is of paths
    // and not of spellings.
    EXPECT_EQ(CardSourceFile(viewer.ServedImages()[0]).lexically_normal(), dir / "Data" / "8" / "000.jpg");

    // The link's text is "x"; find selects it, and selectionStart is the position of its
    // character.
    QTextCursor cursor = viewer.document()->find("x");
    ASSERT_FALSE(cursor.isNull());
    std::string clicked;
    viewer.OnLinkClicked = [&](const std::string& link, Qt::KeyboardModifiers) { clicked = link; };
    const QPoint at = PointOfCharacter(viewer, cursor.selectionStart());
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(CardSourceFile(clicked).lexically_normal(), dir / "Data" / "8" / "000.jpg") << clicked;
  }
}
