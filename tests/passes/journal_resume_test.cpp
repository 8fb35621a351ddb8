// What the rerun after an interrupted run does, one row per way the station
// can stand between the runs, for each direction: the journal of a run that
// stopped after its second write, then the inputs and outputs as a tosser,
// the packet BBS or the sysop left them, then the resume the next run works
// out. The kill and power-failure tests reach these rows through real runs;
// here they stand side by side.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fidonet/held_packets.h"
#include "passes/packet_journal.h"
#include "passes/phone_journal.h"
#include "platform/file.h"
#include "station/file_mark.h"
#include "station/station_files.h"
#include "support/station.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kRole{"test file", 0};

// --- Phone-BBS-bound: the export file in, the inbound packet and the reject file out.

constexpr char kExport[] = "EXPORT.TXT";
constexpr char kPacket[] = "IN.PKT";
const std::string kRejects(files::kRejectFile.name);
const std::string kPacketStart(60, 'P');  // header and closing bytes as the run found them
constexpr std::int64_t kPacketEnd = 58;   // where the run's first record went
constexpr std::int64_t kFirstRecord = 100;
const std::string kRejectsStart(40, 'R');

struct PhoneRow {
  const char* between;  // what happened between the runs
  bool rejects_before;  // a reject file stood there as the run began
  std::function<void(const testing::ScratchDir&)> change;
  PhoneResume resume;  // what the rerun does
};

// A run that wrote item 0 (a record) and had begun item 1 when it stopped.
void InterruptedPhoneRun(bool rejects_before) {
  platform::File input = platform::File::Open(kExport, platform::OpenMode::kReadOnly, kRole);
  PhoneJournal journal(input, kPacket);
  EXPECT_FALSE(journal.resume().found);
  const std::int64_t rejects = rejects_before ? static_cast<std::int64_t>(kRejectsStart.size()) : 0;
  journal.Begin(MarkOfName(kPacket, kRole, kPacketEnd), MarkOfName(kRejects, kRole), -1);
  EXPECT_TRUE(journal.BeforeItem(kPacketEnd, rejects));
  platform::File packet =
      platform::File::Open(kPacket, platform::OpenMode::kReadWriteCreate, kRole);
  packet.WriteWholeAt(kPacketEnd, std::string(kFirstRecord, 'M') + std::string(2, '\0'));
  packet.Close();
  EXPECT_TRUE(journal.BeforeItem(kPacketEnd + kFirstRecord, rejects));
  // Before item 1 the outputs wrote out what they had gathered: item 0.
  journal.Written();
  journal.Close();
  input.Close();
}

TEST(JournalResume, PhoneBoundRows) {
  const auto remove = [](const char* name) {
    return [name](const testing::ScratchDir& dir) { std::filesystem::remove(dir / name); };
  };
  const PhoneRow rows[] = {
      // Both outputs as the run left them: cut back to where it began, every
      // item goes again.
      {"outputs as left", false, nullptr, {true, 0, kPacketEnd, -1}},
      {"outputs as left, rejects there before",
       true,
       nullptr,
       {true, 0, kPacketEnd, static_cast<std::int64_t>(kRejectsStart.size())}},
      // The packet being built went (the sysop removed it): item 0 is taken
      // for gone to FidoNet, item 1 goes again into a new packet.
      {"packet taken", false, remove(kPacket), {true, 1, -1, -1}},
      {"packet taken and a new one begun",
       true,
       [](const testing::ScratchDir& dir) { dir.Write(kPacket, std::string(60, 'N')); },
       {true, 1, -1, static_cast<std::int64_t>(kRejectsStart.size())}},
      // The sysop moved the reject file: the packet is cut back to where item 1 began.
      {"rejects taken",
       true,
       remove(files::kRejectFile.name.data()),
       {true, 1, kPacketEnd + kFirstRecord, -1}},
      // The packet BBS wrote a new export file: a run of its own, no resume.
      {"input changed",
       false,
       [](const testing::ScratchDir& dir) { dir.Write(kExport, "SP OTHER < XX1AA\r\n/EX\r\n"); },
       {}},
      // The packet BBS appended to the export file: still the same one.
      {"input appended to",
       false,
       [](const testing::ScratchDir& dir) {
         dir.Write(kExport, dir.Read(kExport) + "SP MORE < XX1AA\r\n/EX\r\n");
       },
       {true, 0, kPacketEnd, -1}},
  };
  for (const PhoneRow& row : rows) {
    SCOPED_TRACE(row.between);
    testing::ScratchDir dir;
    const testing::ScopedWorkingDirectory in_station(dir.path());
    dir.Write(kExport, "SP XX2AB < XX7GH\r\nHi\r\n/EX\r\nSP XX3CD < XX7GH\r\nHo\r\n/EX\r\n");
    dir.Write(kPacket, kPacketStart);
    if (row.rejects_before) dir.Write(kRejects, kRejectsStart);
    InterruptedPhoneRun(row.rejects_before);
    if (row.change) row.change(dir);

    platform::File input = platform::File::Open(kExport, platform::OpenMode::kReadOnly, kRole);
    const PhoneJournal rerun(input, kPacket);
    EXPECT_EQ(rerun.resume().found, row.resume.found);
    EXPECT_EQ(rerun.resume().pass_over, row.resume.pass_over);
    EXPECT_EQ(rerun.resume().packet_end, row.resume.packet_end);
    EXPECT_EQ(rerun.resume().rejects_length, row.resume.rejects_length);
    EXPECT_FALSE(rerun.resume().done);
    input.Close();
  }
}

// A run that wrote both items and its done record, then stopped before or
// after its packet was moved into place (where a tosser may have taken it
// at once): every item was handed over, and a packet still being built is
// put in place as it is.
TEST(JournalResume, PhoneBoundRunsThatWereDone) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "packet moved into place" : "packet still being built");
    testing::ScratchDir dir;
    const testing::ScopedWorkingDirectory in_station(dir.path());
    dir.Write(kExport, "SP XX2AB < XX7GH\r\nHi\r\n/EX\r\nSP XX3CD < XX7GH\r\nHo\r\n/EX\r\n");
    dir.Write(kPacket, kPacketStart);
    {
      platform::File input = platform::File::Open(kExport, platform::OpenMode::kReadOnly, kRole);
      PhoneJournal journal(input, kPacket);
      journal.Begin(MarkOfName(kPacket, kRole, kPacketEnd), MarkOfName(kRejects, kRole), -1);
      EXPECT_TRUE(journal.BeforeItem(kPacketEnd, 0));
      EXPECT_TRUE(journal.BeforeItem(kPacketEnd + kFirstRecord, 0));
      dir.Write(kPacket, kPacketStart.substr(0, 58) + std::string(2 * kFirstRecord, 'M') +
                             std::string(2, '\0'));
      journal.Done(MarkOfName(kPacket, kRole, kPacketEnd + 2 * kFirstRecord));
      journal.Close();
      input.Close();
    }
    if (moved) std::filesystem::rename(dir / kPacket, dir / "00030064.PKT");
    platform::File input = platform::File::Open(kExport, platform::OpenMode::kReadOnly, kRole);
    const PhoneJournal rerun(input, kPacket);
    const PhoneResume expected{true, 2, moved ? -1 : kPacketEnd + 2 * kFirstRecord, -1, true};
    EXPECT_EQ(rerun.resume().found, expected.found);
    EXPECT_EQ(rerun.resume().pass_over, expected.pass_over);
    EXPECT_EQ(rerun.resume().packet_end, expected.packet_end);
    EXPECT_EQ(rerun.resume().rejects_length, expected.rejects_length);
    EXPECT_TRUE(rerun.resume().done);
    input.Close();
  }
}

// --- Packet-BBS-bound: the hold packet and the flow file in, the import file out.

constexpr char kHold[] = "HOLD.HUT";
constexpr char kFlow[] = "HOLD.HLO";
constexpr char kImport[] = "MAIL.IN";
const std::string kHoldBytes = std::string(58, 'H') + std::string(300, 'm') + std::string(2, '\0');
const std::string kImportStart = "SP  XX1AA < XX9ZZ\r\nOld\r\n/EX\r\n";
constexpr std::int32_t kFirstNumber = 5;

enum class StoppedAt {
  kHoldPart,  // writing the hold packet's second gated message (number 6)
  kFlowPart,  // writing a listed packet's first message (number 7)
  kReadOn,    // writing hold item 3, appended to the claim, after the flow part (number 8)
  kDone,      // after the done record, before the inputs went
};

struct PacketRow {
  const char* between;
  StoppedAt stopped;
  std::function<void(const testing::ScratchDir&)> change;
  PacketResume resume;
  // The rerun finds the run's claim standing; else it claims a hold packet anew.
  bool claim_left = true;
};

// Hold items 0 and 1 gated as numbers 5 and 6, item 2 kept; then flow item
// 0 gated as 7.
void InterruptedPacketRun(StoppedAt stopped) {
  platform::File hold = platform::File::Open(kHold, platform::OpenMode::kReadWriteCreate, kRole);
  PacketJournal journal(&hold, false, kFlow, true, kImport, -1);
  EXPECT_FALSE(journal.resume().found);
  const std::int64_t start = static_cast<std::int64_t>(kImportStart.size());
  const FileMark import = MarkOfName(kImport, kRole, start);
  const std::int64_t record = 30;
  journal.BeforeGated(HeldPart::kHold, 0, 1, 0, kFirstNumber, kFirstNumber, import, start);
  journal.BeforeGated(HeldPart::kHold, 1, 2, 0, kFirstNumber + 1, kFirstNumber, import,
                      start + record);
  // Before each message the import file wrote out the records gathered before it.
  journal.Written();
  if (stopped != StoppedAt::kHoldPart) {
    journal.BeforeGated(HeldPart::kFlow, 0, 3, 1, kFirstNumber + 2, kFirstNumber, import,
                        start + 2 * record);
    journal.Written();
  }
  if (stopped == StoppedAt::kReadOn) {
    journal.BeforeGated(HeldPart::kHold, 3, 4, 1, kFirstNumber + 3, kFirstNumber, import,
                        start + 3 * record);
    journal.Written();
  }
  if (stopped == StoppedAt::kDone) journal.Done(3, 1, kFirstNumber, kFirstNumber + 3);
  journal.Close();
  hold.Close();
}

TEST(JournalResume, PacketBoundRows) {
  const auto remove = [](const char* name) {
    return [name](const testing::ScratchDir& dir) { std::filesystem::remove(dir / name); };
  };
  const auto remove_both = [](const testing::ScratchDir& dir) {
    std::filesystem::remove(dir / kHold);
    std::filesystem::remove(dir / kFlow);
  };
  const std::int64_t start = static_cast<std::int64_t>(kImportStart.size());
  const PacketRow rows[] = {
      // The import file as the run left it: cut back, the counter put back,
      // every message goes again under the same numbers.
      {"outputs as left",
       StoppedAt::kFlowPart,
       nullptr,
       {true, false, {0, 0}, start, kFirstNumber}},
      // The packet BBS took the import file: the messages before the one
      // being written are passed over, and that one goes again under its number.
      {"import taken in the hold part",
       StoppedAt::kHoldPart,
       remove(kImport),
       {true, false, {1, 0}, -1, kFirstNumber + 1}},
      {"import taken in the flow part",
       StoppedAt::kFlowPart,
       remove(kImport),
       {true, false, {3, 0}, -1, kFirstNumber + 2}},
      // Every message was handed over: an input still there is passed over
      // whole, and the counter goes on.
      {"done, inputs still there",
       StoppedAt::kDone,
       nullptr,
       {true, true, {3, 1}, -1, kFirstNumber + 3}},
      {"done, the hold packet gone",
       StoppedAt::kDone,
       remove(kHold),
       {true, true, {0, 1}, -1, kFirstNumber + 3}},
      {"done, inputs gone", StoppedAt::kDone, remove_both, {}},
      // A tosser wrote a new hold packet: a run of its own.
      {"input changed",
       StoppedAt::kFlowPart,
       [](const testing::ScratchDir& dir) { dir.Write(kHold, std::string(360, 'X')); },
       {}},
      // A tosser appended to the hold packet, over its closing 00 00: still
      // the same one, and its new messages come after the old.
      {"input appended to",
       StoppedAt::kFlowPart,
       [](const testing::ScratchDir& dir) {
         dir.Write(kHold, kHoldBytes.substr(0, kHoldBytes.size() - 2) + std::string(40, 'n') +
                              std::string(2, '\0'));
       },
       {true, false, {0, 0}, start, kFirstNumber}},
      // The claim read on after the flow part's packets: those went, and so
      // did the hold items before the one being written.
      {"import taken while reading on",
       StoppedAt::kReadOn,
       remove(kImport),
       {true, false, {3, 1}, -1, kFirstNumber + 3}},
      {"outputs as left while reading on",
       StoppedAt::kReadOn,
       nullptr,
       {true, false, {0, 0}, start, kFirstNumber}},
      // The run's claim gone and a hold packet of the same bytes claimed
      // anew (the tosser wrote the same messages again): another packet.
      {"done, a hold packet of the same bytes claimed anew",
       StoppedAt::kDone,
       nullptr,
       {true, true, {0, 1}, -1, kFirstNumber + 3},
       false},
      {"stopped, a hold packet of the same bytes claimed anew",
       StoppedAt::kFlowPart,
       nullptr,
       {},
       false},
  };
  for (const PacketRow& row : rows) {
    SCOPED_TRACE(row.between);
    testing::ScratchDir dir;
    const testing::ScopedWorkingDirectory in_station(dir.path());
    dir.Write(kHold, kHoldBytes);
    dir.Write(kFlow, "^LISTED.PKT\r\n");
    dir.Write(kImport, kImportStart + std::string(90, 'r'));
    InterruptedPacketRun(row.stopped);
    if (row.change) row.change(dir);

    std::optional<platform::File> hold;
    if (dir.Exists(kHold)) {
      hold = platform::File::Open(kHold, platform::OpenMode::kReadOnly, kRole);
    }
    const PacketJournal rerun(hold ? &*hold : nullptr, row.claim_left, kFlow, true, kImport, -1);
    const PacketResume& resume = rerun.resume();
    EXPECT_EQ(resume.found, row.resume.found);
    EXPECT_EQ(resume.done, row.resume.done);
    EXPECT_EQ(resume.PassOver(HeldPart::kHold), row.resume.PassOver(HeldPart::kHold));
    EXPECT_EQ(resume.PassOver(HeldPart::kFlow), row.resume.PassOver(HeldPart::kFlow));
    EXPECT_EQ(resume.import_length, row.resume.import_length);
    EXPECT_EQ(resume.counter, row.resume.counter);
    if (hold) hold->Close();
  }
}

}  // namespace
}  // namespace tarnvel
