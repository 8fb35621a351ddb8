#pragma once
// A line for the sysop about a file a pass was handed or found, on the
// console and in the log. The names in it may come from the outbound (flow
// file paths, bundle members): both show its control bytes in caret notation.

#include <cstdint>
#include <string_view>

#include "passes/pass_inputs.h"

namespace tarnvel {

void ShowNote(const CounterLogAndConsole& records, std::string_view words);

// What a pass found of an interrupted run of its inputs: that it was done,
// or how many of its messages it had handed over (the rest go again), and
// how many of those going again that run had logged.
void ShowResume(const CounterLogAndConsole& records, bool done, std::int64_t handed_over,
                std::int64_t logged_again);

}  // namespace tarnvel
