#pragma once
// The wheel over a value box (a combo box, a spin or date box, a slider) that the user has not clicked or
// tabbed into passes to what encloses it, so that scrolling a long form never steps through a value; a box
// that has the focus keeps the usual wheel. One application-wide filter serves every window.

class QCoreApplication;
class QWidget;

// Installs the guard on the application once; windows made afterwards are guarded.
void InstallWheelGuard(QCoreApplication& app);

// A widget whose value the wheel steps: the guard keeps the wheel from it until it has the focus.
bool IsWheelGuardedBox(const QWidget* widget);
