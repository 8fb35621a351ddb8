/*
 * Calls getrandom until the whole span is filled; an empty span makes no call.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ground/fatal_error.h"

namespace tarnvel::platform {

void FillRandom(std::span<std::uint8_t> bytes, int location) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // Interrupted by a signal before any byte came: ask again for the same rest.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A result of 0 sets no errno, so EIO is reported.
      FatalError(code::kDeviceIo, location,
                 std::string("the kernel's random source gave no bytes: ") +
                     std::strerror(got < 0 ? errno : EIO));
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace tarnvel::platform
