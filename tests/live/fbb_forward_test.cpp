// xfbbd forwarding into its export file while gateway runs take it. Before,
// a run read the export file and deleted it by name, and a message fbb
// appended in between went with it. Now a run claims the file under fbb's
// own lock and fbb goes on into a new one. Bounded: a fixed number of
// messages, runs for at most a minute; every message counted in fbb's
// message base and in the inbound packets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "peers/peers.h"
#include "support/file_bytes.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr int kMessages = 60;
constexpr auto kRunFor = std::chrono::seconds(60);

// Subjects in the inbound packets, each with how many times it came.
std::map<std::string, int> Delivered(const fs::path& inbound) {
  std::map<std::string, int> times;
  for (const auto& entry : fs::directory_iterator(inbound)) {
    for (const FidoMessage& message : ReadPacket(ReadBytes(entry.path()))) ++times[message.subject];
  }
  return times;
}

TEST(FbbForward, ForwardingWhileRunsTakeTheExportFileLosesAndDoublesNothing) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  std::string records;
  for (int i = 0; i < kMessages; ++i) {
    records += "SP XX5EF @ XX0GW < XX2AB\r\nForward " + std::to_string(i) + "\r\nText " +
               std::to_string(i) + "\r\n/EX\r\n";
  }
  WriteBytes(fbb.ImportFile(), records);
  fbb.Import();

  int runs = 0;
  std::string failures;
  const auto deadline = std::chrono::steady_clock::now() + kRunFor;
  fbb.RunWhile([&] {
    const ToolRun run = RunGateway(station);
    ++runs;
    if (run.exit_status != 0) failures += run.output + "\n";
    int delivered = 0;
    for (const auto& [subject, times] : Delivered(crashmail.Inbound())) delivered += times;
    return delivered < kMessages && std::chrono::steady_clock::now() < deadline;
  });
  const int forwarded_while_running = [&] {
    int n = 0;
    for (const auto& [subject, times] : Delivered(crashmail.Inbound())) n += times;
    return n;
  }();
  // What fbb wrote last is taken by one more run with fbb stopped.
  const ToolRun last = RunGateway(station);
  ASSERT_EQ(last.exit_status, 0) << last.output;
  EXPECT_TRUE(failures.empty()) << failures;

  const std::map<std::string, int> delivered = Delivered(crashmail.Inbound());
  int forwarded = 0;
  for (const FbbMessage& message : fbb.Messages()) {
    if (message.status != 'F') continue;
    ++forwarded;
    const auto found = delivered.find(message.title);
    EXPECT_EQ(found == delivered.end() ? 0 : found->second, 1) << message.title;
  }
  for (const auto& [subject, times] : delivered) EXPECT_EQ(times, 1) << subject;
  EXPECT_EQ(static_cast<int>(delivered.size()), forwarded) << "delivered but never forwarded";
  EXPECT_GT(forwarded_while_running, 0) << "xfbbd forwarded nothing while the runs went on";
  EXPECT_GT(runs, 1);
  RecordProperty("runs", runs);
  RecordProperty("forwarded", forwarded);
  std::printf("%d runs; fbb forwarded %d of %d messages, %d of them while the runs went on\n", runs,
              forwarded, kMessages, forwarded_while_running);
}

// fbb's calls for one forwarded message, as export_message makes them: its
// lock made new, postponed while one stands; the message appended to the
// export file, opened by name; the lock removed.
bool ForwardOneAsFbbDoes(const fs::path& export_file, const std::string& message) {
  const fs::path lock = export_file.parent_path() / (export_file.stem().string() + ".lck");
  const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;  // the next cycle
  ::close(fd);
  std::FILE* out = std::fopen(export_file.c_str(), "ab");
  if (out == nullptr) throw std::runtime_error("cannot open " + export_file.string());
  std::fwrite(message.data(), 1, message.size(), out);
  std::fclose(out);
  fs::remove(lock);
  return true;
}

// The same race at the pace fbb's calls allow, for many more messages than
// xfbbd forwards in a minute.
TEST(FbbForward, ForwardingAtFbbsCallsFastestPaceLosesAndDoublesNothing) {
  constexpr int kFast = 3000;
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "xx0gw.txt";
  WriteStation(station, crashmail, scratch.path() / "mail.in", export_file);

  std::atomic<bool> forwarding{true};
  std::string failures;
  int runs = 0;
  std::thread gateway([&] {
    while (forwarding) {
      const ToolRun run = RunGateway(station);
      ++runs;
      if (run.exit_status != 0) failures += run.output + "\n";
    }
  });
  for (int i = 0; i < kFast;) {
    const std::string n = std::to_string(i);
    if (ForwardOneAsFbbDoes(export_file, "SP XX5EF @ XX0GW < XX2AB\r\nFast " + n + "\r\nText " + n +
                                             "\r\n/EX\r\n")) {
      ++i;
      // A pause now and then, so that many runs meet the writer.
      if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  forwarding = false;
  gateway.join();
  const ToolRun last = RunGateway(station);
  ASSERT_EQ(last.exit_status, 0) << last.output;
  EXPECT_TRUE(failures.empty()) << failures;

  const std::map<std::string, int> delivered = Delivered(crashmail.Inbound());
  int lost = 0;
  int doubled = 0;
  for (int i = 0; i < kFast; ++i) {
    const auto found = delivered.find("Fast " + std::to_string(i));
    const int times = found == delivered.end() ? 0 : found->second;
    lost += times == 0;
    doubled += times > 1;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kFast));
  EXPECT_GT(runs, 1);
  std::printf("%d runs took %d messages written at fbb's pace\n", runs, kFast);
}

}  // namespace
}  // namespace tarnvel::peers
