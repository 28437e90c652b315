/*
 * Paints the record table's cells and the thumbnail cards straight from model roles, drawing each
 * part by hand rather than through the style. The table delegate picks a cell kind by the
 * FieldNameRole value and otherwise draws the display text; the card delegate lays out a fixed
 * square of cover, text rows, corner texts, icons and frames. Both hold one TGridPictures by
 * reference, so the pictures must outlive both delegates. Both call their hooks at every paint, so
 * a changed setting shows at the next repaint.
 */
#include "RecordGridDelegatesU.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "CodePageU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "GridColumnsU.h"
#include "RecordTableModelU.h"
#include "SettingsU.h"
#include "ThumbGridU.h"

namespace {

// Packs a QColor into a TColor with red in the low byte and blue in bits 16 to 23; red 0x12, green
// 0x34, blue 0x56 gives 0x563412. Alpha is dropped.
TColor ColorOf(const QColor& colour) {
  return static_cast<TColor>(colour.blue()) << 16 | static_cast<TColor>(colour.green()) << 8 |
         static_cast<TColor>(colour.red());
}

// Maps an alignment role to 0 (left), 1 (centre) or 2 (right) for CellTextOffset; HCenter is
// tested first, so flags holding both centre and right give 1, and an invalid variant gives 0.
int AlignIndex(const QVariant& alignment) {
  const auto flags = Qt::Alignment(alignment.toInt());
  if (flags & Qt::AlignHCenter) return 1;
  if (flags & Qt::AlignRight) return 2;
  return 0;
}

// The card's texts in CardTextsRole order.
enum TCardText { Name, OrigName, Serial, Genre, Number, Disc, Rating, Year, Time, Size, kCardTexts };
// The font colour keys of the card texts, indexed by TCardText; the number and the disc look up
// "NFilm" and "NDisc".
constexpr const char* kCardFields[kCardTexts] = {"Name", "OrigName", "Serial", "Genre", "NFilm",
                                                 "NDisc", "Rating", "Year", "Time", "Size"};

constexpr int kCellRightMargin = 2;  // kept clear at a table cell's right edge

constexpr TColor kSelectedFrame = 0xE7B27A;  // light blue
constexpr TColor kFrame = clSilver;
constexpr TColor kBoxFrame = 0xF0F0F0;

// drawRect with a one-pixel pen covers one pixel past the right and bottom edges, so the rect is
// shrunk by one to keep the outline inside it.
void Frame(QPainter& painter, const QRect& rect, TColor colour) {
  painter.setPen(ColorToQColor(colour));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

}  // namespace

// An empty list gives a null pixmap, which the callers skip; a negative or too large index shows
// the first icon, always at 16 by 16.
QPixmap TGridPictures::CategoryIcon(int imageIndex) const {
  if (Categories.empty()) return {};
  const auto index = imageIndex >= 0 && static_cast<std::size_t>(imageIndex) < Categories.size() ? imageIndex : 0;
  return Categories[static_cast<std::size_t>(index)].pixmap(16, 16);
}

// The category list holds only the style's folder icon, so every index shows that one until
// Categories is replaced.
TGridPictures TGridPictures::Standard() {
  TGridPictures pictures;
  pictures.FullStar = QPixmap(":/images/STAR_FULL");
  pictures.HalfStar = QPixmap(":/images/STAR_HALF");
  QStyle* style = QApplication::style();
  pictures.Description = style->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16);
  pictures.Images = style->standardIcon(QStyle::SP_DesktopIcon).pixmap(16, 16);
  pictures.Categories = {style->standardIcon(QStyle::SP_DirIcon)};
  return pictures;
}

// A text that FittedText changed ignores align and starts at the left edge. Here align 0 centres
// and 1 right-aligns, unlike AlignIndex's numbering; the cards pass only 0.
void DrawTextFitted(QPainter& painter, const QRect& box, int align, const QString& text) {
  const QFontMetrics metrics = painter.fontMetrics();
  const auto measure = [&](const QString& s) { return metrics.horizontalAdvance(s); };
  const QString shown = FittedText(text, box.width(), measure);
  int flags = Qt::AlignLeft;
  if (shown == text) flags = align == 0 ? Qt::AlignHCenter : align == 1 ? Qt::AlignRight : Qt::AlignLeft;
  painter.drawText(box, flags | Qt::AlignTop | Qt::TextSingleLine, shown);
}

// ---- The table ----------------------------------------------------------------------------------------

void TRecordTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect cell = option.rect;
  // save and restore bracket every change to clip, pen and font, so nothing leaks into the next
  // cell's paint.
  painter->save();
  painter->setClipRect(cell);
  const QColor middle = index.data(Qt::BackgroundRole).value<QColor>();
  const QVariant edge = index.data(TRecordTableModel::GradientEdgeRole);
  // The mirrored gradient needs both the edge colour and a background; otherwise the cell is
  // filled flat, white when no background is given.
  if (edge.isValid() && middle.isValid())
    FillMirroredGradient(*painter, cell, ColorOf(edge.value<QColor>()), ColorOf(middle));
  else
    painter->fillRect(cell, middle.isValid() ? middle : QColor(Qt::white));

  // Only strike-out and bold come from FontRole; family and size stay the view's, so every row
  // keeps one line height.
  QFont font = option.font;
  if (const QVariant shown = index.data(Qt::FontRole); shown.isValid()) {
    const QFont changes = shown.value<QFont>();
    font.setStrikeOut(changes.strikeOut());
    font.setBold(changes.bold());
  }
  painter->setFont(font);
  const QVariant foreground = index.data(Qt::ForegroundRole);
  const QColor textColour = foreground.isValid() ? foreground.value<QColor>() : QColor(Qt::black);
  painter->setPen(textColour);

  // A null Options hook paints with every option off: stars for the rating, no image count, no
  // series after the name.
  const TTableCellOptions options = Options ? Options() : TTableCellOptions{};
  const QString field = index.data(TRecordTableModel::FieldNameRole).toString();
  const QString text = index.data(TRecordTableModel::CellTextRole).toString();
  const QFontMetrics metrics(font);
  const int align = AlignIndex(index.data(Qt::TextAlignmentRole));
  // A text wider than its room ends in an ellipsis: cut at the cell's edge it could read as another value.
  const auto drawAt = [&](int offset, const QString& s) {
    // The text box runs to the cell's edge, but the elision width keeps kCellRightMargin clear; an
    // offset past the room leaves only an ellipsis or nothing.
    const int room = cell.width() - offset - kCellRightMargin;
    painter->drawText(QRect(cell.left() + offset, cell.top() + 2, cell.width() - offset, cell.height() - 2),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, metrics.elidedText(s, Qt::ElideRight, room));
  };
  const auto drawPixmap = [&](int x, const QPixmap& pixmap) {
    if (!pixmap.isNull()) painter->drawPixmap(x, cell.top() + (cell.height() - pixmap.height()) / 2, pixmap);
  };

  // Category icons stand 16 px apart from 2 px in, so the third one starts at left + 34; icons
  // past the cell's edge are clipped.
  if (field == QLatin1String("CatLabel")) {
    if (CategoryImages) {
      const std::vector<int> images = CategoryImages(index.data(TRecordTableModel::KeyRole).toInt());
      for (std::size_t h = 0; h < images.size(); ++h)
        drawPixmap(cell.left() + static_cast<int>(h) * 16 + 2, pictures_.CategoryIcon(images[h]));
    }
  } else if (field == QLatin1String("Rating") && !options.RatingAsNumber) {
    // Each star's Left comes from RatingStars; a half star uses its own picture.
    for (const TRatingStar& star : RatingStars(text.toInt()))
      drawPixmap(cell.left() + star.Left, star.Half ? pictures_.HalfStar : pictures_.FullStar);
  } else if (field == QLatin1String("IsDescr")) {
    if (text.toInt() != 0) drawPixmap(cell.left() + 2, pictures_.Description);
  } else if (field == QLatin1String("ImageCount")) {
    // The count goes at 22 px, just right of the 16 px mark that starts at 2 px, and only when
    // enabled; zero or less draws nothing.
    if (text.toInt() > 0) {
      drawPixmap(cell.left() + 2, pictures_.Images);
      if (options.DisplayImageCount) drawAt(22, text);
    }
  } else if (const QString serial = index.data(TRecordTableModel::SerialTextRole).toString();
             field == QLatin1String("Name") && options.SerialWithName && !serial.isEmpty() &&
             text.endsWith(QStringLiteral(". ") + serial)) {
    // The series follows the name in a lighter shade of the text colour.
    const QString name = text.left(text.size() - serial.size());
    // The offset comes from the whole text's width, so the name and series align as one string
    // under right or centre alignment.
    const int offset = CellTextOffset(align, cell.width(), metrics.horizontalAdvance(text));
    drawAt(offset, name);
    const int serialAt = offset + metrics.horizontalAdvance(name);
    painter->setPen(ColorToQColor(ShadeColor(0, ColorOf(textColour), 50)));
    // The series is skipped when the name already reaches the kept margin.
    if (serialAt < cell.width() - kCellRightMargin) drawAt(serialAt, serial);
  } else if (const QString shown = index.data(Qt::DisplayRole).toString(); !shown.isEmpty() && shown != "0") {
    drawAt(CellTextOffset(align, cell.width(), metrics.horizontalAdvance(shown)), shown);
  }
  painter->restore();
}

// ---- The thumbnail cards ------------------------------------------------------------------------------

QSize TThumbCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Every card asks for the same square, matching the view's fixed grid size.
  return {TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide};
}

void TThumbCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The card square is taken from option's top-left and the fixed side rather than option.rect, so
  // every card paints at the same size.
  const QRect cell(option.rect.topLeft(), QSize(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide));
  painter->save();
  painter->setClipRect(cell);
  painter->fillRect(cell, Qt::white);
  const QStringList texts = index.data(TThumbListModel::CardTextsRole).toStringList();
  // A texts list of the wrong length leaves a blank white card; the indexing below relies on the
  // exact count.
  if (texts.size() != kCardTexts) {
    painter->restore();
    return;
  }
  // R and B are one past the last pixel (left + width), not QRect::right(); that is why the boxes
  // below use R - 7 and the like.
  const int L = cell.left(), T = cell.top(), R = cell.left() + cell.width(), B = cell.top() + cell.height();
  const TMinicardSetts* colours = Colours ? Colours() : nullptr;
  const auto pen = [&](TCardText text) {
    // The colour is looked up by each text's field name; without colours every text is black.
    painter->setPen(colours ? ColorToQColor(colours->GetFontColor(kCardFields[text])) : QColor(Qt::black));
  };

  // The cover, centred in its square.
  const QImage cover = index.data(Qt::DecorationRole).value<QImage>();
  const QRect coverBox = TThumbGridGeometry::CoverRect(cell);
  if (!cover.isNull()) {
    // A cover larger than its box is drawn into a size capped separately in width and height; a
    // smaller one keeps its size. Either way it is centred in the box.
    const QSize size = cover.size().boundedTo(coverBox.size());
    painter->drawImage(QRect(coverBox.left() + (coverBox.width() - size.width()) / 2,
                             coverBox.top() + (coverBox.height() - size.height()) / 2, size.width(), size.height()),
                       cover);
  }

  const QRect box = TThumbGridGeometry::BottomBox(cell);
  // The bottom panel falls back to the default panel colours when there are no card colours.
  FillMirroredGradient(*painter, box, colours ? colours->BottomPanelColor1 : TMinicardSetts::kDefaultBottomPanelColor1,
                       colours ? colours->BottomPanelColor2 : TMinicardSetts::kDefaultBottomPanelColor2);

  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  painter->setFont(font);
  const int h = painter->fontMetrics().height();
  // Three lines of height h share 42 px with four equal gaps: h = 11 gives g = (42 - 33) / 4 = 2,
  // and h = 14 gives 0.
  const int g = (42 - 3 * h) / 4;
  const int H = h;
  pen(Name);
  // The name, original name and series rows are stacked from B - 58, each H high after a g gap. H
  // keeps the name font's height for all three rows even after the font shrinks.
  DrawTextFitted(*painter, QRect(QPoint(L + 6, B + g - 58), QPoint(R - 6 - 1, B + g - 58 + H - 1)), 0, texts[Name]);
  font.setPointSize(7);
  painter->setFont(font);
  const int t = painter->fontMetrics().height();
  pen(OrigName);
  DrawTextFitted(*painter, QRect(QPoint(L + 6, B + 2 * g - 58 + H), QPoint(R - 7, B + 2 * g - 58 + 2 * H - 1)), 0,
                 texts[OrigName]);
  pen(Serial);
  DrawTextFitted(*painter, QRect(QPoint(L + 6, B + 3 * g - 58 + 2 * H), QPoint(R - 7, B + 3 * g - 58 + 3 * H - 1)), 0,
                 texts[Serial]);
  pen(Genre);
  // The genre stands on the last line, its box ending 5 px above the card's bottom, in the 7-point
  // font.
  DrawTextFitted(*painter, QRect(QPoint(L + 6, B - t - 3), QPoint(R - 7, B - 5)), 0, texts[Genre]);

  // Unlike corner, drawLine paints no background and clips to its rect; empty texts are skipped so
  // their pen is not set.
  const auto drawLine = [&](TCardText which, const QRect& rect, int flags) {
    if (texts[which].isEmpty()) return;
    pen(which);
    painter->drawText(rect, flags | Qt::TextSingleLine, texts[which]);
  };
  // The corner texts go whole on one line from their anchors, over the cover's edge where they are long:
  // a number or a size cut short, or broken over two lines, would read as another value. They stand on the
  // card's own background, so that a light text stays readable where it crosses the cover.
  const auto corner = [&](TCardText which, int top, Qt::Alignment align) {
    if (texts[which].isEmpty()) return;
    pen(which);
    const QRect anchor(QPoint(L + 6, top), QPoint(R - 7, top + painter->fontMetrics().height() - 1));
    const int flags = align | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    // boundingRect with TextDontClip gives the text's real extent from its anchor, which can run
    // past the anchor; it is widened 1 px each side before the white fill.
    painter->fillRect(painter->boundingRect(anchor, flags, texts[which]).adjusted(-1, 0, 1, 0), Qt::white);
    painter->drawText(anchor, flags, texts[which]);
  };
  // The number and the disc share the top line, at opposite sides.
  corner(Number, T + 4, Qt::AlignRight);
  corner(Disc, T + 4, Qt::AlignLeft);

  if (CategoryImages) {
    const std::vector<int> images = CategoryImages(index.data(TThumbListModel::KeyRole).toInt());
    // The category icons form a column down the left side from T + 24, one 16 px step per icon,
    // with no limit on their count.
    for (std::size_t u = 0; u < images.size(); ++u) {
      const QPixmap icon = pictures_.CategoryIcon(images[u]);
      if (!icon.isNull()) painter->drawPixmap(L + 6, T + 24 + static_cast<int>(u) * 16, icon);
    }
  }

  // A text of 20 px with a 16 px star gives w = 44, so the rating's box spans R - 28 to R - 7 and
  // the text is centred below the star.
  if (!texts[Rating].isEmpty()) {
    if (!pictures_.FullStar.isNull()) painter->drawPixmap(R - 26, T + 24, pictures_.FullStar);
    const int w = painter->fontMetrics().horizontalAdvance(texts[Rating]) + pictures_.FullStar.width() + 8;
    drawLine(Rating, QRect(QPoint(R - w / 2 - 6, T + 40), QPoint(R - 7, T + 55)), Qt::AlignHCenter | Qt::AlignTop);
  }
  // The year stands on the line above the cover's bottom line, the time and the size on that one.
  const int coverBottom = T + TThumbGridGeometry::kCoverSide + TThumbGridGeometry::kCoverTop;
  corner(Year, coverBottom - 2 * t, Qt::AlignRight);
  corner(Time, coverBottom - t, Qt::AlignRight);
  corner(Size, coverBottom - t, Qt::AlignLeft);

  const bool selected = index.data(TThumbListModel::SelectedRole).toBool();
  // A selected card gets a second frame one pixel further in. The frames are drawn last, over the
  // cover and texts.
  if (selected) Frame(*painter, cell.adjusted(2, 2, -2, -2), kSelectedFrame);
  Frame(*painter, cell.adjusted(1, 1, -1, -1), selected ? kSelectedFrame : kFrame);
  // The frame sits one pixel outside the bottom panel.
  Frame(*painter, box.adjusted(-1, -1, 1, 1), kBoxFrame);
  painter->restore();
}
