#pragma once
// The 19-character date text of a packed message, '21 Dec 92  11:22:00',
// and the clock texts it is made from.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnvel {

inline constexpr std::size_t kFtsDateLength = 19;

// From a YYMMDD date text and an HHMM time text; never fails, short inputs
// give a shorter text, an unknown month key stands for itself.
std::string FtsDate(std::string_view date_text, std::string_view time_text);
// The same appended to `out`, without building a text of its own.
void AppendFtsDate(std::string& out, std::string_view date_text, std::string_view time_text);
// FtsDate(TodaysDateText(now), CurrentTimeText(now)) appended to `out`.
void AppendFtsDateOf(std::string& out, const platform::ClockReading& now);

// The date of an R: line, from its YYMMDD date, HHMM time and the letter
// after them. A time ending in "Z" is UTC and becomes the local time that the
// date field stands for; any other letter, or texts that name no moment, give
// FtsDate of the texts as they are. Appended to `out`.
void AppendRoutingLineDate(std::string& out, std::string_view date_text, std::string_view time_text,
                           std::string_view zone_letter);

// '921221' for 21 December 1992.
std::string TodaysDateText(const platform::ClockReading& now);
// '1122' for 11:22:33.
std::string CurrentTimeText(const platform::ClockReading& now);
// '11:22:33'.
std::string ClockTimeText(const platform::ClockReading& now);
// TodaysDateText(now) + "/" + CurrentTimeText(now) appended to `out`.
void AppendDateAndTimeText(std::string& out, const platform::ClockReading& now);

}  // namespace tarnvel
