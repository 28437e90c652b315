#pragma once
// A flat tool button that draws its glyph above, right of, below or left of its caption, as a toolbar skin
// asks; its size comes from the skin (width) and the bar (height).

#include <QToolButton>

#include "SkinU.h"

class TSkinToolButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TSkinToolButton(QWidget* parent = nullptr);

  // The look of one skin button: image, caption, glyph position and the fixed width and height.
  void ApplyLook(const TSkinButtonLook& look, int height);
  TGlyphLayout Layout() const { return layout_; }
  // The caption the skin gives; an action's own text is not drawn.
  const QString& Caption() const { return caption_; }
  // Where the glyph and the caption go inside Area.
  static void PlaceParts(TGlyphLayout layout, const QRect& area, QSize glyph, QSize text, QRect& glyphRect,
                         QRect& textRect);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TGlyphLayout layout_ = TGlyphLayout::Left;
  QPixmap glyph_;
  QString caption_;
};
