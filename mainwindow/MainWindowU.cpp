#include "MainWindowU.h"

TMainWindow* fmMain = nullptr;
