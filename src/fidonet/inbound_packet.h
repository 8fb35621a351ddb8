#pragma once
// The inbound packet for the Phone BBS, kept well formed at every moment:
// each record goes out together with the closing 00 00 in one write, so a run
// that stops anywhere leaves a packet a tosser can read.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fidonet/packet_setup.h"
#include "platform/file.h"

namespace tarnvel {

inline constexpr std::int64_t kEmptyPacketSize = kPacketHeaderSize + 2;

class InboundPacket {
 public:
  // Told that a damaged packet `name` now has the name `aside`, before a
  // new one is begun.
  using SetAsideNotice = std::function<void(std::string_view name, std::string_view aside)>;

  // Opens or creates the packet. A new (or shorter than a header) file gets
  // the header and 00 00; an existing packet is appended to at its closing
  // bytes. One that lacks them is set aside, the caller told, and a new one
  // begun.
  static InboundPacket Begin(std::string name, const PacketSetup& setup,
                             const SetAsideNotice& set_aside);
  // Opens the packet that an interrupted run of the gateway was writing and
  // cuts it back to `closing_offset`, where its records ended and it gets
  // its closing 00 00 again: whatever that run began after them goes.
  static InboundPacket CutBack(std::string name, std::int64_t closing_offset);

  // Writes the record and the closing 00 00 over the current closing bytes.
  void Append(std::string_view record);
  // Syncs the packet when this run wrote to it, so it is on the disk before
  // the export file goes; closes it, and deletes it when it holds no message.
  void End();

  std::int64_t closing_offset() const { return closing_offset_; }
  // A packet this run created is put on the disk, its directory entry too,
  // so that a packet found missing later was taken, not lost.
  void SyncIfNew();

 private:
  InboundPacket(platform::File file, std::string name, std::int64_t closing_offset);
  static InboundPacket BeginOpened(platform::File file, std::string name, const PacketSetup& setup,
                                   const SetAsideNotice& set_aside);

  platform::File file_;
  std::string name_;
  std::int64_t closing_offset_;  // where the closing 00 00 stand
  std::string write_buffer_;     // the record and 00 00, reused from record to record
  bool appended_ = false;        // a record went in during this run
};

}  // namespace tarnvel
