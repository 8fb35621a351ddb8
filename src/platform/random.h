#pragma once
// Bytes from the kernel's random source: for a key that nobody outside the
// station can know or guess.

#include <cstdint>
#include <span>

namespace tarnvel::platform {

// Fills `bytes`; a source that cannot give them ends the run (code 57 at
// `location`).
void FillRandom(std::span<std::uint8_t> bytes, int location);

}  // namespace tarnvel::platform
