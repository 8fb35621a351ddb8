#pragma once
// A damaged packet is renamed aside in its directory for the sysop, never
// written into or deleted: same base name, extension ".BAD", or ".B01" to
// ".B99" when that is taken in any case, as tossers name a bad packet.

#include <string>
#include <string_view>

#include "platform/file.h"

namespace tarnvel {

// Renames the packet and returns its new name, written as `name` was.
std::string SetAside(std::string_view name, const platform::FileRole& role);

}  // namespace tarnvel
