/*
 * Converts between year, month and day and TDate day counts from kEpoch through std::chrono's
 * civil calendar; EncodeDate and DecodeDate both keep to the years 1..9999 and answer 0 or false
 * outside them.
 */
#include "CalendarU.h"

namespace {
constexpr std::chrono::sys_days kEpoch = std::chrono::year{1899} / 12 / 30;
}

TDate EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // ok() catches days that the range check lets through, such as 31 April or 29 February 2023.
  if (!ymd.ok()) return 0;
  return DateOf(std::chrono::sys_days{ymd});
}

bool DecodeDate(TDate date, int& year, int& month, int& day) {
  year = month = day = 0;
  if (date == 0) return false;
  const std::chrono::year_month_day ymd{kEpoch + std::chrono::days{date}};
  const int y = static_cast<int>(ymd.year());
  if (!ymd.ok() || y < 1 || y > 9999) return false;
  year = y;
  month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return true;
}

TDate DateOf(std::chrono::sys_days day) { return static_cast<TDate>((day - kEpoch).count()); }
