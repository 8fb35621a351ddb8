#pragma once

#include "platform/clock.h"
#include "platform/console.h"

namespace tarnvel {

// One whole run: counter, banner, control file, start line, packet setup,
// then the two passes. Returns the exit status: 0, or the failure code.
int RunMainSequence(int argc, const char* const* argv, platform::ConsoleOutput& output,
                    platform::ConsoleOutput& error_screen, const platform::Clock& clock);

// The same with standard output, standard error and the system clock.
int RunMainSequence(int argc, const char* const* argv);

// The control-file name of a command tail: leading blanks removed, the rest
// taken whole; empty when the tail names none.
std::string ControlFileNameOf(std::string_view tail);

}  // namespace tarnvel
