#pragma once

#include <string>

namespace tarnvel::platform {

// The program's arguments joined with single blanks, as a DOS command tail.
std::string CommandTail(int argc, const char* const* argv);

}  // namespace tarnvel::platform
