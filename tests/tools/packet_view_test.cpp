// tarnvel-view as a sysop runs it: the example hold packet, each kind of
// damage with its offset, hostile bytes kept off the terminal, --text, and
// every packet of the fixtures and the fuzz corpus read without a crash and
// judged as the layout says.

#include <gtest/gtest.h>

#include <filesystem>

#include "fidonet/hold_packet_builder.h"
#include "support/station.h"
#include "tools/tool_run.h"

namespace tarnvel::testing {
namespace {

namespace fs = std::filesystem;

// Read from the source tree; the tests alter or cut the returned string, never the file. The
// offsets and counts they expect (5 messages, 765 bytes) belong to this very packet, so changing
// the example means changing them too.
std::string ExampleHoldPacket() {
  return ReadBytes(SourceDir() / "examples/station/fido/out/00030069.hut");
}

// Whether a packet is whole by its layout alone: a type-2 header, whole
// messages, the closing 00 00 as its last two bytes.
bool WholeByLayout(const std::string& bytes) {
  // The walk judges the structure and the type is checked on top, since a packet of another type
  // can be well formed and must still count as damaged. The corpus test measures the viewer
  // against this answer.
  const WalkedPacket walk = WalkPacket(bytes);
  return walk.whole() && walk.header.packet_type == 2;
}

// Writes `bytes` to PACKET.BAD and views that file. The name is fixed, so a second call with the
// same directory replaces the first packet. The file name goes after the options: {"--text", "1"}
// becomes --text 1 PACKET.BAD. LC_ALL=C by default makes bytes above 127 come out as escapes such
// as \x9B, whatever the machine's locale.
RunResult View(const ScratchDir& dir, const std::string& bytes, std::vector<std::string> args = {},
               const std::map<std::string, std::string>& environment = {{"LC_ALL", "C"}}) {
  dir.Write("PACKET.BAD", bytes);
  args.push_back("PACKET.BAD");
  return RunTool(ViewBinary(), dir.path(), args, environment);
}

TEST(PacketViewTest, ListsTheExampleHoldPacketFieldByField) {
  ScratchDir dir;
  const RunResult run = View(dir, ExampleHoldPacket());
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string first_message =
      "PACKET.BAD\n"
      "header      from 3/100 to 3/105, 1992-12-21 10:05:00\n"
      "            type 2, product 0000 revision 0.0, baud 0, password not set\n"
      "message 1   at offset 58\n"
      "  address   from 3/100 to 3/105, cost 0\n"
      "  attribute 0000 none\n"
      "  date      21 Dec 92  10:04:00\n"
      "  To        All @ WW\n"
      "  From      John Smith\n"
      "  subject   Club news\n"
      "  area      PACKET\n"
      "  kludge    MSGID: 3:3/100 12345678\n"
      "  kludge    PATH: 3/100\n"
      "  text      175 bytes\n"
      "message 2   at offset 298\n";
  // Only the beginning is compared letter for letter, up to the line that opens message 2; the
  // checks below sample the rest.
  EXPECT_EQ(run.out.substr(0, first_message.size()), first_message);
  EXPECT_NE(run.out.find("  attribute 0001 Private\n"), std::string::npos);
  // The closing pair is part of the size: offset 763 plus 2 bytes makes 765.
  EXPECT_TRUE(
      run.out.ends_with("end         closing 00 00 at offset 763, 5 messages, 765 bytes: whole\n"))
      << run.out;
}

TEST(PacketViewTest, MarksEachKindOfDamageWithItsOffsetAndExitsOne) {
  const std::string header = HoldPacketHeader();
  const std::string message = PackedMessageBytes("All", "John Smith", "Hello", "Text\r");
  // The first offset after message 1, counted from the start of the file and so including the
  // 58-byte header. Most rows place their damage here.
  const std::string end = std::to_string(header.size() + message.size());  // of message 1
  std::string type_one = HoldPacket({message});
  // Only the type byte changes; the messages and the closing bytes stay whole, so the type alone
  // has to be reported.
  type_one[18] = 1;
  // The cut rows are worked out from the message layout: 14 bytes of type and address words, 20 of
  // date, then "All" and "John Smith" with their NULs (4 + 11). The subject thus begins at 58 + 49
  // = 107, and two letters more end the file at 109. Likewise 9 bytes of message end it at 58 + 9
  // = 67. The offset expected for a cut is the end of the file. The unknown type is built with an
  // explicit length of 2, as a plain literal would stop at its NUL.
  const struct {
    std::string name;
    std::string bytes;
    std::string marked;
  } rows[] = {
      {"shorter than a header", header.substr(0, 30),
       "DAMAGED     at offset 0: shorter than a packet header: 30 bytes of 58"},
      {"header alone", header,
       "DAMAGED     at offset 58: no closing 00 00: the file ends right after the header"},
      {"no closing bytes", header + message,
       "DAMAGED     at offset " + end + ": no closing 00 00: the file ends right after message 1"},
      {"stray byte", header + message + "\x07",
       "DAMAGED     at offset " + end +
           ": stray byte 07 where a message or the closing 00 00 belongs"},
      {"unknown message type", header + message + std::string("\x03\x00", 2) + message,
       "DAMAGED     at offset " + end +
           ": message type 03 00 where a message (02 00) or the closing 00 00 belongs"},
      {"cut in the subject", header + message.substr(0, 14 + 20 + 4 + 11 + 2),
       "DAMAGED     at offset 109: message 1 at offset 58 cut short: its subject field has no "
       "closing NUL"},
      {"cut in the words", header + message.substr(0, 9),
       "DAMAGED     at offset 67: message 1 at offset 58 cut short: the file ends inside its "
       "address words"},
      {"bytes after the end", HoldPacket({message}) + "abc",
       "DAMAGED     at offset " + std::to_string(header.size() + message.size() + 2) +
           ": 3 bytes after the closing 00 00"},
      {"packet type 1", type_one, "DAMAGED     at offset 18: packet type 1, not 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    const RunResult run = View(dir, row.bytes);
    EXPECT_EQ(run.exit_status, 1) << run.out;
    // The added line end pins the end of the message, so extra words after it would fail the row.
    EXPECT_NE(run.out.find(row.marked + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("bytes: DAMAGED\n"), std::string::npos) << run.out;
  }
}

// Sends one message full of control bytes through the listing, the --text output and a UTF-8
// locale. The sender's name is split into two literals because "\x9b31" in one piece would be read
// as a single, longer hex escape.
TEST(PacketViewTest, ControlBytesFromThePacketNeverReachTheTerminal) {
  // An ESC sequence that would clear the screen, a C1 CSI byte, DEL.
  const std::string hostile = PackedMessageBytes(
      "\x1b[2JAll",
      "Mal\x9b"
      "31mlory",
      "Sub\x7fject\r\nline", "\x01MSGID: \x1b]0;title\x07\rBody \x1b[5m blink\r\x8d\xfe\r");
  ScratchDir dir;
  const RunResult plain = View(dir, HoldPacket({hostile}));
  // Odd bytes in the fields are not damage: the layout is whole, so the exit status stays 0.
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_TRUE(OnlyPrintable(plain.out)) << Hex(plain.out);
  // Caret notation flips bit 0x40: ESC (1B) shows as ^[, BEL (07) as ^G and DEL (7F) as ^?.
  EXPECT_NE(plain.out.find("  To        ^[[2JAll\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  From      Mal\\x9B31mlory\n"), std::string::npos) << plain.out;
  // The line end inside the subject is spelled out, so a sender cannot start a new line in the
  // listing.
  EXPECT_NE(plain.out.find("  subject   Sub^?ject<CR><LF>line\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  kludge    MSGID: ^[]0;title^G\n"), std::string::npos) << plain.out;

  const RunResult text = View(dir, HoldPacket({hostile}), {"--text", "1"});
  EXPECT_EQ(text.exit_status, 0);
  // Here each CR of the text ends a line, while the other control bytes and the two high bytes are
  // still escaped.
  EXPECT_EQ(text.out, "^AMSGID: ^[]0;title^G\nBody ^[[5m blink\n\\x8D\\xFE\n");

  // Under a UTF-8 locale bytes 128 to 255 are code-page-437 letters, never C1 controls.
  const RunResult utf8 = View(dir, HoldPacket({hostile}), {}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(utf8.exit_status, 0);
  EXPECT_NE(utf8.out.find("  From      Mal\u00a231mlory\n"), std::string::npos) << utf8.out;
  // Checked byte by byte: all bytes of a multi-byte UTF-8 character are 80 or above, so a value
  // below 20 or equal to 7F is a real control character.
  for (std::size_t i = 0; i < utf8.out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8.out[i]);
    EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F)
        << "byte " << int(byte) << " at " << i;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < utf8.out.size()) {
      // After the lead byte C2 the second byte equals the code point: the cent sign is C2 A2 and
      // passes, the CSI control would be C2 9B and fail.
      EXPECT_GE(static_cast<unsigned char>(utf8.out[i + 1]), 0xA0) << "a C1 control at " << i;
    }
  }
}

TEST(PacketViewTest, TextShowsOneMessageWithCrAsLineEnds) {
  ScratchDir dir;
  const std::string packet = ExampleHoldPacket();
  const RunResult second = View(dir, packet, {"--text", "2"});
  EXPECT_EQ(second.exit_status, 0);
  // The control line is part of the text and is shown too, with its leading 01 byte as ^A.
  EXPECT_EQ(second.out, "^AINTL 3:3/105 3:3/100\nHi, can we meet on 145.500 at 19:00?\nMary\n");
  EXPECT_EQ(second.err, "");

  const RunResult missing = View(dir, packet, {"--text", "9"});
  // Asking for a message the packet does not hold counts as wrong usage (2), not damage (1), and
  // leaves standard output empty.
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("holds 5 whole messages, no message 9"), std::string::npos)
      << missing.err;

  // Cut inside the text of message 2: what is there is shown, and the damage.
  const RunResult cut = View(dir, packet.substr(0, 400), {"--text", "2"});
  // Message 2 starts at 298, so 400 bytes keep its fields and the start of its text. The text goes
  // to standard output and the damage to standard error, so each can be checked apart.
  EXPECT_EQ(cut.exit_status, 1);
  EXPECT_TRUE(cut.out.starts_with("^AINTL 3:3/105 3:3/100\n")) << cut.out;
  EXPECT_NE(cut.err.find("message 2 at offset 298 cut short: its text has no closing NUL"),
            std::string::npos)
      << cut.err;
}

TEST(PacketViewTest, WrongUsageAndUnreadableFilesExitTwo) {
  ScratchDir dir;
  // Nothing is written to the directory, so NO.PKT cannot be opened. RunTool is called directly
  // because View would add a file name to each row.
  const std::vector<std::vector<std::string>> rows = {
      {}, {"--text"}, {"--text", "0", "x"}, {"--text", "2x", "x"}, {"--frobnicate"}, {"NO.PKT"}};
  for (const auto& args : rows) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const RunResult run = RunTool(ViewBinary(), dir.path(), args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err, "");
  }
}

TEST(PacketViewTest, ReadsEveryPacketOfTheFixturesAndTheFuzzCorpusAndFlagsEachDamagedOne) {
  std::vector<std::pair<std::string, std::string>> packets = {
      {"example hold packet", ExampleHoldPacket()}};
  // The inbound packet the gateway writes on the example station.
  ScratchDir station;
  // The gateway writes into its station, so it runs on a copy and the source tree keeps its files.
  fs::copy(SourceDir() / "examples/station", station.path(), fs::copy_options::recursive);
  ASSERT_EQ(RunGateway(station.path()).exit_status, 0);
  packets.emplace_back("inbound packet of the example run", station.Read("fido/in/00030064.PKT"));
  // The corpus holds what follows a header: as it is, and behind a header.
  for (const auto& entry :
       fs::directory_iterator(SourceDir() / "fuzz/corpus/packed_message_fuzzer")) {
    // Taken bare, the first bytes of an entry stand where a header belongs; behind a real header
    // the same bytes are read as messages. One entry thus tries both parts of the viewer.
    const std::string body = ReadBytes(entry.path());
    packets.emplace_back(entry.path().filename().string(), body);
    packets.emplace_back(entry.path().filename().string() + " behind a header",
                         HoldPacketHeader() + body);
  }
  // Guards against an empty or moved corpus passing unnoticed: two station packets and two per
  // entry exceed 80 only from 40 entries on.
  ASSERT_GT(packets.size(), 80U);
  int whole = 0;
  ScratchDir dir;
  for (const auto& [name, bytes] : packets) {
    SCOPED_TRACE(name);
    const RunResult run = View(dir, bytes);
    const bool expect_whole = WholeByLayout(bytes);
    whole += expect_whole ? 1 : 0;
    EXPECT_EQ(run.exit_status, expect_whole ? 0 : 1) << run.out << run.err;
    // The word in the listing and the exit status have to agree, in both directions.
    EXPECT_EQ(run.out.find("DAMAGED") != std::string::npos, !expect_whole) << run.out;
    EXPECT_TRUE(OnlyPrintable(run.out)) << Hex(run.out);
  }
  // Only two packets come from outside the corpus, so reaching 3 takes at least one whole packet
  // from the corpus.
  EXPECT_GE(whole, 3);  // whole ones are among them, not only damaged ones
}

}  // namespace
}  // namespace tarnvel::testing
