#include "station/run_lock.h"

#include <string>

#include "ground/fatal_error.h"
#include "platform/process.h"
#include "station/pid_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::size_t kPidTextSize = 16;
// The holder writes its pid right after it took the lock; a reader that
// comes in between sees the pid of an earlier run, or nothing.
constexpr int kPidReads = 50;

int HolderOf(platform::File& file) {
  int pid = 0;
  for (int read = 0; read < kPidReads; ++read) {
    pid = PidIn(file.ReadAt(0, kPidTextSize));
    if (platform::ProcessAlive(pid)) return pid;
    platform::PauseBriefly();
  }
  return 0;
}

}  // namespace

std::optional<RunLock> RunLock::Take(int& holder) {
  platform::File file = platform::File::Open(
      files::kRunLock.name, platform::OpenMode::kReadWriteCreate, files::kRunLock.role);
  if (!file.TryLockExclusive()) {
    holder = HolderOf(file);
    return std::nullopt;
  }
  try {
    file.Truncate(0);
    file.WriteInPlace(0, std::to_string(platform::OwnProcessId()) + "\n");
  } catch (const FatalFailure&) {
    // The pid only names this run to one that finds the station held: a
    // full disk is reported where the run writes what matters.
  }
  return RunLock(std::move(file));
}

}  // namespace tarnvel
