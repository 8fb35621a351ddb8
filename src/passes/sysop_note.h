#pragma once
// A line for the sysop about a file a pass was handed or found, on the
// console and in the log. The names in it may come from the outbound (flow
// file paths, bundle members): both show its control bytes in caret notation.

#include <string_view>

#include "passes/pass_inputs.h"

namespace tarnvel {

void ShowNote(const CounterLogAndConsole& records, std::string_view words);

}  // namespace tarnvel
