// The rich station killed with SIGKILL at seeded random moments, then run
// cleanly: nothing lost, nothing left damaged, and every message delivered
// exactly once after the clean run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "faults/fault_sweep.h"

namespace tarnvel::faults {
namespace {

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

TEST(KillTrials, SeededKillsAtRandomMomentsDeliverEveryMessageOnce) {
  const CleanTrace clean = TraceCleanRun();
  ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
  // How long a run takes here, so that kills from outside land inside it.
  double seconds = clean.seconds;
  for (int i = 0; i < 4; ++i) seconds = std::min(seconds, TraceCleanRun().seconds);
  const long span_us = std::max(200L, static_cast<long>(seconds * 1.3e6));

  const long trials = EnvNumber("TARNVEL_KILL_TRIALS", 240);
  const auto seed = static_cast<unsigned>(EnvNumber("TARNVEL_KILL_SEED", 20250614));
  std::printf(
      "kill trials: %ld, seed %u (TARNVEL_KILL_SEED), %zu file operations, "
      "outside kills within %ld us\n",
      trials, seed, clean.operations.size(), span_us);
  std::mt19937 random(seed);
  const char* kWhen[] = {"before", "after", "inside"};
  std::map<std::string, int> cells;
  std::map<std::string, int> notes;
  std::vector<std::string> problems;
  for (long trial = 0; trial < trials; ++trial) {
    // Two trials in three stop at a file operation, the third at a moment
    // chosen from outside.
    const bool at_operation = random() % 3 != 2;
    std::size_t n = 0;
    std::string when = "outside";
    long us = 0;
    if (at_operation) {
      n = 1 + random() % clean.operations.size();
      when = kWhen[random() % 3];
    } else {
      us = static_cast<long>(random() % static_cast<unsigned long>(span_us));
    }
    const FaultPointResult result = RunKillPoint(clean, n, when, us);
    ++cells[when + " " + result.cell];
    for (const std::string& note : result.notes) ++notes[note];
    for (const std::string& problem : result.problems) {
      const std::string where = at_operation ? "operation " + std::to_string(n) + " (" +
                                                   clean.operations[n - 1].op + " " +
                                                   clean.operations[n - 1].target + ")"
                                             : "after " + std::to_string(us) + " us";
      problems.push_back("trial " + std::to_string(trial) + ", kill " + when + " " + where + ": " +
                         problem);
    }
  }
  std::printf("how the killed runs ended:\n");
  for (const auto& [cell, count] : cells) std::printf("  %-22s %d\n", cell.c_str(), count);
  if (!notes.empty()) std::printf("notes (no fault):\n");
  for (const auto& [note, count] : notes) std::printf("  %dx %s\n", count, note.c_str());
  std::printf("problems: %zu\n%s", problems.size(), JoinProblems(problems).c_str());
  EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
}

// A kill inside a write leaves that write half on disk: the one place where
// a file can be cut short. Every write of the run, in turn, with whole
// packets and with damaged ones that the run sets aside.
class KillInsideWrites : public ::testing::TestWithParam<Packets> {};

TEST_P(KillInsideWrites, EveryWriteThenACleanRunDeliversEveryMessageOnce) {
  const CleanTrace clean = TraceCleanRun(GetParam());
  ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
  std::vector<std::string> problems;
  std::map<std::string, int> notes;
  int writes = 0;
  for (std::size_t n = 1; n <= clean.operations.size(); ++n) {
    if (clean.operations[n - 1].op != "write") continue;
    ++writes;
    const FaultPointResult result = RunKillPoint(clean, n, "inside", 0);
    for (const std::string& note : result.notes) ++notes[note];
    for (const std::string& problem : result.problems) {
      problems.push_back("kill inside write " + std::to_string(n) + " (" +
                         clean.operations[n - 1].target + "): " + problem);
    }
  }
  std::printf("kills inside %d writes; notes (no fault):\n", writes);
  for (const auto& [note, count] : notes) std::printf("  %dx %s\n", count, note.c_str());
  std::printf("problems: %zu\n%s", problems.size(), JoinProblems(problems).c_str());
  EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
}

INSTANTIATE_TEST_SUITE_P(Packets, KillInsideWrites,
                         ::testing::Values(Packets::kWhole, Packets::kDamaged, Packets::kListed),
                         [](const ::testing::TestParamInfo<Packets>& row) {
                           return NameOfPackets(row.param);
                         });

// The run killed before and after each operation on the hold packet, its
// claim, the outbound, the journal and the batch of import records: before
// and after the claim, while the claim is read and its records written,
// after the done record and after the claim is deleted. A clean rerun then
// delivers every message once.
class KillAroundTheClaim : public ::testing::TestWithParam<Packets> {};

TEST_P(KillAroundTheClaim, BeforeAndAfterEachStepThenACleanRunDeliversEveryMessageOnce) {
  const CleanTrace clean = TraceCleanRun(GetParam());
  ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
  std::vector<std::string> problems;
  std::map<std::string, int> cells;
  bool claim_seen = false;
  for (std::size_t n = 1; n <= clean.operations.size(); ++n) {
    const TracedOperation& op = clean.operations[n - 1];
    claim_seen = claim_seen || op.target == kHoldPacket || op.target == kHoldClaim;
    const bool step = op.target == kHoldPacket || op.target == kHoldClaim ||
                      op.target.starts_with("fido/out") || op.target == "qrelay.jnl" ||
                      op.target == kImportBatch || op.target == kImportFile;
    if (!claim_seen || !step) continue;
    for (const char* when : {"before", "after"}) {
      const FaultPointResult result = RunKillPoint(clean, n, when, 0);
      ++cells[op.op + " " + op.target + " " + when + ": " + result.cell];
      for (const std::string& problem : result.problems) {
        problems.push_back(std::string("kill ") + when + " " + std::to_string(n) + " (" + op.op +
                           " " + op.target + "): " + problem);
      }
    }
  }
  std::printf("kills around the claim:\n");
  for (const auto& [cell, count] : cells) std::printf("  %s\n", cell.c_str());
  EXPECT_TRUE(claim_seen);
  EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
}

INSTANTIATE_TEST_SUITE_P(Packets, KillAroundTheClaim,
                         ::testing::Values(Packets::kWhole, Packets::kDamaged, Packets::kListed),
                         [](const ::testing::TestParamInfo<Packets>& row) {
                           return NameOfPackets(row.param);
                         });

}  // namespace
}  // namespace tarnvel::faults
