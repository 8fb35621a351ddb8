#pragma once
// The calendar clock, read afresh at every use. Tests hand in their own.

#include <optional>
#include <vector>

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

// The machine's local time (its TZ) at moments given in UTC; nothing when
// the reading names no real moment (a 30 February, an hour 25). For a
// reader that turns many moments into local time: the machine's offset from
// UTC is looked up once for each UTC hour met and kept, so the moments of
// an hour already met are worked out by arithmetic. An hour in which the
// offset changes (or a leap second falls) is looked up at every use.
class UniversalToLocal {
 public:
  std::optional<ClockReading> Convert(const ClockReading& universal);

 private:
  struct Hour {
    long long number = 0;        // the UTC hour, from its year, month, day and hour
    ClockReading local_start{};  // the local time at its first second
    bool steady = false;         // the offset from UTC holds through the hour
    bool known = false;
  };
  std::vector<Hour> hours_;  // by hour number, modulo their count
};

}  // namespace tarnvel::platform
