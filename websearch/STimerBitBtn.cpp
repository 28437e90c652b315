#include "STimerBitBtn.h"

#include "CodePageQtU.h"
#include "SlotGuardU.h"

TSTimerBitBtn::TSTimerBitBtn(QWidget* parent) : QPushButton(parent) {
  timer_.setInterval(1000);
  ConnectGuarded(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  UpdateCaption();
}

void TSTimerBitBtn::SetTimerEnabled(bool value) {
  countdown_.SetEnabled(value);
  if (value)
    timer_.start();
  else
    timer_.stop();
  UpdateCaption();
}

void TSTimerBitBtn::SetSecondsToAutoClick(int value) {
  countdown_.SetSecondsToAutoClick(value);
  UpdateCaption();
}

void TSTimerBitBtn::TimerTick() {
  if (!countdown_.Enabled()) {
    timer_.stop();
    return;
  }
  const bool reached = countdown_.Tick();
  // Off before the click: a handler that turns the event loop must not meet another tick.
  if (reached) timer_.stop();
  UpdateCaption();
  // As if by the user, whether the button is enabled or not (click() would skip a disabled button).
  if (reached) emit clicked(false);
}

void TSTimerBitBtn::UpdateCaption() { setText(codepage::ToQString(countdown_.Caption())); }
