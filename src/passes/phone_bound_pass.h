#pragma once

#include "run/run_state.h"

namespace tarnvel {

// Moves every message of the packet BBS's export file into the inbound packet
// for the Phone BBS. Returns with the packet setup as configured.
void RunPhoneBoundPass(RunState& run);

}  // namespace tarnvel
