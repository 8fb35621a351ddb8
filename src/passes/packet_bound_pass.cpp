#include "passes/packet_bound_pass.h"

namespace tarnvel {

void RunPacketBoundPass(RunState& run) { (void)run; }

}  // namespace tarnvel
