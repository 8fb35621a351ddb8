#include "fidonet/busy_flag.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ground/fatal_error.h"
#include "ground/text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "station/pid_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kFlagRole = files::kBusyFlag.role;
constexpr std::int64_t kStaleSeconds = 12 * 60 * 60;  // as Debian's binkd clears old flags

// Whether the flag standing at `name` names no program at work; false when
// it is gone meanwhile.
bool Stale(const std::string& name) {
  const std::optional<std::int64_t> age = platform::SecondsSinceChange(name, kFlagRole);
  if (!age) return false;
  if (*age > kStaleSeconds) return true;
  // A flag that names a pid lives as long as that program does.
  const int pid = PidOfFlag(name, kFlagRole);
  if (pid > 0) return !platform::ProcessAlive(pid);
  // An empty one (crashmail's) older than the machine's last start was left
  // by a power failure; the clock may have been set since, so a flag with a
  // pid is never judged by this.
  const long long up = platform::SecondsSinceBoot();
  return up >= 0 && *age > up;
}

}  // namespace

BusyFlag BusyFlag::Take(const std::string& outbound, const NodeAddress& point) {
  // The names as binkd makes them, in lower case.
  const std::string base = outbound + LowerCase(AddressHex(point.net) + AddressHex(point.node));
  const std::string name = base + ".bsy";
  const std::string calling = base + ".csy";
  const std::string copy = base + ".bs$";
  if (platform::ExistsFailedLookUpFatal(calling, kFlagRole) && !Stale(calling))
    return BusyFlag(name, false, FlagStanding(calling, kFlagRole));
  // Written whole beside its place, then linked there.
  WritePidCopy(copy, kFlagRole);
  bool taken = platform::LinkNew(copy, name, kFlagRole);
  if (!taken && Stale(name)) {
    platform::DeleteFile(name, kFlagRole);
    taken = platform::LinkNew(copy, name, kFlagRole);
  }
  std::string standing = taken ? std::string() : FlagStanding(name, kFlagRole);
  const std::optional<platform::FileKey> key =
      taken ? platform::KeyFailedLookUpAbsent(name) : std::nullopt;
  platform::DeleteFile(copy, kFlagRole);
  BusyFlag flag(name, taken, std::move(standing));
  flag.key_ = key;
  return flag;
}

BusyFlag::BusyFlag(BusyFlag&& other) noexcept
    : name_(std::move(other.name_)),
      taken_(std::exchange(other.taken_, false)),
      standing_(std::move(other.standing_)),
      key_(other.key_) {}

BusyFlag::~BusyFlag() {
  try {
    Release();
  } catch (const FatalFailure&) {
    // The run is ending with a failure of its own; the next run finds the
    // flag's pid gone and clears it.
  }
}

void BusyFlag::Release() {
  if (!taken_) return;
  taken_ = false;
  // crashmail checks for a flag and then makes its own by the same name,
  // and removes it when done: where the file at the name is no longer the
  // one this run linked there, it is not this run's to remove.
  if (!key_ || platform::KeyFailedLookUpAbsent(name_) != key_) return;
  platform::DeleteFile(name_, kFlagRole);
}

}  // namespace tarnvel
