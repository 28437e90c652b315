#include "WheelGuardU.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace {

constexpr char kGuardName[] = "WheelGuard";

class TWheelGuard final : public QObject {
 public:
  explicit TWheelGuard(QObject* parent) : QObject(parent) { setObjectName(kGuardName); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Polish:
        // A box that takes the focus from the wheel would pass the first notch and take the rest: it takes it
        // from a click or Tab only. Its inner line edit is its focus proxy and follows it.
        if ((IsWheelGuardedBox(widget) || IsWheelGuardedBox(widget->parentWidget())) &&
            widget->focusPolicy() == Qt::WheelFocus)
          widget->setFocusPolicy(Qt::StrongFocus);
        return false;
      case QEvent::Wheel:
        if (!IsWheelGuardedBox(widget) || widget->hasFocus()) return false;
        // Ignored and taken from the box: the application offers the wheel to the box's parents, and the
        // scroll area around the form scrolls.
        event->ignore();
        return true;
      default: return false;
    }
  }
};

}  // namespace

bool IsWheelGuardedBox(const QWidget* widget) {
  if (!widget) return false;
  if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) return true;
  return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

void InstallWheelGuard(QCoreApplication& app) {
  if (app.findChild<QObject*>(kGuardName, Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new TWheelGuard(&app));
}
