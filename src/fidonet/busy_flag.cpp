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

// Empty when the flag is gone meanwhile: crashmail removes its own a moment
// after it made it.
std::string PidText(const std::string& name) {
  platform::RegularOpen opened = platform::File::OpenRegular(name, kFlagRole);
  if (!opened.file) return {};
  std::string text = opened.file->ReadAt(0, kPidTextSize);
  opened.file->Close();
  return text;
}

// Whether the flag standing at `name` names no program at work; false when
// it is gone meanwhile.
bool Stale(const std::string& name) {
  const std::optional<std::int64_t> age = platform::SecondsSinceChange(name, kFlagRole);
  if (!age) return false;
  if (*age > kStaleSeconds) return true;
  // A flag that names a pid lives as long as that program does.
  const int pid = PidIn(PidText(name));
  if (pid > 0) return !platform::ProcessAlive(pid);
  // An empty one (crashmail's) older than the machine's last start was left
  // by a power failure; the clock may have been set since, so a flag with a
  // pid is never judged by this.
  const long long up = platform::SecondsSinceBoot();
  return up >= 0 && *age > up;
}

std::string Standing(const std::string& name) {
  const int pid = PidIn(PidText(name));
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
