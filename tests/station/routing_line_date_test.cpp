#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "station/fts_date.h"
#include "support/scoped_zone.h"

namespace tarnvel {
namespace {

using testing::ScopedZone;

std::string RoutingLineDate(std::string_view date_text, std::string_view time_text,
                            std::string_view zone_letter) {
  std::string date;
  platform::UniversalToLocal local_times;  // new each time: the zone changes between rows
  AppendRoutingLineDate(date, date_text, time_text, zone_letter, local_times);
  return date;
}

TEST(RoutingLineDate, AZTimeIsShownInTheLocalTimeOfTheStation) {
  struct Row {
    const char* zone;
    const char* date;
    const char* time;
    const char* letter;
    const char* text;
  };
  const Row rows[] = {
      {"Europe/Berlin", "921220", "1502", "Z", "20 Dec 92  16:02:00"},
      {"Europe/Berlin", "260701", "1200", "Z", "01 Jul 26  14:00:00"},  // summer time
      {"Europe/Berlin", "921231", "2330", "Z", "01 Jan 93  00:30:00"},  // into the next year
      {"America/New_York", "930101", "0300", "Z", "31 Dec 92  22:00:00"},
      {"America/New_York", "000301", "0100", "Z", "29 Feb 00  20:00:00"},  // 2000 is a leap year
      {"UTC", "921220", "1502", "Z", "20 Dec 92  15:02:00"},
      // A lower-case letter, as some packet BBS programs write it: "R:930617/1841z".
      {"Europe/Berlin", "930617", "1841", "z", "17 Jun 93  20:41:00"},
      {"America/New_York", "930101", "0300", "z", "31 Dec 92  22:00:00"},
      // Local times and anything that names no moment stay as written.
      {"Europe/Berlin", "921220", "1502", "L", "20 Dec 92  15:02:00"},
      {"Europe/Berlin", "921220", "1502", "l", "20 Dec 92  15:02:00"},
      {"Europe/Berlin", "921220", "1502", "", "20 Dec 92  15:02:00"},
      {"Europe/Berlin", "921232", "1502", "Z", "32 Dec 92  15:02:00"},
      {"Europe/Berlin", "920230", "1502", "Z", "30 Feb 92  15:02:00"},
      {"Europe/Berlin", "921220", "2460", "Z", "20 Dec 92  24:60:00"},
      {"Europe/Berlin", "9212", "1502", "Z", " Dec 92  15:02:00"},
      {"Europe/Berlin", "92122x", "1502", "Z", "2x Dec 92  15:02:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " " + row.date + "/" + row.time + row.letter);
    const ScopedZone zone(row.zone);
    EXPECT_EQ(RoutingLineDate(row.date, row.time, row.letter), row.text);
  }
}

}  // namespace
}  // namespace tarnvel
