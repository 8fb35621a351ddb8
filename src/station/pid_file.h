#pragma once
// Flag and lock files that name the pid of the program that made them: the
// point's busy flag, fbb's lock on its export file, the run lock. binkd and
// this gateway write the pid and a line end, ifmail pads it with blanks,
// crashmail and fbb write none.

#include <string>
#include <string_view>

#include "platform/file.h"

namespace tarnvel {

// The pid a flag's text names: blanks, digits and then a line end or the end
// of the text; 0 when it names none (or is cut short while being written).
int PidIn(std::string_view text);

// The pid the flag at `name` names; 0 when it names none or is gone.
int PidOfFlag(const std::string& name, const platform::FileRole& role);

// The flag at `name` as the sysop reads it: its name and the pid it names
// ("/FIDO/OUT/00030069.BSY of pid 4711").
std::string FlagStanding(const std::string& name, const platform::FileRole& role);

// Writes this process's pid and a line end to `copy`, a new file beside the
// flag's place, for a link to put it there whole: no other program sees the
// flag empty. A copy a killed run left is this station's own, and may still
// be a flag under its other name: a new file, not that one.
void WritePidCopy(const std::string& copy, const platform::FileRole& role);

}  // namespace tarnvel
