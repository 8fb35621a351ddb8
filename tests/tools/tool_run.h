#pragma once
// Black-box runs of the sysop tools: the built binary in a directory, with a
// few environment variables set over the test's own, its output kept whole.
// TARNVEL_RUN_UNDER puts a checker such as valgrind in front, as for the
// gateway's own runs.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/station.h"

namespace tarnvel::testing {

inline std::string ViewBinary() { return TARNVEL_VIEW_BINARY; }
inline std::string CheckBinary() { return TARNVEL_CHECK_BINARY; }
inline std::string StatsBinary() { return TARNVEL_STATS_BINARY; }

inline RunResult RunTool(const std::string& binary, const std::filesystem::path& directory,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment = {
                             {"LC_ALL", "C"}}) {
  return RunBuilt(binary, directory, args, environment);
}

// Whether every byte is printable ASCII or a line end: nothing a terminal
// would act on.
inline bool OnlyPrintable(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte >= 0x7F) return false;
  }
  return true;
}

}  // namespace tarnvel::testing
