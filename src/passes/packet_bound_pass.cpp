#include "passes/packet_bound_pass.h"

#include <optional>
#include <string>

#include "fidonet/busy_flag.h"
#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "fidonet/set_aside.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "passes/held_message_gate.h"
#include "passes/hold_flow_stage.h"
#include "passes/packet_journal.h"
#include "passes/sysop_note.h"
#include "platform/console.h"
#include "platform/file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kHoldPacketRole = files::kHoldPacket.role;

std::string Line(std::string_view words) { return std::string(words) + std::string(kCrLf); }

// With a password set, a hold packet the Phone BBS did not write is not read.
bool ForeignPacket(const RunSettings& settings, platform::File& packet) {
  if (settings.config.PASSWORD.empty()) return false;
  const std::string header = packet.ReadAt(0, kPacketHeaderSize);
  return !CarriesPassword({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()},
                          settings.config.PASSWORD);
}

void ShowResume(const RunRecords& records, const PacketResume& resume) {
  const std::int64_t handed_over =
      resume.pass_over[PacketJournal::kHoldPart] + resume.pass_over[PacketJournal::kFlowPart];
  ShowNote(records, resume.done        ? std::string("Interrupted run found: its messages went")
                    : handed_over == 0 ? std::string("Interrupted run found: its messages go again")
                                       : "Interrupted run found: " + std::to_string(handed_over) +
                                             " handed over already, the rest go again");
}

void CutBackImportFile(const RunSettings& settings, std::int64_t length) {
  platform::File import = platform::File::Open(
      settings.config.DIROUT, platform::OpenMode::kReadWriteCreate, files::kImportFile.role);
  import.Truncate(length);
  import.Close();
}

void EndWithoutMessages(const RunRecords& records) {
  records.console.Write(std::string(platform::kNormalGrey) +
                        std::string(platform::kCursorToLine24));
  records.log.Append(EndTail());
}

void ReadHeldPackets(const RunSettings& settings, const RunRecords& records);

}  // namespace

void RunPacketBoundPass(const RunSettings& settings, const RunRecords& records) {
  records.console.Write(Line("Checking messages bound for Packet BBS"));
  // The point's files are this pass's only under its busy flag, removed on
  // every way out: with a mailer or tosser at them, they wait for the next run.
  BusyFlag flag = BusyFlag::Take(settings.config.OUTBOUND, settings.setup.point);
  if (!flag.taken()) {
    ShowNote(records, "Point busy (" + flag.standing() + "): its packets wait for the next run");
    EndWithoutMessages(records);
    return;
  }
  ReadHeldPackets(settings, records);
  flag.Release();
}

namespace {

void ReadHeldPackets(const RunSettings& settings, const RunRecords& records) {
  const std::string name = settings.config.OUTBOUND + settings.setup.hold_packet_name;
  platform::File packet =
      platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kHoldPacketRole);

  bool hold_read = packet.Length() >= static_cast<std::int64_t>(kPacketHeaderSize);
  bool hold_gone = false;
  if (hold_read && ForeignPacket(settings, packet)) {
    packet.Close();
    const std::string aside = SetAside(name, kHoldPacketRole);
    ShowNote(records, "Hold packet set aside as " + aside + " (password mismatch)");
    hold_read = false;
    hold_gone = true;
  }
  if (!hold_read && !settings.config.HoldFlowEnabled) {
    if (!hold_gone) packet.Close();
    records.console.Write(Line("No Packet bound messages"));
    if (!hold_gone) platform::DeleteFile(name, kHoldPacketRole);
    EndWithoutMessages(records);
    return;
  }
  if (!hold_read && !hold_gone) {
    packet.Close();
    platform::DeleteFile(name, kHoldPacketRole);
  }

  PacketJournal journal(hold_read ? &packet : nullptr,
                        settings.config.OUTBOUND + settings.setup.hold_flow_name,
                        settings.config.HoldFlowEnabled, settings.config.DIROUT);
  const PacketResume& resume = journal.resume();
  if (resume.found) ShowResume(records, resume);
  if (resume.import_length >= 0) CutBackImportFile(settings, resume.import_length);
  if (resume.counter >= 0) records.counter.set_value(resume.counter);
  const std::int32_t first_number = records.counter.value();
  HeldMessageGate gate(settings, records, journal);
  std::optional<PackedMessageReader> reader;
  gate.BeginPart(PacketJournal::kHoldPart, resume.pass_over[PacketJournal::kHoldPart]);
  if (hold_read) {
    reader.emplace(packet);
    reader->Start();
    gate.GateAll(*reader);
  }
  // The packets the flow file lists come after the hold packet, so its
  // messages keep their numbers whatever the flow file holds.
  gate.BeginPart(PacketJournal::kFlowPart, resume.pass_over[PacketJournal::kFlowPart]);
  HoldFlowStage flow(settings, records);
  if (settings.config.HoldFlowEnabled) flow.Read(gate);
  gate.Close();
  if (hold_read) packet.Close();
  if (!hold_read && !flow.read_any()) {
    journal.Close();
    records.console.Write(Line("No Packet bound messages"));
    flow.Rewrite();
    flow.RemoveRead();
    EndWithoutMessages(records);
    return;
  }
  records.console.Write(Line("No more msgs"));

  // The counter goes to disk before any input goes away: a run that dies in
  // between hands out new numbers again rather than reusing ones the packet
  // BBS has already seen. When the counter cannot be written cleanly or the
  // first input cannot be removed, the old counter is put back, so the rerun
  // delivers the same messages under the same numbers and the packet BBS can
  // drop them as duplicates.
  try {
    records.counter.Store();
    // From here on the inputs go: the journal says so first, so that a run
    // that stops on the way takes nothing read for undelivered.
    journal.Done(gate.items(PacketJournal::kHoldPart), gate.items(PacketJournal::kFlowPart),
                 first_number, records.counter.value());
    // The flow file first: its one rename takes every listed packet out of
    // the next run at once.
    flow.Rewrite();
    if (hold_read && reader->end() == PacketEnd::kDamaged) {
      // The unread messages stay for the sysop.
      const std::string aside = SetAside(name, kHoldPacketRole);
      records.console.Write(
          Line("Damaged hold packet set aside as " + aside + " (" + reader->damage() + ")"));
    } else if (hold_read) {
      platform::DeleteFile(name, kHoldPacketRole);
    }
    flow.RemoveRead();
    // The hold packet and the flow file gone for good, then the journal
    // forgets the run: next week's flow file of the same bytes is new.
    platform::SyncDirectoryOf(name, kHoldPacketRole);
    journal.Retire();
    journal.Close();
  } catch (const FatalFailure&) {
    // Only while every input read is still there: a delete or rename that did
    // its work and still reported a failure (a lost reply on a network disk)
    // leaves no packet to deliver again, and the old counter would hand the
    // next packet's messages numbers the packet BBS has already seen.
    if ((!hold_read || platform::FileExists(name)) && flow.untouched()) {
      records.counter.set_value(first_number);
      try {
        records.counter.Store();
      } catch (const FatalFailure&) {
        // The report names the first failure; the rerun then numbers anew.
      }
    }
    throw;
  }
  records.console.Write(platform::kNormalGrey);
  records.log.Append(EndTail());
}

}  // namespace
}  // namespace tarnvel
