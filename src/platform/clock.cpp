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

std::optional<ClockReading> LocalOfUniversal(const ClockReading& universal) {
  std::tm given{};
  given.tm_year = universal.year - 1900;
  given.tm_mon = universal.month - 1;
  given.tm_mday = universal.day;
  given.tm_hour = universal.hour;
  given.tm_min = universal.minute;
  given.tm_sec = universal.second;
  const std::time_t moment = timegm(&given);
  std::tm back{};
  // timegm moves a day or hour out of range into the next: such a reading
  // is no moment at all.
  if (gmtime_r(&moment, &back) == nullptr || back.tm_year != universal.year - 1900 ||
      back.tm_mon != universal.month - 1 || back.tm_mday != universal.day ||
      back.tm_hour != universal.hour || back.tm_min != universal.minute) {
    return std::nullopt;
  }
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return ClockReading{local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday,        local.tm_hour,
                      local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec};
}

}  // namespace tarnvel::platform
