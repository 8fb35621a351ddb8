#pragma once
// The journal of the Phone-BBS-bound pass. Every message or rejected span of
// the export file is one item, numbered in file order. The outputs gather
// their records and write several at once: after each write, the journal
// holds the item in hand and the lengths of the inbound packet and the
// reject file before it, all on file by then (the step before each write is
// the one after the write before); the start record holds the export file
// and both outputs as the pass found them (the packet under the name it is
// built under). Once both outputs are synced, and before the packet is
// moved into place, the done record holds the items and the packet.
//
// When the journal names a run of this same export file that did not end,
// the pass resumes it: with both outputs still as that run left them, they
// are cut back to where it began and its items go again; with one taken
// away (a tosser tossed the packet, the sysop moved the reject file), the
// items before the one in hand at the last write are passed over, and the
// output still there is cut back to where that one began. A run that was done passes
// over every item it read; its packet, still there, is moved into place
// with what the export file gained since. Each case, row by row:
// tests/passes/journal_resume_test.cpp.

#include <array>
#include <cstdint>
#include <string_view>

#include "station/file_mark.h"
#include "station/journal.h"

namespace tarnvel {

struct PhoneResume {
  bool found = false;                // an interrupted run of this export file
  std::int64_t pass_over = 0;        // its items handed over already
  std::int64_t packet_end = -1;      // cut the inbound packet back to here; -1: as it is
  std::int64_t rejects_length = -1;  // cut the reject file back to this; -1: as it is
  bool done = false;                 // that run had handed over all it read
  // Cut back to where it began: how many of the messages going again that
  // run had logged (0 when none or not known).
  std::int64_t logged_again = 0;
};

class PhoneJournal {
 public:
  // Opens the journal and marks the export file; works out the resume.
  // `packet_name` is where the run's packet is built.
  PhoneJournal(platform::File& export_file, std::string_view packet_name);

  const PhoneResume& resume() const { return resume_; }
  // The outputs as the pass begins, after any cut back: the packet up to
  // where its closing bytes stand; and where the log ends (-1: no log).
  void Begin(const FileMark& packet, const FileMark& rejects, std::int64_t log_length);
  bool started() const { return started_; }
  // Called before each item, with the outputs' lengths (the gathered
  // records too): false when the item was handed over already and goes no
  // more.
  bool BeforeItem(std::int64_t packet_end, std::int64_t rejects_length);
  // The outputs wrote what they gathered: the item in hand and the lengths
  // before it are stored as the latest step.
  void Written();
  // Both outputs synced, `packet` marking the run's packet up to its closing
  // bytes: the packet may be moved into place.
  void Done(const FileMark& packet);
  // The export file is gone for good: the journal names its run no more.
  void Retire() { journal_.Retire(JournalSide::kToPhone); }
  void Close() { journal_.Close(); }

 private:
  void WriteStart();

  Journal journal_;
  FileMark export_mark_;
  FileMark packet_mark_;
  FileMark rejects_mark_;
  std::int64_t log_at_ = 0;
  PhoneResume resume_;
  std::int64_t next_item_ = 0;
  bool started_ = false;
  // The item in hand and the outputs' lengths before it, until stored.
  std::array<JournalField, 3> step_{};
  bool step_stored_ = true;
};

}  // namespace tarnvel
