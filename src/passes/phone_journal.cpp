/*
 * Lets a run over the export file that broke off be taken up again without handing over an item
 * twice or losing one. The constructor works out from the last run's records what to pass over and
 * where to cut the outputs back. Then Begin must supply the output marks before BeforeItem writes
 * them in the start record; Written stores the latest step, and Done closes the run.
 */
#include "passes/phone_journal.h"

#include <array>
#include <vector>

#include "station/activity_log.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr JournalSide kSide = JournalSide::kToPhone;

PhoneResume ResumeOf(const Journal& journal, platform::File& export_file,
                     std::string_view packet_name) {
  const std::optional<JournalRecord> start = journal.Start(kSide);
  if (!start || !StillHolds(export_file, MarkIn(*start, kExportKeys))) return {};
  if (const std::optional<JournalRecord> done = journal.Done(kSide)) {
    // Every item went into the packet and the reject file: only the move
    // into place and the export file's removal were left.
    PhoneResume resume{true, done->Get(key::kItems), -1, -1, true};
    // A packet already moved away no longer matches under its building name: packet_end stays -1
    // and the pass begins a new packet.
    const FileMark packet_done = MarkIn(*done, kPacketKeys);
    if (StillHolds(packet_name, files::kInboundPacket.role, packet_done))
      resume.packet_end = packet_done.length;
    return resume;
  }
  const FileMark packet_then = MarkIn(*start, kPacketKeys);
  const FileMark rejects_then = MarkIn(*start, kRejectKeys);
  const bool packet_same = StillHolds(packet_name, files::kInboundPacket.role, packet_then);
  // A reject file that was not there is the run's own when it is there now.
  const bool rejects_same =
      !rejects_then.present ||
      StillHolds(files::kRejectFile.name, files::kRejectFile.role, rejects_then);
  // CutBackRejects creates the file when it opens it, so no cut is asked for where none stands.
  const bool rejects_there =
      platform::ExistsFailedLookUpFatal(files::kRejectFile.name, files::kRejectFile.role);

  PhoneResume resume{true, start->Get(key::kSkip), -1, -1};
  std::int64_t packet_end = packet_then.length;
  std::int64_t rejects_length = rejects_then.length;
  // With both outputs as the start record has them, the whole run goes again. If one was taken,
  // the step's lengths apply to the other: at step item 3, items below 3 are passed over, item 3
  // goes again, and a reject file still there is cut to its length before item 3.
  if (!packet_same || !rejects_same) {
    if (const std::optional<JournalRecord> step = journal.LatestStep(kSide)) {
      resume.pass_over = step->Get(key::kItem);
      packet_end = step->Get(key::kPacketEnd);
      rejects_length = step->Get(key::kRejectsLength);
    }
  }
  if (packet_same) resume.packet_end = packet_end;
  if (rejects_same && rejects_there) resume.rejects_length = rejects_length;
  if (resume.pass_over == 0) resume.logged_again = LoggedAgain(*start, {kReceivedKind});
  return resume;
}

}  // namespace

PhoneJournal::PhoneJournal(platform::File& export_file, std::string_view packet_name)
    : journal_(Journal::Open()) {
  resume_ = ResumeOf(journal_, export_file, packet_name);
  export_mark_ = MarkOf(export_file);
}

void PhoneJournal::Begin(const FileMark& packet, const FileMark& rejects, std::int64_t log_length) {
  packet_mark_ = packet;
  rejects_mark_ = rejects;
  log_at_ = log_length + 1;
}

void PhoneJournal::WriteStart() {
  std::vector<JournalField> fields;
  AddMark(fields, kExportKeys, export_mark_);
  AddMark(fields, kPacketKeys, packet_mark_);
  AddMark(fields, kRejectKeys, rejects_mark_);
  // Carried forward, so that a resumed run breaking off before its first step still passes over
  // the earlier items.
  fields.push_back({key::kSkip, resume_.pass_over});
  fields.push_back({key::kLogAt, log_at_});
  journal_.WriteStart(kSide, fields);
  started_ = true;
}

bool PhoneJournal::BeforeItem(std::int64_t packet_end, std::int64_t rejects_length) {
  // Items passed over are numbered too, which keeps a number tied to the same place in the export
  // file on every run.
  const std::int64_t item = next_item_++;
  if (item < resume_.pass_over) return false;
  if (!started_) WriteStart();
  step_ = {
      {{key::kItem, item}, {key::kPacketEnd, packet_end}, {key::kRejectsLength, rejects_length}}};
  step_stored_ = false;
  return true;
}

void PhoneJournal::Written() {
  if (step_stored_ || !started_) return;
  journal_.StoreStep(kSide, step_);
  step_stored_ = true;
}

}  // namespace tarnvel

namespace tarnvel {

void PhoneJournal::Done(const FileMark& packet) {
  if (!started_ && !resume_.found) return;
  // A resumed run that wrote nothing still says its items were handed over.
  if (!started_) WriteStart();
  std::vector<JournalField> fields;
  // One past the last item's number, so a rerun passes over them all.
  fields.push_back({key::kItems, next_item_});
  AddMark(fields, kPacketKeys, packet);
  journal_.WriteDone(kSide, fields);
}

}  // namespace tarnvel
