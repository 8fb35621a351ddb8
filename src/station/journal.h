#pragma once
// "qrelay.jnl": the gateway's own record of what a run has handed over, so
// that the run after one that was killed, failed or lost its power delivers
// every message once. Each direction has a start record, written and synced
// before the run's first output write; two step records, stored in turn
// after each write of the outputs (which gather several messages' records)
// through a shared mapping of the file (a memory store, no system call),
// each naming the message in hand and the outputs' lengths before it, so
// the step that stands during a write is the one after the write before;
// and a done record, written and synced once every
// output is, before any input goes. Every record is one line of text: a label,
// "key=value" fields, "crc=" and the CRC-32 of what goes before, blanks, LF.
// Once a run's inputs are gone its side is blanked: it names no run.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace tarnvel {

enum class JournalSide { kToPhone, kToPacket };

struct JournalField {
  std::string_view key;
  std::int64_t value;
};

// A record as read back, whole and with its CRC right.
class JournalRecord {
 public:
  std::int64_t Get(std::string_view key) const;  // 0 when the record has no such field
  std::uint32_t crc() const { return crc_; }

 private:
  friend class Journal;
  std::vector<std::pair<std::string, std::int64_t>> fields_;
  std::uint32_t crc_ = 0;
};

// The messages of `kinds` that the activity log holds from where it ended as
// the pass of the start record `start` began, up to the next run's lines:
// what that run logged of them. 0 when the record names no log or the log is
// shorter now (rotated since).
std::int64_t LoggedAgain(const JournalRecord& start, std::initializer_list<std::string_view> kinds);

class Journal {
 public:
  // Opens the journal (made empty when missing) and reads what it holds.
  static Journal Open();

  // The side's start record, or none when there is none whole.
  std::optional<JournalRecord> Start(JournalSide side) const;
  // The side's done record written under the start record now in place.
  std::optional<JournalRecord> Done(JournalSide side) const;
  // The later whole step record written under the start record now in place.
  std::optional<JournalRecord> LatestStep(JournalSide side) const;

  // Writes the start record and syncs it; the done record and the steps
  // before it no longer count.
  void WriteStart(JournalSide side, std::span<const JournalField> fields);
  // Writes the done record under the current start record and syncs it.
  void WriteDone(JournalSide side, std::span<const JournalField> fields);
  // Stores a step record under the current start record, over the older of
  // the two (a store that a kill cuts off leaves the other whole).
  void StoreStep(JournalSide side, std::span<const JournalField> fields);
  // Blanks the side's records and syncs them, once every input of its run
  // is gone for good: no later input, whatever it holds, is taken for that
  // run's.
  void Retire(JournalSide side);
  void Close();

 private:
  Journal(platform::File file, std::string text);
  std::optional<JournalRecord> Read(std::size_t offset, std::size_t size,
                                    std::string_view label) const;

  platform::File file_;
  std::string text_;  // as the journal was opened
  platform::SharedMapping mapping_;
  std::uint32_t run_[2] = {0, 0};   // the CRC of each side's start record
  std::int64_t steps_[2] = {0, 0};  // steps stored under it
};

}  // namespace tarnvel
