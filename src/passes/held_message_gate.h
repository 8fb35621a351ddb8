#pragma once
// What the Packet-BBS-bound pass does with each packed message it reads, from
// the hold packet or a packet the hold flow file lists: a known sender's
// message to an "@" address goes to the import file with the next number,
// any other stays on the FidoNet side.

#include <optional>
#include <string_view>

#include "fidonet/packed_message_reader.h"
#include "passes/pass_inputs.h"
#include "radio/bulletin_list.h"
#include "radio/import_record.h"
#include "radio/user_list.h"

namespace tarnvel {

class HeldMessageGate {
 public:
  HeldMessageGate(const RunSettings& settings, const RunRecords& records)
      : settings_(settings), records_(records), import_file_(settings.config.DIROUT) {}

  // Every message the reader yields, to the packet's end.
  void GateAll(PackedMessageReader& reader);
  void Close() { import_file_.Close(); }

 private:
  const RunSettings& settings_;
  const RunRecords& records_;
  // Each list is read once, at the first message that needs it.
  std::optional<UserList> users_;
  BulletinList bulletins_;
  ImportFile import_file_;
};

// A line for the sysop about a file the pass was handed, on the console and
// in the log.
void ShowNote(const RunRecords& records, std::string_view words);

}  // namespace tarnvel
