#include "passes/packet_bound_pass.h"

#include <string>
#include <utility>
#include <vector>

#include "fidonet/busy_flag.h"
#include "fidonet/held_packets.h"
#include "ground/fatal_error.h"
#include "ground/text.h"
#include "passes/held_message_gate.h"
#include "passes/packet_journal.h"
#include "passes/sysop_note.h"
#include "platform/console.h"
#include "platform/file.h"
#include "radio/import_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

std::string Line(std::string_view words) { return std::string(words) + std::string(kCrLf); }

HeldPlace PlaceOf(const RunSettings& settings) {
  const GatewayConfig& config = settings.config;
  std::vector<std::string> station_files{std::string(settings.control_file_name), config.DIRIN,
                                         config.DIROUT,
                                         config.INBOUND + settings.setup.inbound_packet_name};
  for (const StationFile* file : files::kFixedNames) station_files.emplace_back(file->name);
  return HeldPlace{config.OUTBOUND + settings.setup.hold_packet_name,
                   config.OUTBOUND + settings.setup.hold_claim_name,
                   config.OUTBOUND + settings.setup.hold_flow_name,
                   settings.setup.point,
                   config.PASSWORD,
                   config.HoldFlowEnabled,
                   std::move(station_files)};
}

void CutBackImportFile(const std::string& batch_name, std::int64_t length) {
  platform::File import = platform::File::Open(batch_name, platform::OpenMode::kReadWriteCreate,
                                               files::kImportFile.role);
  import.Truncate(length);
  import.Close();
}

// The batch of import records, this run's or one that waits from an earlier
// run, goes in place where the packet BBS has taken its last import file;
// otherwise it waits for a later run.
void PutImportInPlace(const RunSettings& settings) {
  ImportFile(settings.config.DIROUT).PutInPlace();
}

void EndQuietPass(const CounterLogAndConsole& records) {
  records.console.Write(std::string(platform::kNormalGrey) +
                        std::string(platform::kCursorToLine24));
  records.log.Append(EndTail());
}

// Nothing held had a header: what there was goes, and the run ends.
void EndWithoutMessages(const RunSettings& settings, const CounterLogAndConsole& records,
                        HeldPackets& held) {
  records.console.Write(Line("No Packet bound messages"));
  held.Remove();
  PutImportInPlace(settings);
  EndQuietPass(records);
}

// The point's files in use by another program: they wait for the next run.
void WaitForTheNextRun(const RunSettings& settings, const CounterLogAndConsole& records,
                       const std::string& standing) {
  ShowNote(records, "Point busy (" + standing + "): its packets wait for the next run");
  PutImportInPlace(settings);
  EndQuietPass(records);
}

void ReadHeldPackets(const RunSettings& settings, const CounterLogAndConsole& records);

}  // namespace

void RunPacketBoundPass(const RunSettings& settings, const CounterLogAndConsole& records) {
  records.console.Write(Line("Checking messages bound for Packet BBS"));
  // The point's files are this pass's only under its busy flag, removed on
  // every way out: with a mailer or tosser at them, they wait for the next run.
  BusyFlag flag = BusyFlag::Take(settings.config.OUTBOUND, settings.setup.point);
  if (!flag.taken()) return WaitForTheNextRun(settings, records, flag.standing());
  ReadHeldPackets(settings, records);
  flag.Release();
}

namespace {

void ReadHeldPackets(const RunSettings& settings, const CounterLogAndConsole& records) {
  HeldPackets held(PlaceOf(settings), [&records](std::string_view words, bool logged) {
    logged ? ShowNote(records, words) : records.console.Write(Line(VisibleText(words)));
  });
  if (!held.Open()) {
    // A tosser writing them holds its lock on them: nothing was touched.
    if (!held.locked().empty()) return WaitForTheNextRun(settings, records, held.locked());
    return EndWithoutMessages(settings, records, held);
  }

  const std::string batch_name = ImportFile::BatchNameWithoutFailing(settings.config.DIROUT);
  PacketJournal journal(held.hold_packet(), held.claim_left(), held.flow_name(),
                        settings.config.HoldFlowEnabled, batch_name, records.log.Length());
  const PacketResume& resume = journal.resume();
  if (resume.found) {
    ShowResume(records, resume.done,
               resume.PassOver(HeldPart::kHold) + resume.PassOver(HeldPart::kFlow),
               resume.logged_again);
  }
  if (resume.import_length >= 0) CutBackImportFile(batch_name, resume.import_length);
  if (resume.counter >= 0) records.counter.set_value(resume.counter);
  const std::int32_t first_number = records.counter.value();
  HeldMessageGate gate(settings, records, journal);
  const HeldPackets::Reading reading = [&gate](HeldPart part, PackedMessageReader& reader) {
    gate.GateAll(part, reader);
  };
  held.Read(reading);
  // Last, so that only the time of the commit below is left for a tosser
  // that appends to the claimed hold packet: what it appended goes too.
  held.ReadOn(reading);
  gate.Close();
  if (!held.read_any()) {
    journal.Close();
    return EndWithoutMessages(settings, records, held);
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
    journal.Done(gate.items(HeldPart::kHold), gate.items(HeldPart::kFlow), first_number,
                 records.counter.value());
    PutImportInPlace(settings);
    held.Remove();
    // The hold packet and the flow file gone for good, then the journal
    // forgets the run: next week's flow file of the same bytes is new. A
    // hold packet kept because it grew is the next run's to resume.
    platform::SyncDirectoryOf(held.hold_name(), files::kHoldPacket.role);
    if (!held.hold_kept()) journal.Retire();
    journal.Close();
  } catch (const FatalFailure&) {
    // Only while every input read is still there: a delete or rename that did
    // its work and still reported a failure (a lost reply on a network disk)
    // leaves no packet to deliver again, and the old counter would hand the
    // next packet's messages numbers the packet BBS has already seen.
    if (held.untouched()) {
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
