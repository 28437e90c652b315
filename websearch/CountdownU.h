#pragma once
// The countdown of a button that presses itself: the seconds left and the caption rule. The web-search
// window's "Далее" button ticks it every second.

#include <string>

// The countdown of btnNext: the seconds left and the caption rule; the button ticks it every second.
class TCountdown {
 public:
  // "ButtonText", 60 seconds, off.
  TCountdown() = default;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  int SecondsToAutoClick() const { return seconds_; }
  // Above 60000: exception "Max SecondsToAutoClick value is 60000".
  void SetSecondsToAutoClick(int value);
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  // Text, and " (%d)" with the seconds left while enabled.
  std::string Caption() const;
  // One second: the seconds left fall, not below 0. True when they reached 0: the countdown has switched
  // itself off first, and the caller clicks the button once.
  bool Tick();

 private:
  bool enabled_ = false;
  int seconds_ = 60;
  std::string text_ = "ButtonText";
};
