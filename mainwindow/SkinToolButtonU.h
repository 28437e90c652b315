#pragma once
// A flat tool button that draws its glyph above, right of, below or left of its caption, as a toolbar skin
// asks; its size comes from the skin (width, or more where its glyph and caption need it) and the bar
// (height).

#include <QToolButton>

#include "SkinU.h"

class TSkinToolButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TSkinToolButton(QWidget* parent = nullptr);

  // The look of one skin button: image, caption, glyph position, and the fixed height. The button is as
  // wide as the look asks, or wider when its glyph and caption need it.
  void ApplyLook(const TSkinButtonLook& look, int height);
  // The smallest size that shows the look's glyph and caption whole in this button's font.
  QSize FittingSize(const TSkinButtonLook& look) const;
  TGlyphLayout Layout() const { return layout_; }
  // The caption the skin gives; an action's own text is not drawn.
  const QString& Caption() const { return caption_; }
  // Where the glyph and the caption's text go inside Area.
  static void PlaceParts(TGlyphLayout layout, const QRect& area, QSize glyph, QSize text, QRect& glyphRect,
                         QRect& textRect);
  // Where this button draws its glyph and its caption's text.
  void PartRects(QRect& glyphRect, QRect& textRect) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The glyph and the text with the gap between them, as the layout puts them together.
  static QSize PartsSize(TGlyphLayout layout, QSize glyph, QSize text);
  // A caption's text in this button's font; nothing for no caption.
  QSize TextSize(const QString& caption) const;

  TGlyphLayout layout_ = TGlyphLayout::Left;
  QPixmap glyph_;
  QString caption_;
};
