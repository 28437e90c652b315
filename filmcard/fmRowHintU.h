#pragma once
// The row hint window: a borderless 402 x 158 popup holding a card viewer, made once and kept for the
// run. The caller (the main window's hint timer) builds the page with BuildRowHintHtml and decides with
// RowHintAction when to show it; this window only places and shows it. Esc hides it.

#include <QWidget>
#include <string>

#include "FilmCardViewerU.h"

class TfmHint : public QWidget {
 public:
  explicit TfmHint(QWidget* parent = nullptr);

  // Loads the page (Windows-1251) into the viewer.
  void ShowRecord(const std::string& html);
  // Places the window at the pointer, kept above the grid's bottom edge and left of the main window's
  // right edge (screen coordinates), and shows it.
  void ShowAt(QPoint pointer, int gridBottom, int mainWindowRight);

  TFilmCardViewer* htmlvHint = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};
