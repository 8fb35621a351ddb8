#pragma once
// What the Packet-BBS-bound pass does with each packed message it reads, from
// the hold packet or a packet the hold flow file lists: a known sender's
// message to an "@" address goes to the import file with the next number,
// any other stays on the FidoNet side.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fidonet/held_packets.h"
#include "fidonet/packed_message_reader.h"
#include "passes/packet_journal.h"
#include "passes/pass_inputs.h"
#include "passes/record_outputs.h"
#include "passes/sysop_note.h"
#include "radio/bulletin_list.h"
#include "radio/import_file.h"
#include "radio/import_record.h"
#include "radio/user_list.h"

namespace tarnvel {

class HeldMessageGate {
 public:
  HeldMessageGate(const RunSettings& settings, const CounterLogAndConsole& records,
                  PacketJournal& journal)
      : settings_(settings),
        records_(records),
        journal_(journal),
        first_number_(records.counter.value()),
        import_file_(settings.config.DIROUT),
        outputs_({&import_file_}, [&journal] { journal.Written(); }) {}

  // Every message the reader yields, to the packet's end; they come from
  // `part`, whose first ones the journal's resume passes over.
  void GateAll(HeldPart part, PackedMessageReader& reader);
  // Writes what is gathered, syncs and closes the import file.
  void Close() {
    outputs_.WriteGathered();
    import_file_.Close();
  }
  // Messages read from a part, those passed over among them.
  std::int64_t items(HeldPart part) const { return items_[static_cast<int>(part)]; }

 private:
  void PassOn(const HeldMessage& message, const std::string& sender, std::int64_t item);

  const RunSettings& settings_;
  const CounterLogAndConsole& records_;
  PacketJournal& journal_;
  const std::int32_t first_number_;  // the counter as the pass began
  HeldPart part_ = HeldPart::kHold;
  std::int64_t items_[kHeldParts] = {0, 0};
  std::string record_;  // reused from record to record
  std::string shown_;   // the console line, the same
  // Each list is read once, at the first message that needs it.
  std::optional<UserList> users_;
  BulletinList bulletins_;
  ImportFile import_file_;
  RecordOutputs outputs_;  // after the import file: written out before it goes
};

}  // namespace tarnvel
