// A run that failed after it had logged messages, then cut back by the rerun:
// the rerun says how many of the messages going again the log holds from
// the failed run already, so the log tells the whole story. A run that was
// killed before its log lines went out says no such thing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "faults/fault_sweep.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;

// The operation number of the last `op` on `file` in a clean run of the station.
long LastOperation(const fs::path& station, const std::string& op, const std::string& file) {
  testing::ScratchDir copy({.prefix = "tarnvel-rerun-log"});
  fs::copy(station, copy / "station", fs::copy_options::recursive);
  RunOptions options;
  options.preload_faults = true;
  options.environment["TARNVEL_FAULT_TRACE"] = (copy / "trace").string();
  RunGatewayIn(copy / "station", options);
  long last = 0;
  for (const TracedOperation& traced : ReadTrace(copy / "trace")) {
    if (traced.op == op && traced.target.ends_with(file)) last = traced.number;
  }
  return last;
}

// A run whose last sync of `file` is the fault point.
RunOptions AtLastSyncOf(const fs::path& station, const std::string& file) {
  const long sync = LastOperation(station, "fdatasync", file);
  EXPECT_GT(sync, 0) << "no sync of " << file;
  RunOptions options;
  options.preload_faults = true;
  options.environment["TARNVEL_FAULT_AT"] = std::to_string(sync);
  return options;
}

int LinesOf(const std::string& log, const std::string& kind) {
  return testing::CountOf(log, " Tarnvel v1.05 " + kind);
}

TEST(RerunLog, ARerunSaysHowManyOfTheMessagesGoingAgainTheFailedRunLogged) {
  struct Case {
    const char* side;
    const char* synced;  // the output whose last sync fails
    std::vector<std::string> kinds;
  };
  const Case cases[] = {{"to the Phone BBS", kBuildingPacket, {" FIDO<-RFBOX "}},
                        {"to the packet BBS", kImportBatch, {" FIDO->RFBOX ", " FIDO ONLY "}}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.side);
    testing::ScratchDir scratch({.prefix = "tarnvel-rerun-log"});
    const fs::path station = scratch / "station";
    BuildRichStation(station);
    RunOptions options = AtLastSyncOf(station, test.synced);
    options.environment["TARNVEL_FAULT_ERRNO"] = "EIO";
    ASSERT_NE(RunGatewayIn(station, options).exit_status, 0);
    const std::string failed_log = testing::ReadBytes(station / kLogFile);
    int logged = 0;
    for (const std::string& kind : test.kinds) logged += LinesOf(failed_log, kind);
    ASSERT_GT(logged, 0) << failed_log;

    const RunOutcome rerun = RunGatewayIn(station);
    ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
    const std::string said = "Interrupted run found: its messages go again (" +
                             std::to_string(logged) + " of them were logged by that run)";
    EXPECT_NE(rerun.out.find(said), std::string::npos) << rerun.out;
    const std::string log = testing::ReadBytes(station / kLogFile);
    EXPECT_NE(log.find(said), std::string::npos);
    int now = 0;
    for (const std::string& kind : test.kinds) now += LinesOf(log, kind);
    EXPECT_EQ(now, 2 * logged) << "each once from each run";
  }
}

TEST(RerunLog, AKilledRunsUnwrittenLinesAreNotCounted) {
  testing::ScratchDir scratch({.prefix = "tarnvel-rerun-log"});
  const fs::path station = scratch / "station";
  BuildRichStation(station);
  RunOptions options = AtLastSyncOf(station, kBuildingPacket);
  options.environment["TARNVEL_FAULT_KILL"] = "before";
  ASSERT_EQ(RunGatewayIn(station, options).signal, 9);
  const RunOutcome rerun = RunGatewayIn(station);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  EXPECT_NE(rerun.out.find("Interrupted run found: its messages go again\r\n"), std::string::npos)
      << rerun.out;
}

}  // namespace
}  // namespace tarnvel::faults
