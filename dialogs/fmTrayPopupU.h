#pragma once
// TfmTrayPopup: the small notice at the lower right of the screen. It slides up from the bottom edge of the
// screen's available area (above the task bar) driven by a timer, never blocks and never takes the focus,
// and hides itself 2.5 seconds after it has arrived; a click hides it at once. The window always stays
// inside QScreen::availableGeometry(): while it slides, only the part above the bottom edge is shown.

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "SmallWindowRulesU.h"

class QLabel;
class QScreen;

class TfmTrayPopup : public QWidget {
  Q_OBJECT

 public:
  explicit TfmTrayPopup(QWidget* owner = nullptr);

  // Kind: 0 plain, 1 failures, 2 light blue; Position: 0 slide up at the lower right, 1 centre, else
  // where it is. A failure raises "Ошибка всплывающего окна трея.".
  void ShowTrayPopup(const std::string& message, const std::string& title, int kind, int position);

  // The screen the notice appears on (the primary one unless set); tests point it elsewhere.
  void SetScreen(QScreen* screen) { screen_ = screen; }
  // What the notice must not cover at the lower right, in screen coordinates (an invalid rectangle for
  // nothing); asked at each notice.
  std::function<QRect()> KeepClear;
  bool IsSliding() const { return slideTimer_.isActive(); }
  std::uint32_t BorderColor() const { return borderColor_; }

  QLabel* lblMessage;
  QLabel* lblMovieName;
  QLabel* imgIcon;
  QTimer Timer;  // 2500 ms: hides the notice

 public slots:
  void TimerTimer();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void SlideStep();
  QRect Available() const;

  QScreen* screen_ = nullptr;
  QTimer slideTimer_;  // one step every 10 ms
  QTimer pauseTimer_;  // 200 ms after arriving, then Timer starts
  int left_ = 0, top_ = 0, targetTop_ = 0;
  std::uint32_t borderColor_ = 0xDDDDDD;
};
