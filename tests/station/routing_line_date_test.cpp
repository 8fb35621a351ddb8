/*
 * Checks a routing line's date text under several time zones by setting TZ for the length of one
 * table row. Each row installs its zone, formats its date, compares the text and puts the old zone
 * back before the next row starts. TZ belongs to the whole process, so the rows rely on running
 * one at a time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "station/fts_date.h"

namespace tarnvel {
namespace {

std::string RoutingLineDate(std::string_view date_text, std::string_view time_text,
                            std::string_view zone_letter) {
  std::string date;
  AppendRoutingLineDate(date, date_text, time_text, zone_letter);
  return date;
}

// The machine's time zone for one test, put back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // Copied into a string at once, since the setenv below may change the storage that getenv
    // points to.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from TZ set to an empty text: only then does
  // the destructor unset it.
  std::optional<std::string> old_;
};

// The letter Z asks for conversion: 0300 on 1 January 1993, less New York's five hours, is 22:00
// on 31 December 1992.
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
      // Local times and anything that names no moment stay as written.
      {"Europe/Berlin", "921220", "1502", "L", "20 Dec 92  15:02:00"},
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
