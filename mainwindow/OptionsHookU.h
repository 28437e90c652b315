#pragma once
// The options window lives in a library above the main window's; the program hands its opener in here.

#include <functional>

class TfmMain;

using TOptionsWindowOpener = std::function<void(TfmMain& main)>;
void SetOptionsWindowOpener(TOptionsWindowOpener opener);
// Empty until the program set one; the options action stays disabled then.
const TOptionsWindowOpener& OptionsWindowOpener();
