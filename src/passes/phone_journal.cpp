#include "passes/phone_journal.h"

#include <array>
#include <vector>

#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr JournalSide kSide = JournalSide::kToPhone;

PhoneResume ResumeOf(const Journal& journal, platform::File& export_file,
                     std::string_view packet_name) {
  const std::optional<JournalRecord> start = journal.Start(kSide);
  if (!start || !StillHolds(export_file, MarkIn(*start, kExportKeys))) return {};
  const FileMark packet_then = MarkIn(*start, kPacketKeys);
  const FileMark rejects_then = MarkIn(*start, kRejectKeys);
  const FileMark packet_now = MarkOfName(packet_name, files::kInboundPacket.role, false);
  const FileMark rejects_now = MarkOfName(files::kRejectFile.name, files::kRejectFile.role, false);
  // A reject file that was not there is the run's own when it is there now.
  const bool packet_same = SameOutput(packet_now, packet_then, packet_then.stamp.length);
  const bool rejects_same =
      !rejects_then.present || SameOutput(rejects_now, rejects_then, rejects_then.stamp.length);
  const std::int64_t skip = start->Get("skip");

  PhoneResume resume{true, skip, -1, -1};
  std::int64_t packet_end = packet_then.stamp.length;
  std::int64_t rejects_length = rejects_then.stamp.length;
  if (!packet_same || !rejects_same) {
    if (const std::optional<JournalRecord> step = journal.LatestStep(kSide)) {
      resume.pass_over = step->Get("item");
      packet_end = step->Get("pkt");
      rejects_length = step->Get("rej");
    }
  }
  if (packet_same) resume.packet_end = packet_end;
  if (rejects_same && rejects_now.present) resume.rejects_length = rejects_length;
  return resume;
}

}  // namespace

PhoneJournal::PhoneJournal(platform::File& export_file, std::string_view packet_name)
    : journal_(Journal::Open()) {
  resume_ = ResumeOf(journal_, export_file, packet_name);
  export_mark_ = MarkInput(export_file);
  export_file.Rewind();
}

void PhoneJournal::Begin(const FileMark& packet, std::int64_t packet_end, const FileMark& rejects) {
  packet_mark_ = packet;
  packet_start_ = packet_end;
  rejects_mark_ = rejects;
}

void PhoneJournal::WriteStart() {
  std::vector<JournalField> fields;
  AddMark(fields, kExportKeys, export_mark_);
  FileMark packet = packet_mark_;
  packet.stamp.length = packet_start_;  // where the closing bytes stood
  AddMark(fields, kPacketKeys, packet);
  AddMark(fields, kRejectKeys, rejects_mark_);
  fields.push_back({"skip", resume_.pass_over});
  journal_.WriteStart(kSide, fields);
  started_ = true;
}

bool PhoneJournal::BeforeItem(std::int64_t packet_end, std::int64_t rejects_length) {
  const std::int64_t item = next_item_++;
  if (item < resume_.pass_over) return false;
  if (!started_) WriteStart();
  const std::array<JournalField, 3> step{
      {{"item", item}, {"pkt", packet_end}, {"rej", rejects_length}}};
  journal_.StoreStep(kSide, step);
  return true;
}

}  // namespace tarnvel
