/*
 * Renames a packet to the first free bad-packet name beside it and ends the run when none is left.
 * The base name is cut twice: from the resolved path, which is renamed, and from the caller's
 * spelling, which is returned.
 */
#include "fidonet/set_aside.h"

#include <string>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "platform/dos_names.h"

namespace tarnvel {

std::string SetAside(std::string_view name, const platform::FileRole& role) {
  const std::string path = platform::ResolveName(name, role, loc::kRename);
  const std::string name_text(name);
  // The extension starts after the last dot of the last component.
  auto base_of = [](const std::string& text) {
    const std::size_t separator = text.find_last_of("/\\:");
    const std::size_t dot = text.find_last_of('.');
    // A dot before the last separator belongs to a directory, so "in.dir/packet" keeps its whole
    // text as base.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
      return text;
    return text.substr(0, dot);
  };
  const std::string path_base = base_of(path);
  const std::string name_base = base_of(name_text);
  for (int number = 0; number < 100; ++number) {
    std::string extension = ".BAD";
    // 1 gives ".B01" and 10 gives ".B10", so the extension stays at three characters.
    if (number > 0) extension = (number < 10 ? ".B0" : ".B") + std::to_string(number);
    const std::string target = path_base + extension;
    if (platform::TakenInAnyCaseFailedLookUpTaken(target)) continue;
    platform::RenamePath(path, target, name, role);
    return name_base + extension;
  }
  FatalError(code::kFileSystem, role.location_base + loc::kRename,
             PlainWords(loc::kRename, role.what, name, code::kFileSystem) +
                 " (every name from .BAD to .B99 is taken)");
}

}  // namespace tarnvel
