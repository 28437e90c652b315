#pragma once
// Parts the small dialogs share: the button row, and the 128 x 128 picture beside the fields.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// The accept and cancel buttons at the right edge, in that order.
inline QHBoxLayout* DialogButtonRow(QPushButton* accept, QPushButton* reject) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(accept);
  row->addWidget(reject);
  return row;
}

// The dialog's picture ("Image1"): 128 x 128, the picture stretched to it; Prepare loads the picture.
inline QLabel* DialogPicture(QWidget* parent) {
  auto* picture = new QLabel(parent);
  picture->setObjectName("Image1");
  picture->setFixedSize(128, 128);
  picture->setScaledContents(true);
  return picture;
}
