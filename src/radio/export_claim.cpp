#include "radio/export_claim.h"

#include <optional>

#include "platform/dos_names.h"
#include "platform/file.h"
#include "platform/process.h"
#include "station/pid_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kExportRole = files::kExportFile.role;
constexpr const platform::FileRole& kLockRole = files::kExportLock.role;

// The export file's path less its extension: fbb names its lock so, from the
// file's name as it stands on the disk.
std::string StemOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The claim's extension in the case of the export file's own, as a
// DOS-minded station writes its names.
std::string ClaimExtension(const std::string& path, const std::string& stem) {
  const std::string_view extension = std::string_view(path).substr(stem.size());
  return extension.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos ? ".CLM"
                                                                                         : ".clm";
}

bool Stale(const std::string& lock) {
  const std::optional<std::int64_t> age = platform::SecondsSinceChange(lock, kLockRole);
  if (!age) return false;
  if (*age >= kStaleExportLockSeconds) return true;
  // fbb writes no pid; a lock of this gateway's names its run.
  const int pid = PidOfFlag(lock, kLockRole);
  return pid > 0 && !platform::ProcessAlive(pid);
}

// fbb holds its lock for one message at a time: one gone by the time it is
// looked at is tried for again, a few times.
constexpr int kLockTries = 5;

// fbb's lock, written whole beside its place and linked there; false when
// a lock that is not stale stands.
bool TakeLock(const std::string& lock, const std::string& copy) {
  WritePidCopy(copy, kLockRole);
  bool taken = false;
  for (int attempt = 0; attempt < kLockTries && !taken; ++attempt) {
    taken = platform::LinkNew(copy, lock, kLockRole);
    if (taken) break;
    if (Stale(lock)) {
      platform::DeleteFile(lock, kLockRole);
    } else if (platform::ExistsFailedLookUpFatal(lock, kLockRole)) {
      break;
    }
  }
  platform::DeleteFile(copy, kLockRole);
  return taken;
}

}  // namespace

ExportClaimNames ExportClaimNamesOf(const std::string& export_name) {
  // Beside the file a symbolic link names: fbb writes and locks it there.
  const std::string path = platform::FollowLinks(export_name, kExportRole);
  const std::string stem = StemOf(path);
  return ExportClaimNames{path, stem + ClaimExtension(path, stem), stem + ".lck", stem + ".lc$"};
}

ExportClaim ExportClaim::Take(const std::string& export_name) {
  ExportClaimNames names = ExportClaimNamesOf(export_name);
  std::string& claim = names.claim;
  // The export file itself, through any symbolic link DIRIN= names: the
  // link stays for fbb's next export file.
  const std::string& file = names.file;
  if (platform::ExistsFailedLookUpFatal(claim, kExportRole)) {
    // A claim moved by a link, where the file system renames only with
    // replacing, may still have the export file's name too: the move
    // finishes it (and leaves a new export file beside the claim alone).
    if (platform::ExistsFailedLookUpAbsent(file))
      platform::MoveToFreeName(file, claim, kExportRole);
    return ExportClaim(Found::kLeftOver, std::move(claim), {});
  }
  if (!platform::ExistsFailedLookUpFatal(file, kExportRole))
    return ExportClaim(Found::kNone, std::move(claim), {});
  const std::string& lock = names.lock;
  if (!TakeLock(lock, names.lock_copy))
    return ExportClaim(Found::kLocked, {}, FlagStanding(lock, kLockRole));
  // fbb appends only under its lock and never deletes its export file: the
  // file is still there. Not synced: should a power failure undo the
  // rename, the export file is there under its name with the same bytes,
  // and the journal, which marks a file by its bytes, resumes its run.
  const bool claimed = platform::MoveToFreeName(file, claim, kExportRole);
  platform::DeleteFile(lock, kLockRole);
  return ExportClaim(claimed ? Found::kClaimed : Found::kNone, std::move(claim), {});
}

}  // namespace tarnvel
