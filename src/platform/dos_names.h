#pragma once
// The DOS name rules: names as the settings give them ("C:\FIDO\IN\",
// "qrelay.usr") become Linux paths. Both "\" and "/" separate directories, a
// drive letter maps through the environment variable TARNVEL_DRIVE_X, and
// each component is matched exactly first, otherwise to its one
// case-insensitive match on the disk; a name with no match stays as written.

#include <string>
#include <string_view>

#include "ground/locations.h"
#include "platform/file.h"

namespace tarnvel::platform {

// Drive and separators, without looking at the disk. An empty name ends the
// run with code 64, an unmapped drive with code 53, at the role's base + op.
std::string MapDriveAndSeparators(std::string_view name, const FileRole& role, int op);

// Matches every component of `path` to the disk. A look-up that fails for
// another reason than a missing name (an I/O error, a directory that may not
// be read) leaves the first such error in `error`.
std::string MatchComponents(const std::string& path, int& error);

// The path that `name` leads to, for operation `op`; a look-up that fails
// ends the run with its own error, rather than a "not found" for a name that
// may well be there, or a new file beside it.
std::string ResolveName(std::string_view name, const FileRole& role, int op = loc::kOpen);

// MatchComponents of a mapped path, ending the run as ResolveName does.
std::string MatchOrFail(const std::string& path, std::string_view name, const FileRole& role,
                        int op);

// The one name of the file that `name` leads to, whichever way it was
// written (relative or absolute, any case, through links): for telling
// whether two names mean one file. A name that cannot be looked up ends the
// run as ResolveName does.
std::string FileIdentity(std::string_view name, const FileRole& role);

// Whether a file of the path's name is there in any case: "00030064.bad"
// takes the name "00030064.BAD" too, as DOS-minded tools see it. The exact
// name that cannot be looked up counts as taken; a directory that cannot be
// listed hides no other case (the rename into it then reports the failure).
bool TakenInAnyCaseFailedLookUpTaken(const std::string& path);

}  // namespace tarnvel::platform
