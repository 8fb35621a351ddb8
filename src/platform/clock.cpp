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

}  // namespace tarnvel::platform
