#pragma once
// Lines of the user and route lists that the gateway reads without error but
// that can never take part in a message, and why.

#include <optional>
#include <string>
#include <string_view>

#include "radio/route_list.h"

namespace tarnvel::tools {

// Why no FidoNet name or call sign can ever match this user-list line, or
// nothing when one can.
std::optional<std::string> UnmatchableUserLine(std::string_view line);

// The entry of a route-list line as the gateway takes it; nothing for a line
// without "," and "/" (which it passes over).
std::optional<RouteTarget> RouteEntryOf(std::string_view line);
// The name of such an entry, upper-cased as the gateway compares it.
std::string RouteNameOf(std::string_view line);

}  // namespace tarnvel::tools
