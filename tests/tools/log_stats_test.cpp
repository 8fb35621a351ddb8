// tarnvel-stats on the log of real runs of the gateway, and the activity log
// rotated by logrotate between runs with the shipped example.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process_run.h"
#include "support/station.h"
#include "tools/tool_run.h"

namespace tarnvel::testing {
namespace {

namespace fs = std::filesystem;

// The example station (LOG=YES) run three times: whole, then with an
// unfinished export message and a damaged hold packet, then a day later
// without its inbound directory, which stops the run.
void RunThreeTimes(const ScratchDir& dir) {
  fs::copy(SourceDir() / "examples/station", dir.path(), fs::copy_options::recursive);
  const std::string hold = dir.Read("fido/out/00030069.hut");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, "1992-12-21 10:00:00").exit_status, 0);
  dir.Write("EXPORT.TXT", "SP XX2AB < XX7GH\r\nCut off\r\nno end");
  dir.Write("fido/out/00030069.hut", hold.substr(0, 400));
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, "1992-12-21 11:00:00").exit_status, 0);
  fs::remove_all(dir / "fido/in");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, "1992-12-22 09:00:00").exit_status, 76);
}

TEST(LogStatsTest, CountsRealRunsDayByDayAndSaysWhatWaits) {
  ScratchDir dir;
  RunThreeTimes(dir);
  const RunResult stats = RunTool(StatsBinary(), dir.path(), {});
  EXPECT_EQ(stats.exit_status, 1) << stats.out;  // a reject, a set-aside, a failure
  EXPECT_EQ(stats.out,
            "qrelay.log\n"
            "                       | to the Phone BBS      | to the Packet BBS\n"
            "day        runs failed | passed  reject  aside | passed   kept   aside\n"
            "21 Dec 92     2      0 |      4       1      0 |      4      2       1\n"
            "22 Dec 92     1      1 |      0       0      0 |      0      0       0\n"
            "total         3      1 |      4       1      0 |      4      2       1\n"
            "last run 22 Dec 92 09:00:00: failed: Error 76  at pgm-ctr: 40: cannot open inbound "
            "packet FIDO\\IN\\00030064.PKT: path not found\n"
            "waiting for the sysop: 1 rejected in QRELAY.REJ\n"
            "waiting for the sysop: 1 packets set aside as .BAD\n");

  // The first run alone: nothing waits.
  const std::string log = dir.Read("qrelay.log");
  dir.Write("first.log", log.substr(0, log.find("\r\n\r\n") + 4));
  const RunResult first = RunTool(StatsBinary(), dir.path(), {"first.log"});
  EXPECT_EQ(first.exit_status, 0) << first.out;
  EXPECT_NE(first.out.find("last run 21 Dec 92 10:00:00: ended normally\n"), std::string::npos)
      << first.out;
  EXPECT_EQ(first.out.find("waiting"), std::string::npos) << first.out;
  // A run cut off after its start line did not end.
  dir.Write("cut.log", log.substr(0, log.find("\r\n") + 2));
  const RunResult cut = RunTool(StatsBinary(), dir.path(), {"cut.log"});
  EXPECT_EQ(cut.exit_status, 1);
  EXPECT_NE(cut.out.find(": did not end (stopped or still running)\n"), std::string::npos)
      << cut.out;
  EXPECT_EQ(RunTool(StatsBinary(), dir.path(), {"missing.log"}).exit_status, 2);
}

// The shipped rotation: the log renamed, never copied and cut, so no line is
// lost or torn; the next run begins a new log of its own.
TEST(LogStatsTest, TheShippedLogrotateFileRotatesBetweenRunsWithoutLoss) {
  ScratchDir dir;
  fs::copy(SourceDir() / "examples/station", dir.path(), fs::copy_options::recursive);
  const std::string hold = dir.Read("fido/out/00030069.hut");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, "1992-12-21 10:00:00").exit_status, 0);
  const std::string first_run = dir.Read("qrelay.log");

  std::string config = ReadBytes(SourceDir() / "examples/logrotate/tarnvel");
  EXPECT_EQ(config.find("\tcopytruncate"), std::string::npos);  // as a directive
  config.replace(config.find("/var/lib/tarnvel/qrelay.log"), 27,
                 (fs::canonical(dir.path()) / "qrelay.log").string());
  config.replace(config.find("su tarnvel tarnvel"), 18, "su root root");
  dir.Write("logrotate.conf", config);
  // logrotate is the system's, not ours: never under the memory checker.
  ProcessOptions in_station;
  in_station.directory = dir.path();
  const ProcessResult rotate =
      RunProcess({"/usr/sbin/logrotate", "--force", "--state", "logrotate.state", "logrotate.conf"},
                 in_station);
  ASSERT_EQ(rotate.exit_status, 0) << rotate.out << rotate.err;
  EXPECT_FALSE(dir.Exists("qrelay.log"));          // nocreate: the gateway makes the next one
  EXPECT_EQ(dir.Read("qrelay.log.1"), first_run);  // delaycompress: the last one stays plain

  dir.Write("fido/out/00030069.hut", hold);
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, "1992-12-21 11:00:00").exit_status, 0);
  const std::string second_run = dir.Read("qrelay.log");
  EXPECT_EQ(second_run.rfind("21 Dec 92 11:00:00 Tarnvel v1.05  using Configuration File", 0), 0u)
      << second_run;
  EXPECT_TRUE(second_run.ends_with(" END\r\n\r\n")) << second_run;
  EXPECT_EQ(RunTool(StatsBinary(), dir.path(), {"qrelay.log.1"}).exit_status, 0);
}

}  // namespace
}  // namespace tarnvel::testing
