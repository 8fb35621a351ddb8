#include "tools/station_lists.h"

#include "ground/text.h"

namespace tarnvel::tools {
namespace {

// A From field holds at most 35 characters and its NUL.
constexpr std::size_t kLongestName = 35;
// A bare call sign needs more than two characters.
constexpr std::size_t kShortestBareCall = 3;

bool HasBlankAtEdge(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

}  // namespace

std::optional<std::string> UnmatchableUserLine(std::string_view line) {
  if (HasControlByte(line)) return "it holds a control byte, which no send line may carry";
  const long comma = Find(line, ",");
  if (comma == 0) {
    if (line.size() < kShortestBareCall) return "too short for a call sign (at least 3 characters)";
    if (Contains(line, " ")) return "a blank in the call sign";
    return std::nullopt;
  }
  if (comma == 1) return "nothing before the comma: names nobody";
  const std::string name = FirstChars(line, comma - 1);
  const std::string call = FromPosition(line, comma + 1);
  if (call.empty()) return "no call sign after the comma";
  if (HasBlankAtEdge(name)) return "a blank at the start or end of the name";
  if (Contains(call, " ")) return "a blank in the call sign";
  if (name.size() > kLongestName) return "a name longer than the 35 characters of a FidoNet name";
  return std::nullopt;
}

std::optional<RouteTarget> RouteEntryOf(std::string_view line) {
  // The same rule as the list's own reader, one line at a time.
  const RouteList list = RouteList::FromLines({std::string(line)});
  return list.Find(RouteNameOf(line));
}

std::string RouteNameOf(std::string_view line) { return UpperCase(line.substr(0, line.find(','))); }

}  // namespace tarnvel::tools
