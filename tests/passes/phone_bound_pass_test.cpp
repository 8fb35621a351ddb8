// Black-box runs of the Phone-BBS-bound direction in scratch stations.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "ground/siphash.h"
#include "support/process_run.h"
#include "support/station.h"

namespace tarnvel {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::RunGateway;
using testing::ScratchDir;

// Fixed clock handed to each run, so the times in packets, logs and R: lines can be compared byte
// for byte. Where a message has no usable date of its own, this minute appears in its record as
// "21 Dec 92  11:22:00", with the seconds set to zero.
constexpr const char* kWhen = "1992-12-21 11:22:33";
// Packet names are the destination's net and node as four hex digits each: BBS 3/100 gives 0003
// and 0064. The configured BBS names the file, even when a message inside is routed elsewhere.
constexpr const char* kPacket = "00030064.PKT";
// ANSI colour sequences the gateway prints around each message line: bright green before it,
// bright white on black after it. They are part of the compared console text.
const std::string kGreen = "\x1b[1;32m";
const std::string kWhite = "\x1b[1;37;40m";

// BBS 3/100, gateway 3/105, area PACKET; export file EXPORT.TXT.
void WriteStation(const ScratchDir& dir, const std::string& extra_settings = "") {
  // Both files are written with CR LF ends. The extra settings go after the base ones, so each
  // must bring its own CR LF. The origin text is given in mixed case here, but the records carry
  // it as "CLUB GATEWAY".
  dir.Write("qrelay.ctl",
            "BBSNET=3\r\nBBSNODE=100\r\nPOINTNET=3\r\nPOINTNODE=105\r\nAREA=PACKET\r\n"
            "ORIGIN=Club gateway\r\nFIDONODE=3:3/105\r\nDIRIN=EXPORT.TXT\r\nDIROUT=MAIL.IN\r\n" +
                extra_settings);
  // The only user known to the station: messages to CALL2 come out addressed to John Smith, while
  // names not listed here, such as SYSOP, are kept as they are.
  dir.Write("qrelay.usr", "John Smith,CALL2\r\n");
}

// Ends every line with CR LF, the last one too. Tests that need a file cut off in mid-line
// therefore append the raw tail after this result.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The R: lines run from newest to oldest. The record takes its date from the last one, 1502Z on 20
// December, not from 1530Z above it, and neither line reaches the message text.
const std::vector<std::string> kWorkedMessage = {
    "SP CALL2 @ BBS2.#REG.CTRY < CALL1 $12345_BBS1",
    "Meeting",
    "R:921220/1530Z @:BBS3.#REG.CTRY #:417 $:12345_BBS1",
    "R:921220/1502Z @:BBS1.#REG.CTRY #:88 $:12345_BBS1",
    "See you there.",
    "/EX"};

std::string Header() {
  // Packet header of 24 set bytes and 34 zero bytes, 58 in all, which is why the first record is
  // looked for at offset 58. Words are little-endian: 69 00 is node 105, 64 00 node 100, C8 07 is
  // 1992. The month counts from zero, so 0B 00 is December, followed by day 21 and 11:22:33.
  return FromHex("69 00 64 00 C8 07 0B 00 15 00 0B 00 16 00 21 00 00 00 02 00 03 00 03 00") +
         std::string(34, '\0');
}

std::string WorkedRecord() {
  // One record as the gateway should write it from kWorkedMessage: 14 fixed bytes, then date, To,
  // From and subject, each closed by a NUL, then the text. The explicit length 50 (20 + 11 + 11 +
  // 8) is needed because a plain literal would stop at its first NUL. The last NUL closes the
  // text; the two NULs that close the packet are added by the callers.
  return FromHex("02 00 69 00 64 00 03 00 03 00 00 00 00 00") +
         std::string("20 Dec 92  15:02:00\0John Smith\0CALL1@BBS1\0Meeting\0", 50) +
         "AREA:PACKET\r\nSee you there.\r\n\r\n--- Tarnvel v1.05 \r\n"
         " * Origin: CLUB GATEWAY (3:3/105)\r\nSEEN-BY: 3/100 105\r\n" +
         std::string(1, '\0');
}

std::string PassConsole(const std::string& out) {
  // Cuts out the console text of this direction alone, up to the heading of the next one. The
  // first heading must be present, since substr throws when the start is npos; if only the second
  // is missing, the cut runs to the end of the output.
  const std::size_t from = out.find("Checking messages bound for Phone BBS");
  const std::size_t to = out.find("Checking messages bound for Packet BBS");
  return out.substr(from, to - from);
}

TEST(PhoneBoundPass, NothingToDoLeavesNoFilesBehind) {
  ScratchDir dir;
  WriteStation(dir);
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Compared as a whole, so any further line printed in this pass fails the test.
  EXPECT_EQ(PassConsole(result.out),
            "Checking messages bound for Phone BBS\r\nNo Phone BBS bound messages\r\n");
  // The pass must not create the export file, an empty packet or a route list just by looking for
  // them.
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
  EXPECT_FALSE(dir.Exists(kPacket));
  EXPECT_FALSE(dir.Exists("qrelay.lst"));
}

TEST(PhoneBoundPass, OneMessageMakesANewPacketByteForByte) {
  ScratchDir dir;
  WriteStation(dir);
  dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Compared as hex so that a mismatch shows readable bytes instead of raw control characters. The
  // two closing NULs come after the NUL that already ends the record.
  EXPECT_EQ(Hex(dir.Read(kPacket)), Hex(Header() + WorkedRecord() + std::string(2, '\0')));
  // The export file goes once its messages are in the packet; if it stayed, the next run would
  // send them a second time.
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
  // Names are padded to fixed widths: 20 columns for From (10 characters and 10 spaces) and 32 for
  // To (10 and 22). The colour is set back before the line end.
  EXPECT_EQ(PassConsole(result.out),
            "Checking messages bound for Phone BBS\r\n" + kGreen + "From: CALL1@BBS1" +
                std::string(10, ' ') + "  To: John Smith" + std::string(22, ' ') + kWhite + "\r\n");
}

// A packet the tosser has not taken yet may be in its hands right now: it is
// never written into, and the run's messages go into a packet of their own
// beside it, which the tosser takes as well.
TEST(PhoneBoundPass, AnEarlierPacketStaysAsItIsAndTheRunsMessagesGoBesideIt) {
  ScratchDir dir;
  WriteStation(dir);
  // 500 bytes closed by two NULs, so the gateway takes it for a sound packet. A file without that
  // ending would be set aside, as in DamagedPacketsAreSetAsideNotWrittenInto.
  const std::string earlier = std::string(498, 'E') + std::string(2, '\0');
  dir.Write(kPacket, earlier);
  // Listed after the earlier packet is written and before the run, so that the packet does not
  // count as added later.
  const std::vector<std::string> before = dir.Files();
  dir.Write("EXPORT.TXT", Lines(kWorkedMessage) + Lines(kWorkedMessage));
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(dir.Read(kPacket), earlier);
  std::vector<std::string> added;
  // The name of the new packet is not fixed here; it is found as the one .PKT file that was not
  // there before the run.
  for (const std::string& file : dir.Files()) {
    if (file.ends_with(".PKT") && std::find(before.begin(), before.end(), file) == before.end())
      added.push_back(file);
  }
  // An assertion that stops the test, because added[0] is read next. One packet must hold both
  // messages, not one packet each.
  ASSERT_EQ(added.size(), 1u);
  // Twelve characters are the eight, the dot and the three of a DOS file name.
  EXPECT_EQ(added[0].size(), 12u) << added[0];
  EXPECT_EQ(Hex(dir.Read(added[0])),
            Hex(Header() + WorkedRecord() + WorkedRecord() + std::string(2, '\0')));
}

TEST(PhoneBoundPass, DamagedPacketsAreSetAsideNotWrittenInto) {
  // Three ways to be damaged: a bare header of 58 bytes without closing NULs, one byte more, which
  // still cannot hold both of them, and 100 bytes that are long enough but do not end in NULs.
  for (const std::string& damaged :
       {std::string(58, 'H'), std::string(59, 'H'), std::string(100, 'M')}) {
    SCOPED_TRACE(damaged.size());
    ScratchDir dir;
    // LOG= with nothing after it still turns the log on, which the read of qrelay.log below relies
    // on.
    WriteStation(dir, "LOG=\r\n");
    dir.Write(kPacket, damaged);
    dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
    const auto result = RunGateway(dir.path(), {}, {}, kWhen);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The damaged bytes are kept unchanged under the .BAD name, and the freed name is used for a
    // fresh packet that holds only this run's message.
    EXPECT_EQ(dir.Read("00030064.BAD"), damaged);
    EXPECT_EQ(dir.Read(kPacket), Header() + WorkedRecord() + std::string(2, '\0'));
    EXPECT_NE(result.out.find("Damaged inbound packet 00030064.PKT set aside as 00030064.BAD\r\n"),
              std::string::npos);
    EXPECT_NE(
        dir.Read("qrelay.log")
            .find(" SET ASIDE   Damaged inbound packet 00030064.PKT renamed 00030064.BAD\r\n"),
        std::string::npos);
  }
}

TEST(PhoneBoundPass, TooLongAndUnfinishedMessagesGoToTheRejectFile) {
  ScratchDir dir;
  WriteStation(dir);
  std::vector<std::string> too_long{"SP CALL2 < CALL1", "Long one"};
  // 25 lines of 200 characters make 5000 characters of text, 5050 with their line ends, which is
  // over what the gateway accepts for one message.
  for (int i = 0; i < 25; ++i) too_long.push_back(std::string(200, 'x'));
  too_long.push_back("/EX");
  // Ends without CR LF and without /EX. The reject file gets the missing CR LF, so that whatever
  // is kept after it starts on a line of its own.
  const std::string unfinished = "SP CALL2 < CALL3\r\nCut off\r\nno terminator";
  dir.Write("EXPORT.TXT", Lines(too_long) + unfinished);
  // Appended to the control file already written, which works because the settings end in CR LF.
  dir.Write("qrelay.ctl", dir.Read("qrelay.ctl") + "LOG=YES\r\n");
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(PassConsole(result.out),
            "Checking messages bound for Phone BBS\r\n" + kGreen +
                "From: CALL1               "
                "  To: John Smith                      " +
                kWhite +
                " - Sorry, msg aborted - too long!\r\n"
                "Unfinished message at the end of the export file kept in QRELAY.REJ\r\n");
  // Rejected messages are kept as the sysop could export them again: send line, subject, text and
  // /EX, in the order of the export file.
  EXPECT_EQ(dir.Read("qrelay.rej"), Lines(too_long) + unfinished + "\r\n");
  // Whatever went to the reject file is in the log too.
  const std::string stamp = "21 Dec 92 11:22:33 Tarnvel v1.05 ";
  const std::string log = dir.Read("qrelay.log");
  // A message's own line comes once it is in its output, the reject file.
  EXPECT_NE(log.find(stamp +
                     " NOTE        Too long, kept in QRELAY.REJ: From: CALL1  To: John Smith\r\n" +
                     stamp + " FIDO<-RFBOX From: CALL1  To: John Smith\r\n" + stamp +
                     " NOTE        Unfinished message at the end of the export file kept in "
                     "QRELAY.REJ\r\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(dir.Exists(kPacket));  // it held no message
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
}

TEST(PhoneBoundPass, AnExportFileWithLfLineEndsIsNamedWhenItGoesToTheRejectFile) {
  // The packet BBS writes CR LF; a file saved with LF only runs together.
  // The line that names it comes once, after what was kept, on the console
  // and in the log. The same messages with CR LF get no such line.
  const std::string lf_only =
      "SP CALL2 < CALL1\nMeeting\nSee you.\n/EX\nSP CALL2 < CALL3\nB\n/EX\n";
  // Without a CR LF anywhere, the whole file reads as one line that begins with a send command. It
  // therefore counts as an unfinished message, and its inner /EX lines end nothing.
  ScratchDir dir;
  WriteStation(dir, "LOG=YES\r\n");
  dir.Write("EXPORT.TXT", lf_only);
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(PassConsole(result.out),
            "Checking messages bound for Phone BBS\r\n"
            "Unfinished message at the end of the export file kept in QRELAY.REJ\r\n"
            "The export file has LF line ends, not CR LF: its lines ran together\r\n");
  EXPECT_EQ(dir.Read("qrelay.rej"), lf_only + "\r\n");
  EXPECT_NE(dir.Read("qrelay.log")
                .find("  NOTE        The export file has LF line ends, not CR LF: its lines ran "
                      "together\r\n"),
            std::string::npos);

  // Here the file has proper CR LF ends, but one line has an LF between two pieces of text, "no
  // terminator" and "still".
  ScratchDir dos;
  WriteStation(dos);
  dos.Write("EXPORT.TXT", "SP CALL2 < CALL3\r\nCut off\r\nno terminator\nstill\r\n");
  EXPECT_NE(PassConsole(RunGateway(dos.path(), {}, {}, kWhen).out).find("LF line ends"),
            std::string::npos);  // an LF inside a CR LF file is named too
  // Two bare LFs at the start of a line, with no text before them, do not bring up the notice;
  // only the ordinary unfinished line is printed.
  ScratchDir crlf;
  WriteStation(crlf);
  crlf.Write("EXPORT.TXT", "SP CALL2 < CALL3\r\nCut off\r\n\n\nno terminator\r\n");
  EXPECT_EQ(PassConsole(RunGateway(crlf.path(), {}, {}, kWhen).out),
            "Checking messages bound for Phone BBS\r\n"
            "Unfinished message at the end of the export file kept in QRELAY.REJ\r\n");
}

TEST(PhoneBoundPass, RoutedSysopAndOrdinaryMessagesWithTheirLogLines) {
  ScratchDir dir;
  WriteStation(dir, "LOG=\r\n");
  // Both entries match the same user, as names are compared without regard to case. The later one
  // wins, so the message goes to 4/300 and not to 3/200.
  dir.Write("qrelay.lst", "John Smith,3/200\r\nJOHN SMITH,4/300\r\n");
  // Three kinds in one run: to a user on the route list, to SYSOP, and to ALL@WW, which is on no
  // list. The order matters, because it shows that the routed address does not carry over into the
  // later records.
  dir.Write("EXPORT.TXT", Lines({"SP CALL2 @ BBS2 < CALL1", "Routed", "R:921220/1502Z", "r", "/EX",
                                 "SP SYSOP < ABCDEFGHIJKLMNOPQRSTUVWX", "Private", "p", "/EX",
                                 "SB ALL @ WW < CALL1", "Ordinary", "o", "/EX"}));
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string packet = dir.Read(kPacket);
  EXPECT_EQ(Hex(packet.substr(0, 24)), Hex(Header().substr(0, 24)));  // still the configured BBS
  // The first record starts right after the 58-byte header.
  const std::size_t routed = 58;
  // Destination node 2C 01 is 300 and net 04 00 is 4, taken from the route list. The attribute
  // word is A1 00, where an area message has 00 00.
  EXPECT_EQ(Hex(packet.substr(routed, 14)), "02 00 69 00 2C 01 03 00 04 00 A1 00 00 00");
  // Routed and SYSOP messages carry no AREA line; an empty line stands in its place. The R: line
  // has been dropped from the text.
  EXPECT_NE(packet.find(std::string("Routed\0\r\nr\r\n", 12)), std::string::npos);
  // Finds a record through its To name. The match starts at the NUL that ends the date, so 1 is
  // added to reach the name; before it lie 14 fixed bytes and 20 bytes of date, hence minus 34.
  const std::size_t sysop = packet.find(std::string("\0SYSOP\0", 7)) + 1 - 34;
  EXPECT_EQ(Hex(packet.substr(sysop, 14)), "02 00 69 00 64 00 03 00 03 00 01 00 00 00");
  EXPECT_NE(packet.find(std::string("Private\0\r\np\r\n", 13)), std::string::npos);
  EXPECT_NE(packet.find(std::string("Ordinary\0AREA:PACKET\r\no\r\n", 25)), std::string::npos);
  // The unlisted message after the routed one goes to the configured BBS again.
  const std::size_t ordinary = packet.find(std::string("\0ALL@WW\0", 8)) + 1 - 34;
  EXPECT_EQ(Hex(packet.substr(ordinary, 14)), "02 00 69 00 64 00 03 00 03 00 00 00 00 00");
  // A From of 24 characters is shown whole, straight followed by "  To: ".
  EXPECT_NE(result.out.find("From: ABCDEFGHIJKLMNOPQRSTUVWX  To: SYSOP "), std::string::npos);
  // The whole log: a line for the configuration, one for each message in export order, and END
  // with an empty line after it. Names are not padded here, unlike on the console.
  EXPECT_EQ(
      dir.Read("qrelay.log"),
      "21 Dec 92 11:22:33 Tarnvel v1.05  using Configuration File QRELAY.CTL\r\n"
      "21 Dec 92 11:22:33 Tarnvel v1.05  FIDO<-RFBOX From: CALL1  To: John Smith\r\n"
      "21 Dec 92 11:22:33 Tarnvel v1.05  FIDO<-RFBOX From: ABCDEFGHIJKLMNOPQRSTUVWX  To: SYSOP\r\n"
      "21 Dec 92 11:22:33 Tarnvel v1.05  FIDO<-RFBOX From: CALL1  To: ALL@WW\r\n"
      "21 Dec 92 11:22:33 Tarnvel v1.05  END\r\n\r\n");
}

// Whichever write the disk refuses, the log names only messages that the
// packet holds: a message's line goes in once it is written. The records
// gather in writes of 256 KiB: enough messages for three of them.
TEST(PhoneBoundPass, TheLogNamesOnlyMessagesThePacketHolds) {
  // Bodies long enough that the packet, not the journal, meets the limit first.
  const std::string body = Lines(std::vector<std::string>(50, std::string(70, 'b')));
  std::string export_file;
  std::vector<std::pair<std::string, std::string>> logged_and_packed;
  for (int n = 1; n <= 210; ++n) {
    const std::string number = std::to_string(n);
    export_file += Lines({"SB ALL @ WW < CALL" + number, "Message " + number}) + body + "/EX\r\n";
    logged_and_packed.emplace_back(" From: CALL" + number + "  To: ALL@WW\r\n",
                                   "Message " + number + std::string(1, '\0'));
  }
  int packet_refused = 0;  // runs that ended at the packet with the log still taking lines
  for (long limit = 800; limit <= 800000; limit += 25000) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    ScratchDir dir;
    WriteStation(dir, "LOG=\r\n");
    dir.Write("EXPORT.TXT", export_file);
    testing::ProcessOptions options;
    options.directory = dir.path();
    options.faketime = kWhen;
    options.file_size_limit = limit;
    const testing::ProcessResult result = testing::RunProcess({testing::GatewayBinary()}, options);
    const std::string log = dir.Exists("qrelay.log") ? dir.Read("qrelay.log") : "";
    // A run stopped on the way leaves its packet where it builds it.
    const std::string building = "00030064.PK$";
    const std::string packet = dir.Exists(kPacket)    ? dir.Read(kPacket)
                               : dir.Exists(building) ? dir.Read(building)
                                                      : "";
    for (const auto& [logged, packed] : logged_and_packed) {
      if (log.find(logged) != std::string::npos) {
        EXPECT_NE(packet.find(packed), std::string::npos)
            << "logged but not in the packet:" << logged;
      }
    }
    if (result.exit_status == 61 && result.err.find(building) != std::string::npos &&
        log.find("FIDO<-RFBOX") != std::string::npos) {
      ++packet_refused;
    }
  }
  EXPECT_GT(packet_refused, 0) << "no limit stopped the packet after a logged message";
}

TEST(PhoneBoundPass, RouteListShorterThanSixBytesIsDeleted) {
  ScratchDir dir;
  WriteStation(dir);
  // Five bytes, one short of the least size accepted. The message then goes to the configured BBS
  // 3/100, as if there were no list.
  dir.Write("qrelay.lst", "A,1/2");
  dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
  EXPECT_FALSE(dir.Exists("qrelay.lst"));
  EXPECT_EQ(dir.Read(kPacket).substr(58, 10), FromHex("02 00 69 00 64 00 03 00 03 00"));
}

TEST(PhoneBoundPass, OddLinesAreTakenWithoutHarm) {
  ScratchDir dir;
  WriteStation(dir);
  // In order: a blank line and a stray /EX before any message; a message whose /EX stands where
  // the subject should be; one with a NUL inside the sender, a 300-character line and a NUL before
  // its /EX; then a Ctrl-Z with a message behind it. The lengths 28 and 6 keep the NULs in the
  // strings.
  std::string bytes = "\r\n/EX\r\n" + Lines({"SP CALL2 < CALL1", "/EX"}) +
                      std::string("SP CALL2 < C\0ALL4\r\nSubject\r\n", 28) + std::string(300, 'y') +
                      "\r\n" + std::string("\0/EX\r\n", 6) +
                      "\x1A"
                      "SP X < Y\r\n/EX\r\n";
  dir.Write("EXPORT.TXT", bytes);
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string packet = dir.Read(kPacket);
  // The short message: empty subject, its own From, the time of the run.
  EXPECT_NE(packet.find(std::string("21 Dec 92  11:22:00\0John Smith\0CALL1\0\0", 38)),
            std::string::npos);
  // NULs dropped, a 300-character line in two pieces, nothing after the Ctrl-Z.
  EXPECT_NE(packet.find(std::string("CALL4\0Subject\0AREA:PACKET\r\n", 27) + std::string(255, 'y') +
                        "\r\n" + std::string(45, 'y') + "\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(packet.find("SP X"), std::string::npos);
  // The packet is still properly closed after all these odd lines.
  EXPECT_EQ(packet.substr(packet.size() - 2), std::string(2, '\0'));
}

TEST(PhoneBoundPass, AMessageWithoutAHeaderLineGoesToTheRejectFileBlankLinesDoNot) {
  ScratchDir dir;
  WriteStation(dir);
  // The send line has no "<" and so no sender, which makes it no message header. All its lines
  // down to /EX are kept, and the sound messages before and after it still go through.
  const std::string garbled = Lines({"SP CALL2 @ BBS2 $1_BBS1", "Subject", "text", "/EX"});
  dir.Write("EXPORT.TXT", Lines({"", "  "}) + Lines(kWorkedMessage) + Lines({""}) + garbled +
                              Lines(kWorkedMessage) + Lines({""}));
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(dir.Read("qrelay.rej"), garbled);
  EXPECT_EQ(dir.Read(kPacket), Header() + WorkedRecord() + WorkedRecord() + std::string(2, '\0'));
  const std::string line = "Lines without a message header kept in QRELAY.REJ\r\n";
  const std::size_t at = result.out.find(line);
  ASSERT_NE(at, std::string::npos);
  // Four lines were rejected but the notice is printed only once.
  EXPECT_EQ(result.out.find(line, at + 1), std::string::npos);  // once
}

TEST(PhoneBoundPass, MissingUserListStopsAtTheFirstMessageAndKeepsTheExportFile) {
  ScratchDir dir;
  WriteStation(dir);
  std::filesystem::remove(dir / "qrelay.usr");
  dir.Write("qrelay.lst", "A,1/2");  // consulted only after the user list
  dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  EXPECT_EQ(result.exit_status, 53);
  EXPECT_TRUE(dir.Exists("qrelay.lst"));
  EXPECT_NE(result.err.find("cannot open user list QRELAY.USR: file not found"), std::string::npos);
  // Claimed from the packet BBS, whole, for the rerun.
  EXPECT_EQ(dir.Read("EXPORT.CLM"), Lines(kWorkedMessage));
  // Well formed where it is built, and nothing where the tosser takes packets.
  EXPECT_EQ(dir.Read("00030064.PK$"), Header() + std::string(2, '\0'));
  EXPECT_FALSE(dir.Exists(kPacket));
}

// A Ctrl-Z ends the data, but messages after it must not go with the export
// file: from the start of the message it cut (or from the Ctrl-Z itself,
// between messages) to the physical end, the bytes go to the reject file.
// A trailing Ctrl-Z as DOS editors leave it changes nothing.
TEST(PhoneBoundPass, MessagesAfterACtrlZGoToTheRejectFile) {
  const std::string message = Lines({"SP CALL2 < CALL1", "First", "one", "/EX"});
  const std::string after = Lines({"SP CALL2 < CALL3", "Second", "two", "/EX"});
  const std::string cut = "SP CALL2 < CALL4\r\nCut\r\nhalf";
  const std::string kept_line =
      "Ctrl-Z inside the export file: the rest of it kept in QRELAY.REJ\r\n";
  const std::string unfinished_line =
      "Unfinished message at the end of the export file kept in QRELAY.REJ\r\n";
  struct Row {
    const char* what;
    std::string bytes;
    std::string rejects;  // empty: no reject file
    std::string console_line;
  };
  // Text after the Ctrl-Z beyond the reader's first block of 64 KiB.
  std::string far;
  for (int i = 0; i < 2000; ++i)
    far += "Text after the end of the data, line " + std::to_string(i) + "\r\n";
  const Row rows[] = {
      {"between messages", message + "\x1A" + after, "\x1A" + after, kept_line},
      {"past the first block", message + "\x1A" + after + far, "\x1A" + after + far, kept_line},
      {"after blank lines", message + "\r\n\x1A\r\n" + after, "\x1A\r\n" + after, kept_line},
      {"inside a message",
       message + cut +
           "\x1A"
           "f\r\n/EX\r\n" +
           after,
       cut +
           "\x1A"
           "f\r\n/EX\r\n" +
           after,
       kept_line},
      {"text without a line end",
       message + "\x1A"
                 "X",
       "\x1A"
       "X\r\n",
       kept_line},
      {"trailing", message + "\x1A", "", ""},
      {"trailing with fill", message + std::string("\x1A\r\n\0 \x1A", 6), "", ""},
      {"trailing inside a message", message + cut + "\x1A\x1A", cut + "\r\n", unfinished_line},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WriteStation(dir);
    dir.Write("EXPORT.TXT", row.bytes);
    const auto result = RunGateway(dir.path(), {}, {}, kWhen);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
    EXPECT_FALSE(dir.Exists("EXPORT.CLM")) << "all of it was taken";
    if (row.rejects.empty()) {
      EXPECT_FALSE(dir.Exists("qrelay.rej"));
    } else {
      EXPECT_EQ(Hex(dir.Read("qrelay.rej")), Hex(row.rejects));
    }
    const std::string console = PassConsole(result.out);
    EXPECT_EQ(console.substr(console.find(kWhite) + kWhite.size()), "\r\n" + row.console_line);
    const std::string packet = dir.Read(kPacket);
    EXPECT_NE(packet.find(std::string("First\0AREA:PACKET\r\none\r\n", 24)), std::string::npos);
    EXPECT_EQ(packet.find("Second"), std::string::npos);
  }
}

// fbb writes a long text line whole: "/EX" or a send line in the middle of it
// are text, not the end of the message and a new one.
TEST(PhoneBoundPass, ALongLineCannotEndTheMessageAndBeginAForgedOne) {
  ScratchDir dir;
  WriteStation(dir);
  // 255 characters fill the first piece of a cut line exactly, so the "/EX" and the "R:" that
  // follow land at the start of the second piece, where they look like a real end mark and a real
  // route line.
  const std::string pad(255, '.');
  dir.Write("EXPORT.TXT", Lines({"SP CALL2 < CALL1", "Long line", pad + "/EX", "SP SYSOP < XX1OP",
                                 "Forged", pad + "R:991231/2359Z @:XX1BBS #:1", "text", "/EX"}));
  const auto result = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // One record holds everything up to the true /EX. Its date is the time of the run, not 31
  // December from the R: text inside. Of the three NULs at the end, one closes the record and two
  // close the packet.
  EXPECT_EQ(Hex(dir.Read(kPacket)),
            Hex(Header() + FromHex("02 00 69 00 64 00 03 00 03 00 00 00 00 00") +
                std::string("21 Dec 92  11:22:00\0John Smith\0CALL1\0Long line\0", 47) +
                "AREA:PACKET\r\n" + pad + "\r\n/EX\r\nSP SYSOP < XX1OP\r\nForged\r\n" + pad +
                "\r\nR:991231/2359Z @:XX1BBS #:1\r\n"
                "text\r\n\r\n--- Tarnvel v1.05 \r\n * Origin: CLUB GATEWAY (3:3/105)\r\nSEEN-BY: "
                "3/100 105\r\n" +
                std::string(3, '\0')));
  EXPECT_FALSE(dir.Exists("qrelay.rej"));
}

// The MSGID's digits: the low half of the SipHash of "$" and the BID under
// the station's key, which "qrelay.key" holds as 32 hex digits.
std::string ExpectedMsgid(const std::string& key_digits, const std::string& identity) {
  // Two digits make each key byte, high digit first: "0001..." gives key[0] = 0 and key[1] = 1.
  // Only the first 32 characters are read, in either letter case, so a line end after them does no
  // harm; a shorter string would make substr or stoi throw.
  SipKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(std::stoi(key_digits.substr(2 * i, 2), nullptr, 16));
  // Eight hex digits and the closing NUL. The cast keeps the low 32 bits of the 64-bit hash, and
  // %08x keeps leading zeros.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(SipHash24(key, identity)));
  // The MSGID line starts with the control byte 01 and stands between the AREA line and the text,
  // so the search covers its place as well as its digits.
  return "AREA:PACKET\r\n\x01MSGID: 3:3/105 " + std::string(digits) + "\r\n";
}

TEST(PhoneBoundPass, MsgidKeyIsMadeOnceKeptAndOnlyWithMsgid) {
  // 32 lower-case hex digits.
  const auto key_form = [](const std::string& key) {
    return key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  {
    SCOPED_TRACE("no MSGID=: no key file");
    ScratchDir dir;
    WriteStation(dir);
    dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
    ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
    EXPECT_FALSE(dir.Exists("qrelay.key"));
  }
  // Kept outside the block so that the keys made for the later stations can be compared with it.
  std::string first_key;
  {
    SCOPED_TRACE("a new key, the same on the rerun");
    ScratchDir dir;
    WriteStation(dir, "MSGID=YES\r\n");
    dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
    ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
    first_key = dir.Read("qrelay.key");
    ASSERT_TRUE(key_form(first_key)) << first_key;
    const std::string packet = dir.Read(kPacket);
    EXPECT_NE(packet.find(ExpectedMsgid(first_key, "$12345_BBS1")), std::string::npos);
    // The first run used up the export file and left its packet, so both are put back to the
    // start. With the old packet still there, the second run would write to another file name.
    dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
    std::filesystem::remove(dir.path() / kPacket);
    ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
    // With clock and input the same, equal packets mean an equal MSGID, so the same message sent
    // again can be recognised by its number.
    EXPECT_EQ(dir.Read(kPacket), packet);
    EXPECT_EQ(dir.Read("qrelay.key"), first_key);
  }
  struct Row {
    const char* what;
    std::string key_file;
    bool replaced;
  };
  // The first key is usable as it stands and must stay byte for byte, upper case and line end
  // included. The other three cannot give 32 hex digits and are replaced.
  const Row rows[] = {
      {"a key the sysop copied, upper case, a line end after it",
       "000102030405060708090A0B0C0D0E0F\r\n", false},
      {"empty, as a run killed before it wrote the key leaves it", "", true},
      {"31 digits", std::string(31, '7'), true},
      {"no hex digits", "not a key at all, not a key at all", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WriteStation(dir, "MSGID=YES\r\n");
    dir.Write("qrelay.key", row.key_file);
    dir.Write("EXPORT.TXT", Lines(kWorkedMessage));
    const auto result = RunGateway(dir.path(), {}, {}, kWhen);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string key = dir.Read("qrelay.key");
    // The file is unchanged exactly when no replacement is expected.
    EXPECT_EQ(key == row.key_file, !row.replaced);
    if (row.replaced) {
      EXPECT_TRUE(key_form(key)) << key;
      EXPECT_NE(key, first_key);  // random: another station's key is another
    }
    // Whether kept or new, the key in the file after the run must be the one the packet was made
    // with.
    EXPECT_NE(dir.Read(kPacket).find(ExpectedMsgid(key, "$12345_BBS1")), std::string::npos);
    // A file with unusable content is reported when it is replaced, but an empty one is replaced
    // without a word.
    EXPECT_EQ(result.out.find("held no key") != std::string::npos,
              row.replaced && !row.key_file.empty());
  }
}

}  // namespace
}  // namespace tarnvel

namespace tarnvel {
namespace {

// DIRIN= names `name` in place of EXPORT.TXT.
void NameTheExportFile(const ScratchDir& dir, const std::string& name) {
  std::string control = dir.Read("qrelay.ctl");
  control.replace(control.find("DIRIN=EXPORT.TXT"), 16, "DIRIN=" + name);
  dir.Write("qrelay.ctl", control);
}

std::string Message(const std::string& subject) {
  return Lines({"SP CALL2 < CALL1", subject, "Text.", "/EX"});
}

// How many packed messages of the inbound packet carry the subject.
int TimesInPacket(const ScratchDir& dir, const std::string& subject) {
  if (!dir.Exists(kPacket)) return 0;
  const std::string packet = dir.Read(kPacket);
  const std::string field = std::string(1, '\0') + subject + std::string(1, '\0');
  int times = 0;
  for (std::size_t at = packet.find(field); at != std::string::npos;
       at = packet.find(field, at + 1))
    ++times;
  return times;
}

// Dated `age` before the runs' fixed clock, kWhen.
void AgeBy(const std::filesystem::path& file, std::chrono::seconds age) {
  const auto when = std::chrono::sys_days(std::chrono::year(1992) / 12 / 21) +
                    std::chrono::hours(11) + std::chrono::minutes(22) + std::chrono::seconds(33);
  const std::time_t stamp = std::chrono::system_clock::to_time_t(when - age);
  const std::array<timespec, 2> times{timespec{stamp, 0}, timespec{stamp, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0);
}

// No process has this pid: the kernel hands out only smaller ones.
std::string DeadPid() {
  std::ifstream max("/proc/sys/kernel/pid_max");
  long pid_max = 0;
  max >> pid_max;
  return std::to_string(pid_max) + "\n";
}

// The export file is taken under fbb's lock, EXPORT.LCK: a lock fbb holds
// leaves the file for the next run; a stale one (an hour old, or naming a
// pid that is gone) is taken over. A claim that a killed run left goes
// first, the export file then waits one run more.
TEST(PhoneBoundPass, TheExportFileIsClaimedUnderFbbsLock) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> set_up;
    int first_run_delivers;  // of the export file's message "Now"
    bool lock_left;
  };
  const Case cases[] = {
      {"fbb writes now", [](const ScratchDir& dir) { dir.Write("EXPORT.lck", ""); }, 0, true},
      {"fbb's lock an hour old",
       [](const ScratchDir& dir) {
         dir.Write("EXPORT.lck", "");
         AgeBy(dir / "EXPORT.lck", std::chrono::hours(1));
       },
       1, false},
      {"a killed run's lock", [](const ScratchDir& dir) { dir.Write("EXPORT.lck", DeadPid()); }, 1,
       false},
      {"the claim moved by a link, not yet unlinked",
       [](const ScratchDir& dir) {
         std::filesystem::create_hard_link(dir / "EXPORT.TXT", dir / "EXPORT.CLM");
       },
       1, false},
      {"no lock", [](const ScratchDir&) {}, 1, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScratchDir dir;
    WriteStation(dir, "LOG=YES\r\n");
    dir.Write("EXPORT.TXT", Message("Now"));
    test.set_up(dir);
    // File times as they stand, against the fixed clock.
    const auto first = RunGateway(dir.path(), {}, {{"NO_FAKE_STAT", "1"}}, kWhen);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(TimesInPacket(dir, "Now"), test.first_run_delivers);
    EXPECT_EQ(dir.Exists("EXPORT.lck"), test.lock_left);
    EXPECT_FALSE(dir.Exists("EXPORT.lc$"));
    EXPECT_FALSE(dir.Exists("EXPORT.CLM"));
    EXPECT_EQ(dir.Exists("EXPORT.TXT"), test.first_run_delivers == 0);
    const bool locked_said =
        PassConsole(first.out).find("Export file locked by the packet BBS (") != std::string::npos;
    EXPECT_EQ(locked_said, test.lock_left) << first.out;
    if (test.lock_left) {
      EXPECT_NE(first.out.find("EXPORT.LCK): its messages wait for the next run\r\n"),
                std::string::npos)
          << first.out;
      EXPECT_NE(dir.Read("qrelay.log").find("Export file locked"), std::string::npos);
      std::filesystem::remove(dir / "EXPORT.lck");
      ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
      EXPECT_EQ(TimesInPacket(dir, "Now"), 1);
    }
  }
}

// DIRIN= names a symbolic link to fbb's forward file: the lock and the
// claim stand beside that file, and the link stays for fbb's next one.
TEST(PhoneBoundPass, AnExportFileThroughALinkIsClaimedWhereItLies) {
  ScratchDir dir;
  WriteStation(dir);
  NameTheExportFile(dir, "LINKED.TXT");
  std::filesystem::create_directories(dir / "fbb");
  std::filesystem::create_symlink("fbb/xx0gw.txt", dir / "LINKED.TXT");
  dir.Write("fbb/xx0gw.txt", Message("First"));
  dir.Write("fbb/xx0gw.lck", "");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
  EXPECT_EQ(TimesInPacket(dir, "First"), 0) << "fbb's lock beside its file holds it";
  std::filesystem::remove(dir / "fbb/xx0gw.lck");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
  EXPECT_EQ(TimesInPacket(dir, "First"), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINKED.TXT"));
  EXPECT_FALSE(dir.Exists("fbb/xx0gw.txt"));
  EXPECT_FALSE(dir.Exists("fbb/xx0gw.clm"));
  std::filesystem::remove(dir / kPacket);  // tossed
  dir.Write("fbb/xx0gw.txt", Message("Second"));
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
  EXPECT_EQ(TimesInPacket(dir, "First"), 0);
  EXPECT_EQ(TimesInPacket(dir, "Second"), 1);
}

TEST(PhoneBoundPass, AClaimLeftByAKilledRunGoesFirstAndTheNewExportFileNext) {
  ScratchDir dir;
  WriteStation(dir);
  dir.Write("EXPORT.CLM", Message("Claimed"));
  dir.Write("EXPORT.TXT", Message("Forwarded since"));
  const auto first = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(TimesInPacket(dir, "Claimed"), 1);
  EXPECT_EQ(TimesInPacket(dir, "Forwarded since"), 0);
  EXPECT_FALSE(dir.Exists("EXPORT.CLM"));
  EXPECT_EQ(dir.Read("EXPORT.TXT"), Message("Forwarded since"));
  std::filesystem::remove(dir / kPacket);  // tossed
  const auto second = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(TimesInPacket(dir, "Claimed"), 0);
  EXPECT_EQ(TimesInPacket(dir, "Forwarded since"), 1);
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
}

// fbb writes its forward file's name in lower case, and takes its lock so.
TEST(PhoneBoundPass, ALowerCaseExportFileHasALowerCaseLockAndClaim) {
  ScratchDir dir;
  WriteStation(dir);
  NameTheExportFile(dir, "xx0gw.txt");
  dir.Write("xx0gw.txt", Message("Lower"));
  dir.Write("xx0gw.lck", "");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
  EXPECT_EQ(TimesInPacket(dir, "Lower"), 0);
  EXPECT_TRUE(dir.Exists("xx0gw.txt"));
  std::filesystem::remove(dir / "xx0gw.lck");
  // Killed after the claim: the claim is read, under its lower-case name.
  std::filesystem::rename(dir / "xx0gw.txt", dir / "xx0gw.clm");
  ASSERT_EQ(RunGateway(dir.path(), {}, {}, kWhen).exit_status, 0);
  EXPECT_EQ(TimesInPacket(dir, "Lower"), 1);
  EXPECT_FALSE(dir.Exists("xx0gw.clm"));
}

}  // namespace
}  // namespace tarnvel

namespace tarnvel {
namespace {

// A writer that ignores fbb's lock appends to the claim while the run is
// at its end (held there by strace, at the inbound packet's move): the run
// leaves the claim, and the next one delivers what came and nothing twice.
TEST(PhoneBoundPass, AClaimThatGrewWhileReadStaysForTheNextRun) {
  ScratchDir dir;
  WriteStation(dir, "LOG=YES\r\n");
  dir.Write("EXPORT.TXT", Message("First"));
  testing::ProcessOptions options;
  options.directory = dir.path();
  options.timeout_seconds = 60;  // no fixed clock: strace's delay runs on it
  // LeakSanitizer cannot watch a process that strace follows.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] =
      std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  testing::ProcessResult run;
  // The first renameat2 claims the export file, the second moves the packet.
  std::thread gateway([&] {
    run = testing::RunProcess({"strace", "-f", "-qq", "-e", "signal=none", "-e",
                               "inject=renameat2:delay_enter=2000000:when=2", "-o", "/dev/null",
                               testing::GatewayBinary()},
                              options);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(dir.Exists("00030064.PK$") &&
           dir.Read("00030064.PK$").find("First") != std::string::npos) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(dir / "EXPORT.CLM", std::ios::binary | std::ios::app) << Message("Late");
  gateway.join();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("The export file grew while it was read: the rest goes on the next run"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(TimesInPacket(dir, "First"), 1);
  ASSERT_TRUE(dir.Exists("EXPORT.CLM"));
  std::filesystem::remove(dir / kPacket);  // tossed
  const auto rerun = RunGateway(dir.path(), {}, {}, kWhen);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  EXPECT_EQ(TimesInPacket(dir, "First"), 0);
  EXPECT_EQ(TimesInPacket(dir, "Late"), 1);
  EXPECT_FALSE(dir.Exists("EXPORT.CLM"));
}

}  // namespace
}  // namespace tarnvel
