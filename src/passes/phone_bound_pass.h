#pragma once

#include "passes/pass_inputs.h"

namespace tarnvel {

// Moves every message of the packet BBS's export file into the inbound packet
// for the Phone BBS.
void RunPhoneBoundPass(const RunSettings& settings, const CounterLogAndConsole& records);

}  // namespace tarnvel
