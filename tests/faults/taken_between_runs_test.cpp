// A run killed while it writes to the inbound packet or the import file, and
// the BBS takes that file before the rerun (the tosser tosses the packet,
// the packet BBS reads and removes its import file): the rerun cannot look
// at what the killed run wrote. Nothing is lost; at most the one message
// that was being written goes twice, to the packet BBS under the same BID.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "faults/fault_sweep.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;

// Deliveries of each tag to the BBS that took its file, and to the one after.
std::map<std::string, std::vector<int>> Deliveries(const Survey& taken, const Survey& after,
                                                   bool to_phone) {
  std::map<std::string, std::vector<int>> seen;
  if (to_phone) {
    for (const Survey* survey : {&taken, &after}) {
      for (const auto& [tag, times] : survey->in_packet)
        seen[tag].insert(seen[tag].end(), static_cast<std::size_t>(times), 0);
    }
    return seen;
  }
  for (const Survey* survey : {&taken, &after}) {
    for (const auto& [tag, numbers] : survey->import_numbers)
      seen[tag].insert(seen[tag].end(), numbers.begin(), numbers.end());
  }
  return seen;
}

TEST(TakenBetweenRuns, AtMostTheMessageBeingWrittenGoesTwice) {
  const CleanTrace clean = TraceCleanRun();
  ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
  int points = 0;
  for (std::size_t n = 1; n <= clean.operations.size(); ++n) {
    const TracedOperation& op = clean.operations[n - 1];
    // The run builds its inbound packet and gathers its import records where
    // no BBS takes them: the BBS takes the file under its own name, which the
    // run never writes.
    const bool to_phone = op.target.ends_with(kBuildingPacket);
    if (!to_phone && !op.target.ends_with(kImportBatch)) continue;
    // Inside and after each write, and after each sync of what was written.
    std::vector<const char*> kills;
    if (op.op == "write") kills = {"inside", "after"};
    if (op.op == "fdatasync") kills = {"after"};
    const std::string output = to_phone ? kInboundPacket : kImportFile;
    for (const char* when : kills) {
      SCOPED_TRACE("kill " + std::string(when) + " " + op.op + " " + std::to_string(n) + " of " +
                   output);
      ++points;
      testing::ScratchDir scratch({.prefix = "tarnvel-taken"});
      const fs::path station = scratch / "station";
      const fs::path taken = scratch / "taken";
      BuildRichStation(station);
      RunOptions options;
      options.preload_faults = true;
      options.environment["TARNVEL_FAULT_AT"] = std::to_string(n);
      options.environment["TARNVEL_FAULT_KILL"] = when;
      ASSERT_EQ(RunGatewayIn(station, options).signal, 9);

      // The BBS takes the file as the kill left it.
      fs::create_directories((taken / output).parent_path());
      fs::rename(station / output, taken / output);
      if (!to_phone) {
        // What the packet BBS imports of it: the whole records.
        const std::string bytes = testing::ReadBytes(taken / output);
        const std::size_t end = bytes.rfind("/EX\r\n");
        testing::WriteBytes(taken / output,
                            end == std::string::npos ? std::string() : bytes.substr(0, end + 5));
      }
      const RunOutcome rerun = RunGatewayIn(station);
      ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
      const Survey after = SurveyStation(station);
      EXPECT_FALSE(after.export_present || after.hold_present);
      const auto seen = Deliveries(SurveyStation(taken), after, to_phone);
      int twice = 0;
      if (to_phone) {
        for (const ExportMessage& message : ExportMessages()) {
          if (!message.to_packet) continue;
          const auto found = seen.find(message.tag);
          const std::size_t times = found == seen.end() ? 0 : found->second.size();
          EXPECT_GE(times, 1u) << message.tag << " lost";
          EXPECT_LE(times, 2u) << message.tag;
          twice += times == 2;
        }
      } else {
        for (const HoldMessage& message : HoldMessages()) {
          if (!message.gated) continue;
          const auto found = seen.find(message.tag);
          const std::vector<int> numbers = found == seen.end() ? std::vector<int>{} : found->second;
          EXPECT_GE(numbers.size(), 1u) << message.tag << " lost";
          EXPECT_LE(numbers.size(), 2u) << message.tag;
          EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.empty() ? 0u : 1u)
              << message.tag << " under two BIDs";
          twice += numbers.size() == 2;
        }
      }
      // None twice: no BBS could take what was being written.
      EXPECT_EQ(twice, 0);
      // The other direction's file was not taken: there, exactly once.
      for (const std::string& problem : ExactlyOnceProblems(after)) {
        const bool about_taken_side =
            problem.find(to_phone ? "inbound packet" : "import file") != std::string::npos;
        EXPECT_TRUE(about_taken_side) << problem;
      }
    }
  }
  EXPECT_GT(points, 8);
}

}  // namespace
}  // namespace tarnvel::faults
