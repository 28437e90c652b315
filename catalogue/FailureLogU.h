#pragma once
// A failure that a routine deliberately goes on after (a convenience file not written, a thumbnail not
// made) still leaves a line in the program's log, so that nothing is swallowed unseen.

#include <exception>
#include <string_view>

// Writes "What: <the failure's message>" as a warning (UTF-8) through Qt's message handler.
void LogFailure(std::string_view what, std::exception_ptr failure) noexcept;
