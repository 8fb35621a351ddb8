#include "fidonet/inbound_packet.h"

#include "fidonet/set_aside.h"
#include "ground/fatal_error.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kPacketRole = files::kInboundPacket.role;
constexpr std::string_view kClosingBytes{"\0\0", 2};

bool EndsInClosingBytes(platform::File& file, std::int64_t length) {
  return file.ReadAt(length - 2, kClosingBytes.size()) == kClosingBytes;
}

}  // namespace

InboundPacket::InboundPacket(platform::File file, std::string name, std::int64_t closing_offset)
    : file_(std::move(file)), name_(std::move(name)), closing_offset_(closing_offset) {}

InboundPacket InboundPacket::Begin(std::string name, const PacketSetup& setup,
                                   const SetAsideNotice& set_aside) {
  platform::File file =
      platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kPacketRole);
  try {
    return BeginOpened(std::move(file), name, setup, set_aside);
  } catch (const FatalFailure&) {
    // A packet that never got its header holds nothing, but a tosser would
    // set it aside as bad: it goes. Best effort; the first failure is the one
    // reported.
    try {
      platform::File again = platform::File::Open(name, platform::OpenMode::kReadOnly, kPacketRole);
      const bool headerless = again.Length() < static_cast<std::int64_t>(kPacketHeaderSize);
      again.Close();
      if (headerless) platform::DeleteFile(name, kPacketRole);
    } catch (const FatalFailure&) {
    }
    throw;
  }
}

InboundPacket InboundPacket::BeginOpened(platform::File file, std::string name,
                                         const PacketSetup& setup,
                                         const SetAsideNotice& set_aside) {
  std::int64_t length = file.Length();
  if (length >= static_cast<std::int64_t>(kPacketHeaderSize) &&
      (length < kEmptyPacketSize || !EndsInClosingBytes(file, length))) {
    // Writing at length - 2 would damage a header or a message: keep it whole.
    file.Close();
    const std::string aside = SetAside(name, kPacketRole);
    set_aside(name, aside);
    file = platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kPacketRole);
    length = file.Length();
  }
  if (length < static_cast<std::int64_t>(kPacketHeaderSize)) {
    if (length > 0) file.Truncate(0);
    std::string header(setup.PacketHeader.begin(), setup.PacketHeader.end());
    header += kClosingBytes;
    file.WriteWholeAt(0, header);
    length = kEmptyPacketSize;
  }
  return InboundPacket(std::move(file), std::move(name), length - 2);
}

InboundPacket InboundPacket::CutBack(std::string name, std::int64_t closing_offset) {
  platform::File file =
      platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kPacketRole);
  file.Truncate(closing_offset);
  file.WriteWholeAt(closing_offset, kClosingBytes);
  return InboundPacket(std::move(file), std::move(name), closing_offset);
}

void InboundPacket::Append(std::string_view record) {
  // One buffer for the pass: record and closing bytes go out in one write.
  write_buffer_.assign(record);
  write_buffer_ += kClosingBytes;
  file_.WriteWholeAt(closing_offset_, write_buffer_, kClosingBytes);
  closing_offset_ += static_cast<std::int64_t>(record.size());
  appended_ = true;
}

void InboundPacket::SyncIfNew() {
  if (file_.created()) file_.Sync();
}

void InboundPacket::End() {
  const bool empty = closing_offset_ + 2 == kEmptyPacketSize;
  if (appended_) file_.Sync();
  file_.Close();
  if (empty) platform::DeleteFile(name_, kPacketRole);
}

}  // namespace tarnvel
