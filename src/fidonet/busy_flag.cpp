#include "fidonet/busy_flag.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "ground/fatal_error.h"
#include "ground/text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kFlagRole = files::kBusyFlag.role;
constexpr std::int64_t kStaleSeconds = 12 * 60 * 60;  // as Debian's binkd clears old flags
constexpr std::size_t kPidTextSize = 32;

// The pid at the start of a flag, 0 when none (crashmail writes its flags empty).
int PidIn(const std::string& text) {
  int pid = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), pid);
  return result.ec == std::errc() ? pid : 0;
}

std::string PidText(const std::string& name) {
  platform::File file = platform::File::Open(name, platform::OpenMode::kReadOnly, kFlagRole);
  std::string text = file.ReadAt(0, kPidTextSize);
  file.Close();
  return text;
}

// Whether the flag standing at `name` names no program at work; false when
// it is gone meanwhile.
bool Stale(const std::string& name) {
  const std::optional<std::int64_t> age = platform::SecondsSinceChange(name, kFlagRole);
  if (!age) return false;
  if (*age > kStaleSeconds) return true;
  const long long up = platform::SecondsSinceBoot();
  if (up >= 0 && *age > up) return true;
  const int pid = PidIn(PidText(name));
  return pid > 0 && !platform::ProcessAlive(pid);
}

std::string Standing(const std::string& name) {
  const int pid = platform::ExistsFailedLookUpFatal(name, kFlagRole) ? PidIn(PidText(name)) : 0;
  return UpperCase(name) + (pid > 0 ? " of pid " + std::to_string(pid) : std::string());
}

}  // namespace

BusyFlag BusyFlag::Take(const std::string& outbound, const NodeAddress& point) {
  // The names as binkd makes them, in lower case.
  const std::string base = outbound + LowerCase(AddressHex(point.net) + AddressHex(point.node));
  const std::string name = base + ".bsy";
  const std::string calling = base + ".csy";
  const std::string copy = base + ".bs$";
  if (platform::ExistsFailedLookUpFatal(calling, kFlagRole) && !Stale(calling))
    return BusyFlag(name, false, Standing(calling));
  // Written whole beside its place, then linked there: no other program
  // sees it empty. A copy a killed run left is this station's own, and may
  // still be the flag itself under its other name: a new file, not that one.
  if (platform::ExistsFailedLookUpFatal(copy, kFlagRole)) platform::DeleteFile(copy, kFlagRole);
  platform::File file = platform::File::Open(copy, platform::OpenMode::kReadWriteCreate, kFlagRole);
  try {
    file.Write(std::to_string(platform::OwnProcessId()) + "\n");
    // On the disk before its link: after a power failure the flag, if
    // there, names this run, whose pid is gone.
    file.SyncData();
  } catch (const FatalFailure&) {
    // A full disk: an empty flag still says busy, as crashmail's do, and the
    // run stops at the file it has to write.
  }
  file.Close();
  bool taken = platform::LinkNew(copy, name, kFlagRole);
  if (!taken && Stale(name)) {
    platform::DeleteFile(name, kFlagRole);
    taken = platform::LinkNew(copy, name, kFlagRole);
  }
  std::string standing = taken ? std::string() : Standing(name);
  platform::DeleteFile(copy, kFlagRole);
  return BusyFlag(name, taken, std::move(standing));
}

BusyFlag::BusyFlag(BusyFlag&& other) noexcept
    : name_(std::move(other.name_)),
      taken_(std::exchange(other.taken_, false)),
      standing_(std::move(other.standing_)) {}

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
  platform::DeleteFile(name_, kFlagRole);
}

}  // namespace tarnvel
