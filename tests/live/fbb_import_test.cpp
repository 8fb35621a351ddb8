// fbb importing its import file while gateway runs write theirs. Before, a
// run appended to the import file it had open, and every record written
// after fbb deleted the file went into the deleted file. Now a run gathers
// its records in a batch beside the import file and puts the batch in place
// only where fbb has taken the last one. Bounded: a fixed number of runs
// and messages; every message counted in what fbb imported.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "peers/peers.h"
#include "support/file_bytes.h"
#include "support/fts_packet.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// The point's hold packet with the messages "Held first" to "Held last - 1".
void HoldMessages(const Crashmail& crashmail, int first, int last) {
  std::string held = testing::PacketHeaderBytes(
      {.orig_node = 100, .dest_node = 105, .orig_net = 3, .dest_net = 3, .year = 2026});
  for (int i = first; i < last; ++i) {
    const std::string n = std::to_string(i);
    held += testing::PackedMessageBytes({.orig_node = 100,
                                         .dest_node = 105,
                                         .orig_net = 3,
                                         .dest_net = 3,
                                         .date = "22 Dec 26  10:50:00",
                                         .to = "XX2AB @ XX1BBS",
                                         .from = "John Smith",
                                         .subject = "Held " + n,
                                         .text = "Text of " + n + "\r"});
  }
  WriteBytes(crashmail.Outbound() / "00030069.hut", held + testing::ClosingBytes());
}

// How many times each message N came, by N, out of `kMessages`.
std::vector<std::string> Miscounted(const std::map<int, int>& seen, int messages) {
  std::vector<std::string> problems;
  for (int i = 0; i < messages; ++i) {
    const auto found = seen.find(i);
    const int times = found == seen.end() ? 0 : found->second;
    if (times != 1) problems.push_back("Held " + std::to_string(i) + ": " + std::to_string(times));
  }
  for (const auto& [n, times] : seen) {
    if (n < 0 || n >= messages) problems.push_back("Held " + std::to_string(n) + " unknown");
  }
  if (problems.size() > 10) problems.resize(10);
  return problems;
}

int NumberOf(const std::string& title) {
  constexpr std::string_view kPrefix = "Held ";
  if (title.rfind(kPrefix, 0) != 0) return -1;
  return std::stoi(title.substr(kPrefix.size()));
}

TEST(FbbImport, ImportingWhileRunsWriteLosesAndDoublesNothing) {
  constexpr int kRuns = 40;
  constexpr int kPerRun = 5;
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  int run = 0;
  std::string failures;
  // xfbbd imports about a second after it starts: the runs go on around it.
  fbb.RunWhile([&] {
    HoldMessages(crashmail, run * kPerRun, (run + 1) * kPerRun);
    const ToolRun result = RunGateway(station);
    if (result.exit_status != 0) failures += result.output + "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ++run < kRuns;
  });
  EXPECT_TRUE(failures.empty()) << failures;
  const std::size_t imported_while_running = fbb.Messages().size();
  EXPECT_GT(imported_while_running, 0u) << "xfbbd imported nothing while the runs went on";
  // What waits goes in now: fbb takes an import file, a run puts the batch
  // in place, fbb takes that.
  for (int round = 0; round < 3; ++round) {
    if (fs::exists(fbb.ImportFile())) fbb.Import();
    const ToolRun result = RunGateway(station);
    ASSERT_EQ(result.exit_status, 0) << result.output;
  }
  EXPECT_FALSE(fs::exists(fbb.ImportFile()));

  std::map<int, int> imported;
  for (const FbbMessage& message : fbb.Messages()) ++imported[NumberOf(message.title)];
  for (const std::string& problem : Miscounted(imported, kRuns * kPerRun)) ADD_FAILURE() << problem;
  std::printf("xfbbd imported %zu of %d messages while the runs went on\n", imported_while_running,
              kRuns * kPerRun);
}

// fbb's calls for its import file, as import_message makes them: per record
// its lock made new (waiting while one stands), the file opened by name,
// read from where the last record ended to "/EX", closed, the lock removed;
// at the end the lock removed and only then the file deleted.
class ImportLikeFbb {
 public:
  explicit ImportLikeFbb(fs::path import_file)
      : file_(std::move(import_file)),
        lock_(file_.parent_path() / (file_.stem().string() + ".lck")) {}

  // One cycle over the import file, if there is one.
  void Cycle() {
    std::size_t offset = 0;
    for (;;) {
      const int fd = ::open(lock_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      ::close(fd);
      std::string bytes;
      if (fs::exists(file_)) bytes = ReadBytes(file_);
      const std::size_t end = bytes.find("/EX\r\n", offset);
      if (end == std::string::npos) {
        if (bytes.find('\0') != std::string::npos) nul_seen_ = true;
        if (offset < bytes.size()) torn_ += 1;
        fs::remove(lock_);
        if (!bytes.empty()) fs::remove(file_);
        return;
      }
      records_.push_back(bytes.substr(offset, end + 5 - offset));
      offset = end + 5;
      fs::remove(lock_);
    }
  }

  const std::vector<std::string>& records() const { return records_; }
  bool nul_seen() const { return nul_seen_; }
  int torn() const { return torn_; }

 private:
  fs::path file_;
  fs::path lock_;
  std::vector<std::string> records_;
  bool nul_seen_ = false;
  int torn_ = 0;
};

// The same race at the pace fbb's calls allow.
TEST(FbbImport, ImportingAtFbbsCallsFastestPaceLosesAndDoublesNothing) {
  constexpr int kRuns = 60;
  constexpr int kPerRun = 50;
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path import_file = scratch.path() / "MAIL.IN";
  WriteStation(station, crashmail, import_file, scratch.path() / "xx0gw.txt");

  ImportLikeFbb fbb(import_file);
  std::atomic<bool> running{true};
  std::thread importer([&] {
    while (running) fbb.Cycle();
    fbb.Cycle();
  });
  std::string failures;
  for (int run = 0; run < kRuns; ++run) {
    HoldMessages(crashmail, run * kPerRun, (run + 1) * kPerRun);
    const ToolRun result = RunGateway(station);
    if (result.exit_status != 0) failures += result.output + "\n";
  }
  // A batch that waited goes in place, and the importer takes it.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(RunGateway(station).exit_status, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running = false;
  importer.join();
  EXPECT_TRUE(failures.empty()) << failures;
  EXPECT_FALSE(fbb.nul_seen());
  EXPECT_EQ(fbb.torn(), 0);

  std::map<int, int> imported;
  for (const std::string& record : fbb.records()) {
    const std::size_t line = record.find("\r\n");
    const std::size_t held = record.find("Held ", line);
    ++imported[held == std::string::npos
                   ? -1
                   : std::stoi(record.substr(held + 5, record.find("\r\n", held) - held - 5))];
  }
  for (const std::string& problem : Miscounted(imported, kRuns * kPerRun)) ADD_FAILURE() << problem;
  std::printf("%zu records imported at fbb's pace\n", fbb.records().size());
}

}  // namespace
}  // namespace tarnvel::peers
