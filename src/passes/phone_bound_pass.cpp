#include "passes/phone_bound_pass.h"

namespace tarnvel {

void RunPhoneBoundPass(RunState& run) { (void)run; }

}  // namespace tarnvel
