/*
 * Asks the kernel directly through system calls and keeps no state.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tarnvel::platform {

int OwnProcessId() { return static_cast<int>(::getpid()); }

bool ProcessAlive(int id) {
  // kill would take 0 or a negative id as a process group.
  if (id <= 0) return false;
  // Signal 0 only tests the id and sends nothing.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

long long SecondsSinceBoot() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return -1;
  return static_cast<long long>(info.uptime);
}

void PauseBriefly() {
  const timespec pause{0, 1'000'000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace tarnvel::platform
