#include "passes/packet_bound_pass.h"

#include <optional>
#include <string>

#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "frame/console.h"
#include "frame/fatal_error.h"
#include "frame/locations.h"
#include "passes/held_message_gate.h"
#include "passes/hold_flow_stage.h"
#include "platform/file_system.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kHoldPacketRole{"hold packet", loc::kHoldPacket};

std::string Line(std::string_view words) { return std::string(words) + std::string(kCrLf); }

// With a password set, a hold packet the Phone BBS did not write is not read.
bool ForeignPacket(RunState& run, platform::File& packet) {
  if (run.config.PASSWORD.empty()) return false;
  const std::string header = packet.ReadAt(0, kPacketHeaderSize);
  return !CarriesPassword({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()},
                          run.config.PASSWORD);
}

void EndWithoutMessages(RunState& run) {
  run.console.Write(std::string(kNormalGrey) + std::string(kCursorToLine24));
  run.log.Append(EndTail());
}

}  // namespace

void RunPacketBoundPass(RunState& run) {
  run.console.Write(Line("Checking messages bound for Packet BBS"));
  const std::string name = run.config.OUTBOUND + run.setup.hold_packet_name;
  platform::File packet = platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kHoldPacketRole);

  bool hold_read = packet.Length() >= static_cast<std::int64_t>(kPacketHeaderSize);
  bool hold_gone = false;
  if (hold_read && ForeignPacket(run, packet)) {
    packet.Close();
    const std::string aside = platform::SetAside(name, kHoldPacketRole);
    ShowNote(run, "Hold packet set aside as " + aside + " (password mismatch)");
    hold_read = false;
    hold_gone = true;
  }
  if (!hold_read && !run.config.HoldFlowEnabled) {
    if (!hold_gone) packet.Close();
    run.console.Write(Line("No Packet bound messages"));
    if (!hold_gone) platform::DeleteFile(name, kHoldPacketRole);
    EndWithoutMessages(run);
    return;
  }
  if (!hold_read && !hold_gone) {
    packet.Close();
    platform::DeleteFile(name, kHoldPacketRole);
  }

  const std::int32_t first_number = run.counter.value();
  HeldMessageGate gate(run);
  std::optional<PackedMessageReader> reader;
  if (hold_read) {
    reader.emplace(packet);
    reader->Start();
    gate.GateAll(*reader);
  }
  HoldFlowStage flow(run);
  if (run.config.HoldFlowEnabled) flow.Read(gate);
  gate.Close();
  if (hold_read) packet.Close();
  if (!hold_read && !flow.read_any()) {
    run.console.Write(Line("No Packet bound messages"));
    flow.Commit();
    EndWithoutMessages(run);
    return;
  }
  run.console.Write(Line("No more msgs"));

  // The counter goes to disk before any input goes away: a run that dies in
  // between hands out new numbers again rather than reusing ones the packet
  // BBS has already seen. When the counter cannot be written cleanly or the
  // first input cannot be removed, the old counter is put back, so the rerun
  // delivers the same messages under the same numbers and the packet BBS can
  // drop them as duplicates.
  try {
    run.counter.Store();
    if (hold_read && reader->end() == PacketEnd::kDamaged) {
      // The unread messages stay for the sysop.
      const std::string aside = platform::SetAside(name, kHoldPacketRole);
      run.console.Write(Line("Damaged hold packet set aside as " + aside + " (" + reader->damage() + ")"));
    } else if (hold_read) {
      platform::DeleteFile(name, kHoldPacketRole);
    }
    flow.Commit();
  } catch (const FatalFailure&) {
    // Only while every input read is still there: a delete or rename that did
    // its work and still reported a failure (a lost reply on a network disk)
    // leaves no packet to deliver again, and the old counter would hand the
    // next packet's messages numbers the packet BBS has already seen.
    if ((!hold_read || platform::FileExists(name)) && flow.untouched()) {
      run.counter.set_value(first_number);
      try {
        run.counter.Store();
      } catch (const FatalFailure&) {
        // The report names the first failure; the rerun then numbers anew.
      }
    }
    throw;
  }
  run.console.Write(kNormalGrey);
  run.log.Append(EndTail());
}

}  // namespace tarnvel
