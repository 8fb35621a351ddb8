#include "platform/clock.h"

#include <ctime>

namespace tarnvel::platform {

ClockReading SystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  if (static_cast<long long>(now) == second_) return reading_;
  std::tm local{};
  localtime_r(&now, &local);
  reading_ =
      ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
  second_ = static_cast<long long>(now);
  return reading_;
}

namespace {

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to the date, in the proleptic Gregorian calendar.
long long DaysSinceEpoch(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long year_of_era = y - era * 400;
  const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<ClockReading> LocalOfUniversal(const ClockReading& universal) {
  // Worked out here rather than by timegm and gmtime: the check that the
  // reading names a real moment costs them more than the local time itself.
  if (universal.month < 1 || universal.month > 12 || universal.day < 1 ||
      universal.day > DaysInMonth(universal.year, universal.month) || universal.hour < 0 ||
      universal.hour > 23 || universal.minute < 0 || universal.minute > 59 ||
      universal.second < 0 || universal.second > 59) {
    return std::nullopt;
  }
  const long long seconds = DaysSinceEpoch(universal.year, universal.month, universal.day) * 86400 +
                            universal.hour * 3600 + universal.minute * 60 + universal.second;
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return ClockReading{local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday,        local.tm_hour,
                      local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec};
}

}  // namespace tarnvel::platform
