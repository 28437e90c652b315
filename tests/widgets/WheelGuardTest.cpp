// The wheel guard over the value boxes of a long form in a scroll area: a box the user has not clicked into
// lets the wheel scroll the form and keeps its value; a box with the focus takes the wheel as usual.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "EventLoop.h"
#include "WheelGuardU.h"
#include "WheelTurn.h"

namespace {

// A form taller than its scroll area, with one box of the kind under test half-way down.
struct TLongForm {
  explicit TLongForm(QWidget* box) {
    area.resize(300, 200);
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    for (int i = 0; i < 10; ++i) layout->addWidget(new QLineEdit);
    layout->addWidget(box);
    for (int i = 0; i < 10; ++i) layout->addWidget(new QLineEdit);
    area.setWidget(form);
    area.setWidgetResizable(true);
    area.show();
    QApplication::setActiveWindow(&area);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
    // The box in view, with room to scroll either way.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    EXPECT_FALSE(area.visibleRegion().isEmpty());
  }
  int Scrolled() const { return area.verticalScrollBar()->value(); }
  QScrollArea area;
};

}  // namespace

TEST(WheelGuard, ABoxWithoutTheFocusLetsTheFormScrollAndABoxClickedIntoTakesTheWheel) {
  InstallWheelGuard(*QApplication::instance());
  InstallWheelGuard(*QApplication::instance());  // a second install adds no second filter
  EXPECT_EQ(QApplication::instance()->findChildren<QObject*>("WheelGuard").size(), 1);

  const auto combo = [](bool editable) {
    return [editable] {
      auto* box = new QComboBox;
      box->addItems({"one", "two", "three", "four", "five"});
      box->setEditable(editable);
      box->setCurrentIndex(2);
      return static_cast<QWidget*>(box);
    };
  };
  const auto spin = [] {
    auto* box = new QSpinBox;
    box->setRange(0, 100);
    box->setValue(50);
    return static_cast<QWidget*>(box);
  };
  const auto doubleSpin = [] {
    auto* box = new QDoubleSpinBox;
    box->setRange(0, 100);
    box->setValue(50);
    return static_cast<QWidget*>(box);
  };
  const auto date = [] {
    auto* box = new QDateEdit(QDate(2000, 6, 15));
    return static_cast<QWidget*>(box);
  };
  const auto slider = [] {
    auto* box = new QSlider(Qt::Horizontal);
    box->setRange(0, 100);
    box->setValue(50);
    return static_cast<QWidget*>(box);
  };
  const auto valueOf = [](QWidget* box) -> QString {
    if (auto* c = qobject_cast<QComboBox*>(box)) return c->currentText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(box)) return s->text();
    if (auto* s = qobject_cast<QSlider*>(box)) return QString::number(s->value());
    return {};
  };
  const struct {
    const char* kind;
    std::function<QWidget*()> make;
  } cases[] = {{"combo box", combo(false)}, {"editable combo box", combo(true)}, {"spin box", spin},
               {"float spin box", doubleSpin}, {"date box", date},         {"slider", slider}};
  for (const auto& c : cases) {
    QWidget* box = c.make();
    TLongForm form(box);
    const QString value = valueOf(box);
    EXPECT_NE(box->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << c.kind;

    // Three notches down over the box: each scrolls the form; the box keeps its value and takes no focus.
    for (int notch = 0; notch < 3; ++notch) {
      form.area.verticalScrollBar()->setValue(form.area.verticalScrollBar()->maximum() / 2);
      const int top = form.Scrolled();
      TurnWheel(box, 1);
      EXPECT_GT(form.Scrolled(), top) << c.kind << " notch " << notch;
      EXPECT_FALSE(box->hasFocus()) << c.kind << " notch " << notch;
    }
    EXPECT_EQ(valueOf(box), value) << c.kind;

    // Clicked into, the box takes the wheel: its value changes and the form stays.
    form.area.ensureWidgetVisible(box);
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitFor([&] { return box->hasFocus(); })) << c.kind;
    const int still = form.Scrolled();
    TurnWheel(box, -1);
    EXPECT_NE(valueOf(box), value) << c.kind;
    EXPECT_EQ(form.Scrolled(), still) << c.kind;
  }
}
