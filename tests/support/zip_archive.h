#pragma once
// ZIP archives written byte by byte, as ARCmail bundles are: each member
// stored (no compression), local headers, central directory and its end.
// Independent of the archive library the gateway reads them with.

#include <string>
#include <utility>
#include <vector>

namespace tarnvel::testing {

// Members in order: name and bytes.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace tarnvel::testing
