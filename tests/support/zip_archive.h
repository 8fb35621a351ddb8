#pragma once
// ZIP archives written byte by byte, as ARCmail bundles are: each member
// stored (no compression) or deflated, local headers, central directory and
// its end. Independent of the archive library the gateway reads them with.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnvel::testing {

// A member as the archive holds it.
struct ZipMember {
  std::string name;
  std::string packed;      // the bytes after its local header
  unsigned method = 0;     // 0 stored, 8 deflated, 12 bzip2
  std::uint32_t crc = 0;   // of the expanded bytes
  std::uint32_t size = 0;  // expanded size, as both headers say
};

ZipMember StoredMember(const std::string& name, const std::string& bytes);
// `bytes` and then `zeros` NUL bytes, deflated with the fixed codes: a run of
// zeros packs to about 1/160 of its length, so a member expanding past any
// limit costs little to write.
ZipMember DeflatedMember(const std::string& name, const std::string& bytes, std::uint32_t zeros);

std::string ZipArchiveOf(const std::vector<ZipMember>& members);
// Members in order: name and bytes, stored.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace tarnvel::testing
