#pragma once
// "qrelay.run": one run at a time in a station. A run holds an exclusive
// flock on it from before it reads any file until it ends; the kernel drops
// the lock when the process ends, killed or not, so it is never stale. The
// file holds the pid of the run that took it last, for the line of a run
// that finds it held.

#include <optional>

#include "platform/file.h"

namespace tarnvel {

class RunLock {
 public:
  // Takes the lock and writes this run's pid in it; none when another run
  // holds it, with that run's pid in `holder` (0 when it cannot be told).
  static std::optional<RunLock> Take(int& holder);

 private:
  explicit RunLock(platform::File file) : file_(std::move(file)) {}
  platform::File file_;  // closed, and the lock dropped, with the run
};

}  // namespace tarnvel
