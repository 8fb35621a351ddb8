// crashmail tossing netmail for the point back to back while gateway runs
// read the point's hold packet. Before, the messages crashmail appended to
// 00030069.hut between a run's last read and its delete were lost. Now a run
// claims the hold packet first (renamed to 00030069.CLM), so crashmail starts
// a new .hut or keeps its packet for its next toss, and a crashmail that
// opened the .hut before the claim has its messages read on. Bounded: a
// fixed number of tosses and runs, each program under the harness's timeout;
// every message counted in what the packet BBS takes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "peers/peers.h"
#include "support/file_bytes.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;

constexpr int kTosses = 40;
constexpr int kMessagesPerToss = 8;
constexpr int kMessages = kTosses * kMessagesPerToss;
constexpr int kLastRuns = 4;  // after the tosses: what waits goes

// The packet BBS takes the import file between runs: its records are kept.
void TakeImportFile(const fs::path& import_file, std::string& taken) {
  if (!fs::exists(import_file)) return;
  taken += ReadBytes(import_file);
  fs::remove(import_file);
}

void WaitForTheNextSecond() {
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string ListOutbound(const fs::path& outbound) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(outbound))
    names += " " + entry.path().filename().string();
  return names;
}

TEST(CrashmailHold, TossingNetmailWhileRunsReadTheHoldPacketLosesAndDoublesNothing) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path import_file = station / "MAIL.IN";  // created under the upper-cased name
  WriteStation(station, crashmail, import_file, station / "export.txt");

  std::atomic<bool> tosses_done{false};
  std::string failures;
  std::string taken;
  int runs = 0;
  int busy = 0;  // runs that found crashmail's flag or lock
  int read = 0;  // runs that read held messages
  std::thread gateway([&] {
    while (!tosses_done) {
      const ToolRun result = RunGateway(station);
      ++runs;
      busy += result.output.find("Point busy") != std::string::npos;
      read += result.output.find("Msg/BID#") != std::string::npos;
      if (result.exit_status != 0)
        failures += "run " + std::to_string(runs) + ": " + result.output + "\n";
      TakeImportFile(import_file, taken);
    }
  });
  std::string log;
  for (int toss = 0; toss < kTosses; ++toss) {
    for (int i = 0; i < kMessagesPerToss; ++i) {
      const std::string n = std::to_string(toss * kMessagesPerToss + i);
      crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                       "TOADDR", "3:3/105", "SUBJECT", "Live " + n},
                      "Text of " + n + "\n");
    }
    const std::string toss_log = crashmail.TossWritten();
    log += toss_log;
    // crashmail keeps a packet for a busy node under a name made from the
    // second and makes the next one's name the same way: two kept within
    // one second, the second replaces the first (its own loss, with no
    // gateway at all). Its next toss comes in the next second.
    if (toss_log.find("node is busy") != std::string::npos) WaitForTheNextSecond();
  }
  tosses_done = true;
  gateway.join();
  // What crashmail kept while the point was busy goes at its next toss,
  // and then to the gateway.
  for (int last = 0; last < kLastRuns; ++last) {
    log += crashmail.TossWritten();
    const ToolRun result = RunGateway(station);
    if (result.exit_status != 0) failures += "last run: " + result.output + "\n";
    TakeImportFile(import_file, taken);
  }
  std::printf(
      "%d messages in %d tosses; %d runs during them, %d read messages, %d found the "
      "point busy\n",
      kMessages, kTosses, runs, read, busy);
  EXPECT_EQ(failures, "");
  EXPECT_GT(runs, 1);

  std::map<int, int> seen;
  for (std::size_t at = taken.find("\r\nLive "); at != std::string::npos;
       at = taken.find("\r\nLive ", at + 1)) {
    ++seen[std::stoi(taken.substr(at + 7))];
  }
  int lost = 0;
  int doubled = 0;
  std::string lost_numbers;
  for (int n = 0; n < kMessages; ++n) {
    const auto found = seen.find(n);
    const int times = found == seen.end() ? 0 : found->second;
    lost += times == 0;
    doubled += times > 1;
    if (times == 0) lost_numbers += " " + std::to_string(n);
  }
  EXPECT_EQ(lost, 0) << "of " << kMessages << ", over " << runs << " runs:" << lost_numbers
                     << "\nthe gateway's log:\n"
                     << ReadBytes(station / "qrelay.log") << "\ncrashmail's log:\n"
                     << log;
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(taken.find('\0'), std::string::npos) << "a NUL byte in the import records";
  EXPECT_TRUE(crashmail.Area("bad").empty()) << log;
  // Nothing left in flight: no hold packet, claim, flag or kept packet.
  EXPECT_EQ(ListOutbound(crashmail.Outbound()), "");
  EXPECT_FALSE(fs::exists(station / "MAIL.I$"));
}

}  // namespace
}  // namespace tarnvel::peers
