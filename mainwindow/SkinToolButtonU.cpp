#include "SkinToolButtonU.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "CodePageQtU.h"

namespace {
constexpr int kMargin = 4;  // between the frame and the glyph, and between the glyph and the caption
}

TSkinToolButton::TSkinToolButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);  // flat until hovered
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TSkinToolButton::ApplyLook(const TSkinButtonLook& look, int height) {
  layout_ = look.Layout;
  glyph_ = QPixmap::fromImage(look.Image);
  setIcon(QIcon(glyph_));
  setIconSize(look.Image.size());
  caption_ = codepage::ToQString(look.Text);
  setFixedSize(look.ButtonWidth(), height);
  update();
}

void TSkinToolButton::PlaceParts(TGlyphLayout layout, const QRect& area, QSize glyph, QSize text, QRect& glyphRect,
                                 QRect& textRect) {
  const bool hasText = text.width() > 0;
  const int gap = hasText && !glyph.isEmpty() ? kMargin : 0;
  const bool vertical = layout == TGlyphLayout::Above || layout == TGlyphLayout::Below;
  const int totalW = vertical ? std::max(glyph.width(), text.width()) : glyph.width() + gap + text.width();
  const int totalH = vertical ? glyph.height() + gap + text.height() : std::max(glyph.height(), text.height());
  const int left = area.left() + (area.width() - totalW) / 2;
  const int top = area.top() + (area.height() - totalH) / 2;
  switch (layout) {
    case TGlyphLayout::Above:
      glyphRect = QRect(area.left() + (area.width() - glyph.width()) / 2, top, glyph.width(), glyph.height());
      textRect = QRect(area.left(), glyphRect.bottom() + 1 + gap, area.width(), text.height());
      break;
    case TGlyphLayout::Below:
      textRect = QRect(area.left(), top, area.width(), text.height());
      glyphRect = QRect(area.left() + (area.width() - glyph.width()) / 2, textRect.bottom() + 1 + gap, glyph.width(),
                        glyph.height());
      break;
    case TGlyphLayout::Right:
      textRect = QRect(left, area.top(), text.width(), area.height());
      glyphRect = QRect(textRect.right() + 1 + gap, area.top() + (area.height() - glyph.height()) / 2, glyph.width(),
                        glyph.height());
      break;
    case TGlyphLayout::Left:
      glyphRect = QRect(left, area.top() + (area.height() - glyph.height()) / 2, glyph.width(), glyph.height());
      textRect = QRect(glyphRect.right() + 1 + gap, area.top(), text.width(), area.height());
      break;
  }
}

void TSkinToolButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The frame only; the glyph and the caption are placed here.
  option.icon = QIcon();
  option.text.clear();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const QSize textSize = caption_.isEmpty() ? QSize() : fontMetrics().size(Qt::TextSingleLine, caption_);
  QRect glyphRect, textRect;
  PlaceParts(layout_, area, glyph_.size(), textSize, glyphRect, textRect);
  if (!glyph_.isNull()) {
    if (isEnabled()) {
      painter.drawPixmap(glyphRect, glyph_);
    } else {
      painter.drawPixmap(glyphRect, icon().pixmap(glyph_.size(), QIcon::Disabled));
    }
  }
  if (!caption_.isEmpty()) {
    const Qt::Alignment align = (layout_ == TGlyphLayout::Above || layout_ == TGlyphLayout::Below)
                                    ? Qt::AlignHCenter | Qt::AlignVCenter
                                    : Qt::AlignLeft | Qt::AlignVCenter;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, static_cast<int>(align), caption_);
  }
}
