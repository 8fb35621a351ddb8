#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tarnvel::platform {

int OwnProcessId() { return static_cast<int>(::getpid()); }

bool ProcessAlive(int id) {
  if (id <= 0) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

void PauseBriefly() {
  const timespec pause{0, 1'000'000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace tarnvel::platform
