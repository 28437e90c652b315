#pragma once
// The button row of the small dialogs: the accept and cancel buttons at the right edge, in that order.

#include <QHBoxLayout>
#include <QPushButton>

inline QHBoxLayout* DialogButtonRow(QPushButton* accept, QPushButton* reject) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(accept);
  row->addWidget(reject);
  return row;
}
