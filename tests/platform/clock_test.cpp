#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/scoped_zone.h"

namespace tarnvel::platform {
namespace {

using testing::ScopedZone;

std::string Text(const std::optional<ClockReading>& reading) {
  if (!reading) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", reading->year, reading->month,
                reading->day, reading->hour, reading->minute, reading->second);
  return text;
}

// What the C library makes of the moment, the reading it must equal.
std::optional<ClockReading> LibraryLocal(std::time_t moment) {
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return ClockReading{local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday,        local.tm_hour,
                      local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec};
}

// The UTC reading of a moment by the calendar alone: gmtime_r counts the
// leap seconds of a zone that has them, the R: line's time does not.
ClockReading UniversalOf(std::time_t moment) {
  using namespace std::chrono;
  const sys_seconds at{seconds{moment}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(unsigned{date.month()}),
          static_cast<int>(unsigned{date.day()}),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

// Every 7 minutes and 13 seconds through days around the zones' offset
// changes (summer time, a half-hour one, a zone a quarter hour off, one
// whose clocks count leap seconds) and across the years, each hour met
// again later: the kept offsets give what the C library gives.
TEST(UniversalToLocal, GivesTheLocalTimeOfTheCLibraryAroundEveryOffsetChange) {
  struct Row {
    const char* zone;
    const char* around;  // UTC, YYYY-MM-DD HH
  };
  const Row rows[] = {
      {"Europe/Berlin", "2026-03-29 01"},
      {"Europe/Berlin", "2026-10-25 01"},
      {"America/New_York", "1992-10-25 06"},
      {"Australia/Lord_Howe", "2026-04-04 15"},
      {"Asia/Kathmandu", "1986-01-01 00"},
      {"right/Europe/Berlin", "2016-12-31 23"},
      {"UTC", "2000-02-29 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " around " + row.around);
    const ScopedZone zone(row.zone);
    std::tm around{};
    ASSERT_NE(strptime(row.around, "%Y-%m-%d %H", &around), nullptr);
    const std::time_t middle = timegm(&around);
    UniversalToLocal local_times;
    int differing = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::time_t moment = middle - 2 * 86400; moment <= middle + 2 * 86400; moment += 433) {
        const std::optional<ClockReading> got = local_times.Convert(UniversalOf(moment));
        const std::optional<ClockReading> want = LibraryLocal(moment);
        if (Text(got) != Text(want) && ++differing <= 5) {
          ADD_FAILURE() << Text(UniversalOf(moment)) << " UTC: " << Text(got) << ", not "
                        << Text(want);
        }
      }
    }
    // Decades apart land on the same kept places and must not be taken for each other.
    for (std::time_t moment = middle; moment < middle + 40LL * 366 * 86400;
         moment += 97 * 86400 + 1187) {
      EXPECT_EQ(Text(local_times.Convert(UniversalOf(moment))), Text(LibraryLocal(moment)));
    }
  }
}

// A zone a quarter hour off begins its local hours in the middle of the
// UTC ones: the minutes carry over into the next day, month and year.
TEST(UniversalToLocal, MinutesCarryIntoTheNextDayMonthAndYear) {
  struct Row {
    ClockReading universal;
    const char* local;
  };
  const Row rows[] = {
      {{1992, 12, 31, 18, 30, 0}, "1993-01-01 00:15:00"},
      {{1992, 12, 31, 18, 14, 59}, "1992-12-31 23:59:59"},
      {{2000, 2, 28, 18, 20, 0}, "2000-02-29 00:05:00"},
      {{2001, 2, 28, 18, 20, 0}, "2001-03-01 00:05:00"},
      {{2001, 4, 30, 18, 59, 59}, "2001-05-01 00:44:59"},
  };
  const ScopedZone zone("Asia/Kathmandu");
  UniversalToLocal local_times;
  for (int pass = 0; pass < 2; ++pass) {  // the second from the kept hours
    for (const Row& row : rows) {
      SCOPED_TRACE(Text(row.universal));
      EXPECT_EQ(Text(local_times.Convert(row.universal)), row.local);
    }
  }
}

TEST(UniversalToLocal, AReadingThatNamesNoMomentGivesNothing) {
  const ScopedZone zone("Europe/Berlin");
  UniversalToLocal local_times;
  const ClockReading rows[] = {{1992, 2, 30, 12, 0, 0},   {1992, 13, 1, 12, 0, 0},
                               {1992, 12, 0, 12, 0, 0},   {1992, 12, 20, 24, 0, 0},
                               {1992, 12, 20, 12, 60, 0}, {1992, 12, 20, 12, 0, 60},
                               {1900, 2, 29, 0, 0, 0}};
  for (const ClockReading& row : rows) {
    SCOPED_TRACE(Text(row));
    EXPECT_FALSE(local_times.Convert(row).has_value());
  }
  EXPECT_EQ(Text(local_times.Convert({2000, 2, 29, 23, 30, 0})), "2000-03-01 00:30:00");
}

}  // namespace
}  // namespace tarnvel::platform
