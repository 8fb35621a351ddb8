#pragma once
// The calendar clock, read afresh at every use. Tests hand in their own.

#include <optional>

namespace tarnvel::platform {

struct ClockReading {
  int year;    // in full, 1992
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 59
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() const = 0;
};

// Local time of the machine. The seconds are read at every use; the
// calendar fields are worked out again only when they have moved on.
class SystemClock final : public Clock {
 public:
  ClockReading Now() const override;

 private:
  mutable long long second_ = -1;  // of the reading below
  mutable ClockReading reading_{};
};

// The machine's local time (its TZ) at a moment given in UTC; nothing when
// the reading names no real moment (a 30 February, an hour 25).
std::optional<ClockReading> LocalOfUniversal(const ClockReading& universal);

}  // namespace tarnvel::platform
