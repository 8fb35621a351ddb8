// Power failures at many moments of a clean two-direction run: the station is
// rebuilt as the disk could have kept it (every operation of a file up to its
// last sync, any of its later writes; entries of a directory up to its last
// sync, any later ones), the gateway run once more on it cleanly, and every
// message looked for. Nothing may be lost, and no message arrive twice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "faults/gateway_process.h"
#include "faults/power_station.h"
#include "faults/recorded_run.h"
#include "support/process_run.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;
using power::Outputs;
using power::Way;

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

// What decides, for one message in one crash state, whether a second copy
// of it is allowed.
struct Exposure {
  bool written = false;      // the run wrote it to its output before the power failed
  bool unsynced = false;     // ... and no sync of that output followed before the failure
  bool input_there = false;  // its input (export file, hold packet) is in the crash state
};

// The one rule for a message that arrives twice: never. The journal tells
// the rerun what the run before it had handed over, and a state the power
// failure left with an input back in place is resumed, not delivered again.
bool MayArriveTwice(const Exposure&) { return false; }

// A write lost ahead of a kept one leaves zeros in the inbound packet; a
// tosser takes them for the packet's end and never reads on (crashmail
// deletes such a packet as tossed). The rerun cuts the interrupted run's
// writes back, zeros and all: a state that keeps any fails.
constexpr bool kZerosInPacketTolerated = false;

// The file a name stood for in the run: there before it or made by it.
int FileNamed(const RecordedRun& run, const std::string& name) {
  const auto found = run.initial_files.find(name);
  if (found != run.initial_files.end()) return found->second;
  for (const RecordedOp& op : run.ops)
    if (op.kind == OpKind::kCreate && op.path == name) return op.file;
  return -1;
}

// For each message the clean run handed over, the index of its write.
std::map<std::string, std::size_t> WritesOfMessages(const RecordedRun& run) {
  const std::set<int> outputs{FileNamed(run, power::kBuildingPacket),
                              FileNamed(run, power::kRejectFile),
                              FileNamed(run, power::kImportBatch)};
  std::map<std::string, std::size_t> writes;
  for (std::size_t i = 0; i < run.ops.size(); ++i) {
    const RecordedOp& op = run.ops[i];
    if (op.kind != OpKind::kWrite || outputs.count(op.file) == 0) continue;
    for (const power::Message& message : power::Messages()) {
      if (op.bytes.find(power::Mark(message.tag)) != std::string::npos)
        writes.emplace(message.tag, i);
    }
  }
  return writes;
}

// Cut points: just before and just after every sync, the start and the end,
// and `spread` seeded ones in between.
std::vector<std::size_t> CutPoints(const RecordedRun& run, long spread, std::mt19937& random) {
  std::set<std::size_t> cuts{0, run.ops.size()};
  for (std::size_t i = 0; i < run.ops.size(); ++i) {
    const OpKind kind = run.ops[i].kind;
    if (kind == OpKind::kSync || kind == OpKind::kSyncDirectory) cuts.insert({i, i + 1});
  }
  for (long n = 0; n < spread; ++n) cuts.insert(random() % (run.ops.size() + 1));
  return {cuts.begin(), cuts.end()};
}

// What the disk kept at a cut: the durable operations, then of the others
// all, none, and `subsets` seeded choices, each with a chance of its own.
std::vector<std::vector<bool>> KeptSets(const RecordedRun& run, std::size_t cut, long subsets,
                                        std::mt19937& random) {
  const std::vector<bool> durable = DurableAt(run, cut);
  std::set<std::vector<bool>> sets{durable, std::vector<bool>(cut, true)};
  for (long n = 0; n < subsets; ++n) {
    std::bernoulli_distribution keep(std::uniform_real_distribution<double>(0.1, 0.9)(random));
    std::vector<bool> kept = durable;
    for (std::size_t i = 0; i < cut; ++i) kept[i] = durable[i] || keep(random);
    sets.insert(kept);
  }
  return {sets.begin(), sets.end()};
}

struct Counts {
  long states = 0;
  long ended_cleanly = 0;
  std::map<int, long> failure_codes;  // clear failure reports of the rerun, by code
  long with_duplicates = 0;
  long beyond_unsynced = 0;  // a duplicate whose write was synced before the failure
  long duplicates = 0;
  long most_in_one = 0;
  long with_zeros_in_packet = 0;  // the rerun left an inbound packet a tosser stops reading early
  long only_unread = 0;           // messages a tosser would not get: lost but for the bytes
  long with_zeros_in_import = 0;
  long with_new_numbers = 0;  // a message in the import file again under another Msg/BID#
};

// Each message's exposure in a crash state, before the rerun.
std::map<std::string, Exposure> ExposuresIn(const fs::path& state, const std::vector<bool>& durable,
                                            const std::map<std::string, std::size_t>& writes,
                                            std::size_t cut) {
  std::map<std::string, Exposure> exposures;
  for (const power::Message& message : power::Messages()) {
    Exposure& exposure = exposures[message.tag];
    const auto write = writes.find(message.tag);
    exposure.written = write != writes.end() && write->second < cut;
    exposure.unsynced = exposure.written && !durable[write->second];
    exposure.input_there =
        message.way == Way::kToPhone
            ? fs::exists(state / power::kExportFile) || fs::exists(state / power::kExportClaim)
            : fs::exists(state / power::kHoldPacket) || fs::exists(state / power::kHoldClaim);
  }
  return exposures;
}

// The rerun ends with 0 or a clear failure report.
void CheckRerunEnd(const testing::ProcessResult& rerun, Counts& counts,
                   std::vector<std::string>& problems) {
  if (rerun.exit_status == 0) {
    ++counts.ended_cleanly;
  } else if (const ErrorScreen screen = ParseErrorScreen(rerun.err); screen.well_formed) {
    ++counts.failure_codes[screen.code];
  } else {
    problems.push_back("the rerun ended with status " + std::to_string(rerun.status()) +
                       " and no clear report: " + rerun.err);
  }
}

// An inbound packet that a tosser stops reading early: counted, with the
// messages that only stand behind the stop; while tolerated, their copies
// there count as delivered.
void WeighZerosInPacket(power::Tally& tally, Outputs outputs, Counts& counts,
                        std::vector<std::string>& problems) {
  if (!tally.packet_ends_early) return;
  ++counts.with_zeros_in_packet;
  const std::size_t lost_as_read = power::LossProblems(tally, outputs).size();
  for (auto& [tag, copies] : tally.delivered) copies += tally.unread[tag];
  counts.only_unread +=
      static_cast<long>(lost_as_read - power::LossProblems(tally, outputs).size());
  if (!kZerosInPacketTolerated) {
    problems.push_back("the inbound packet ends early: " + tally.packet_problem);
    for (auto& [tag, copies] : tally.delivered) copies -= tally.unread[tag];
  }
}

// Second copies: counted, and each held against MayArriveTwice.
void CheckDuplicates(const power::Tally& tally, const std::map<std::string, Exposure>& exposures,
                     Counts& counts, std::vector<std::string>& problems) {
  long duplicates = 0;
  bool beyond_unsynced = false;
  bool new_numbers = false;
  for (const power::Message& message : power::Messages()) {
    const int copies = tally.delivered.at(message.tag);
    if (copies <= 1) continue;
    duplicates += copies - 1;
    const Exposure& exposure = exposures.at(message.tag);
    beyond_unsynced = beyond_unsynced || !exposure.unsynced;
    const auto numbers = tally.numbers.find(message.tag);
    new_numbers = new_numbers || (numbers != tally.numbers.end() && numbers->second.size() > 1);
    if (!MayArriveTwice(exposure)) {
      problems.push_back(
          message.tag + " arrived " + std::to_string(copies) +
          " times (written before the failure: " + (exposure.written ? "yes" : "no") +
          ", unsynced: " + (exposure.unsynced ? "yes" : "no") +
          ", input kept: " + (exposure.input_there ? "yes" : "no") + ")");
    }
  }
  counts.duplicates += duplicates;
  counts.with_duplicates += duplicates > 0;
  counts.beyond_unsynced += beyond_unsynced;
  counts.with_new_numbers += new_numbers;
  counts.most_in_one = std::max(counts.most_in_one, duplicates);
}

// Runs the gateway once more on a crash state and checks what it leaves.
std::vector<std::string> RunCrashState(const fs::path& state, Outputs outputs,
                                       const std::vector<bool>& durable,
                                       const std::map<std::string, std::size_t>& writes,
                                       std::size_t cut, Counts& counts) {
  const std::map<std::string, Exposure> exposures = ExposuresIn(state, durable, writes, cut);
  testing::ProcessOptions options;
  options.directory = state;
  options.timeout_seconds = 60;
  const testing::ProcessResult rerun = testing::RunProcess({TARNVEL_BINARY}, options);
  ++counts.states;
  std::vector<std::string> problems;
  CheckRerunEnd(rerun, counts, problems);
  power::Tally tally = power::TallyStation(state);
  counts.with_zeros_in_import += tally.import_has_zeros;
  WeighZerosInPacket(tally, outputs, counts, problems);
  for (const std::string& problem : power::LossProblems(tally, outputs))
    problems.push_back(problem);
  if (rerun.exit_status == 0) {
    if (tally.export_waiting) problems.push_back("the export file is still there");
    if (fs::exists(state / power::kHoldPacket) || fs::exists(state / power::kHoldClaim))
      problems.push_back("the hold packet is still there");
    if (!tally.packet_problem.empty() && !tally.packet_ends_early)
      problems.push_back("the inbound packet is not whole: " + tally.packet_problem);
  }
  CheckDuplicates(tally, exposures, counts, problems);
  return problems;
}

TEST(PowerFailure, NoCrashStateLosesAMessageOrDeliversOneTwiceUnallowed) {
  const long spread = EnvNumber("TARNVEL_POWER_CUTS", 60);
  const long subsets = EnvNumber("TARNVEL_POWER_SUBSETS", 4);
  const auto seed = static_cast<unsigned>(EnvNumber("TARNVEL_POWER_SEED", 20261224));
  std::mt19937 random(seed);
  struct Row {
    const char* title;
    Outputs outputs;
  };
  const Row rows[] = {{"outputs there", Outputs::kThere}, {"outputs new", Outputs::kNew}};
  Counts all;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    testing::ScratchDir scratch({.prefix = "tarnvel-power"});
    const fs::path initial = scratch / "initial";
    const fs::path recorded = scratch / "recorded";
    power::BuildPowerStation(initial, row.outputs);
    fs::copy(initial, recorded, fs::copy_options::recursive);
    const RecordedRun run = RecordRun(recorded, scratch / "record.txt");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The clean run itself: every message handed over once, both inputs gone.
    const power::Tally clean = power::TallyStation(recorded);
    for (const power::Message& message : power::Messages())
      EXPECT_EQ(clean.delivered.at(message.tag), message.handed_over ? 1 : 0) << message.tag;
    EXPECT_FALSE(clean.export_waiting || clean.hold_waiting);
    const std::map<std::string, std::size_t> writes = WritesOfMessages(run);
    for (const power::Message& message : power::Messages())
      EXPECT_EQ(writes.count(message.tag), message.handed_over ? 1u : 0u) << message.tag;

    Counts counts;
    std::vector<std::string> problems;
    for (const std::size_t cut : CutPoints(run, spread, random)) {
      const std::vector<bool> durable = DurableAt(run, cut);
      for (const std::vector<bool>& kept : KeptSets(run, cut, subsets, random)) {
        const fs::path state = scratch / "state";
        BuildCrashState(run, initial, kept, state);
        const std::vector<std::string> found =
            RunCrashState(state, row.outputs, durable, writes, cut, counts);
        if (found.empty()) continue;
        long lost = 0;
        for (std::size_t i = 0; i < cut; ++i) lost += !kept[i];
        const std::string where = "power failed before op " + std::to_string(cut) + " (" +
                                  Describe(run, cut) + "), " + std::to_string(lost) +
                                  " unsynced operation(s) lost: ";
        if (problems.size() < 20) {
          // The station as the rerun left it, and as the failure left it.
          const std::string name = "failed-" + std::to_string(problems.size());
          fs::copy(state, scratch / (name + "-after"), fs::copy_options::recursive);
          BuildCrashState(run, initial, kept, scratch / (name + "-before"));
        }
        for (const std::string& problem : found) problems.push_back(where + problem);
      }
    }
    std::string codes;
    for (const auto& [code, times] : counts.failure_codes)
      codes += " " + std::to_string(times) + "x code " + std::to_string(code);
    std::printf(
        "power failure, %s: %zu operations, %ld crash states; the rerun ended 0 in %ld, with a "
        "failure report in %ld%s\n"
        "  duplicates in %ld states (%ld copies, at most %ld in one); in %ld of them of a message "
        "synced before the failure; under a second Msg/BID# in %ld\n"
        "  zeros the rerun kept: in the inbound packet in %ld states (%s; %ld messages only "
        "behind them), in the import file in %ld\n",
        row.title, run.ops.size(), counts.states, counts.ended_cleanly,
        counts.states - counts.ended_cleanly, codes.c_str(), counts.with_duplicates,
        counts.duplicates, counts.most_in_one, counts.beyond_unsynced, counts.with_new_numbers,
        counts.with_zeros_in_packet, kZerosInPacketTolerated ? "tolerated" : "failed",
        counts.only_unread, counts.with_zeros_in_import);
    std::string shown;
    for (std::size_t i = 0; i < problems.size() && i < 20; ++i) shown += "  " + problems[i] + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problem(s), the first:\n" << shown;
    all.states += counts.states;
    all.with_duplicates += counts.with_duplicates;
  }
  std::printf(
      "power failure: %ld crash states (seed %u, TARNVEL_POWER_SEED), %ld with a duplicate\n",
      all.states, seed, all.with_duplicates);
}

}  // namespace
}  // namespace tarnvel::faults
