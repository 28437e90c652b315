#pragma once
// TSTimerBitBtn: a push button that can count down and press itself. While its countdown runs, the
// caption shows the seconds left beside its text; a one-second timer ticks the countdown, and when it
// reaches 0 the countdown and the timer are off before the button is clicked, so one countdown gives one
// click even when the click's handler turns the event loop.

#include <QPushButton>
#include <QTimer>
#include <string>

#include "CountdownU.h"

class TSTimerBitBtn : public QPushButton {
  Q_OBJECT

 public:
  explicit TSTimerBitBtn(QWidget* parent = nullptr);

  bool TimerEnabled() const { return countdown_.Enabled(); }
  // Switches the countdown and its timer, then shows the caption.
  void SetTimerEnabled(bool value);
  int SecondsToAutoClick() const { return countdown_.SecondsToAutoClick(); }
  // Exception "Max SecondsToAutoClick value is 60000" above 60000; else stored and shown.
  void SetSecondsToAutoClick(int value);
  const std::string& Text() const { return countdown_.Text(); }
  // Windows-1251; shown at the next caption update.
  void SetText(std::string text) { countdown_.SetText(std::move(text)); }

  // The timer's tick: one second less; at 0 the countdown stops and the button is clicked once, enabled
  // or not.
  void TimerTick();
  QTimer& Timer() { return timer_; }

 private:
  void UpdateCaption();

  TCountdown countdown_;
  QTimer timer_;
};
