#pragma once
// Turns the mouse wheel over a point of a shown window as the window system does: to the deepest widget
// under the point, as a spontaneous event, so that the application gives the focus by the wheel and offers
// an ignored wheel to the widget's parents.

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// notches > 0 turns towards the user (down the page). Returns whether some widget took the wheel.
inline bool TurnWheel(QWidget* over, QPoint at, int notches) {
  const QPoint global = over->mapToGlobal(at);
  QWidget* window = over->window();
  QWidget* target = window->childAt(window->mapFromGlobal(global));
  if (!target) target = window;
  QWheelEvent wheel(QPointF(target->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Handed to notify() as Qt's own tests do: sendEvent() would clear the spontaneous mark.
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::instance()->notify(target, &wheel);
  return wheel.isAccepted();
}

inline bool TurnWheel(QWidget* over, int notches) { return TurnWheel(over, over->rect().center(), notches); }
