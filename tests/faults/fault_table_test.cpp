// Every file operation of a rich two-direction run fails in turn, with each of
// several errors, and once more carried out but reported as failed; after
// every failure the station must hold nothing damaged and nothing lost, and a
// clean second run must finish the work with every message delivered exactly
// once.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "faults/fault_sweep.h"
#include "faults/gateway_process.h"
#include "faults/rich_station.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;

struct ErrorColumn {
  const char* title;
  const char* error;
  int expected_code;  // the failure code this error maps to
  bool done;          // the operation is carried out, then reported as failed
};

// The last column is the network disk whose reply got lost: the file was
// written, closed, deleted or renamed, and yet the call says it failed.
constexpr ErrorColumn kColumns[] = {
    {"ENOENT", "ENOENT", 53, false}, {"EACCES", "EACCES", 75, false},
    {"ENOSPC", "ENOSPC", 61, false}, {"EIO", "EIO", 57, false},
    {"EIO,done", "EIO", 57, true},
};

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

// Whole packets, and damaged ones that the run sets aside (which brings in
// the renames).
class FaultInjection : public ::testing::TestWithParam<Packets> {};

TEST_P(FaultInjection, EveryFileOperationOfARichRunFailsWithoutDamageOrLoss) {
  const CleanTrace clean = TraceCleanRun(GetParam());
  ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
  ASSERT_GT(clean.operations.size(), 20u);

  // TARNVEL_FAULT_STRIDE=k tries every k-th operation only, for short runs.
  const long stride = std::max(1L, EnvNumber("TARNVEL_FAULT_STRIDE", 1));
  FaultTable table(clean.operations);
  for (const ErrorColumn& column : kColumns) {
    for (std::size_t n = 1; n <= clean.operations.size(); n += static_cast<std::size_t>(stride)) {
      const FaultPointResult result =
          RunFaultPoint(clean, n, column.error, column.expected_code, column.done);
      table.Record(n, column.title, result);
    }
  }
  const Packets packets = GetParam();
  const char* title = packets == Packets::kWhole     ? "Whole packets. "
                      : packets == Packets::kDamaged ? "Damaged packets, set aside. "
                                                     : "Packets listed in the hold flow file. ";
  const char* file = packets == Packets::kWhole     ? "/fault_table.txt"
                     : packets == Packets::kDamaged ? "/fault_table_damaged.txt"
                                                    : "/fault_table_listed.txt";
  const std::string text = title + table.Text({"ENOENT", "EACCES", "ENOSPC", "EIO", "EIO,done"});
  std::printf("%s", text.c_str());
  std::ofstream(std::string(TARNVEL_FAULT_TABLE_DIR) + file) << text;
  EXPECT_TRUE(table.Problems().empty()) << JoinProblems(table.Problems());
}

INSTANTIATE_TEST_SUITE_P(Packets, FaultInjection,
                         ::testing::Values(Packets::kWhole, Packets::kDamaged, Packets::kListed),
                         [](const ::testing::TestParamInfo<Packets>& row) {
                           return NameOfPackets(row.param);
                         });

// The names are matched to the disk without regard to case; when that look-up
// itself fails, its own error is reported. It is not taken for a missing
// file, and no new empty file is made beside the real one (which would make
// the gateway pass over a hold packet that is there).
TEST(FaultLookUp, AFailedNameLookUpIsReportedWithItsOwnError) {
  const CleanTrace clean = TraceCleanRun();
  ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
  struct Row {
    const char* op;
    const char* target;
    const char* error;
    int code;
  };
  const Row rows[] = {
      {"opendir", "fido/", "EIO", 57},
      {"lstat", "fido/in/00030064.PKT", "EACCES", 75},
      {"opendir", "fido/out/", "EACCES", 75},
      {"lstat", "fido/out/00030069.HUT", "EIO", 57},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.op) + " " + row.target + " " + row.error);
    std::size_t n = 0;
    for (std::size_t i = 0; i < clean.operations.size() && n == 0; ++i) {
      if (clean.operations[i].op == row.op && clean.operations[i].target == row.target) n = i + 1;
    }
    ASSERT_GT(n, 0u) << "the clean run makes no such look-up";
    const FaultPointResult result = RunFaultPoint(clean, n, row.error, row.code);
    EXPECT_EQ(result.cell.substr(0, 3), std::to_string(row.code) + "@");
    EXPECT_TRUE(result.problems.empty()) << JoinProblems(result.problems);
  }
}

// A delete or rename of the hold packet that did its work but reported a
// failure: the packet is gone, so the counter must keep the numbers it handed
// out, or the next hold packet's messages would get numbers the packet BBS has
// already seen and drops.
TEST(FaultLookUp, AHoldPacketGoneDespiteAReportedFailureKeepsItsNumbersUsed) {
  for (const Packets packets : {Packets::kWhole, Packets::kDamaged}) {
    const CleanTrace clean = TraceCleanRun(packets);
    ASSERT_TRUE(clean.problems.empty()) << JoinProblems(clean.problems);
    const char* op = packets == Packets::kWhole ? "unlink" : "rename";
    std::size_t n = 0;
    for (std::size_t i = 0; i < clean.operations.size(); ++i) {
      if (clean.operations[i].op == op && clean.operations[i].target == kHoldClaim) n = i + 1;
    }
    SCOPED_TRACE(op);
    ASSERT_GT(n, 0u);
    const FaultPointResult result = RunFaultPoint(clean, n, "EIO", 57, /*done=*/true);
    EXPECT_EQ(result.cell.substr(0, 3), "57@");
    EXPECT_TRUE(result.problems.empty()) << JoinProblems(result.problems);
  }
}

}  // namespace
}  // namespace tarnvel::faults
