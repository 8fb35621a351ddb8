#pragma once
// The inbound packet for the Phone BBS. A tosser may take a packet under its
// name at any moment, so the run's packet is built under a name no tosser
// takes, beside it, and well formed at every moment: records gather in
// memory and go out whole, several in one write that ends with the closing
// 00 00 (over the ones before); once synced, it is moved
// under the packet name where that is free, else under another packet name
// of the same directory. A packet a tosser may be reading is never written.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fidonet/packet_setup.h"
#include "platform/file.h"
#include "platform/gathered_output.h"

namespace tarnvel {

inline constexpr std::int64_t kEmptyPacketSize = kPacketHeaderSize + 2;

class InboundPacket final : public platform::GatheredOutput {
 public:
  // Told that a damaged packet `name` now has the name `aside`.
  using SetAsideNotice = std::function<void(std::string_view name, std::string_view aside)>;

  // The name the run's packet is built under beside the packet `name`: its
  // last character "$" ("00030064.PK$"), which no tosser takes for a packet.
  static std::string BuildingName(std::string_view name);

  // Begins the run's packet under its building name: the header and 00 00,
  // whatever an earlier run left there. A damaged packet under `name` (one
  // that lacks its closing bytes) is set aside and the caller told, so the
  // tosser does not stumble over it; a whole one is left to the tosser.
  static InboundPacket Begin(std::string name, const PacketSetup& setup,
                             const SetAsideNotice& set_aside);
  // Opens the packet that an interrupted run of the gateway was building and
  // cuts it back to `closing_offset`, where its records ended and it gets
  // its closing 00 00 again: whatever that run began after them goes.
  static InboundPacket CutBack(std::string name, std::int64_t closing_offset);

  // Gathers the record, to go out with the ones before it; where it would
  // not fit in the buffer, those go out first (platform::MakeRoomForRecord).
  void Append(std::string_view record);
  // Writes the gathered records and the closing 00 00 over the current
  // closing bytes, in one write; a failure cuts the packet back to where
  // they began, with its closing bytes, and they are not tried again.
  void WriteGathered() override;
  // Writes what is gathered and syncs the packet when this run wrote to it,
  // so it is on the disk before it is moved into place; closes it.
  void Finish();
  // After Finish: moves the packet under its name where that is free, else
  // under a new "XXXXXXXX.PKT" of the same directory, and syncs the
  // directory; deletes it when it holds no message. The name it went under,
  // empty when none.
  std::string PutInPlace();

  // Where the records end, the gathered ones too.
  std::int64_t closing_offset() const {
    return written_end_ + static_cast<std::int64_t>(gathered_.size());
  }
  bool holds_messages() const { return closing_offset() + 2 > kEmptyPacketSize; }
  // A packet this run created is put on the disk, its directory entry too,
  // so that a packet found missing later was moved into place, not lost.
  void SyncIfNew();

 private:
  InboundPacket(platform::File file, std::string name, std::int64_t closing_offset);

  platform::File file_;
  std::string name_;          // the packet name; the file is under its building name
  std::int64_t written_end_;  // where the closing 00 00 stand in the file
  std::string gathered_;      // records not yet written, reused from write to write
  bool appended_ = false;     // a record went in during this run
};

}  // namespace tarnvel
