#include "FailureLogU.h"

#include <QtGlobal>
#include <string>

#include "CodePageU.h"
#include "ErrorsU.h"

void LogFailure(std::string_view what, std::exception_ptr failure) noexcept {
  try {
    std::string message = failure ? MessageOfFailure(failure, "unexpected failure") : std::string();
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const Exception&) {
      } catch (const std::exception& e) {
        message = e.what();  // not one of ours: its own text is kept for the log
      } catch (...) {
      }
    }
    qWarning("%s: %s", codepage::ToUtf8(what).c_str(), codepage::ToUtf8(message).c_str());
  } catch (...) {
  }
}
