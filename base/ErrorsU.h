#pragma once
// Failures carry a Russian message in Windows-1251 that the user is shown as it is.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "CodePageU.h"

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that does not convert to the number, date or time asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be read or written. Where the failure has a reason the user can act on, Reason() gives
// it alone ("нет места на диске"), for a message that names the file its own way.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  EInOutError(const std::string& message, std::string reason) : Exception(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The message of a caught failure: an Exception's own text, the memory shortage, or Otherwise for any other
// failure, whose text is not meant for the user.
inline std::string MessageOfFailure(std::exception_ptr failure, std::string_view otherwise) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return std::string("Недостаточно памяти для выполнения операции."_w);
  } catch (...) {
    return std::string(otherwise);
  }
}
