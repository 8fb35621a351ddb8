#pragma once

#include "run/run_state.h"

namespace tarnvel {

// Gates the hold packet's messages of known senders to the packet BBS's
// import file, numbers each gated one, and ends the run.
void RunPacketBoundPass(RunState& run);

}  // namespace tarnvel
