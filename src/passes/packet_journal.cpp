#include "passes/packet_journal.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "fidonet/hold_flow_file.h"
#include "ground/checksum.h"
#include "station/activity_log.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr JournalSide kSide = JournalSide::kToPacket;
constexpr int kHoldIndex = static_cast<int>(HeldPart::kHold);
constexpr int kFlowIndex = static_cast<int>(HeldPart::kFlow);

// An input the run found absent counts as unchanged whatever stands there
// now: its part held nothing that was handed over.
bool Unchanged(const FileMark& then, bool holds_now) { return !then.present || holds_now; }

// What the files named in the first `length` bytes of the flow file hold:
// the CRC-32 over each one's line and mark, an absent one (or one that is no
// regular file, never opened) marked absent. A tosser or mailer that names
// the same file every week (ifmail's bundles) writes the flow file byte for
// byte again, but not the files in it. Read as the reader reads it: a
// stream, as far as the lines a run reads.
std::uint32_t ListedFilesMark(const std::string& flow_name, std::int64_t length) {
  platform::File flow =
      platform::File::Open(flow_name, platform::OpenMode::kReadOnly, files::kHoldFlowFile.role);
  FlowLineReader reader([&flow, length](std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (offset >= length) return std::size_t{0};
    return flow.ReadAt(offset, buffer.first(std::min<std::size_t>(
                                   buffer.size(), static_cast<std::size_t>(length - offset))));
  });
  std::string marks;  // some 50 bytes a line, as many lines as a run reads
  std::int64_t line_number = 0;
  std::size_t named = 0;
  FlowLine line;
  while (named < kFlowFilesPerRun && reader.Next(line)) {
    ++line_number;
    if (!NamesFile(line)) continue;
    ++named;
    FileMark mark;
    platform::RegularOpen opened =
        platform::File::OpenRegular(line.path, files::kListedPacket.role);
    if (opened.file) {
      mark = MarkOf(*opened.file);
      opened.file->Close();
    }
    for (const std::int64_t value : {line_number, std::int64_t{mark.present}, mark.length,
                                     std::int64_t{mark.head}, std::int64_t{mark.tail}}) {
      marks += std::to_string(value);
      marks += ' ';
    }
  }
  flow.Close();
  return Crc32(marks);
}

bool FlowStillHolds(const std::string& flow_name, const FileMark& then,
                    const JournalRecord& start) {
  return StillHolds(flow_name, files::kHoldFlowFile.role, then) &&
         ListedFilesMark(flow_name, then.length) ==
             static_cast<std::uint32_t>(start.Get(key::kFlowFiles));
}

PacketResume ResumeOf(const Journal& journal, platform::File* hold_packet, bool claim_left,
                      const std::string& flow_name, const std::string& import_name) {
  const std::optional<JournalRecord> start = journal.Start(kSide);
  if (!start) return {};
  // That run's claim is gone: the hold packet now is a new one, whatever it holds.
  if (start->Get(key::kHoldClaim) != 0 && !claim_left) hold_packet = nullptr;
  const FileMark hold_then = MarkIn(*start, kHoldKeys);
  const FileMark flow_then = MarkIn(*start, kFlowKeys);
  const bool hold_holds = hold_packet != nullptr && StillHolds(*hold_packet, hold_then);
  const bool flow_holds = FlowStillHolds(flow_name, flow_then, *start);
  PacketResume resume;
  if (const std::optional<JournalRecord> done = journal.Done(kSide)) {
    // Its messages are all handed over: only the inputs' removal was left.
    if (!hold_holds && !flow_holds) return {};
    resume.found = true;
    resume.done = true;
    resume.counter = static_cast<std::int32_t>(done->Get(key::kBidAfter));
    if (hold_holds) resume.pass_over[kHoldIndex] = done->Get(key::kHoldItems);
    if (flow_holds) resume.pass_over[kFlowIndex] = done->Get(key::kFlowItems);
    return resume;
  }
  if (!Unchanged(hold_then, hold_holds) || !Unchanged(flow_then, flow_holds)) return {};
  if (!hold_then.present && !flow_then.present) return {};
  resume.found = true;
  resume.pass_over[kHoldIndex] = start->Get(key::kSkipHold);
  resume.pass_over[kFlowIndex] = start->Get(key::kSkipFlow);
  resume.counter = static_cast<std::int32_t>(start->Get(key::kBid));
  const FileMark import_then = MarkIn(*start, kImportKeys);
  if (StillHolds(import_name, files::kImportFile.role, import_then)) {
    resume.import_length = import_then.length;
    resume.logged_again = LoggedAgain(*start, {kPassedKind, kKeptKind});
  } else if (const std::optional<JournalRecord> step = journal.LatestStep(kSide)) {
    // The packet BBS took the import file: the one in hand goes again.
    const bool flow_step = step->Get(key::kPart) != kHoldIndex;
    resume.pass_over[flow_step ? kFlowIndex : kHoldIndex] = step->Get(key::kItem);
    if (flow_step) {
      resume.pass_over[kHoldIndex] = step->Get(key::kHoldItems);
    } else {
      // A hold packet read on after the flow file's packets: those went.
      resume.pass_over[kFlowIndex] =
          std::max(resume.pass_over[kFlowIndex], step->Get(key::kFlowItems));
    }
    resume.counter = static_cast<std::int32_t>(step->Get(key::kBid));
  }
  return resume;
}

}  // namespace

PacketJournal::PacketJournal(platform::File* hold_packet, bool claim_left,
                             const std::string& flow_name, bool flow_enabled,
                             const std::string& import_name, std::int64_t log_length)
    : journal_(Journal::Open()), hold_read_(hold_packet != nullptr), log_at_(log_length + 1) {
  resume_ = ResumeOf(journal_, hold_packet, claim_left, flow_name, import_name);
  if (hold_packet != nullptr) {
    hold_mark_ =
        MarkOf(*hold_packet, std::max<std::int64_t>(0, hold_packet->Length() - kPacketClosing));
  }
  if (flow_enabled) flow_mark_ = MarkOfName(flow_name, files::kHoldFlowFile.role);
  if (flow_mark_.present) listed_mark_ = ListedFilesMark(flow_name, flow_mark_.length);
}

void PacketJournal::WriteStart() {
  std::vector<JournalField> fields;
  AddMark(fields, kHoldKeys, hold_mark_);
  fields.push_back({key::kHoldClaim, hold_read_ ? 1 : 0});
  AddMark(fields, kFlowKeys, flow_mark_);
  fields.push_back({key::kFlowFiles, listed_mark_});
  AddMark(fields, kImportKeys, import_mark_);
  fields.push_back({key::kBid, first_number_});
  fields.push_back({key::kSkipHold, resume_.pass_over[kHoldIndex]});
  fields.push_back({key::kSkipFlow, resume_.pass_over[kFlowIndex]});
  fields.push_back({key::kLogAt, log_at_});
  journal_.WriteStart(kSide, fields);
  started_ = true;
}

void PacketJournal::BeforeGated(HeldPart part, std::int64_t item, std::int64_t hold_items,
                                std::int64_t flow_items, std::int32_t number,
                                std::int32_t first_number, const FileMark& import,
                                std::int64_t import_end) {
  if (!started_) {
    import_mark_ = import;
    first_number_ = first_number;
    WriteStart();
  }
  step_ = {{{key::kPart, static_cast<int>(part)},
            {key::kItem, item},
            {key::kHoldItems, hold_items},
            {key::kBid, number},
            {key::kImportEnd, import_end},
            {key::kFlowItems, flow_items}}};
  // The flow items only where hold items follow them (a hold packet read
  // on): absent, they read as none, and each step is as long as it was.
  step_fields_ = part == HeldPart::kHold && flow_items > 0 ? 6 : 5;
  step_stored_ = false;
}

void PacketJournal::Written() {
  if (step_stored_) return;
  journal_.StoreStep(kSide, std::span(step_).first(step_fields_));
  step_stored_ = true;
}

void PacketJournal::Done(std::int64_t hold_items, std::int64_t flow_items,
                         std::int32_t first_number, std::int32_t counter) {
  if (!started_ && !resume_.found) return;
  // A resumed run that wrote nothing still says its inputs were handed over.
  if (!started_) {
    first_number_ = first_number;
    WriteStart();
  }
  const std::array<JournalField, 3> fields{
      {{key::kHoldItems, hold_items}, {key::kFlowItems, flow_items}, {key::kBidAfter, counter}}};
  journal_.WriteDone(kSide, fields);
}

}  // namespace tarnvel
