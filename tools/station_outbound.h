#pragma once
// What lies in a station's packet directories beside the files a run reads:
// packets for the point under another name, files set aside for the sysop,
// the free space of a file system. Looks only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnvel::tools {

struct PacketHeaderFacts {
  unsigned dest_net = 0;
  unsigned dest_node = 0;
  unsigned orig_net = 0;
  unsigned orig_node = 0;
  std::string password;  // the field up to its first zero byte
  std::array<std::uint8_t, 58> bytes{};
};

// The header of a type-2 packet at the start of the file; nothing for a
// shorter file or another type.
std::optional<PacketHeaderFacts> ReadPacketHeader(const std::filesystem::path& path);

// Regular files of `directory` (not below it), sorted by name; none when it
// cannot be read.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& directory);

// Whether a name is one a tosser or the gateway sets a damaged packet aside
// under: ".BAD", or ".B01" to ".B99", any case.
bool IsSetAsideName(const std::filesystem::path& path);

// Bytes free to the user on the file system that holds `path`.
std::optional<std::uint64_t> FreeBytes(const std::filesystem::path& path);
// The same file system as another path: same device.
std::optional<std::uint64_t> DeviceOf(const std::filesystem::path& path);

// "12.3 GiB", "512 KiB", "77 bytes".
std::string SizeText(std::uint64_t bytes);

}  // namespace tarnvel::tools
