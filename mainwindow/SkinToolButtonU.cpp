/*
 * Draws a tool button whose glyph and caption are arranged by the skin, not by the style.
 * ApplyLook stores the layout, pixmap and caption and fixes the size. paintEvent lets the style
 * draw only the frame, then draws the glyph and caption at the rectangles PartRects gets from
 * PlaceParts, inside the button less kMargin on each side. Sizing and placing both use PartsSize,
 * so a button sized by FittingSize shows the same arrangement it was measured for.
 */
#include "SkinToolButtonU.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>

#include "CodePageQtU.h"

namespace {
constexpr int kMargin = 4;  // between the frame and the glyph, and between the glyph and the caption

// The gap appears only when both a glyph and a caption are present. A glyph with an empty caption
// gets no stray margin after it.
int GapBetween(QSize glyph, QSize text) { return text.width() > 0 && !glyph.isEmpty() ? kMargin : 0; }
}  // namespace

TSkinToolButton::TSkinToolButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);  // flat until hovered
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TSkinToolButton::ApplyLook(const TSkinButtonLook& look, int height) {
  layout_ = look.Layout;
  glyph_ = QPixmap::fromImage(look.Image);
  // The icon is set so that paintEvent can ask it for a greyed Disabled pixmap of the glyph.
  setIcon(QIcon(glyph_));
  setIconSize(look.Image.size());
  caption_ = codepage::ToQString(look.Text);
  // Example: Width 40 with a 24 by 24 image gives ButtonWidth 50. A Left layout with a 60 by 14
  // caption fits in 24+4+60 = 88 plus 8 for the margins, which is 96. The button is therefore 96
  // wide.
  setFixedSize(std::max(look.ButtonWidth(), FittingSize(look).width()), height);
  update();
}

QSize TSkinToolButton::PartsSize(TGlyphLayout layout, QSize glyph, QSize text) {
  const int gap = GapBetween(glyph, text);
  // Stacked parts take the wider width and add the heights plus the gap. Side-by-side parts add
  // the widths plus the gap and take the taller height.
  if (layout == TGlyphLayout::Above || layout == TGlyphLayout::Below)
    return {std::max(glyph.width(), text.width()), glyph.height() + gap + text.height()};
  return {glyph.width() + gap + text.width(), std::max(glyph.height(), text.height())};
}

QSize TSkinToolButton::FittingSize(const TSkinButtonLook& look) const {
  return PartsSize(look.Layout, look.Image.size(), TextSize(codepage::ToQString(look.Text)))
      .grownBy({kMargin, kMargin, kMargin, kMargin});
}

QSize TSkinToolButton::TextSize(const QString& caption) const {
  // An empty caption measures 0 by 0, which also removes the gap in GapBetween.
  return caption.isEmpty() ? QSize(0, 0) : fontMetrics().size(Qt::TextSingleLine, caption);
}

void TSkinToolButton::PlaceParts(TGlyphLayout layout, const QRect& area, QSize glyph, QSize text, QRect& glyphRect,
                                 QRect& textRect) {
  const int gap = GapBetween(glyph, text);
  const QSize total = PartsSize(layout, glyph, text);
  // The whole group is centred here, and only Left and Right use this. Above and Below centre the
  // glyph and the text each on its own.
  const int left = area.left() + (area.width() - total.width()) / 2;
  const int top = area.top() + (area.height() - total.height()) / 2;
  switch (layout) {
    case TGlyphLayout::Above:
      glyphRect = QRect(area.left() + (area.width() - glyph.width()) / 2, top, glyph.width(), glyph.height());
      // QRect::bottom() is the last pixel row (top + height - 1), so the + 1 starts the text just
      // below the glyph before the gap is added.
      textRect = QRect(area.left() + (area.width() - text.width()) / 2, glyphRect.bottom() + 1 + gap, text.width(),
                       text.height());
      break;
    case TGlyphLayout::Below:
      textRect = QRect(area.left() + (area.width() - text.width()) / 2, top, text.width(), text.height());
      glyphRect = QRect(area.left() + (area.width() - glyph.width()) / 2, textRect.bottom() + 1 + gap, glyph.width(),
                        glyph.height());
      break;
    case TGlyphLayout::Right:
      textRect = QRect(left, area.top() + (area.height() - text.height()) / 2, text.width(), text.height());
      // Right puts the text first and the glyph after it. Left does the reverse.
      glyphRect = QRect(textRect.right() + 1 + gap, area.top() + (area.height() - glyph.height()) / 2, glyph.width(),
                        glyph.height());
      break;
    case TGlyphLayout::Left:
      glyphRect = QRect(left, area.top() + (area.height() - glyph.height()) / 2, glyph.width(), glyph.height());
      textRect = QRect(glyphRect.right() + 1 + gap, area.top() + (area.height() - text.height()) / 2, text.width(),
                       text.height());
      break;
  }
}

void TSkinToolButton::PartRects(QRect& glyphRect, QRect& textRect) const {
  // The area is the button less the same kMargin that FittingSize adds around the parts, so a
  // button at its fitting size holds them exactly.
  PlaceParts(layout_, rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), glyph_.size(), TextSize(caption_),
             glyphRect, textRect);
}

void TSkinToolButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The frame only; the glyph and the caption are placed here.
  option.icon = QIcon();
  option.text.clear();
  // The style still draws hover, pressed and focus states on the frame from the option.
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  QRect glyphRect, textRect;
  PartRects(glyphRect, textRect);
  if (!glyph_.isNull()) {
    if (isEnabled()) {
      painter.drawPixmap(glyphRect, glyph_);
    } else {
      // A disabled button draws the glyph in the greyed form derived from the icon set in
      // ApplyLook.
      painter.drawPixmap(glyphRect, icon().pixmap(glyph_.size(), QIcon::Disabled));
    }
  }
  if (!caption_.isEmpty()) {
    // The caption colour follows the enabled state, as the glyph's form does.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignCenter, caption_);
  }
}
