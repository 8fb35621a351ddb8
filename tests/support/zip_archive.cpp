#include "support/zip_archive.h"

#include <cstdint>

namespace tarnvel::testing {
namespace {

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  constexpr std::uint32_t kDosTime = 0x5000;  // 10:00:00
  constexpr std::uint32_t kDosDate = 0x5D96;  // 22 December 2026
  std::string archive;
  std::string directory;
  for (const auto& [name, bytes] : members) {
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const std::uint32_t crc = Crc32(bytes);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto name_length = static_cast<std::uint32_t>(name.size());
    Put32(archive, 0x04034B50);  // local file header
    Put16(archive, 10);          // version needed
    Put16(archive, 0);           // flags
    Put16(archive, 0);           // stored
    Put16(archive, kDosTime);
    Put16(archive, kDosDate);
    Put32(archive, crc);
    Put32(archive, size);
    Put32(archive, size);
    Put16(archive, name_length);
    Put16(archive, 0);
    archive += name + bytes;

    Put32(directory, 0x02014B50);  // central directory entry
    Put16(directory, 20);          // made by
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, kDosTime);
    Put16(directory, kDosDate);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, name_length);
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054B50);  // end of central directory
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(members.size()));
  Put16(archive, static_cast<std::uint32_t>(members.size()));
  Put32(archive, static_cast<std::uint32_t>(directory.size()));
  Put32(archive, directory_offset);
  Put16(archive, 0);
  return archive;
}

}  // namespace tarnvel::testing
