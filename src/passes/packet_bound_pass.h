#pragma once

#include "passes/pass_inputs.h"

namespace tarnvel {

// Gates the hold packet's messages of known senders to the packet BBS's
// import file, numbers each gated one, and ends the run.
void RunPacketBoundPass(const RunSettings& settings, const CounterLogAndConsole& records);

}  // namespace tarnvel
