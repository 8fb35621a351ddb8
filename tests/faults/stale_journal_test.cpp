// The journal is used only while the files match what it describes: after a
// kill, a BBS may append to its file (the rerun resumes: every message once,
// the new ones too) or write a new one (the journal no longer applies:
// nothing of the new file is passed over).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "faults/fault_sweep.h"
#include "support/file_bytes.h"
#include "support/fts_packet.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;

std::string ExportText(const std::vector<ExportMessage>& messages) {
  std::string text;
  for (const ExportMessage& message : messages) {
    for (const std::string& line : message.lines) text += line + "\r\n";
  }
  return text;
}

// The station's whole messages: the unfinished one at the end would take in
// what is appended after it.
std::vector<ExportMessage> WholeExportMessages() {
  std::vector<ExportMessage> messages = ExportMessages();
  messages.pop_back();
  return messages;
}

const ExportMessage kAppended{
    "E8",
    true,
    {"SP XX2AB @ XX1BBS < XX7GH", "Tag E8 written after the kill", "Late news.", "/EX"}};

// The operation number of the `nth` write to `file` in a clean run of the station.
std::size_t NthWrite(const fs::path& station, const std::string& file, int nth) {
  testing::ScratchDir copy({.prefix = "tarnvel-stale"});
  fs::copy(station, copy / "station", fs::copy_options::recursive);
  RunOptions options;
  options.preload_faults = true;
  options.environment["TARNVEL_FAULT_TRACE"] = (copy / "trace").string();
  RunGatewayIn(copy / "station", options);
  for (const TracedOperation& op : ReadTrace(copy / "trace")) {
    if (op.op == "write" && op.target.ends_with(file) && --nth == 0)
      return static_cast<std::size_t>(op.number);
  }
  return 0;
}

void KillInside(const fs::path& station, std::size_t n) {
  RunOptions options;
  options.preload_faults = true;
  options.environment["TARNVEL_FAULT_AT"] = std::to_string(n);
  options.environment["TARNVEL_FAULT_KILL"] = "inside";
  ASSERT_EQ(RunGatewayIn(station, options).signal, 9);
}

// A run killed inside its write of the batch's records, gathered in one write.
void KillInsideTheBatch(const fs::path& station) {
  const std::size_t records = NthWrite(station, kImportBatch, 1);
  ASSERT_GT(records, 0u);
  KillInside(station, records);
}

// Each gated message of the station once in the import file, under the number
// a clean run gives it.
void ExpectEveryGatedOnceUnderItsNumber(Survey& survey) {
  for (const HoldMessage& message : HoldMessages()) {
    if (!message.gated) continue;
    EXPECT_EQ(survey.import_numbers[message.tag], std::vector<int>{message.number}) << message.tag;
  }
}

int Times(const std::map<std::string, int>& counts, const std::string& tag) {
  const auto found = counts.find(tag);
  return found == counts.end() ? 0 : found->second;
}

TEST(StaleJournal, AnExportFileAppendedToIsResumedAndANewOneReadWhole) {
  for (const bool appended : {true, false}) {
    SCOPED_TRACE(appended ? "appended to" : "written anew");
    testing::ScratchDir scratch({.prefix = "tarnvel-stale"});
    const fs::path station = scratch / "station";
    BuildRichStation(station);
    testing::WriteBytes(station / kExportFile, ExportText(WholeExportMessages()));
    // The packet's header, then its records, gathered in one write.
    const std::size_t records = NthWrite(station, kBuildingPacket, 2);
    ASSERT_GT(records, 0u);
    KillInside(station, records);

    // The killed run had claimed the export file: the claim is what it read.
    ASSERT_TRUE(fs::exists(station / kExportClaim));
    std::vector<ExportMessage> now = WholeExportMessages();
    now.push_back(kAppended);
    if (appended) {
      std::ofstream(station / kExportClaim, std::ios::binary | std::ios::app)
          << ExportText({kAppended});
    } else {
      fs::remove(station / kExportClaim);
      testing::WriteBytes(station / kExportClaim, ExportText(now));
    }
    const RunOutcome rerun = RunGatewayIn(station);
    ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
    const Survey survey = SurveyStation(station);
    for (const ExportMessage& message : now) {
      const int times = message.to_packet ? Times(survey.in_packet, message.tag) +
                                                Times(survey.in_set_aside_packets, message.tag)
                                          : Times(survey.in_rejects, message.tag);
      // A new file is delivered whole; what the killed run wrote of the old
      // one stays where it was (here, in the packet set aside).
      if (appended) {
        EXPECT_EQ(times, 1) << message.tag;
      } else {
        EXPECT_GE(times, 1) << message.tag;
      }
    }
  }
}

TEST(StaleJournal, AHoldPacketAppendedToIsResumed) {
  testing::ScratchDir scratch({.prefix = "tarnvel-stale"});
  const fs::path station = scratch / "station";
  BuildRichStation(station);
  KillInsideTheBatch(station);
  // A tosser that opened the hold packet before the run claimed it packs
  // one more message into it.
  ASSERT_FALSE(fs::exists(station / kHoldPacket));
  std::string hold = testing::ReadBytes(station / kHoldClaim);
  hold.resize(hold.size() - 2);
  hold += PackedOf(100, 105, 0, "XX7GH @ XX1BBS", "John Smith", "Tag H7 packed after the kill",
                   "One more.\r") +
          testing::ClosingBytes();
  testing::WriteBytes(station / kHoldClaim, hold);
  const RunOutcome rerun = RunGatewayIn(station);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  Survey survey = SurveyStation(station);
  ExpectEveryGatedOnceUnderItsNumber(survey);
  EXPECT_EQ(survey.import_numbers["H7"], std::vector<int>{kNumberAfter});
}

// A tosser that comes after the claim starts a new hold packet: the rerun
// of a killed run reads the claim, resumed, and leaves the new packet to the
// run after it, which reads it whole.
TEST(StaleJournal, AHoldPacketBegunAfterTheClaimWaitsForTheRunAfterTheRerun) {
  testing::ScratchDir scratch({.prefix = "tarnvel-stale"});
  const fs::path station = scratch / "station";
  BuildRichStation(station);
  KillInsideTheBatch(station);
  ASSERT_TRUE(fs::exists(station / kHoldClaim));
  ASSERT_FALSE(fs::exists(station / kHoldPacket));
  const std::string newer = PacketHeaderOf(100, 105) +
                            PackedOf(100, 105, 0, "XX7GH @ XX1BBS", "John Smith",
                                     "Tag H7 packed after the claim", "Newer.\r") +
                            testing::ClosingBytes();
  testing::WriteBytes(station / kHoldPacket, newer);
  const RunOutcome rerun = RunGatewayIn(station);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  Survey survey = SurveyStation(station);
  ExpectEveryGatedOnceUnderItsNumber(survey);
  EXPECT_TRUE(survey.import_numbers["H7"].empty());
  EXPECT_FALSE(fs::exists(station / kHoldClaim));
  EXPECT_EQ(testing::ReadBytes(station / kHoldPacket), newer);

  const RunOutcome after = RunGatewayIn(station);
  ASSERT_EQ(after.exit_status, 0) << after.err;
  EXPECT_EQ(after.out.find("Interrupted run found"), std::string::npos) << after.out;
  survey = SurveyStation(station);
  EXPECT_EQ(survey.import_numbers["H7"], std::vector<int>{kNumberAfter});
  EXPECT_FALSE(survey.hold_present);
}

// After a clean run the journal names no run: fbb forwarding the same
// messages again, or the Phone BBS packing the same hold packet, brings new
// input, read whole, even once the BBSes took the outputs (the case where a
// journal taken for an interrupted run passes over messages).
TEST(StaleJournal, TheSameBytesAgainAfterACleanRunAreReadWhole) {
  for (const Packets packets : {Packets::kWhole, Packets::kListed}) {
    SCOPED_TRACE(packets == Packets::kListed ? "listed in the flow file" : "hold packet");
    testing::ScratchDir scratch({.prefix = "tarnvel-stale"});
    const fs::path station = scratch / "station";
    const fs::path again = scratch / "again";
    BuildRichStation(station, packets);
    BuildRichStation(again, packets);
    ASSERT_EQ(RunGatewayIn(station).exit_status, 0);
    // The tosser tossed the inbound packet, fbb read its import file, and
    // both BBSes hand over the same bytes as before.
    for (const auto& entry : fs::directory_iterator(station / "fido/in")) {
      if (entry.path().extension() == ".PKT") fs::remove(entry.path());
    }
    // fbb imports MAIL.IN; the next run, with nothing to pass, puts the
    // run's waiting batch in place, and fbb imports that too.
    fs::remove(station / kImportFile);
    ASSERT_EQ(RunGatewayIn(station).exit_status, 0);
    ASSERT_FALSE(fs::exists(station / kImportBatch));
    fs::remove(station / kImportFile);
    for (const char* input : {kExportFile, kHoldPacket, kFlowFile, kListedPacket, kListedBundle}) {
      if (fs::exists(again / input))
        fs::copy_file(again / input, station / input, fs::copy_options::overwrite_existing);
    }
    const RunOutcome rerun = RunGatewayIn(station);
    ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
    EXPECT_EQ(rerun.out.find("Interrupted run found"), std::string::npos) << rerun.out;
    Survey survey = SurveyStation(station);
    for (const ExportMessage& message : ExportMessages()) {
      if (!message.to_packet) continue;
      EXPECT_EQ(Times(survey.in_packet, message.tag), 1) << message.tag;
    }
    for (const HoldMessage& message : HoldMessages()) {
      if (!message.gated) continue;
      EXPECT_EQ(survey.import_numbers[message.tag].size(), 1u) << message.tag;
    }
  }
}

// A mark of the flow file covers the files it lists: after a kill, the same
// flow file naming a packet written anew (a tosser that names its packets
// the same way every time) is not the killed run's, and nothing of the new
// packet is passed over, though the packet BBS took the import file.
TEST(StaleJournal, AListedPacketWrittenAnewUnderTheSameFlowFileIsReadWhole) {
  testing::ScratchDir scratch({.prefix = "tarnvel-stale"});
  const fs::path station = scratch / "station";
  BuildRichStation(station, Packets::kListed);
  // The gated messages' records, the listed packet's among them, gathered
  // in one write.
  const std::size_t records = NthWrite(station, kImportBatch, 1);
  ASSERT_GT(records, 0u);
  KillInside(station, records);
  // The killed run's records are gone (the sysop removed the batch they
  // gathered in): the journal's mark of it no longer holds.
  fs::remove(station / kImportBatch);
  testing::WriteBytes(
      station / kListedPacket,
      PacketHeaderOf(100, 105) +
          PackedOf(100, 105, 0, "XX7GH @ XX1BBS", "John Smith", "Tag N1 packed anew", "New.\r") +
          PackedOf(100, 105, 0, "XX7GH @ XX1BBS", "John Smith", "Tag N2 packed anew", "New.\r") +
          testing::ClosingBytes());
  const RunOutcome rerun = RunGatewayIn(station);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  Survey survey = SurveyStation(station);
  EXPECT_EQ(survey.import_numbers["N1"].size(), 1u);
  EXPECT_EQ(survey.import_numbers["N2"].size(), 1u);
  for (const char* tag : {"H1", "H6"}) {
    EXPECT_EQ(survey.import_numbers[tag].size(), 1u) << tag;
  }
}

}  // namespace
}  // namespace tarnvel::faults
