#include "station/fts_date.h"

#include <array>

#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string TwoDigits(int value) { return ZeroPad(std::to_string(value % 100), 2); }

}  // namespace

std::string FtsDate(std::string_view date_text, std::string_view time_text) {
  const std::string time_part = FirstChars(time_text, 2) + ":" + LastChars(time_text, 2) + ":00";
  const std::string day = FromPosition(date_text, 5, 2);
  std::string month = FromPosition(date_text, 3, 2);
  const std::string year = FromPosition(date_text, 1, 2);
  for (std::size_t i = 0; i < kMonthAbbreviations.size(); ++i) {
    if (month == TwoDigits(static_cast<int>(i) + 1)) {
      month = std::string(kMonthAbbreviations[i]);
      break;
    }
  }
  return day + " " + month + " " + year + "  " + time_part;
}

std::string TodaysDateText(const platform::ClockReading& now) {
  return TwoDigits(now.year) + TwoDigits(now.month) + TwoDigits(now.day);
}

std::string CurrentTimeText(const platform::ClockReading& now) {
  return ReplaceChar(FirstChars(ClockTimeText(now), 5), ":", "");
}

std::string ClockTimeText(const platform::ClockReading& now) {
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

}  // namespace tarnvel
