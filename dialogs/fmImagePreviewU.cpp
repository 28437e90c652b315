/*
 * Builds a frameless, always-on-top viewer that pages through its own copy of a path list.
 * ShowImages copies the list, colours the picture panel from the settings and passes the start
 * index to ShowItem. ShowItem loads one file into bitmap_ and only then moves index_. ShowPicture
 * turns bitmap_ into the label's pixmap at the label's current size, and UpdateStatus writes the
 * index, resolution and file name into the black status strip. Keys, the wheel, resizes and the
 * context menu all go through GuardSlot or ConnectGuarded into these same methods, and a left
 * click on the picture closes the window.
 */
#include "fmImagePreviewU.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QScopeGuard>
#include <system_error>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ColorTextU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

// The label shows white text on the black strip; the caller passes only the horizontal alignment,
// and vertical centring is always added.
QLabel* StatusLabel(QWidget* parent, const char* name, Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(alignment | Qt::AlignVCenter);
  label->setStyleSheet("color: white;");
  return label;
}

}  // namespace

TfmImagePreview::TfmImagePreview(QWidget* owner) : QDialog(owner) {
  setObjectName("fmImagePreview");
  setWindowTitle(Ui(std::string("Просмотр изображения"_w)));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlImage = new QWidget(this);
  pnlImage->setObjectName("pnlImage");
  pnlImage->setAutoFillBackground(true);
  auto* imageLayout = new QVBoxLayout(pnlImage);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  Image = new QLabel(pnlImage);
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignCenter);
  // A 1x1 minimum lets the layout shrink the label below the size of its current pixmap, so
  // ShowPicture, which scales to Image->size(), can make the picture smaller again after a resize.
  Image->setMinimumSize(1, 1);
  Image->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter catches left-button releases on the picture to close the viewer (see eventFilter).
  Image->installEventFilter(this);
  imageLayout->addWidget(Image);
  layout->addWidget(pnlImage, 1);

  pnlStatus = new QWidget(this);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setFixedHeight(18);
  pnlStatus->setAutoFillBackground(true);
  // The status strip is painted black because autoFillBackground makes the palette's window colour
  // fill it.
  QPalette black = pnlStatus->palette();
  black.setColor(QPalette::Window, Qt::black);
  pnlStatus->setPalette(black);
  auto* status = new QHBoxLayout(pnlStatus);
  status->setContentsMargins(4, 0, 4, 0);
  lblIndex = StatusLabel(pnlStatus, "lblIndex", Qt::AlignLeft);
  lblResolution = StatusLabel(pnlStatus, "lblResolution", Qt::AlignHCenter);
  lblFileName = StatusLabel(pnlStatus, "lblFileName", Qt::AlignRight);
  // With an equal stretch of 1, each label gets a third of the strip: index on the left,
  // resolution in the centre, file name on the right.
  status->addWidget(lblIndex, 1);
  status->addWidget(lblResolution, 1);
  status->addWidget(lblFileName, 1);
  layout->addWidget(pnlStatus);

  pmImage = new QMenu(this);
  pmiImgStretch = pmImage->addAction(Ui(std::string("Растянуть изображение"_w)));
  pmiImgStretch->setObjectName("pmiImgStretch");
  pmiImgStretch->setCheckable(true);
  N1 = pmImage->addAction(Ui(std::string("Сохранить в файл"_w)));
  N1->setObjectName("N1");
  pmImage->addSeparator();
  N2 = pmImage->addAction(Ui(std::string("Закрыть"_w)));
  N2->setObjectName("N2");
  // Toggling stretch redraws at once, because ShowPicture reads the check state itself.
  ConnectGuarded(pmiImgStretch, &QAction::toggled, this, [this] { ShowPicture(); });
  ConnectGuarded(N1, &QAction::triggered, this, [this] { SaveToFile(); });
  ConnectGuarded(N2, &QAction::triggered, this, [this] { close(); });
  // The click point is mapped from label coordinates to screen coordinates so the menu opens under
  // the cursor.
  ConnectGuarded(Image, &QWidget::customContextMenuRequested, this,
                 [this](const QPoint& at) { pmImage->popup(Image->mapToGlobal(at)); });
}

void TfmImagePreview::ShowImages(const TPathList& Files, int Start) {
  // index_ is reset before the list is replaced, so UpdateStatus never indexes past the end of a
  // shorter new list; if ShowItem then rejects Start, index_ stays 0.
  index_ = 0;
  QPalette palette = pnlImage->palette();
  // Without settings the background is black, and an invalid colour from the settings also falls
  // back to black.
  const QColor background = ColorToQColor(Settings ? Settings->ImageViewer.BackgroundColor : clBlack);
  palette.setColor(QPalette::Window, background.isValid() ? background : QColor(Qt::black));
  pnlImage->setPalette(palette);
  files_ = Files;
  // The status is updated before ShowItem so the labels match the new list even when ShowItem
  // returns early on an out-of-range Start or a missing file.
  UpdateStatus();
  ShowItem(Start);
}

void TfmImagePreview::ShowItem(int I) {
  // An out-of-range index is ignored silently. Next and Previous never pass one, but ShowImages
  // may pass any Start.
  if (I < 0 || I >= static_cast<int>(files_.size())) return;
  const fs::path& file = files_[static_cast<std::size_t>(I)];
  std::error_code error;
  // The error_code overload makes a path that cannot be queried count as missing instead of
  // throwing; after the message, index_ and the shown picture are unchanged.
  if (!fs::is_regular_file(file, error)) {
    Services().MessageBox(std::string(kApplicationTitle), std::string("Файл "_w) + PathText(file) + std::string(" не существует"_w),
                          MB_OK | MB_ICONWARNING);
    return;
  }
  QImage picture;
  // A failed decode throws before bitmap_ and index_ change, so the previous picture and position
  // survive the error.
  if (!LoadImageFile(file, picture) || picture.isNull())
    throw Exception(std::string("Не удалось загрузить файл изображения "_w) + PathText(file));
  bitmap_ = std::move(picture);
  index_ = I;
  ShowPicture();
  UpdateStatus();
}

void TfmImagePreview::Next() {
  if (index_ + 1 < static_cast<int>(files_.size())) ShowItem(index_ + 1);
}

void TfmImagePreview::Previous() {
  if (index_ - 1 >= 0) ShowItem(index_ - 1);
}

void TfmImagePreview::ShowPicture() {
  if (bitmap_.isNull()) {
    Image->clear();
    return;
  }
  const QSize area = Image->size();
  // Proportional and centred; only a stretched picture grows past its own size. The picture is scaled
  // before it becomes a pixmap, so that a large photo is not copied whole at every resize.
  const bool fits = bitmap_.width() <= area.width() && bitmap_.height() <= area.height();
  // Example: a 4000x3000 photo in a 1920x1062 label does not fit, so it is scaled with its aspect
  // kept to 1416x1062. An 800x600 picture fits and is shown unscaled, unless stretch is on; then
  // it grows to the same 1416x1062.
  const QImage shown = pmiImgStretch->isChecked() || !fits
                           ? bitmap_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : bitmap_;
  const QPixmap pixmap = QPixmap::fromImage(shown);
  // A null pixmap from a non-null image means the conversion failed; an empty shown image just
  // clears the label.
  if (pixmap.isNull() && !shown.isNull()) throw Exception(std::string("Не удалось отобразить изображение"_w));
  Image->setPixmap(pixmap);
}

void TfmImagePreview::UpdateStatus() {
  // The resolution is that of the full decoded image, not of the scaled pixmap; with no picture
  // loaded it reads 0 x 0.
  lblResolution->setText(
      Ui(std::string("Разрешение: "_w) + std::to_string(bitmap_.width()) + " x " + std::to_string(bitmap_.height())));
  if (files_.empty()) {
    lblIndex->clear();
    lblFileName->clear();
    return;
  }
  // The index is shown one-based: index_ 0 of 5 files reads 1/5.
  lblIndex->setText(Ui(std::string("Изображение: "_w) + std::to_string(index_ + 1) + "/" + std::to_string(files_.size())));
  // The file name is converted from the path itself, not from code-page text as the other labels
  // are.
  lblFileName->setText(Ui("Файл: "_w) + codepage::PathToQString(files_[static_cast<std::size_t>(index_)]));
}

void TfmImagePreview::SaveToFile() {
  if (bitmap_.isNull()) return;
  // The viewer stops staying on top while the save dialog runs, so the dialog is not hidden under it. The
  // native window's flags are changed: the widget's own would hide the viewer and end its modal run.
  QWindow* native = windowHandle();
  if (native) native->setFlags(native->flags() & ~Qt::WindowStaysOnTopHint);
  // The guard restores on-top on every exit: a cancelled dialog, a successful save and the
  // exception thrown below.
  const auto onTopAgain = qScopeGuard([native] {
    if (native) native->setFlags(native->flags() | Qt::WindowStaysOnTopHint);
  });
  fs::path file = "Image.jpg";
  if (!Services().SaveFileDialog(std::string("Сохранить в файл"_w), std::string("JPG-файл (*.jpg)|*.jpg|Все файлы (*.*)|*.*"_w), file)) return;
  // A name typed without an extension gets .jpg; a name with any other extension is kept, and the
  // file is still written as JPEG.
  if (file.extension().empty()) file += ".jpg";
  try {
    SaveGraphicAsJpeg(bitmap_, file);
  } catch (...) {
    throw Exception(std::string("Не удалось сохранить изображение в файл "_w) + PathText(file));
  }
}

// The viewer lives on the stack for the modal run. The first picture is scaled to the
// pre-fullscreen size, and resizeEvent rescales it when the window goes full screen.
void TfmImagePreview::Execute(QWidget* owner, const TPathList& Files, int Start) {
  TfmImagePreview viewer(owner);
  viewer.ShowImages(Files, Start);
  viewer.setWindowState(Qt::WindowFullScreen);
  viewer.exec();
}

void TfmImagePreview::keyPressEvent(QKeyEvent* event) {
  GuardSlot([&] {
    switch (event->key()) {
      case Qt::Key_Escape: close(); return;
      case Qt::Key_Backspace: Previous(); return;
      case Qt::Key_Space: Next(); return;
      case Qt::Key_Up:
      case Qt::Key_Left:
      case Qt::Key_Down:
      // Arrow presses are kept from the base handler; the page turns on release.
      case Qt::Key_Right: return;  // paged on release
      default: QDialog::keyPressEvent(event);
    }
  });
}

void TfmImagePreview::keyReleaseEvent(QKeyEvent* event) {
  GuardSlot([&] {
    // Auto-repeat releases are skipped, so holding an arrow turns one page instead of one page per
    // repeat.
    if (event->isAutoRepeat()) return;
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Left: Previous(); return;
      case Qt::Key_Down:
      case Qt::Key_Right: Next(); return;
      default: QDialog::keyReleaseEvent(event);
    }
  });
}

void TfmImagePreview::wheelEvent(QWheelEvent* event) {
  GuardSlot([&] {
    // Wheel down (negative delta) goes forward and wheel up goes back. Each event turns one page
    // whatever its size, and a zero vertical delta does nothing.
    const int delta = event->angleDelta().y();
    if (delta < 0) Next();
    if (delta > 0) Previous();
  });
  // The event is accepted outside the guard, so the wheel never reaches the owner window, even
  // when paging threw.
  event->accept();
}

void TfmImagePreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Every resize, the switch to full screen included, rescales from the kept full-size bitmap_,
  // never from the last pixmap.
  GuardSlot([&] { ShowPicture(); });
}

bool TfmImagePreview::eventFilter(QObject* watched, QEvent* event) {
  // A left-button release on the picture closes the viewer and is consumed; other buttons pass on,
  // so a right click still opens the context menu.
  if (watched == Image && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    close();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
