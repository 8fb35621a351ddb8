#include "fidonet/inbound_packet.h"

#include <array>
#include <cstdio>
#include <optional>

#include "fidonet/set_aside.h"
#include "ground/checksum.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kPacketRole = files::kInboundPacket.role;
constexpr std::string_view kClosingBytes{"\0\0", 2};
// New packet names tried when the packet name is taken.
constexpr int kOtherNames = 256;

bool EndsInClosingBytes(platform::File& file, std::int64_t length) {
  return file.ReadAt(length - 2, kClosingBytes.size()) == kClosingBytes;
}

// A packet under the name that a tosser would set aside as bad: a header
// with no room for the closing bytes, or none at its end.
bool Damaged(std::string_view name) {
  if (!platform::ExistsFailedLookUpFatal(name, kPacketRole)) return false;
  std::optional<platform::File> opened;
  try {
    opened.emplace(platform::File::Open(name, platform::OpenMode::kReadOnly, kPacketRole));
  } catch (const FatalFailure&) {
    // The tosser took it in between: nothing there to stumble over.
    if (!platform::ExistsFailedLookUpFatal(name, kPacketRole)) return false;
    throw;
  }
  platform::File& file = *opened;
  const std::int64_t length = file.Length();
  const bool damaged = length >= static_cast<std::int64_t>(kPacketHeaderSize) &&
                       (length < kEmptyPacketSize || !EndsInClosingBytes(file, length));
  file.Close();
  return damaged;
}

// `name` with its last component "XXXXXXXX.PKT", eight hex digits.
std::string OtherName(std::string_view name, std::uint32_t number) {
  const std::size_t separator = name.find_last_of("/\\:");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "%08X.PKT", number);
  return std::string(name.substr(0, start)) + digits.data();
}

}  // namespace

std::string InboundPacket::BuildingName(std::string_view name) {
  std::string building(name);
  if (!building.empty()) building.back() = '$';
  return building;
}

InboundPacket::InboundPacket(platform::File file, std::string name, std::int64_t closing_offset)
    : file_(std::move(file)), name_(std::move(name)), written_end_(closing_offset) {}

InboundPacket InboundPacket::Begin(std::string name, const PacketSetup& setup,
                                   const SetAsideNotice& set_aside) {
  if (Damaged(name)) set_aside(name, SetAside(name, kPacketRole));
  const std::string building = BuildingName(name);
  platform::File file =
      platform::File::Open(building, platform::OpenMode::kReadWriteCreate, kPacketRole);
  std::string header(setup.PacketHeader.begin(), setup.PacketHeader.end());
  header += kClosingBytes;
  try {
    if (file.Length() > 0) file.Truncate(0);
    file.WriteWholeAt(0, header);
  } catch (const FatalFailure&) {
    // A packet that never got its header holds nothing: it goes. Best
    // effort; the first failure is the one reported.
    try {
      file.Close();
      platform::DeleteFile(building, kPacketRole);
    } catch (const FatalFailure&) {
    }
    throw;
  }
  return InboundPacket(std::move(file), std::move(name), kEmptyPacketSize - 2);
}

InboundPacket InboundPacket::CutBack(std::string name, std::int64_t closing_offset) {
  platform::File file =
      platform::File::Open(BuildingName(name), platform::OpenMode::kReadWriteCreate, kPacketRole);
  file.Truncate(closing_offset);
  file.WriteWholeAt(closing_offset, kClosingBytes);
  return InboundPacket(std::move(file), std::move(name), closing_offset);
}

void InboundPacket::Append(std::string_view record) {
  // The closing bytes go out with the records, in the same buffer.
  platform::MakeRoomForRecord(gathered_, record.size() + kClosingBytes.size(), *this);
  gathered_ += record;
  appended_ = true;
}

void InboundPacket::WriteGathered() {
  if (gathered_.empty()) return;
  // The records end where the closing bytes after them begin.
  gathered_ += kClosingBytes;
  written_end_ = file_.WriteGatheredAt(written_end_, gathered_, kClosingBytes) -
                 static_cast<std::int64_t>(kClosingBytes.size());
}

void InboundPacket::SyncIfNew() {
  if (file_.created()) file_.Sync();
}

void InboundPacket::Finish() {
  WriteGathered();
  if (appended_) file_.Sync();
  file_.Close();
}

std::string InboundPacket::PutInPlace() {
  const std::string building = BuildingName(name_);
  if (!holds_messages()) {
    platform::DeleteFile(building, kPacketRole);
    return {};
  }
  std::string target = name_;
  // The other names follow from the packet name, the same on every run, so
  // a station's packets keep to a few names a sysop can tell for its own.
  std::uint32_t number = Crc32(name_);
  for (int tried = 0; !platform::MoveToFreeName(building, target, kPacketRole); ++tried) {
    if (tried == kOtherNames) {
      FatalError(code::kFileSystem, kPacketRole.location_base + loc::kRename,
                 PlainWords(loc::kRename, kPacketRole.what, building, code::kFileSystem) +
                     " (the packet name and " + std::to_string(kOtherNames) + " others are taken)");
    }
    target = OtherName(name_, number++);
  }
  // In place for good before the export file it came from goes.
  platform::SyncDirectoryOf(target, kPacketRole);
  return target;
}

}  // namespace tarnvel
