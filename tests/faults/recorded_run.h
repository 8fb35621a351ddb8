#pragma once
// A clean gateway run's file operations, recorded by the op recorder, and the
// station that a power failure at a chosen moment of that run could have
// left on the disk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarnvel::faults {

enum class OpKind {
  kCreate,
  kWrite,
  kTruncate,
  kExtend,
  kSync,
  kSyncDirectory,
  kUnlink,
  kRename,
  kLink
};

struct RecordedOp {
  OpKind kind = OpKind::kWrite;
  int file = -1;             // the file's number; none for a directory's sync
  std::string path;          // create and unlink: the name; rename: the old name
  std::string to;            // rename, link: the new name
  std::uint64_t offset = 0;  // write: where; truncate, extend: the new length
  std::string bytes;         // write
  // Create, unlink, rename: the directories whose entries change; a
  // directory's sync: the one synced (inode numbers).
  std::vector<std::uint64_t> directories;
};

struct RecordedRun {
  std::map<std::string, int> initial_files;  // relative name -> file number, before the run
  std::map<std::uint64_t, std::string> directory_names;  // inode -> relative name ("." the station)
  std::vector<RecordedOp> ops;
  int exit_status = -1;
  std::string err;
};

// Runs `program` (the gateway unless told) in `station` with the op recorder
// preloaded, its lines going to `record`.
RecordedRun RecordRun(const std::filesystem::path& station, const std::filesystem::path& record,
                      const std::string& program = TARNVEL_BINARY);

// Which of the first `cut` operations a power failure then keeps for certain:
// a write or cut of a file synced later (before the cut), a directory entry
// made, renamed or removed whose directory was synced later. Syncs count as
// kept.
std::vector<bool> DurableAt(const RecordedRun& run, std::size_t cut);

// Writes into `into` the station as it was before the run (`initial`, a copy)
// with the operations marked in `kept` (indexes below their size) applied in
// order: a write that is not kept is absent, a kept write past the end
// leaves zeros before it.
void BuildCrashState(const RecordedRun& run, const std::filesystem::path& initial,
                     const std::vector<bool>& kept, const std::filesystem::path& into);

// "write fido/in/00030064.PKT at 58, 228 bytes" for diagnostics.
std::string Describe(const RecordedRun& run, std::size_t index);

}  // namespace tarnvel::faults
