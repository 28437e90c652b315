// What the record grids draw: the columns the view shows, the rating stars, text offsets and cut texts,
// the category icons, and the colours the delegates put on the screen.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QStandardItemModel>
#include <algorithm>
#include <cmath>
#include <map>

#include "CategoryTreeU.h"
#include "CategoryU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "FieldFixture.h"
#include "GridColumnsU.h"
#include "ViewColumnsU.h"
#include "RecordGridDelegatesU.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "ThumbGridU.h"

namespace {

// Collects the field names of the view's columns in column order, so a test can compare the whole
// layout in one check.
std::vector<std::string> ColumnsOf(const TSDataSet& view) {
  std::vector<std::string> names;
  for (int i = 0; i < view.FieldCount(); ++i) names.push_back(view.Column(i).Values.FieldName);
  return names;
}

// Collects the names of the column settings entries in their stored order.
std::vector<std::string> NamesOf(const TColSetts& columns) {
  std::vector<std::string> names;
  for (int i = 0; i < columns.Count(); ++i) names.push_back(columns.Names(i));
  return names;
}

}  // namespace

// Column settings are matched against the catalogue's fields: entries whose field is missing
// ("Label", "Gone", "Other") are dropped. The view is rebuilt in settings order, and the "Year"
// column it held before is removed.
TEST(GridColumns, SettingsForMissingFieldsAreDroppedAndTheRestShownInOrder) {
  TSDataBase db;
  AddFields(db, {{"Name", "", "string[50]"}, {"Year", "", "integer"}, {"NFilm", "", "integer"}});
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.AddField("Year");  // columns of an earlier catalogue go
  TColSetts columns;
  for (const char* name : {"Label", "NFilm", "Gone", "Other", "Name"}) columns.Add(name);
  // Index 1 is "NFilm" here. Once "Label" before it is dropped it becomes index 0, which is where
  // the width is read back below.
  columns.SetWidth(1, 33);
  ApplyColumnSettings(view, columns);
  EXPECT_EQ(ColumnsOf(view), (std::vector<std::string>{"NFilm", "Name"}));
  EXPECT_EQ(NamesOf(columns), (std::vector<std::string>{"NFilm", "Name"}));
  EXPECT_EQ(columns.GetWidth(0), 33);  // each kept entry keeps its own settings

  // A view built on a null catalogue pointer, which has no fields to match the settings against.
  TSDataBase* none = nullptr;
  TSDataSet without(none);
  ApplyColumnSettings(without, columns);
  // The settings count stays 2: a view without a catalogue neither drops nor adds entries.
  EXPECT_EQ(columns.Count(), 2);  // nothing is judged without a catalogue
}

// Each star covers two rating points, and stars stand 16 pixels apart from x = 4. The flag is true
// only on the last star of an odd rating, so 7 gives stars at 4, 20, 36 and 52 with the last
// flagged. Negative ratings give no stars, and ratings above 10 give the same five stars as 10.
TEST(GridColumns, RatingStars) {
  const struct {
    int rating;
    std::vector<TRatingStar> stars;
  } cases[] = {
      {0, {}},
      {1, {{4, true}}},
      {5, {{4, false}, {20, false}, {36, true}}},
      {7, {{4, false}, {20, false}, {36, false}, {52, true}}},
      {10, {{4, false}, {20, false}, {36, false}, {52, false}, {68, false}}},
      {-3, {}},
      {1000, {{4, false}, {20, false}, {36, false}, {52, false}, {68, false}}},  // a damaged value draws as 10
  };
  // The rating is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(RatingStars(c.rating), c.stars) << c.rating;
}

// The cases pin the offsets: left is 8, centred is (100 - 30) / 2 = 35 and right is 100 - 30 - 8 =
// 62. A text as wide as its cell or wider starts at 4 whatever the alignment, and the unknown
// alignment 7 falls back to the left offset.
TEST(GridColumns, TextOffsetsAndFittedTexts) {
  const struct {
    int align, cell, text, offset;
  } offsets[] = {
      {0, 100, 30, 8}, {1, 100, 30, 35}, {2, 100, 30, 62}, {1, 20, 30, 4}, {2, 30, 30, 4}, {7, 100, 30, 8},
  };
  for (const auto& c : offsets) EXPECT_EQ(CellTextOffset(c.align, c.cell, c.text), c.offset) << c.align << " " << c.cell;

  // A measure of ten pixels per character, so the fits below can be checked by arithmetic.
  const auto tenEach = [](const QString& s) { return static_cast<int>(s.size()) * 10; };
  // A text is shown whole only when strictly narrower than the box. Otherwise the longest prefix
  // is kept whose width with "..." does not exceed the box: at 45 "ab..." would be 50, so "a..."
  // (40) is shown. When no letter fits, "..." alone is shown even if wider than the box. An empty
  // text at width 0 also becomes "...", since 0 is not narrower than 0.
  const struct {
    const char* text;
    int width;
    const char* shown;
  } fits[] = {
      {"abcdef", 61, "abcdef"},    // narrower than the box
      {"abcdef", 60, "abc..."},    // as wide as the box: cut
      {"abcdef", 45, "a..."},
      {"abcdef", 20, "..."},       // not even one letter fits
      {"", 0, "..."},
      {"", 5, ""},
  };
  for (const auto& c : fits)
    EXPECT_EQ(FittedText(QString::fromLatin1(c.text), c.width, tenEach), QString::fromLatin1(c.shown))
        << c.text << " in " << c.width;
}

// Record 2 lies in Art, in Inner (linked twice) and in Zoo, whose record list holds 2 and 5 from
// its creation. The last argument of AddCategory is what CategoryImagesOf reports for that
// category.
TEST(GridColumns, CategoriesOfARecord) {
  TCatTree tree(nullptr);
  const TIntegerList twoAndFive = ListOf({2, 5});
  TCatElem* zoo = tree.AddCategory("Zoo", &tree.Root(), false, &twoAndFive, 7);
  TCatElem* art = tree.AddCategory("Art", &tree.Root(), false, nullptr, 3);
  TCatElem* inner = tree.AddCategory("Inner", zoo, false, nullptr, 9);
  tree.AddRecordToCategory(art->Id, 2);
  tree.AddRecordToCategory(inner->Id, 2);
  tree.AddRecordToCategory(inner->Id, 2);  // a second link in one category counts once
  EXPECT_EQ(CategoryImagesOf(tree, 2, true), (std::vector<int>{3, 9, 7}));   // Art, Inner, Zoo
  // Unsorted, the categories come in tree order: Zoo, its child Inner, then Art.
  EXPECT_EQ(CategoryImagesOf(tree, 2, false), (std::vector<int>{7, 9, 3}));  // the tree's order
  EXPECT_TRUE(CategoryImagesOf(tree, 4, true).empty());

  TSDataBase db;
  AddFields(db, {{"Name", "", "string[50]"}});
  for (int i = 0; i < 6; ++i) db.AppendRecord();
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.Refresh();
  // Record 2 has three categories and record 5 only Zoo, so the view's most is 3. After record 2
  // leaves the view, record 5 gives 1.
  EXPECT_EQ(MostCategoriesInView(view, tree), 3);
  view.RemoveKey(2);
  EXPECT_EQ(MostCategoriesInView(view, tree), 1);  // only the records of the view count
}

// ---- What the delegates put on the screen ---------------------------------------------------------------

namespace {

// Paints one delegate cell onto an image exactly the cell's size, filled black first. Any pixel
// the delegate does not paint stays black and shows up in the checks.
QImage PaintCell(const QStyledItemDelegate& delegate, const QModelIndex& index, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  QStyleOptionViewItem option;
  option.rect = QRect(QPoint(0, 0), size);
  option.font = QFont();
  delegate.paint(&painter, option, index);
  return image;
}

}  // namespace

// The selected row takes the optional selected colour with a mirrored gradient. The unselected row
// keeps its column's even background.
TEST(GridPainting, SelectedTableRowIsAGradientFromTheEdgeColourToTheMiddle) {
  TSDataBase db;
  AddFields(db, {{"Name", "", "string[50]"}, {"NFilm", "", "integer"}});
  db.SetValue(db.AppendRecord(), "Name", std::string("A"));
  db.SetValue(db.AppendRecord(), "Name", std::string("B"));
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.Refresh();
  TMainSettValues settings;
  settings.Columns.Clear();
  settings.Columns.Add("Name");
  settings.Columns.SetEvenBG(0, 0x00FF00);  // green, $00BBGGRR
  ApplyColumnSettings(view, settings.Columns);
  settings.IsOptionalSelectedRowBG = true;
  settings.SelectedRowBG = 0x0000C0;  // dark red
  settings.IsGradientSelectedRow = true;
  TRecordTableModel model(view, settings);
  // Only row 1 is selected; row 0 counts as an even row.
  model.SetSelection([](int row) { return row == 1; });
  const TGridPictures pictures;
  TRecordTableDelegate delegate(pictures, nullptr);
  const QSize size(200, 20);

  const QImage selected = PaintCell(delegate, model.index(1, 0), size);
  QImage expected(size, QImage::Format_RGB32);
  // This is the reference gradient the delegate's last pixel column must match row by row. It runs
  // from the shaded edge colour at the top and bottom to 0x0000C0 in the middle.
  FillMirroredGradient(expected, QRect(QPoint(0, 0), size), ShadeColor(0, 0x0000C0, 40), 0x0000C0);
  for (int y = 0; y < size.height(); ++y) EXPECT_EQ(selected.pixelColor(199, y), expected.pixelColor(199, y)) << y;
  EXPECT_EQ(selected.pixelColor(199, 0), ColorToQColor(ShadeColor(0, 0x0000C0, 40)));
  // Row 10 of 20 lies at the gradient's middle, so it must be close to the pure dark red there.
  EXPECT_GT(selected.pixelColor(199, 10).red(), 0xB0);  // dark red in the middle
  EXPECT_LT(selected.pixelColor(199, 10).green(), 0x10);
  const QImage plain = PaintCell(delegate, model.index(0, 0), size);
  // The bottom right corner shows that the even background fills the whole cell, not just the area
  // behind the text.
  EXPECT_EQ(plain.pixelColor(199, 19), QColor(0, 0xFF, 0));  // the even row's colour, to the corner
}

// A selected card has a two-pixel light-blue frame inset one pixel from the white edge. An
// unselected card has a one-pixel grey frame at the same inset.
TEST(GridPainting, ThumbnailCardFramesAndPanel) {
  QStandardItemModel model(1, 1);
  QStringList texts;
  // The card reads its texts by position, so the list holds ten entries with only the name filled
  // in.
  for (int i = 0; i < 10; ++i) texts << QString();
  texts[0] = QStringLiteral("Name");
  model.setData(model.index(0, 0), texts, TThumbListModel::CardTextsRole);
  const TGridPictures pictures;
  TThumbCardDelegate delegate(pictures, nullptr);
  const QSize cell(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide);

  model.setData(model.index(0, 0), true, TThumbListModel::SelectedRole);
  const QImage selected = PaintCell(delegate, model.index(0, 0), cell);
  const QColor lightBlue(0x7A, 0xB2, 0xE7);  // $00E7B27A
  EXPECT_EQ(selected.pixelColor(1, 100), lightBlue);
  EXPECT_EQ(selected.pixelColor(2, 100), lightBlue);
  EXPECT_EQ(selected.pixelColor(0, 100), QColor(Qt::white));
  model.setData(model.index(0, 0), false, TThumbListModel::SelectedRole);
  const QImage plain = PaintCell(delegate, model.index(0, 0), cell);
  EXPECT_EQ(plain.pixelColor(1, 100), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(plain.pixelColor(2, 100), QColor(Qt::white));
  // The bottom panel runs from its edge colour to the middle colour ($DFDFDF by default).
  const QRect box = TThumbGridGeometry::BottomBox(QRect(QPoint(0, 0), cell));
  QImage expected(cell, QImage::Format_RGB32);
  FillMirroredGradient(expected, box, clWhite, 0xDFDFDF);
  for (int y = box.top(); y <= box.bottom(); ++y)
    EXPECT_EQ(plain.pixelColor(box.left() + 1, y), expected.pixelColor(box.left() + 1, y)) << y;
  EXPECT_EQ(plain.pixelColor(box.left() + 1, box.top()), QColor(Qt::white));
}

// The cell names the field NFilm through FieldNameRole, and its text is set in both roles the
// delegate may read.
TEST(GridPainting, ANumberTooWideForItsCellEndsInAnEllipsisNeverInAnotherValue) {
  QStandardItemModel model(1, 1);
  const QModelIndex cell = model.index(0, 0);
  model.setData(cell, QStringLiteral("NFilm"), TRecordTableModel::FieldNameRole);
  const TGridPictures pictures;
  TRecordTableDelegate delegate(pictures, nullptr);
  const auto paint = [&](const QString& text, int width) {
    model.setData(cell, text, Qt::DisplayRole);
    model.setData(cell, text, TRecordTableModel::CellTextRole);
    return PaintCell(delegate, cell, QSize(width, 20));
  };
  const QString number = QStringLiteral("100000");
  const QFontMetrics metrics{QFont()};
  // Forty pixels of spare room, so the number surely fits and draws uncut in this width.
  const int wide = metrics.horizontalAdvance(number) + 40;
  // A text drawn whole and then cut at the cell's edge, as a cell of that width would show it uncut.
  const auto cut = [&](const QString& text, int width) { return paint(text, wide).copy(0, 0, width, 20); };
  const QImage whole = paint(number, wide);
  // The rightmost dark pixel, taken as the right end of the drawn number: lightness under 160
  // counts as ink.
  int inkRight = 0;
  for (int x = 0; x < whole.width(); ++x)
    for (int y = 0; y < whole.height(); ++y)
      if (whole.pixelColor(x, y).lightness() < 160) inkRight = x;
  // A shorter number must draw differently, or the image comparisons below could not tell the two
  // apart.
  EXPECT_NE(whole, paint(QStringLiteral("10000"), wide));
  // Narrower: never a shorter number; when the whole number cannot show, a prefix of it with "…".
  for (int width = inkRight + 8; width > 16; --width) {
    SCOPED_TRACE(width);
    const QImage shown = paint(number, width);
    bool elided = false;
    // An empty cell of this width: the shown image may be blank when not even "…" fits.
    const bool blank = shown == cut(QString(), width);  // no room even for "…"
    // No clipped prefix of the number may appear, since "10000" cut from "100000" would read as
    // another value. A prefix with "…" counts as elided; length 0 stands for "…" alone and is only
    // tried as an elision.
    for (qsizetype length = number.size() - 1; length >= 0; --length) {
      if (length > 0) {
        EXPECT_NE(shown, cut(number.left(length), width)) << length;
      }
      elided = elided || shown == paint(number.left(length) + QChar(0x2026), width);
    }
    // Below the ink's right end the whole number cannot show, so only an elision or a blank cell
    // passes. Wider, the uncut number passes too.
    if (width <= inkRight)
      EXPECT_TRUE(elided || blank);
    else
      EXPECT_TRUE(elided || shown == cut(number, width));
  }
}

namespace {

// A paint device that keeps the texts drawn on it, each run with its baseline and width, and draws nothing
// else.
class TTextRecorder : public QPaintDevice {
 public:
  // One text item as the engine received it.
  struct TRun {
    QString Text;
    QPointF At;  // the left end of the baseline
    qreal Width = 0;
    QColor Colour;  // the pen it was drawn with
  };
  // The engine writes into this device's own runs vector, so every text the painter draws lands in
  // runs.
  explicit TTextRecorder(QSize size) : size_(size), engine_(runs) {}
  // QPaintDevice asks for its engine through a const method, which is why engine_ is declared
  // mutable.
  QPaintEngine* paintEngine() const override { return &engine_; }
  std::vector<TRun> runs;

  // The runs on one baseline that touch one another, joined: a text drawn on one line is one of these.
  std::vector<TRun> Lines() const {
    // Sorting by baseline and then by x puts the pieces of one line next to each other, left to
    // right.
    std::vector<TRun> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const TRun& a, const TRun& b) {
      return a.At.y() != b.At.y() ? a.At.y() < b.At.y() : a.At.x() < b.At.x();
    });
    std::vector<TRun> lines;
    for (const TRun& run : sorted) {
      // A run joins the previous line when it shares the baseline and starts within 1 pixel of
      // that line's end. For example, a run at x 30.4 joins one at x 10 with width 20. This makes
      // a text that reaches the engine as several items count as one line.
      if (!lines.empty() && lines.back().At.y() == run.At.y() &&
          std::abs(lines.back().At.x() + lines.back().Width - run.At.x()) < 1) {
        lines.back().Text += run.Text;
        lines.back().Width += run.Width;
      } else {
        lines.push_back(run);
      }
    }
    return lines;
  }

 protected:
  // Reports a 32-bit, 96-dpi device of the given size at pixel ratio 1, so fonts get sizes and the
  // painter can lay out text on it. All other metrics report 0.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  // Records each text item with the pen colour in force. Every other drawing call is accepted and
  // dropped.
  class TEngine : public QPaintEngine {
   public:
    explicit TEngine(std::vector<TRun>& runs) : QPaintEngine(AllFeatures), runs_(runs) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Only a pen change updates the kept colour, so each run carries the colour last set before it
    // was drawn.
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyPen) pen_ = state.pen().color();
    }
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      // The item's width is its advance, which Lines() uses to decide whether the next run
      // continues the same line.
      runs_.push_back({item.text(), at, item.width(), pen_});
    }
    Type type() const override { return User; }

   private:
    std::vector<TRun>& runs_;
    QColor pen_;
  };
  QSize size_;
  mutable TEngine engine_;
};

}  // namespace

TEST(GridPainting, CornerTextsOfACardAreDrawnWholeOnOneLineAtTheirAnchors) {
  // The transparent comparator lets the field lookup below search by string_view without building
  // a string.
  const std::map<std::string, Variant, std::less<>> record{
      {"Name", Variant(std::string("Name"))}, {"NFilm", Variant(99999)}, {"NDisc", Variant(99999)},
      {"Year", Variant(2024)},                {"Time", Variant(99999)}, {"Size", Variant(1023990)}};
  // Fields absent from the record read as an empty Variant.
  const TThumbCardTexts card = ThumbCardTexts([&](std::string_view field) {
    const auto found = record.find(field);
    return found == record.end() ? Variant() : found->second;
  });
  // Both values are asserted first, so the layout checks run on these long corner texts. 99999
  // minutes gives 1666:39, since 1666 × 60 + 39 = 99999.
  ASSERT_EQ(codepage::ToQString(card.Size), QString::fromUtf8("999,99 ГБ"));
  ASSERT_EQ(card.Time, "1666:39");
  QStringList texts;
  // The push order fixes the indexes used below: 4 is the number, 5 the disc, 7 the year, 8 the
  // time and 9 the size.
  for (const std::string* text : {&card.Name, &card.OrigName, &card.Serial, &card.Genre, &card.Number, &card.Disc,
                                  &card.Rating, &card.Year, &card.Time, &card.Size})
    texts << codepage::ToQString(*text);
  QStandardItemModel model(1, 1);
  model.setData(model.index(0, 0), texts, TThumbListModel::CardTextsRole);
  QImage cover(TThumbGridGeometry::kCoverSide, TThumbGridGeometry::kCoverSide, QImage::Format_RGB32);
  // The cover is pure red so that the pixel check at the end can find any cover pixel left inside
  // a text's box.
  cover.fill(Qt::red);
  model.setData(model.index(0, 0), cover, Qt::DecorationRole);
  const TGridPictures pictures;
  TThumbCardDelegate delegate(pictures, nullptr);

  // A card in the second column and row, so that the anchors are measured from the cell, not the device.
  const int side = TThumbGridGeometry::kCellSide;
  // The cell sits at (side, side) on a device twice as large, so anchors computed from the device
  // origin would miss.
  const QRect cell(side, side, side, side);
  TTextRecorder device(QSize(2 * side, 2 * side));
  {
    QPainter painter(&device);
    QStyleOptionViewItem option;
    option.rect = cell;
    option.font = QFont();
    delegate.paint(&painter, option, model.index(0, 0));
  }
  const std::vector<TTextRecorder::TRun> lines = device.Lines();
  QStringList drawn;
  for (const auto& line : lines) drawn << line.Text;
  // R is the cell's right edge, one past its last pixel.
  const int L = cell.left(), T = cell.top(), R = cell.left() + side;
  // Number, year and time are anchored by their right ends; disc and size by their left ends.
  const struct {
    QString text;
    bool right;  // anchored by its right end at R - 6, else by its left end at L + 6
  } corners[] = {{texts[4], true}, {texts[5], false}, {texts[7], true}, {texts[8], true}, {texts[9], false}};
  for (const auto& corner : corners) {
    SCOPED_TRACE(corner.text.toStdString());
    const auto same = [&](const auto& line) { return line.Text == corner.text; };
    const auto whole = std::find_if(lines.begin(), lines.end(), same);
    // On failure, all lines drawn are listed.
    ASSERT_NE(whole, lines.end()) << drawn.join(" | ").toStdString();
    // Exactly one line, so a corner text is not drawn a second time somewhere else.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), same), 1);
    if (corner.right)
      EXPECT_NEAR(whole->At.x() + whole->Width, R - 6, 1);
    else
      EXPECT_NEAR(whole->At.x(), L + 6, 1);
    // The baseline lies inside the cell, at most 4 pixels below the cover's bottom.
    EXPECT_GT(whole->At.y(), T);
    EXPECT_LT(whole->At.y(), T + TThumbGridGeometry::kCoverTop + TThumbGridGeometry::kCoverSide + 4);
  }
  // The number and the disc stand on the top line; the year above the time, on the cover's last lines.
  const auto lineOf = [&](const QString& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.Text == text; })->At.y();
  };
  // Number and disc share a baseline within 20 pixels of the cell's top. Time and size share a
  // baseline below the year's.
  EXPECT_EQ(lineOf(texts[4]), lineOf(texts[5]));
  EXPECT_LT(lineOf(texts[4]), T + 20);
  EXPECT_LT(lineOf(texts[7]), lineOf(texts[8]));
  EXPECT_EQ(lineOf(texts[8]), lineOf(texts[9]));
  // No line carries "…", so no corner text was elided.
  for (const auto& line : lines) EXPECT_FALSE(line.Text.contains(QChar(0x2026))) << line.Text.toStdString();

  // Where a corner text crosses the (red) cover it stands on the card's white, so a light text stays readable.
  QImage image(2 * side, 2 * side, QImage::Format_RGB32);
  // A second pass on a white image. The same delegate and cell give the same layout, so the boxes
  // come from the recorded runs.
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = cell;
    option.font = QFont();
    delegate.paint(&painter, option, model.index(0, 0));
  }
  // The box height comes from the ascent of Tahoma at 7 points.
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(7);
  const QFontMetrics metrics(font);
  for (const auto& corner : corners) {
    const auto& line = *std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.Text == corner.text; });
    // The box spans from the run's start to one pixel before its end, and from the baseline up by
    // the ascent less one.
    const QRect box(QPoint(static_cast<int>(line.At.x()), static_cast<int>(line.At.y()) - metrics.ascent() + 1),
                    QPoint(static_cast<int>(line.At.x() + line.Width) - 1, static_cast<int>(line.At.y())));
    int red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) red += image.pixel(x, y) == QColor(Qt::red).rgb();
    // Not one pure red pixel may remain under a corner text.
    EXPECT_EQ(red, 0) << corner.text.toStdString();
  }
}

namespace {

// The contrast ratio of a colour against white, by the relative luminance of sRGB.
double ContrastOnWhite(const QColor& colour) {
  // Converts an sRGB channel to linear light before weighting.
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double luminance =
      0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
  // White has luminance 1, so the ratio is (1 + 0.05) / (L + 0.05): black gives 21. Grey 0x80 has
  // L ≈ 0.216 and gives about 3.95, which is below the 4.5 required.
  return 1.05 / (luminance + 0.05);
}

}  // namespace

// The year, the time and the size stand in their default grey on the card's white: it must read there, and a
// colour the user set is drawn as set.
TEST(GridPainting, TheDefaultGreyOfACardsYearTimeAndSizeReadsOnWhite) {
  QStringList texts;
  for (int i = 0; i < 10; ++i) texts << QString();
  texts[0] = QStringLiteral("Name");
  texts[7] = QStringLiteral("2024");
  texts[8] = QStringLiteral("01:53");
  texts[9] = QStringLiteral("700 MB");
  QStandardItemModel model(1, 1);
  model.setData(model.index(0, 0), texts, TThumbListModel::CardTextsRole);
  // The colour settings are built from an ini file and reach the delegate only through the Colours
  // callback.
  TIniFile ini("unused.ini");
  TMinicardSetts colours(ini);
  const TGridPictures pictures;
  TThumbCardDelegate delegate(pictures, nullptr);
  // The callback is read on each paint, so the colour set at 469 applies to the next paint without
  // rebuilding the delegate.
  delegate.Colours = [&colours] { return &colours; };
  const auto paint = [&] {
    const int side = TThumbGridGeometry::kCellSide;
    TTextRecorder device(QSize(side, side));
    QPainter painter(&device);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, side, side);
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    // Maps each drawn line's text to its pen colour. The ten texts differ, so none overwrites
    // another.
    std::map<QString, QColor> drawn;
    for (const auto& line : device.Lines()) drawn[line.Text] = line.Colour;
    return drawn;
  };
  auto drawn = paint();
  for (const int text : {7, 8, 9}) {
    ASSERT_TRUE(drawn.count(texts[text])) << texts[text].toStdString();
    // A contrast of at least 4.5:1 on white is required; a failure prints the colour found.
    EXPECT_GE(ContrastOnWhite(drawn[texts[text]]), 4.5) << texts[text].toStdString() << " "
                                                         << drawn[texts[text]].name().toStdString();
  }
  // 0xDDDDDD has a contrast of only about 1.36 on white. Drawing it unchanged shows that the
  // default's contrast rule does not alter a colour the user chose.
  colours.SetFontColor("Year", 0x00DDDDDD);
  drawn = paint();
  EXPECT_EQ(drawn[texts[7]], QColor(0xDD, 0xDD, 0xDD));
}
