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

long long SecondsOf(const ClockReading& reading) {
  return DaysSinceEpoch(reading.year, reading.month, reading.day) * 86400 + reading.hour * 3600 +
         reading.minute * 60 + reading.second;
}

bool NamesAMoment(const ClockReading& reading) {
  return reading.month >= 1 && reading.month <= 12 && reading.day >= 1 &&
         reading.day <= DaysInMonth(reading.year, reading.month) && reading.hour >= 0 &&
         reading.hour <= 23 && reading.minute >= 0 && reading.minute <= 59 && reading.second >= 0 &&
         reading.second <= 59;
}

// The reading `seconds` (0 to 3599) after `start`, the calendar carried on.
ClockReading Later(ClockReading start, int seconds) {
  start.second += seconds % 60;
  start.minute += seconds / 60 + start.second / 60;
  start.second %= 60;
  start.hour += start.minute / 60;
  start.minute %= 60;
  if (start.hour < 24) return start;
  start.hour -= 24;
  if (++start.day <= DaysInMonth(start.year, start.month)) return start;
  start.day = 1;
  if (++start.month <= 12) return start;
  start.month = 1;
  ++start.year;
  return start;
}

std::optional<ClockReading> LocalAt(long long seconds) {
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return ClockReading{local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday,        local.tm_hour,
                      local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec};
}

// Enough for every hour of a month of routing times to keep a place of its own.
constexpr std::size_t kHoursKept = 1024;

}  // namespace

std::optional<ClockReading> UniversalToLocal::Convert(const ClockReading& universal) {
  // The moment by the calendar's arithmetic rather than by timegm and gmtime:
  // the check that the reading names a real moment costs them more than the
  // local time itself.
  if (!NamesAMoment(universal)) return std::nullopt;
  if (hours_.empty()) hours_.resize(kHoursKept);
  // The hours of one month fall on places of their own.
  const long long number =
      ((static_cast<long long>(universal.year) * 13 + universal.month) * 32 + universal.day) * 24 +
      universal.hour;
  constexpr auto kKept = static_cast<long long>(kHoursKept);
  Hour& hour = hours_[static_cast<std::size_t>(((number % kKept) + kKept) % kKept)];
  if (!hour.known || hour.number != number) {
    // The offset at the hour's first and last second: the same at both, it
    // holds through the hour, as no zone changes it twice within an hour (a
    // leap second of the zone changes it once).
    ClockReading start = universal;
    start.minute = start.second = 0;
    const long long first = SecondsOf(start);
    const std::optional<ClockReading> at_first = LocalAt(first);
    const std::optional<ClockReading> at_last = LocalAt(first + 3599);
    hour = Hour{number, {}, false, true};
    if (at_first && at_last) {
      hour.local_start = *at_first;
      hour.steady = SecondsOf(*at_last) - SecondsOf(*at_first) == 3599;
    }
  }
  const int into_hour = universal.minute * 60 + universal.second;
  if (!hour.steady) return LocalAt(SecondsOf(universal));
  return Later(hour.local_start, into_hour);
}

}  // namespace tarnvel::platform
