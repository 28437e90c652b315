/*
 * A frameless tool-tip window of the hint's fixed size, filled by a film card viewer; ShowRecord
 * loads a page into the viewer, and ShowAt places the window by RowHintPosition and shows it.
 */
#include "fmRowHintU.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "RowHintU.h"

TfmHint::TfmHint(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName("fmHint");
  setFixedSize(kRowHintWidth, kRowHintHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  htmlvHint = new TFilmCardViewer(this);
  htmlvHint->setObjectName("htmlvHint");
  htmlvHint->setFrameShape(QFrame::NoFrame);
  htmlvHint->setFont(QFont(QStringLiteral("Tahoma"), 8));
  // The hint allows no selection and no link interaction.
  htmlvHint->setTextInteractionFlags(Qt::NoTextInteraction);
  QPalette palette = htmlvHint->palette();
  palette.setColor(QPalette::Base, Qt::white);
  htmlvHint->setPalette(palette);
  layout->addWidget(htmlvHint);
}

void TfmHint::ShowRecord(const std::string& html) { htmlvHint->ShowCard(html); }

void TfmHint::ShowAt(QPoint pointer, int gridBottom, int mainWindowRight) {
  move(RowHintPosition(pointer, size(), gridBottom, mainWindowRight));
  show();
  if (htmlvHint->focusPolicy() != Qt::NoFocus) htmlvHint->setFocus();
}

void TfmHint::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && isVisible()) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfmHint::hideEvent(QHideEvent* event) {
  // The hint timer shows the help cursor while the hint is up; it goes with the hint.
  if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WhatsThisCursor)
    QApplication::restoreOverrideCursor();
  QWidget::hideEvent(event);
}
