// Two and three runs of the gateway started together on one station, as
// cron and a mailer hook may start them: one run does the work, the others
// find the station held and touch nothing. Every message of both directions
// is counted afterwards: delivered once, none lost, no NUL byte in the
// import file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/fts_packet.h"
#include "support/process_run.h"
#include "support/scratch_dir.h"

namespace tarnvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 2000;  // each way: a run takes some tens of ms
constexpr int kTrials = 8;       // of each count of runs
// Exit status of a run that finds another one holding the station; RaceRuns accepts only this or
// 0.
constexpr int kRunActive = 55;

// Lays out a station with work in both directions: kMessages exported texts with the subjects "Out
// N" and a hold packet of as many with "Held N". The counts after the race go by the number in the
// subject.
void WriteStation(const ScratchDir& dir) {
  dir.Write("qrelay.ctl",
            "BBSNET=3\r\nBBSNODE=100\r\nPOINTNET=3\r\nPOINTNODE=105\r\n"
            "DIRIN=EXPORT.TXT\r\nDIROUT=MAIL.IN\r\nINBOUND=FIDO\\IN\\\r\nOUTBOUND=FIDO\\OUT\\\r\n"
            "MYCALL=XX0GW\r\nHIER=#ABC.XX.YY\r\nAREA=PACKET\r\nFIDONODE=3:3/105\r\n");
  dir.Write("qrelay.usr", "John Smith,XX9XX\r\nKim Lee,XX2AB\r\n");
  dir.Write("qrelay.bbs", "WW\r\n");
  fs::create_directories(dir / "fido/in");
  fs::create_directories(dir / "fido/out");
  std::string exported;
  std::string held = PacketHeaderBytes(
      {.orig_node = 100, .dest_node = 105, .orig_net = 3, .dest_net = 3, .year = 1992});
  for (int i = 0; i < kMessages; ++i) {
    const std::string n = std::to_string(i);
    exported += "SP XX2AB @ XX1BBS < XX7GH $" + n + "_XX1BBS\r\nOut " + n +
                "\r\nR:921221/1000Z @:XX1BBS.#TST.XX.EU\r\n\r\nText of " + n + "\r\n/EX\r\n";
    held += PackedMessageBytes({.orig_node = 100,
                                .dest_node = 105,
                                .orig_net = 3,
                                .dest_net = 3,
                                .date = "21 Dec 92  11:22:00",
                                .to = "XX2AB @ XX1BBS",
                                .from = "John Smith",
                                .subject = "Held " + n,
                                .text = "Text of " + n + "\r"});
  }
  dir.Write("EXPORT.TXT", exported);
  dir.Write("fido/out/00030069.HUT", held + ClosingBytes());
}

// How often each subject of `prefix` N stands in the file, by N.
std::map<int, int> Count(const std::string& bytes, const std::string& before,
                         const std::string& prefix, const std::string& after) {
  std::map<int, int> seen;
  const std::string start = before + prefix;
  // The search resumes one byte after the last hit, not behind the whole record, so a CR LF that
  // closes one subject can also open the next match.
  for (std::size_t at = bytes.find(start); at != std::string::npos;
       at = bytes.find(start, at + 1)) {
    const std::size_t digits = at + start.size();
    // Reading up to `after` keeps numbers whole: "Held 12" counts for 12 and not for 1.
    const std::size_t end = bytes.find(after, digits);
    if (end == std::string::npos) continue;
    ++seen[std::stoi(bytes.substr(digits, end - digits))];
  }
  return seen;
}

// Walks the expected numbers rather than the seen ones, so a lost message is reported as 0 times
// and a doubled one as 2 times.
std::vector<std::string> Miscounted(const std::map<int, int>& seen, const std::string& what) {
  std::vector<std::string> problems;
  for (int i = 0; i < kMessages; ++i) {
    const auto found = seen.find(i);
    const int times = found == seen.end() ? 0 : found->second;
    if (times != 1)
      problems.push_back(what + " " + std::to_string(i) + ": " + std::to_string(times) + " times");
  }
  return problems;
}

// `runs` runs started together, the later ones `stagger_ms` apart; returns
// how many found the station held.
int RaceRuns(int runs, int stagger_ms) {
  ScratchDir dir;
  WriteStation(dir);
  // Sized before the threads start, so each one writes its own element without a lock and no
  // element moves meanwhile.
  std::vector<ProcessResult> results(static_cast<std::size_t>(runs));
  std::vector<std::thread> threads;
  // One common start, 20 ms ahead, keeps the time spent creating threads from spacing the runs
  // out.
  const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  for (int i = 0; i < runs; ++i) {
    // The loop changes i, so it is copied; the rest may be captured by reference because the
    // threads are joined before those variables go away.
    threads.emplace_back([&, i] {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i * stagger_ms));
      ProcessOptions options;
      options.directory = dir.path();
      options.faketime = "1992-12-21 11:22:33";
      options.timeout_seconds = 60;
      results[static_cast<std::size_t>(i)] = RunProcess({TARNVEL_BINARY}, options);
    });
  }
  for (std::thread& thread : threads) thread.join();

  int worked = 0;
  int refused = 0;
  for (const ProcessResult& result : results) {
    if (result.status() == 0) {
      ++worked;
      continue;
    }
    ++refused;
    EXPECT_EQ(result.status(), kRunActive) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("another run is active in this station (pid ", 0), 0u) << result.err;
  }
  // More than one run may work: one that starts after the first has finished finds the station
  // free and also ends with 0.
  EXPECT_GE(worked, 1);
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
  EXPECT_FALSE(dir.Exists("fido/out/00030069.HUT"));

  const WalkedPacket packet = WalkPacket(dir.Read("fido/in/00030064.PKT"));
  EXPECT_TRUE(packet.whole()) << packet.Problem();
  std::map<int, int> packed;
  for (const WalkedMessage& message : packet.messages) {
    // The number is what follows the first blank: "Out 17" gives 17.
    ++packed[std::stoi(message.subject.substr(message.subject.find(' ') + 1))];
  }
  std::vector<std::string> problems = Miscounted(packed, "exported message");
  const std::string imported = dir.Read("MAIL.IN");
  const std::vector<std::string> held =
      Miscounted(Count(imported, "\r\n", "Held ", "\r\n"), "held message");
  problems.insert(problems.end(), held.begin(), held.end());
  if (imported.find('\0') != std::string::npos) problems.push_back("NUL bytes in MAIL.IN");
  // The size is tested first because resize would fill a shorter list with empty strings, and each
  // would then be reported as a failure.
  if (problems.size() > 10) problems.resize(10);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  return refused;
}

TEST(ConcurrentRuns, TwoAndThreeRunsStartedTogetherDeliverEveryMessageOnce) {
  for (int runs : {2, 3}) {
    int refused = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      // Eight trials give 0, 7, 14 and so on up to 49; the remainder matters only if kTrials
      // grows. With three runs the last starts two staggers after the first.
      const int stagger_ms = (trial * 7) % 50;  // 0 to 50 ms apart
      SCOPED_TRACE(std::to_string(runs) + " runs " + std::to_string(stagger_ms) + " ms apart");
      refused += RaceRuns(runs, stagger_ms);
    }
    // How many runs were refused depends on timing, so the number is printed and not asserted.
    std::printf("%d trials of %d runs: %d runs found the station held\n", kTrials, runs, refused);
  }
}

}  // namespace
}  // namespace tarnvel::testing
