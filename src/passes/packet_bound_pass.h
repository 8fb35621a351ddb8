#pragma once

#include "passes/pass_inputs.h"

namespace tarnvel {

// Gates the messages of known senders that the Phone BBS holds for the
// point (the hold packet, and what its hold flow file lists) to the packet
// BBS's import file, numbers each gated one, then takes away what was read.
void RunPacketBoundPass(const RunSettings& settings, const CounterLogAndConsole& records);

}  // namespace tarnvel
