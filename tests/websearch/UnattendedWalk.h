#pragma once
// A batch web search walking by itself in the window offscreen: the countdown presses "Далее" on every page.

#include <gtest/gtest.h>

#include <functional>

#include "EventLoop.h"
#include "STimerBitBtn.h"
#include "ScriptedServices.h"
#include "fmWebSearchU.h"

// Runs the countdown of "Далее" in milliseconds until the window closes, Watch at every look meanwhile. No
// message box may come while the batch walks: nobody is there to answer it.
inline void WalkUnattended(TfmWebSearch& window, const TScriptedServices& services,
                           const std::function<void()>& watch = {}) {
  window.btnNext->Timer().setInterval(1);  // a page's thirty ticks in milliseconds
  bool boxWhileWalking = false;
  ASSERT_TRUE(WaitFor([&] {
    if (!window.isVisible()) return true;
    boxWhileWalking = boxWhileWalking || !services.messages.empty();
    if (watch) watch();
    return false;
  }));
  EXPECT_FALSE(boxWhileWalking) << "the walk waited on nobody";
}
