// The export-file reader on any bytes, through the Phone-BBS-bound pass as a
// run makes it: the pass must finish without a failure; the export file is
// gone; the inbound packet, when it is there, ends in 00 00, holds one packed
// message for every summary line not marked too long, each within the
// FTS-0001 string limits with a 19-character date and the trailer, and reads
// back through PackedMessageReader to the same number of messages and a
// clean end; the reject file holds whole lines.

#include <filesystem>
#include <string>
#include <vector>

#include "fidonet/packed_message_reader.h"
#include "frame/fatal_error.h"
#include "frame/run_state.h"
#include "fuzz/fuzz_support.h"
#include "passes/phone_bound_pass.h"
#include "platform/file_system.h"
#include "settings/control_file.h"

namespace {

using tarnvel::fuzz::ReadFile;
using tarnvel::fuzz::WriteFile;

class FixedClock final : public tarnvel::platform::Clock {
 public:
  tarnvel::platform::ClockReading Now() const override { return {1992, 12, 21, 11, 22, 33}; }
};

class KeptConsole final : public tarnvel::platform::ConsoleOutput {
 public:
  void Write(std::string_view text) override { writes.emplace_back(text); }
  // Texts shown, one per write: the export file's own bytes cannot pass for one.
  int Counted(std::string_view text, bool as_start) const {
    int count = 0;
    for (const std::string& write : writes) {
      if (as_start ? write.rfind(text, 0) == 0 : write == text) ++count;
    }
    return count;
  }
  std::vector<std::string> writes;
};

constexpr const char* kPacket = "00030064.PKT";
constexpr tarnvel::platform::FileRole kRole{"inbound packet", 40};
const std::string kSeenBy = "SEEN-BY: 3/100 105\r\n";

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

// The packet's messages by the layout, with the written limits checked.
int WalkPacket(const std::string& bytes) {
  FUZZ_CHECK(bytes.size() >= 60, "a packet shorter than header and closing bytes");
  FUZZ_CHECK(bytes[bytes.size() - 2] == 0 && bytes[bytes.size() - 1] == 0, "no closing 00 00");
  std::size_t at = 58;
  int messages = 0;
  auto field = [&](std::size_t limit) {
    const std::size_t nul = bytes.find('\0', at);
    FUZZ_CHECK(nul != std::string::npos, "a field without its NUL");
    const std::string text = bytes.substr(at, nul - at);
    FUZZ_CHECK(limit == 0 || text.size() <= limit, "a string over its FTS-0001 limit");
    at = nul + 1;
    return text;
  };
  while (at + 2 < bytes.size()) {
    FUZZ_CHECK(bytes[at] == 2 && bytes[at + 1] == 0, "a record that is not type 2");
    const unsigned attribute = static_cast<unsigned char>(bytes[at + 10]);
    FUZZ_CHECK(attribute == 0x00 || attribute == 0x01 || attribute == 0xA1, "attribute word");
    at += 14;
    FUZZ_CHECK(field(19).size() == 19, "a date field that is not 19 characters");
    field(35);
    field(35);
    field(71);
    const std::string text = field(0);
    FUZZ_CHECK(text.size() >= kSeenBy.size() && text.substr(text.size() - kSeenBy.size()) == kSeenBy,
               "a text that does not end with the SEEN-BY line");
    FUZZ_CHECK(attribute != 0 || text.rfind("AREA:PACKET\r\n", 0) == 0, "an ordinary message without area line");
    FUZZ_CHECK(attribute == 0 || text.rfind("\r\n", 0) == 0, "a private message with an area line");
    ++messages;
  }
  FUZZ_CHECK(at + 2 == bytes.size(), "bytes after the last record");
  return messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tarnvel::fuzz::EnterScratchDir();
  namespace fs = std::filesystem;
  fs::remove(kPacket);
  fs::remove("qrelay.rej");
  WriteFile("qrelay.usr", "John Smith,XX2AB\r\nmary jones,XX3CD\r\nXX4EF\r\n");
  WriteFile("qrelay.lst", "Pat Doe,4/300\r\n");
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  WriteFile("EXPORT.TXT", input);

  KeptConsole console;
  FixedClock clock;
  tarnvel::RunState run(console, clock);
  run.config.BBSNET = "3";
  run.config.BBSNODE = "100";
  run.config.POINTNET = "3";
  run.config.POINTNODE = "105";
  run.config.AREA = "PACKET";
  run.config.ORIGIN = "FUZZ STATION";
  run.config.FIDONODE = "3:3/105";
  run.config.DIRIN = "EXPORT.TXT";
  tarnvel::DeriveSettings(run.config);
  run.BuildSetup(0);
  try {
    tarnvel::RunPhoneBoundPass(run);
  } catch (const tarnvel::FatalFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.plain_words.c_str());
    FUZZ_CHECK(false, "the pass failed on an export file");
  }
  FUZZ_CHECK(!fs::exists("EXPORT.TXT"), "the export file was not deleted");
  FUZZ_CHECK(run.setup.inbound_packet_name == kPacket, "the packet setup was not put back");
  FUZZ_CHECK(run.config.AreaLine == run.config.ConfiguredAreaLine, "the area line was not put back");

  const int summaries = console.Counted("\x1b[1;32mFrom: ", true);
  const int too_long = console.Counted(" - Sorry, msg aborted - too long!", false);
  int written = 0;
  if (fs::exists(kPacket)) {
    written = WalkPacket(ReadFile(kPacket));
    FUZZ_CHECK(written > 0, "an empty packet was left behind");
    tarnvel::platform::File file =
        tarnvel::platform::File::Open(kPacket, tarnvel::platform::OpenMode::kReadOnly, kRole);
    tarnvel::PackedMessageReader reader(file);
    reader.Start();
    int read_back = 0;
    while (reader.Next()) ++read_back;
    FUZZ_CHECK(read_back == written, "the packet reads back to another number of messages");
    FUZZ_CHECK(reader.end() == tarnvel::PacketEnd::kClean, "the packet reads back to a damaged end");
  }
  FUZZ_CHECK(written == summaries - too_long, "messages written differ from the summary lines");
  std::string without_nul = input;
  std::erase(without_nul, '\0');
  FUZZ_CHECK(summaries <= Count(without_nul, "/EX"), "more messages than end lines");
  if (fs::exists("qrelay.rej")) {
    const std::string rejects = ReadFile("qrelay.rej");
    FUZZ_CHECK(rejects.size() >= 2 && rejects.substr(rejects.size() - 2) == "\r\n",
               "the reject file does not end in CR LF");
  }
  return 0;
}
