#include "TextFormsU.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ServicesU.h"

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole text as a non-negative or signed number; false on anything else, overflow included.
template <typename T>
bool ParseNumber(std::string_view s, T& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

struct TDateParts {
  std::string day, month, year;
};

TDateParts SplitDate(std::string_view text) {
  TDateParts p;
  const std::size_t first = text.find('.');
  if (first == std::string_view::npos) {
    p.year = Trim(text);
    return p;
  }
  p.day = Trim(text.substr(0, first));
  const std::string_view after = text.substr(first + 1);
  const std::size_t second = after.find('.');
  if (second == std::string_view::npos) {
    p.year = Trim(after);
    return p;
  }
  p.month = Trim(after.substr(0, second));
  p.year = Trim(after.substr(second + 1));
  return p;
}

std::string Pad2(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

const TTextList kMonthNames = {
    std::string("января"_w),  std::string("февраля"_w), std::string("марта"_w),    std::string("апреля"_w),
    std::string("мая"_w),     std::string("июня"_w),    std::string("июля"_w),     std::string("августа"_w),
    std::string("сентября"_w), std::string("октября"_w), std::string("ноября"_w), std::string("декабря"_w)};

// ---- Dates -------------------------------------------------------------------------------------------

std::string DateToDateText(TDate date) {
  int y, m, d;
  if (!DecodeDate(date, y, m, d)) return std::string(kBlankDateText);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

std::string TodayDateText() { return DateToDateText(Services().Today()); }

std::string NormalizeDateText(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '-' || c == ',' || c == '\\' || c == '/') c = '.';
  TDateParts p = SplitDate(s);
  if (!AllDigits(p.day) || !AllDigits(p.month) || !AllDigits(p.year)) return std::string(kBlankDateText);
  if (p.year.size() <= 2) p.year = (p.year < "40" ? "20" : "19") + p.year;
  return p.day + "." + p.month + "." + p.year;
}

TDate DateTextToDate(std::string_view text) {
  const TDateParts p = SplitDate(NormalizeDateText(text));
  int d = 0, m = 0, y = 0;
  if (!ParseNumber(p.day, d) || !ParseNumber(p.month, m) || !ParseNumber(p.year, y)) return 0;
  return EncodeDate(y, m, d);
}

bool IsValidDateText(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  for (const char c : t)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  return DateTextToDate(t) != 0;
}

int DateTextCompare(std::string_view a, std::string_view b) {
  // Rearranged as yyyymmdd so that the text order is the calendar order.
  const auto key = [](std::string_view t) {
    std::string k;
    k += t.substr(std::min<std::size_t>(6, t.size()));
    k += t.substr(std::min<std::size_t>(3, t.size()), 2);
    k += t.substr(0, 2);
    return k;
  };
  const int c = key(a).compare(key(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string DateTextToMonthNameDate(std::string_view text) {
  const std::string norm = NormalizeDateText(text);
  if (Trim(norm).empty() || norm == kBlankDateText) return "";
  int month = 0;
  if (norm.size() < 10 || !ParseNumber(std::string_view(norm).substr(3, 2), month) || month < 1 || month > 12) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  std::string("Ошибка! Не удалось преобразовать дату \"%s\" в прописной формат."_w).c_str(),
                  norm.c_str());
    throw EConvertError(buf);
  }
  return norm.substr(0, 2) + " " + kMonthNames[static_cast<std::size_t>(month - 1)] + " " + norm.substr(6, 4);
}

std::string MonthNameDateToDateText(std::string_view text) {
  const std::string t = Trim(text);
  std::size_t b = 0;
  while (b < t.size() && t[b] >= '0' && t[b] <= '9') ++b;
  std::size_t e = t.size();
  while (e > b && t[e - 1] >= '0' && t[e - 1] <= '9') --e;
  const std::string day = t.substr(0, b), year = t.substr(e), name = Trim(std::string_view(t).substr(b, e - b));
  if (day.empty() || year.empty()) return "";
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
    if (kMonthNames[i] != name) continue;
    std::string d = day.size() < 2 ? "0" + day : day;
    return d + "." + Pad2(static_cast<int>(i + 1)) + "." + year;
  }
  return "";
}
