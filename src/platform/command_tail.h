#pragma once

#include <string>

namespace tarnvel::platform {

// The program's arguments joined with single blanks, as a DOS command tail.
std::string CommandTail(int argc, const char* const* argv);

// The directory the program was started in, as an absolute path ("?" when it
// cannot be told).
std::string WorkingDirectory();

}  // namespace tarnvel::platform
