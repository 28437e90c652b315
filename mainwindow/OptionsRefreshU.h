#pragma once
// The main window as the options window sees it: the refresh calls of an apply.

#include <memory>

class TOptionsMainWindow;
class TfmMain;

std::unique_ptr<TOptionsMainWindow> MakeOptionsMainWindow(TfmMain& main);
