#pragma once
// TfmImagePreview: a full-screen viewer of one image of a list, paged by the keyboard and the wheel.
// The window keeps its own copy of the list, so a change of the caller's list (an image arriving from the
// downloader, a record shown anew) does not move the pages under it.

#include <QDialog>
#include <QImage>

#include "OpenCatalogueU.h"

class QLabel;
class QMenu;
class QAction;

class TfmImagePreview : public QDialog {
  Q_OBJECT

 public:
  explicit TfmImagePreview(QWidget* owner = nullptr);

  // Copies Files and shows item Start (nothing when Start is out of range; the index stays 0 then).
  void ShowImages(const TPathList& Files, int Start);
  // Shows item Index: nothing outside the list; a missing file gives a message and keeps the current
  // image; a file that cannot be decoded raises.
  void ShowItem(int Index);
  void Next();
  void Previous();
  // Saves the shown picture as JPEG into a file the user picks.
  void SaveToFile();

  int Index() const { return index_; }
  const TPathList& Files() const { return files_; }
  const QImage& Bitmap() const { return bitmap_; }
  // Opens the viewer modally on Files from Start, full screen.
  static void Execute(QWidget* owner, const TPathList& Files, int Start);

  QWidget* pnlImage;
  QLabel* Image;
  QWidget* pnlStatus;
  QLabel* lblIndex;
  QLabel* lblResolution;
  QLabel* lblFileName;
  QMenu* pmImage;
  QAction* pmiImgStretch;
  QAction* N1;
  QAction* N2;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateStatus();
  void ShowPicture();

  TPathList files_;
  int index_ = 0;
  QImage bitmap_;
};
