#pragma once
// A station's files as the gateway finds them: where a DOS-style name from
// the control file leads on this disk, and how a text file's lines end.
// Looks only; nothing is created, changed or removed.

#include <cstdint>
#include <string>
#include <string_view>

#include "ground/fatal_error.h"
#include "platform/dos_names.h"
#include "platform/file.h"

namespace tarnvel::tools {

struct ResolvedFile {
  std::string path;  // the Linux path the gateway would open
  bool exists = false;
  bool case_matched = false;  // found under another case than written
  std::int64_t size = 0;
};

// Throws FatalFailure as the gateway's open would for the name itself: an
// unmapped drive (53), an empty name (64), a directory that cannot be read.
ResolvedFile Resolve(std::string_view name, const platform::FileRole& role);

// Why the gateway could not create the file, as its failure, or code 0
// when it could: a missing directory on the way (76), one it may not write
// in (75).
FatalFailure CreationFailure(const ResolvedFile& file, std::string_view name,
                             const platform::FileRole& role);
// The same for writing, renaming or deleting an existing file.
FatalFailure ChangeFailure(const ResolvedFile& file, std::string_view name,
                           const platform::FileRole& role);

struct LineEndCount {
  std::uint64_t cr = 0;       // lines ended by CR, with or without an LF after it
  std::uint64_t bare_lf = 0;  // LFs with no CR before them: not a line end here
};

// Streams the file; only bytes before a Ctrl-Z count, as for the gateway.
LineEndCount CountLineEnds(const std::string& path);

// The pid of the process that holds an flock on the file at `path`, as the
// kernel lists it in /proc/locks; 0 when none does. Only looks: taking even a
// shared lock could turn away a run that starts at that moment.
int FlockHolder(const std::string& path);

}  // namespace tarnvel::tools
