// When the end of the Packet-BBS-bound pass fails (the counter cannot be
// written cleanly, or the hold packet cannot be deleted or set aside), the
// old counter is put back: the rerun delivers the same messages under the
// same numbers, so the packet BBS can drop them as duplicates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "faults/fault_sweep.h"

namespace tarnvel::faults {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(CounterKeptBack, AFailedEndOfThePassLeavesTheNumbersForTheRerun) {
  for (const Packets packets : {Packets::kWhole, Packets::kDamaged}) {
    const CleanTrace clean = TraceCleanRun(packets);
    ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
    int points = 0;
    for (std::size_t i = 0; i < clean.operations.size(); ++i) {
      const std::string target = Lower(clean.operations[i].target);
      const bool counter =
          target.ends_with("qrelay.bid") && clean.operations[i].op != "open-create";
      const bool hold_packet =
          (target.ends_with("00030069.hut") || target.ends_with("00030069.clm")) &&
          (clean.operations[i].op == "unlink" || clean.operations[i].op == "rename");
      if (!counter && !hold_packet) continue;
      for (const auto& [error, code] : {std::pair{"EIO", 57}, std::pair{"EACCES", 75}}) {
        SCOPED_TRACE(std::to_string(i + 1) + " " + clean.operations[i].op + " " + target + " " +
                     error);
        const FaultPointResult result = RunFaultPoint(clean, i + 1, error, code);
        EXPECT_TRUE(result.problems.empty()) << JoinProblems(result.problems);
        for (const std::string& note : result.notes) {
          EXPECT_EQ(note.find("new BID"), std::string::npos) << note;
        }
        ++points;
      }
    }
    EXPECT_GT(points, 4);
  }
}

}  // namespace
}  // namespace tarnvel::faults
