// crashmail tossing the inbound directory back to back while gateway runs
// write their packets there. Before, crashmail could take the packet while a
// run had only begun it (0 KB, or half its messages), toss what it found and
// delete it, and the run wrote on into the deleted file. Now a tosser only
// ever sees a packet whole. Bounded: a fixed number of runs, each program
// under the harness's timeout; every message counted in crashmail's area.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "peers/peers.h"
#include "support/file_bytes.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 25;
constexpr int kMessagesPerRun = 120;

std::string ExportOfRun(int run) {
  std::string text;
  for (int i = 0; i < kMessagesPerRun; ++i) {
    const std::string n = std::to_string(run * kMessagesPerRun + i);
    text += "SB ALL @ WW < XX2AB\r\nLive " + n +
            "\r\nR:261222/1050Z @:XX1BBS.#TST.XX.EU\r\n\r\nText of " + n + "\r\n/EX\r\n";
  }
  return text;
}

TEST(CrashmailToss, TossingWhileRunsWriteTheInboundPacketLosesAndDoublesNothing) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "export.txt";
  WriteStation(station, crashmail, scratch.path() / "import.in", export_file);

  std::atomic<bool> runs_done{false};
  std::string failures;
  std::thread runs([&] {
    for (int run = 0; run < kRuns; ++run) {
      testing::WriteBytes(export_file, ExportOfRun(run));
      const ToolRun result = RunGateway(station);
      if (result.exit_status != 0)
        failures += "run " + std::to_string(run) + ": " + result.output + "\n";
    }
    runs_done = true;
  });
  int tosses = 0;
  std::string log;
  while (!runs_done) {
    log += crashmail.Toss();
    ++tosses;
  }
  runs.join();
  log += crashmail.Toss();  // what the last run left
  EXPECT_EQ(failures, "");
  EXPECT_GT(tosses, 1);

  EXPECT_TRUE(crashmail.BadPackets().empty()) << log;
  EXPECT_TRUE(crashmail.Area("bad").empty()) << log;
  std::map<int, int> seen;
  for (const FidoMessage& message : crashmail.Area("packet")) {
    if (message.subject.starts_with("Live ")) ++seen[std::stoi(message.subject.substr(5))];
  }
  int lost = 0;
  int doubled = 0;
  for (int n = 0; n < kRuns * kMessagesPerRun; ++n) {
    const auto found = seen.find(n);
    const int times = found == seen.end() ? 0 : found->second;
    lost += times == 0;
    doubled += times > 1;
  }
  EXPECT_EQ(lost, 0) << "of " << kRuns * kMessagesPerRun << ", over " << tosses << " tosses";
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRuns * kMessagesPerRun));
  // Nothing left in flight: every packet was put in place and tossed.
  for (const auto& entry : fs::directory_iterator(crashmail.Inbound()))
    ADD_FAILURE() << "left in the inbound: " << entry.path().filename();
}

}  // namespace
}  // namespace tarnvel::peers
