#pragma once
// The journal of the Packet-BBS-bound pass. Its inputs come in two parts:
// the hold packet, then the packets the hold flow file lists; every message
// read is one item, numbered within its part. The import records gather and
// go out several at once: after each write, the journal holds the gated
// message in hand, its part and item, its number and the import file's
// length before it, all on file by then; the start record holds both inputs, the import
// file and the counter as the pass found them. Once every output is synced
// and the counter stored, and before any input goes, the start record is
// written again as done, with the items of each part.
//
// When the journal names a run of these same inputs that did not end, the
// pass resumes it: with the import file still as that run left it, it is
// cut back to where the run began, the counter put back, and the run's
// messages go again under the same numbers; with the import file taken by
// the packet BBS, the messages before the one in hand at the last write are
// passed over and that one goes again under its number. A run that was done passes over
// every message of an input still there, which then goes as usual. The flow
// file counts as the same only while every file it lists holds what it held;
// a hold packet read under its claim name only while that claim stands
// from the run before (a hold packet claimed anew is another).
// Once the inputs are gone the run is retired and matches nothing more. Each
// case, row by row: tests/passes/journal_resume_test.cpp.

#include <array>
#include <cstdint>
#include <string>

#include "fidonet/held_packets.h"
#include "station/file_mark.h"
#include "station/journal.h"

namespace tarnvel {

struct PacketResume {
  bool found = false;
  bool done = false;                            // that run had handed over all it read
  std::int64_t pass_over[kHeldParts] = {0, 0};  // items of each part handed over already
  std::int64_t import_length = -1;              // cut the import file back to this; -1: as it is
  std::int32_t counter = -1;                    // the counter to go on from; -1: as loaded
  // Cut back to where it began: how many of the messages going again that
  // run had logged (0 when none or not known).
  std::int64_t logged_again = 0;

  std::int64_t PassOver(HeldPart part) const { return pass_over[static_cast<int>(part)]; }
};

class PacketJournal {
 public:
  // Opens the journal and marks the inputs (the hold packet open, or absent;
  // the flow file by name when the station reads one). `claim_left`: the
  // hold packet is a claim that stood when the run began, not one it made.
  // `log_length`: where the activity log ends (-1: no log).
  PacketJournal(platform::File* hold_packet, bool claim_left, const std::string& flow_name,
                bool flow_enabled, const std::string& import_name, std::int64_t log_length);

  const PacketResume& resume() const { return resume_; }
  bool started() const { return started_; }
  // Before a gated message's record: the part, its item, the items of each
  // part read so far, its number and the import file's length before it
  // (the gathered records too); `import` marks the import file up to where
  // the run's first record goes (asked for only before the first). Hold
  // items come after flow items where the hold packet grew while the flow
  // file's packets were read.
  void BeforeGated(HeldPart part, std::int64_t item, std::int64_t hold_items,
                   std::int64_t flow_items, std::int32_t number, std::int32_t first_number,
                   const FileMark& import, std::int64_t import_end);
  // The import file wrote what it gathered: the message in hand, as
  // BeforeGated last gave it, is stored as the latest step.
  void Written();
  // Every output synced and the counter stored: the inputs may go.
  // `counter` is the counter after the run, which a resumed run goes on from.
  void Done(std::int64_t hold_items, std::int64_t flow_items, std::int32_t first_number,
            std::int32_t counter);
  // The inputs are gone for good: the journal names the run no more.
  void Retire() { journal_.Retire(JournalSide::kToPacket); }
  void Close() { journal_.Close(); }

 private:
  void WriteStart();

  Journal journal_;
  FileMark hold_mark_;
  bool hold_read_ = false;
  FileMark flow_mark_;
  std::uint32_t listed_mark_ = 0;  // what the files the flow file lists held
  FileMark import_mark_;
  std::int32_t first_number_ = 0;
  std::int64_t log_at_ = 0;
  PacketResume resume_;
  bool started_ = false;
  std::array<JournalField, 6> step_{};  // the message in hand, until stored
  std::size_t step_fields_ = 5;         // of them, in the step
  bool step_stored_ = true;
};

}  // namespace tarnvel
