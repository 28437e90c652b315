#pragma once
// A one-line label that never cuts its text at its edge: a text wider than the label ends in "…", so that
// a cut figure cannot be read as another one.

#include <QLabel>

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr);
  // The text as drawn in the label's present width.
  QString ShownText() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
