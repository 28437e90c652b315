#pragma once
// The message of the failure an action raises, so that tests compare the exact Russian text.

#include <string>

#include "ErrorsU.h"

template <class F>
std::string FailureText(F&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no failure)";
}
