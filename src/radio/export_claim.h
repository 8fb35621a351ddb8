#pragma once
// The export file taken the way fbb shares it. fbb appends one message at a
// time under its lock, the file's name less its extension plus ".lck", made
// new (O_EXCL), and holds back while one younger than an hour stands. Under
// that lock the run renames the export file to its claim name (".clm", or
// ".CLM" beside an upper-case extension, in place of the extension) and drops the lock at once: fbb
// goes on into a new export file, and the run reads the claim, which no one else writes.
//
// A claim that a killed run left is read first, whatever fbb does meanwhile;
// the export file then waits for the next run.

#include <cstdint>
#include <string>

namespace tarnvel {

// fbb's own rule for its export lock: one this old was left by a program
// that died.
inline constexpr std::int64_t kStaleExportLockSeconds = 3600;

// Beside the export file `export_name` (DIRIN= as written; through a
// symbolic link, beside the file it names), named from its name on the disk
// less its extension: the claim, fbb's lock, and the lock's new copy before
// it is linked into place.
struct ExportClaimNames {
  std::string file;  // the export file itself, any link followed
  std::string claim;
  std::string lock;
  std::string lock_copy;
};
ExportClaimNames ExportClaimNamesOf(const std::string& export_name);

class ExportClaim {
 public:
  enum class Found {
    kNone,      // no export file
    kClaimed,   // the export file, claimed now
    kLeftOver,  // a claim an earlier run did not finish
    kLocked,    // fbb is writing the export file: it waits for the next run
  };

  // Looks for a claim left over, else takes fbb's lock on the export file
  // `export_name` (DIRIN= as written) and claims the file. A lock of an hour
  // or more, or one that names a pid no longer alive, is stale, as fbb
  // takes it.
  static ExportClaim Take(const std::string& export_name);

  Found found() const { return found_; }
  // The name to read and, once its messages are delivered, to delete.
  const std::string& claim_name() const { return claim_name_; }
  // The lock that stands, when kLocked: its name and maker, for the sysop.
  const std::string& standing() const { return standing_; }

 private:
  ExportClaim(Found found, std::string claim_name, std::string standing)
      : found_(found), claim_name_(std::move(claim_name)), standing_(std::move(standing)) {}

  Found found_;
  std::string claim_name_;
  std::string standing_;
};

}  // namespace tarnvel
