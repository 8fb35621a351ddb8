/*
 * Builds the date field of a packed message and the shorter clock texts around it. Everything ends
 * in AppendFtsDate, which rearranges a YYMMDD and an HHMM text; the clock variants first make
 * those digits in a small local buffer. Should a clock field be negative, PutTwoDigits gives up
 * and the slower string functions make the text instead. Routing line dates marked "Z" are first
 * moved to local time, and fall back to the plain texts whenever that cannot be done.
 */
#include "station/fts_date.h"

#include <array>

#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Only the last two digits count: 1992 gives "92", 7 gives "07".
std::string TwoDigits(int value) { return ZeroPad(std::to_string(value % 100), 2); }

// "01" to "12" name their month; any other key stands for itself.
std::string_view MonthOf(std::string_view key) {
  // Month stays 0 for keys such as "00" or "13", and the key itself is then returned.
  if (key.size() != 2) return key;
  int month = 0;
  if (key[0] == '0' && key[1] >= '1' && key[1] <= '9') month = key[1] - '0';
  if (key[0] == '1' && key[1] >= '0' && key[1] <= '2') month = 10 + (key[1] - '0');
  return month == 0 ? key : kMonthAbbreviations[static_cast<std::size_t>(month - 1)];
}

// The clock's fields as two digits each; false when one is negative, which
// the texts of TwoDigits show otherwise.
bool PutTwoDigits(char* out, std::initializer_list<int> values) {
  for (const int value : values) {
    const int rest = value % 100;
    // Digits already written stay in the buffer, so a caller must not use it after false.
    if (rest < 0) return false;
    *out++ = static_cast<char>('0' + rest / 10);
    *out++ = static_cast<char>('0' + rest % 10);
  }
  return true;
}

// The value of a text of digits only, or -1.
int DigitsValue(std::string_view text) {
  if (text.empty()) return -1;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    // There is no overflow check; the callers here pass two characters at a time.
    value = value * 10 + (c - '0');
  }
  return value;
}

// Two-digit years as packet radio writes them: 70 to 99 are 1970 to 1999.
constexpr int kFirstTwoDigitYear = 70;

}  // namespace

std::string FtsDate(std::string_view date_text, std::string_view time_text) {
  std::string date;
  date.reserve(kFtsDateLength);
  AppendFtsDate(date, date_text, time_text);
  return date;
}

void AppendFtsDate(std::string& out, std::string_view date_text, std::string_view time_text) {
  // Put together in place: at most 2 + 1 + 3 + 1 + 2 + 2 + 2 + 1 + 2 + 3 characters.
  char date[kFtsDateLength];
  std::size_t length = 0;
  const auto put = [&date, &length](std::string_view part) {
    for (const char c : part) date[length++] = c;
  };
  // Part counts from 1: in "921221" the day is at 5, the month at 3 and the year at 1.
  put(Part(date_text, 5, 2));
  date[length++] = ' ';
  put(MonthOf(Part(date_text, 3, 2)));
  date[length++] = ' ';
  put(Part(date_text, 1, 2));
  put("  ");
  put(time_text.substr(0, 2));
  date[length++] = ':';
  // Minutes are the last two characters, not the third and fourth: "930" gives "93:30:00". A time
  // of two characters or fewer is used whole for both, so "5" gives "5:5:00".
  put(time_text.size() > 2 ? time_text.substr(time_text.size() - 2) : time_text);
  put(":00");
  out.append(date, length);
}

void AppendFtsDateOf(std::string& out, const platform::ClockReading& now) {
  char digits[10];
  if (!PutTwoDigits(digits, {now.year, now.month, now.day, now.hour, now.minute})) {
    out += FtsDate(TodaysDateText(now), CurrentTimeText(now));
    return;
  }
  AppendFtsDate(out, std::string_view(digits, 6), std::string_view(digits + 6, 4));
}

void AppendRoutingLineDate(std::string& out, std::string_view date_text, std::string_view time_text,
                           std::string_view zone_letter) {
  // The exact lengths also keep each substr below inside its text.
  if (zone_letter != "Z" || date_text.size() != 6 || time_text.size() != 4) {
    AppendFtsDate(out, date_text, time_text);
    return;
  }
  const int year = DigitsValue(date_text.substr(0, 2));
  const int month = DigitsValue(date_text.substr(2, 2));
  const int day = DigitsValue(date_text.substr(4, 2));
  const int hour = DigitsValue(time_text.substr(0, 2));
  const int minute = DigitsValue(time_text.substr(2, 2));
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) {
    AppendFtsDate(out, date_text, time_text);
    return;
  }
  // 92 becomes 1992 and 70 becomes 1970, while 69 becomes 2069.
  const int full_year = year + (year >= kFirstTwoDigitYear ? 1900 : 2000);
  const std::optional<platform::ClockReading> local =
      platform::LocalOfUniversal({full_year, month, day, hour, minute, 0});
  if (!local) {
    AppendFtsDate(out, date_text, time_text);
    return;
  }
  // The whole date is made anew, since the shift can cross midnight: 921221 2330 Z is 22 Dec 92
  // 00:30 one hour east of UTC.
  AppendFtsDateOf(out, *local);
}

std::string TodaysDateText(const platform::ClockReading& now) {
  return TwoDigits(now.year) + TwoDigits(now.month) + TwoDigits(now.day);
}

std::string CurrentTimeText(const platform::ClockReading& now) {
  // "11:22:33" is cut to "11:22" and loses its colon.
  return ReplaceChar(FirstChars(ClockTimeText(now), 5), ":", "");
}

std::string ClockTimeText(const platform::ClockReading& now) {
  char digits[6];
  if (!PutTwoDigits(digits, {now.hour, now.minute, now.second})) {
    return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
  }
  return {digits[0], digits[1], ':', digits[2], digits[3], ':', digits[4], digits[5]};
}

void AppendDateAndTimeText(std::string& out, const platform::ClockReading& now) {
  char digits[10];
  if (!PutTwoDigits(digits, {now.year, now.month, now.day, now.hour, now.minute})) {
    out += TodaysDateText(now) + "/" + CurrentTimeText(now);
    return;
  }
  out.append(digits, 6);
  out += '/';
  out.append(digits + 6, 4);
}

}  // namespace tarnvel
