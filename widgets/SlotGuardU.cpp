/*
 * Turns an exception escaping a slot into a message box, writing to stderr when even that fails.
 */
#include "SlotGuardU.h"

#include <cstdio>
#include <new>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "ServicesU.h"

std::string SlotErrorText(std::exception_ptr failure) {
  return MessageOfFailure(failure, "Внутренняя ошибка программы. Действие не выполнено."_w);
}

void ShowSlotError(std::exception_ptr failure) noexcept {
  try {
    const std::string text = SlotErrorText(failure);
    // The inner try sends a failing message box to stderr as UTF-8. The outer catch covers a
    // failure while building the text itself.
    try {
      Services().MessageBox(std::string(kApplicationTitle), text, MB_OK | MB_ICONERROR);
    } catch (...) {
      std::fprintf(stderr, "%s\n", codepage::ToUtf8(text).c_str());
    }
  } catch (...) {
    std::fputs("Kadrolix: unreported failure in an event handler\n", stderr);
  }
}
