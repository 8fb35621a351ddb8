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

long long FloorDivide(long long value, long long by) {
  return value / by - (value % by < 0 ? 1 : 0);
}

// The calendar reading of seconds since 1 January 1970, by the inverse of
// DaysSinceEpoch.
ClockReading ReadingOf(long long seconds) {
  const long long days = FloorDivide(seconds, 86400);
  const long long in_day = seconds - days * 86400;
  const long long shifted = days + 719468;
  const long long era = FloorDivide(shifted, 146097);
  const long long day_of_era = shifted - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_from_march = (5 * day_of_year + 2) / 153;
  const int month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return ClockReading{static_cast<int>(year),
                      month,
                      static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1),
                      static_cast<int>(in_day / 3600),
                      static_cast<int>(in_day / 60 % 60),
                      static_cast<int>(in_day % 60)};
}

long long SecondsOf(const ClockReading& reading) {
  return DaysSinceEpoch(reading.year, reading.month, reading.day) * 86400 + reading.hour * 3600 +
         reading.minute * 60 + reading.second;
}

// Seconds since 1 January 1970 of a reading that names a real moment.
std::optional<long long> MomentOf(const ClockReading& universal) {
  if (universal.month < 1 || universal.month > 12 || universal.day < 1 ||
      universal.day > DaysInMonth(universal.year, universal.month) || universal.hour < 0 ||
      universal.hour > 23 || universal.minute < 0 || universal.minute > 59 ||
      universal.second < 0 || universal.second > 59) {
    return std::nullopt;
  }
  return SecondsOf(universal);
}

std::optional<ClockReading> LocalAt(long long seconds) {
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return ClockReading{local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday,        local.tm_hour,
                      local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec};
}

// Enough hours for six weeks of routing times without two sharing a place.
constexpr std::size_t kHoursKept = 1024;

}  // namespace

std::optional<ClockReading> UniversalToLocal::Convert(const ClockReading& universal) {
  // The moment by the calendar's arithmetic rather than by timegm and gmtime:
  // the check that the reading names a real moment costs them more than the
  // local time itself.
  const std::optional<long long> seconds = MomentOf(universal);
  if (!seconds) return std::nullopt;
  if (hours_.empty()) hours_.resize(kHoursKept);
  const long long number = FloorDivide(*seconds, 3600);
  constexpr auto kKept = static_cast<long long>(kHoursKept);
  Hour& hour = hours_[static_cast<std::size_t>(number - FloorDivide(number, kKept) * kKept)];
  if (!hour.known || hour.number != number) {
    // The offset at the hour's first and last second: the same at both, it
    // holds through the hour, as no zone changes it twice within an hour (a
    // leap second of the zone changes it once).
    const long long first = number * 3600;
    const std::optional<ClockReading> at_first = LocalAt(first);
    const std::optional<ClockReading> at_last = LocalAt(first + 3599);
    hour = Hour{number, 0, false, true};
    if (at_first && at_last) {
      hour.offset = SecondsOf(*at_first) - first;
      hour.steady = SecondsOf(*at_last) - (first + 3599) == hour.offset;
    }
  }
  if (!hour.steady) return LocalAt(*seconds);
  return ReadingOf(*seconds + hour.offset);
}

}  // namespace tarnvel::platform
