#pragma once
// A line for the sysop about a file a pass was handed or found, on the
// console and in the log.

#include <string_view>

#include "passes/pass_inputs.h"

namespace tarnvel {

void ShowNote(const CounterLogAndConsole& records, std::string_view words);

}  // namespace tarnvel
