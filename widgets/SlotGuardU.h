#pragma once
// Nothing crosses Qt's event loop: every slot body runs through GuardSlot, which shows the message of an
// exception in the installed services' message box (Windows-1251, ServicesU.h) and swallows it.
//
//   void TfmXxx::btnApplyClick() { GuardSlot([&] { ... }); }
//   ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

// The text shown for a failure: an Exception's own message, a general Russian text for anything else.
std::string SlotErrorText(std::exception_ptr failure);
// Shows the failure; never raises (a failing message box is written to stderr).
void ShowSlotError(std::exception_ptr failure) noexcept;

template <class Body>
void GuardSlot(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    ShowSlotError(std::current_exception());
  }
}

// Calls the body with the arguments when it takes them, else with none. A template of its own, so that the
// call without arguments stays dependent and is only checked for the bodies that take it.
template <class Body, class... Args>
void CallWithArgumentsOrNone(Body& body, Args&&... args) {
  if constexpr (std::is_invocable_v<Body&, Args&&...>)
    body(std::forward<Args>(args)...);
  else
    body();
}

// connect() with the body run through GuardSlot; the body takes all of the signal's arguments or none.
template <class Sender, class Signal, class Body>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, const QObject* context, Body body) {
  return QObject::connect(sender, signal, context, [body = std::move(body)](auto&&... args) mutable {
    GuardSlot([&] { CallWithArgumentsOrNone(body, std::forward<decltype(args)>(args)...); });
  });
}

// The wait cursor for the life of the object (reset on every path).
class TWaitCursor {
 public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};
