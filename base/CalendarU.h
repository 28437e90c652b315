#pragma once
// Calendar dates as whole day numbers: days since 30.12.1899, so 0 means "no date" and date arithmetic
// ("within N days", "due after N days") is plain integer arithmetic.

#include <chrono>
#include <cstdint>

using TDate = std::int32_t;

// 0 when year, month and day do not form a date between 01.01.0001 and 31.12.9999.
TDate EncodeDate(int year, int month, int day);
// Year, month and day of a date; false (and zeros) for 0 or a date outside the years 1..9999.
bool DecodeDate(TDate date, int& year, int& month, int& day);
TDate DateOf(std::chrono::sys_days day);
