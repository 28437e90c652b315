#include "CountdownU.h"

#include "ErrorsU.h"

void TCountdown::SetSecondsToAutoClick(int value) {
  if (value > 60000) throw Exception("Max SecondsToAutoClick value is 60000");
  seconds_ = value;
}

std::string TCountdown::Caption() const {
  return enabled_ ? text_ + " (" + std::to_string(seconds_) + ")" : text_;
}

bool TCountdown::Tick() {
  if (!enabled_) return false;
  if (seconds_ > 0) --seconds_;
  if (seconds_ > 0) return false;
  // Off before the click: a tick that comes while the click's handler runs finds nothing left to press.
  enabled_ = false;
  return true;
}
