/*
 * Gathers facts about packets, directories and disk space without changing anything. Failed reads
 * and system calls come back as an empty optional or a shorter list, so a caller must test for a
 * value before using it. The functions share no state and need no order of calls.
 */
#include "tools/station_outbound.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "ground/text.h"

namespace tarnvel::tools {
namespace fs = std::filesystem;

namespace {

// Low byte first: 0x34 0x12 gives 52 + 256 * 18 = 4660. The casts keep bytes from 0x80 up from
// turning negative.
unsigned WordOf(const std::array<char, kPacketHeaderSize>& header, std::size_t offset) {
  return static_cast<unsigned char>(header[offset]) +
         256u * static_cast<unsigned char>(header[offset + 1]);
}

}  // namespace

std::optional<PacketHeaderFacts> ReadPacketHeader(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, kPacketHeaderSize> header{};
  // A file shorter than the header fails here, so no field is taken from a partial read.
  if (!in.read(header.data(), header.size())) return std::nullopt;
  if (WordOf(header, kPacketType) != kPacketTypeTwo) return std::nullopt;
  PacketHeaderFacts facts;
  facts.dest_net = WordOf(header, kDestNet);
  facts.dest_node = WordOf(header, kDestNode);
  facts.orig_net = WordOf(header, kOrigNet);
  facts.orig_node = WordOf(header, kOrigNode);
  const std::string_view field(header.data() + kPasswordOffset, kPasswordSize);
  // With no NUL in the field, find returns npos and the whole field is the password.
  facts.password = std::string(field.substr(0, field.find('\0')));
  std::copy(header.begin(), header.end(), facts.bytes.begin());
  return facts;
}

std::vector<fs::path> FilesIn(const fs::path& directory) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error code replaces exceptions: a directory that cannot be opened gives an empty list, and
  // a failure midway keeps the files found so far.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    // A separate error code, so that one entry that cannot be examined is skipped without ending
    // the loop.
    if (it->is_regular_file(kind_error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsSetAsideName(const fs::path& path) {
  const std::string extension = UpperCase(path.extension().string());
  if (extension == ".BAD") return true;
  return extension.size() == 4 && extension[1] == 'B' && extension[2] >= '0' &&
         extension[2] <= '9' && extension[3] >= '0' && extension[3] <= '9' && extension != ".B00";
}

std::optional<std::uint64_t> FreeBytes(const fs::path& path) {
  struct statvfs facts {};
  if (statvfs(path.c_str(), &facts) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening before
  // the multiplication avoids overflow where the fields are 32 bits.
  return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

std::optional<std::uint64_t> DeviceOf(const fs::path& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.st_dev);
}

std::string SizeText(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1536 bytes stay at 1.5 KiB, and 1048576 become 1.0 MiB. The bound on unit leaves larger values
  // in TiB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

}  // namespace tarnvel::tools
