#pragma once
// Failures carry a Russian message in Windows-1251 that the user is shown as it is.

#include <stdexcept>
#include <string>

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

// A file that cannot be read or written.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};
