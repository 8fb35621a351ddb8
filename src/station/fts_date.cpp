#include "station/fts_date.h"

#include <array>

#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string TwoDigits(int value) { return ZeroPad(std::to_string(value % 100), 2); }

// The value of a text of digits only, or -1.
int DigitsValue(std::string_view text) {
  if (text.empty()) return -1;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Two-digit years as packet radio writes them: 70 to 99 are 1970 to 1999.
constexpr int kFirstTwoDigitYear = 70;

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

std::string RoutingLineDate(std::string_view date_text, std::string_view time_text,
                            std::string_view zone_letter) {
  if (zone_letter != "Z" || date_text.size() != 6 || time_text.size() != 4) {
    return FtsDate(date_text, time_text);
  }
  const int year = DigitsValue(date_text.substr(0, 2));
  const int month = DigitsValue(date_text.substr(2, 2));
  const int day = DigitsValue(date_text.substr(4, 2));
  const int hour = DigitsValue(time_text.substr(0, 2));
  const int minute = DigitsValue(time_text.substr(2, 2));
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0)
    return FtsDate(date_text, time_text);
  const int full_year = year + (year >= kFirstTwoDigitYear ? 1900 : 2000);
  const std::optional<platform::ClockReading> local =
      platform::LocalOfUniversal({full_year, month, day, hour, minute, 0});
  if (!local) return FtsDate(date_text, time_text);
  return FtsDate(TodaysDateText(*local), CurrentTimeText(*local));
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
