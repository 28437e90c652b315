/*
 * Places, moves and paints the tray notice. ShowTrayPopup stops any running timers and sets the
 * texts. It then asks TrayPopupPlacement where to start and stop inside the area Available
 * returns. It either shows the window in place or starts slideTimer_. SlideStep raises top_ on
 * each tick until targetTop_, after which the single-shot pauseTimer_ starts Timer, whose tick
 * hides the window. paintEvent draws the body, caption and border itself, and a click stops all
 * three timers and hides the notice.
 */
#include "fmTrayPopupU.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "SlotGuardU.h"

TfmTrayPopup::TfmTrayPopup(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName("fmTrayPopup");
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(kTrayPopupWidth, kTrayPopupHeight);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setGeometry(4, 1, 16, 16);
  imgIcon->setPixmap(QPixmap::fromImage(LoadGifResource("KADROLIX_ICON2_16")));
  // The icon is loaded but kept hidden; the message label overlaps its place.
  imgIcon->hide();
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setGeometry(6, 2, kTrayPopupWidth - 12, kTrayPopupCaptionHeight - 3);
  QFont bold = lblMessage->font();
  bold.setBold(true);
  lblMessage->setFont(bold);
  lblMovieName = new QLabel(this);
  lblMovieName->setObjectName("lblMovieName");
  lblMovieName->setGeometry(6, kTrayPopupCaptionHeight + 3, kTrayPopupWidth - 12,
                            kTrayPopupHeight - kTrayPopupCaptionHeight - 6);
  // Labels do not take clicks: they reach the window, which hides itself.
  for (QLabel* label : {lblMessage, lblMovieName, imgIcon}) label->setAttribute(Qt::WA_TransparentForMouseEvents);

  Timer.setInterval(kTrayPopupShowMs);
  // Timer repeats; TimerTimer stops it after its first tick.
  ConnectGuarded(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  slideTimer_.setInterval(kTrayPopupSlideIntervalMs);
  ConnectGuarded(&slideTimer_, &QTimer::timeout, this, [this] { SlideStep(); });
  // Single-shot, so each arrival starts Timer exactly once.
  pauseTimer_.setSingleShot(true);
  pauseTimer_.setInterval(kTrayPopupPauseMs);
  ConnectGuarded(&pauseTimer_, &QTimer::timeout, this, [this] { Timer.start(); });
}

QRect TfmTrayPopup::Available() const {
  // SetScreen's choice wins, otherwise the primary screen; with no screen at all the notice cannot
  // be placed and an Exception is raised.
  const QScreen* screen = screen_ ? screen_ : QGuiApplication::primaryScreen();
  if (!screen) throw Exception(std::string("Ошибка всплывающего окна трея."_w));
  // KeepClear is optional; without it an invalid rectangle is passed, meaning nothing to avoid.
  const QRect clear = KeepClear ? KeepClear() : QRect();
  return TrayPopupArea(screen->availableGeometry(), QSize(kTrayPopupWidth, kTrayPopupHeight), clear);
}

void TfmTrayPopup::ShowTrayPopup(const std::string& message, const std::string& title, int kind, int position) {
  try {
    // All three timers stop first, so a notice shown while an earlier one slides or waits is not
    // hidden or moved by that one's timers.
    Timer.stop();
    pauseTimer_.stop();
    slideTimer_.stop();
    lblMessage->setText(codepage::MessageToQString(message));  // a path in it shows as it is spelt
    lblMovieName->setText(codepage::ToQString(title));
    const QRect available = Available();
    const QSize size(kTrayPopupWidth, kTrayPopupHeight);
    // pos() is passed so that a position other than 0 or 1 keeps the window where it already is.
    const TTrayPlacement place = TrayPopupPlacement(available, size, position, pos());
    left_ = place.start.x();
    top_ = place.start.y();
    targetTop_ = place.targetTop;
    borderColor_ = TrayPopupBorderColor(kind);
    if (place.slide) {
      top_ -= kTrayPopupSlideStep;  // the first step: something is visible from the start
      // max stops the rectangle at the target if the first step already passes it; for example,
      // with a step of 10, a start at 905 and a target of 900, top_ becomes 895 but the window is
      // placed at 900.
      setGeometry(TrayPopupSlideRect(available, size, left_, std::max(top_, targetTop_)));
    } else {
      setGeometry(QRect(place.start, size));
    }
    update();
    show();  // without activation: the user's window keeps the focus
    // When the first step already reached the target, the slide timer is skipped and the pause
    // starts at once.
    if (place.slide && top_ > targetTop_)
      slideTimer_.start();
    else
      pauseTimer_.start();
  } catch (...) {
    // Any failure, including Available's own Exception, is raised again as the one notice error
    // message.
    throw Exception(std::string("Ошибка всплывающего окна трея."_w));
  }
}

void TfmTrayPopup::SlideStep() {
  // Clamped so that the last step lands exactly on targetTop_; Available is asked on each tick, so
  // KeepClear's current answer is used.
  top_ = std::max(top_ - kTrayPopupSlideStep, targetTop_);
  setGeometry(TrayPopupSlideRect(Available(), QSize(kTrayPopupWidth, kTrayPopupHeight), left_, top_));
  if (top_ <= targetTop_) {
    slideTimer_.stop();
    pauseTimer_.start();
  }
}

void TfmTrayPopup::TimerTimer() {
  if (isVisible()) hide();
  // Timer repeats, so it must be stopped here or it would keep firing on the hidden window.
  Timer.stop();
}

void TfmTrayPopup::paintEvent(QPaintEvent*) {
  // Drawn at full size from the top, whatever part of it the window shows while sliding.
  QPainter painter(this);
  const QColor border = ColorToQColor(borderColor_);
  const int w = kTrayPopupWidth, h = kTrayPopupHeight, caption = kTrayPopupCaptionHeight;
  // Both gradients run left to right over the full width; the caption fades from light grey into
  // the border colour chosen by kind.
  QLinearGradient body(0, 0, w, 0);
  body.setColorAt(0, Qt::white);
  body.setColorAt(1, ColorToQColor(0xE4E4E4));
  painter.fillRect(QRect(0, caption, w, h - caption), body);
  QLinearGradient head(0, 0, w, 0);
  head.setColorAt(0, ColorToQColor(0xF7F7F7));
  head.setColorAt(1, border);
  painter.fillRect(QRect(0, 0, w, caption), head);
  painter.setPen(border);
  // The outline uses w - 1 and h - 1 because a one-pixel pen on the full rectangle would fall past
  // the right and bottom edges.
  painter.drawRect(QRect(0, 0, w - 1, h - 1));
}

void TfmTrayPopup::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Every timer stops, so a pending slide step, pause or hide cannot move or re-arm the hidden
  // window.
  slideTimer_.stop();
  pauseTimer_.stop();
  Timer.stop();
  hide();
}
