// The export-file reader on any bytes, through the Phone-BBS-bound pass as a
// run makes it: the pass must finish without a failure; the export file is
// gone; the inbound packet, when it is there, ends in 00 00, holds one packed
// message for every summary line not marked too long, each within the
// FTS-0001 string limits with a 19-character date and the trailer, and reads
// back through PackedMessageReader to the same number of messages and a
// clean end; the reject file holds whole lines. Text from the air cannot pass
// for the tosser's own: no Ctrl-A and no "SEEN-BY:" where a tosser begins a
// piece of text (a line start, after a bare LF, every 198 bytes). A piece
// that goes on from a line cut at 255 characters is never an end, header or
// R: line, and what stands after a Ctrl-Z is kept in the reject file. The
// input taken as a body is guarded as the byte rules written out plainly say.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fidonet/packed_message_reader.h"
#include "fidonet/packed_message_writer.h"
#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "ground/text.h"
#include "passes/phone_bound_pass.h"
#include "platform/file.h"
#include "station/control_file.h"
#include "station/fts_date.h"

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

// The text as a tosser reads it, in pieces; the gateway's own SEEN-BY line
// at the end is left out.
void CheckGuarded(const std::string& text) {
  FUZZ_CHECK(text.find('\x01') == std::string::npos, "a Ctrl-A in a packed message's text");
  const std::size_t end = text.size() - kSeenBy.size();
  std::size_t piece = 0;
  for (std::size_t at = 0; at < end; ++at) {
    FUZZ_CHECK(piece != 0 || text.compare(at, 8, "SEEN-BY:") != 0,
               "an unguarded SEEN-BY: in the text");
    piece = (text[at] == '\r' || text[at] == '\n') ? 0 : (piece + 1) % 198;
  }
}

// The guard written out plainly, a byte at a time, as the tosser counts its
// pieces: the packed text is checked against it.
std::string ModelGuardedText(std::string_view body) {
  std::string out;
  std::size_t piece = 0;
  for (std::size_t at = 0; at < body.size(); ++at) {
    if (piece == 0 && body.substr(at, 8) == "SEEN-BY:") {
      out += ' ';
      piece = 1;
    }
    const char c = body[at];
    out += c == '\x01' ? '@' : c;
    piece = (c == '\r' || c == '\n') ? 0 : (piece + 1) % 198;
  }
  return out;
}

// The packet's messages by the layout, with the written limits checked.
int WalkPacket(const std::string& bytes, std::vector<std::string>& dates) {
  const tarnvel::testing::WalkedPacket walk = tarnvel::testing::WalkPacket(bytes);
  FUZZ_CHECK(walk.end != tarnvel::testing::PacketEnd::kCutHeader &&
                 walk.end != tarnvel::testing::PacketEnd::kCutMessage,
             "a packet shorter than header and closing bytes, or a field without its NUL");
  FUZZ_CHECK(walk.end != tarnvel::testing::PacketEnd::kUnknownType, "a record that is not type 2");
  FUZZ_CHECK(walk.whole(), "no closing 00 00, or bytes after it");
  for (const tarnvel::testing::WalkedMessage& message : walk.messages) {
    const unsigned attribute = message.attribute & 0xFFU;
    FUZZ_CHECK(attribute == 0x00 || attribute == 0x01 || attribute == 0xA1, "attribute word");
    dates.push_back(message.date);
    FUZZ_CHECK(tarnvel::testing::FieldOverLimit(message).empty(),
               "a string over its FTS-0001 limit, or a date field that is not 19 characters");
    const std::string& text = message.text;
    FUZZ_CHECK(
        text.size() >= kSeenBy.size() && text.substr(text.size() - kSeenBy.size()) == kSeenBy,
        "a text that does not end with the SEEN-BY line");
    FUZZ_CHECK(attribute != 0 || text.rfind("AREA:PACKET\r\n", 0) == 0,
               "an ordinary message without area line");
    FUZZ_CHECK(attribute == 0 || text.rfind("\r\n", 0) == 0, "a private message with an area line");
    CheckGuarded(text);
  }
  return static_cast<int>(walk.messages.size());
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
  // The same bytes as a body: the packed text is the guard's, byte for byte.
  std::string guarded;
  tarnvel::AppendGuardedText(guarded, input);
  FUZZ_CHECK(guarded == ModelGuardedText(input), "the guarded text differs from the byte rules");

  KeptConsole console;
  FixedClock clock;
  tarnvel::GatewayConfig config;
  config.BBSNET = "3";
  config.BBSNODE = "100";
  config.POINTNET = "3";
  config.POINTNODE = "105";
  config.AREA = "PACKET";
  config.ORIGIN = "FUZZ STATION";
  config.FIDONODE = "3:3/105";
  config.DIRIN = "EXPORT.TXT";
  tarnvel::DeriveSettings(config);
  tarnvel::PacketSetup setup;
  setup.Build(config, clock, 0);
  tarnvel::BidCounter counter;
  tarnvel::ActivityLog log(false, clock);
  try {
    tarnvel::RunPhoneBoundPass({config, setup, clock}, {counter, log, console});
  } catch (const tarnvel::FatalFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.plain_words.c_str());
    FUZZ_CHECK(false, "the pass failed on an export file");
  }
  FUZZ_CHECK(!fs::exists("EXPORT.TXT"), "the export file was not deleted");

  const int summaries = console.Counted("\x1b[1;32mFrom: ", true);
  const int too_long = console.Counted(" - Sorry, msg aborted - too long!", false);
  int written = 0;
  std::vector<std::string> dates;
  if (fs::exists(kPacket)) {
    written = WalkPacket(ReadFile(kPacket), dates);
    FUZZ_CHECK(written > 0, "an empty packet was left behind");
    tarnvel::platform::File file =
        tarnvel::platform::File::Open(kPacket, tarnvel::platform::OpenMode::kReadOnly, kRole);
    tarnvel::PackedMessageReader reader(file);
    reader.Start();
    int read_back = 0;
    while (reader.ReadNext() != nullptr) ++read_back;
    FUZZ_CHECK(read_back == written, "the packet reads back to another number of messages");
    FUZZ_CHECK(reader.end() == tarnvel::PacketEnd::kClean,
               "the packet reads back to a damaged end");
  }
  FUZZ_CHECK(written == summaries - too_long, "messages written differ from the summary lines");
  // Only lines that begin in the file can end or begin a message or date it.
  int end_lines = 0;
  int header_lines = 0;
  std::vector<std::string> line_dates{"21 Dec 92  11:22:00"};
  std::size_t before = 0;  // length of the line before, as read
  for (const std::string& raw : tarnvel::fuzz::ModelLines(input)) {
    const bool goes_on = before == 255;
    before = raw.size();
    if (goes_on) continue;
    std::string line = raw;
    std::erase(line, '\0');
    if (line.rfind("/EX", 0) == 0) ++end_lines;
    if (line.rfind("/EX", 0) != 0 && line.find('<') != std::string::npos && line.find('<') >= 2)
      ++header_lines;
    if (line.rfind("R:", 0) == 0) {
      std::string date =
          tarnvel::FtsDate(tarnvel::FromPosition(line, 3, 6), tarnvel::FromPosition(line, 10, 4));
      date.resize(19, ' ');
      line_dates.push_back(date);
    }
  }
  FUZZ_CHECK(summaries <= end_lines, "more messages than end lines");
  FUZZ_CHECK(summaries <= header_lines, "more messages than header lines");
  for (const std::string& date : dates) {
    FUZZ_CHECK(std::find(line_dates.begin(), line_dates.end(), date) != line_dates.end(),
               "a date from no R: line that begins in the file");
  }
  if (fs::exists("qrelay.rej")) {
    const std::string rejects = ReadFile("qrelay.rej");
    FUZZ_CHECK(rejects.size() >= 2 && rejects.substr(rejects.size() - 2) == "\r\n",
               "the reject file does not end in CR LF");
  }
  const std::size_t ctrl_z = input.find('\x1a');
  if (ctrl_z != std::string::npos &&
      input.find_first_not_of(std::string("\x1a\0 \r\n", 5), ctrl_z) != std::string::npos) {
    FUZZ_CHECK(fs::exists("qrelay.rej") &&
                   ReadFile("qrelay.rej").find(input.substr(ctrl_z)) != std::string::npos,
               "text after a Ctrl-Z is not in the reject file");
  }
  return 0;
}
