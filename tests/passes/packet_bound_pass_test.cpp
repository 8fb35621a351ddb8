// Black-box runs of the Packet-BBS-bound pass: hold packets built in the
// tests, the console, the import file, the log and the counter compared whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "fidonet/hold_packet_builder.h"
#include "ground/locations.h"
#include "ground/text.h"
#include "support/record_lock.h"
#include "support/station.h"

namespace tarnvel {
namespace {

using testing::HoldPacket;
using testing::PackedMessageBytes;
using testing::RunResult;

// Starts the gateway on a freshly written scratch station and compares what the run leaves behind
// with exact expected text. A test writes hold packets, flags and the counter file into the
// station, runs the gateway once or twice, then checks the console, MAIL.IN, the log, the counter
// and the names left in fido/out. Kept and Passed build the expected console lines, StartLine and
// EndLines the frame of the log. The fixed clock ties these texts together: it appears again in
// kStamp and as 921005/1423L in the R: lines, so a new time has to be changed in those places too.
constexpr char kRunTime[] = "1992-10-05 14:23:07";
// Ends in one blank, and the log texts appended to it begin with another, so a log line has two
// blanks after the version.
constexpr char kStamp[] = "05 Oct 92 14:23:07 Tarnvel v1.05 ";
// Opens the line of a message that stays, and is also the last colour the pass sets; that is why
// expected consoles end in kGrey after "No more msgs".
constexpr char kGrey[] = "\x1b[0;37;40m";
constexpr char kGreen[] = "\x1b[1;32m";
constexpr char kWhite[] = "\x1b[1;37;40m";
constexpr char kChecking[] = "Checking messages bound for Packet BBS\r\n";
constexpr char kHoldPacket[] = "fido/out/00030069.HUT";
// Where the run reads the hold packet, and a stopped run leaves it.
constexpr char kHoldClaim[] = "fido/out/00030069.CLM";

// Point 3/105 of the BBS 3/100: the hold packet is FIDO\OUT\00030069.HUT.
class Station {
 public:
  // The extra text is handed on as control-file lines, so a caller ends it with its own CR LF, as
  // in "HOLDFLOW=YES\r\n".
  explicit Station(const std::string& more_settings = "") {
    testing::WritePointStation(dir, "WW\r\nEU\r\n", more_settings);
  }

  // The default clock makes stamps and R: lines predictable. TruncatedInEveryPosition passes an
  // empty string instead and compares nothing that contains a time.
  RunResult Run(const std::string& faketime = kRunTime) const {
    return testing::RunGateway(dir.path(), {}, {}, faketime);
  }
  // A missing log gives an empty string, so a test that expects lines fails with a plain text
  // difference.
  std::string Log() const { return dir.Exists("qrelay.log") ? dir.Read("qrelay.log") : ""; }
  // Sorted names let a test compare the whole directory with one list, which also catches a claim,
  // flag or set-aside file that should not be there.
  std::vector<std::string> Outbound() const { return testing::SortedNames(dir / "fido/out"); }

  testing::ScratchDir dir;
};

// What the run showed from the start of this pass on.
std::string PacketPart(const RunResult& result) {
  const std::size_t at = result.out.find(kChecking);
  // The returned part begins with kChecking itself, so expectations start with it too. If the pass
  // never began, the whole output comes back behind a marker, and the failed comparison shows what
  // the run printed instead.
  return at == std::string::npos ? "(pass not reached) " + result.out : result.out.substr(at);
}

std::string StartLine() { return std::string(kStamp) + " using Configuration File QRELAY.CTL\r\n"; }
// The empty line closes a finished run's entry. A run stopped by an error has no END line, which
// FailuresLeaveThePacketAndTheCounter checks by counting.
std::string EndLines() { return std::string(kStamp) + " END\r\n\r\n"; }

// The summary is 64 columns wide: "From: ", the name in 20, "  To: ", the addressee in 32. The
// line end comes before the change back to white.
std::string Kept(const std::string& summary) { return kGrey + summary + "\r\n" + kWhite; }
// Nothing is put between the summary and "Msg/BID#", so the padding of the To field has to be in
// the summary already. An addressee of the full 32 characters runs straight into "Msg/BID#".
std::string Passed(const std::string& summary, int number) {
  return kGreen + summary + "Msg/BID# " + std::to_string(number) + "\r\n" + kWhite;
}

TEST(PacketBoundPass, NoPacketOrShorterThanAHeader) {
  struct Row {
    const char* what;
    // Only null or not null matters here; the bytes written come from the header, cut to the
    // length in the next field.
    const char* packet;  // nullptr: none
    std::size_t length;
  };
  // A packet header takes 58 bytes, so 57 is the longest file that still counts as holding no
  // packet.
  const Row rows[] = {{"no packet", nullptr, 0}, {"empty packet", "", 0}, {"57 bytes", "", 57}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Station station;
    // Text that is no number, with a second line: it would come out changed if the pass stored the
    // counter. HeaderOnlyStoresTheCounterUnchanged shows "abcdef" turning into "000000" once there
    // is a packet to read.
    station.dir.Write("qrelay.bid", "abcdef\r\nnot a number");
    if (row.packet != nullptr) {
      station.dir.Write(kHoldPacket, testing::HoldPacketHeader().substr(0, row.length));
    }
    const RunResult result = station.Run();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // The closing escape puts the cursor on row 24, column 1. It is expected when no packet was
    // read, here and in the busy-point tests, but not after "No more msgs".
    EXPECT_EQ(PacketPart(result),
              std::string(kChecking) + "No Packet bound messages\r\n" + kGrey + "\x1b[24;1H");
    // A file too short for a header is removed, not set aside as .BAD like the damaged packets
    // further down.
    EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
    EXPECT_EQ(station.dir.Read("qrelay.bid"), "abcdef\r\nnot a number");
    EXPECT_EQ(station.Log(), StartLine() + EndLines());
    EXPECT_FALSE(station.dir.Exists("MAIL.IN"));
  }
}

TEST(PacketBoundPass, HeaderOnlyStoresTheCounterUnchanged) {
  struct Row {
    const char* before;  // nullptr: no counter file
    const char* after;
  };
  // The number stays the same, not necessarily the bytes: a missing file counts as 1 and is
  // created, "abcdef" counts as 0 and is rewritten in six digits, and a valid counter keeps the CR
  // LF after it.
  const Row rows[] = {{nullptr, "000001"}, {"abcdef", "000000"}, {"000123\r\n", "000123\r\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before == nullptr ? "(none)" : row.before);
    Station station;
    if (row.before != nullptr) station.dir.Write("qrelay.bid", row.before);
    station.dir.Write(kHoldPacket, testing::HoldPacketHeader());
    const RunResult result = station.Run();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(PacketPart(result), std::string(kChecking) + "No more msgs\r\n" + kGrey);
    EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
    EXPECT_EQ(station.dir.Read("qrelay.bid"), row.after);
    EXPECT_EQ(station.Log(), StartLine() + EndLines());
  }
}

// Damage does not fail the run. Messages before the damaged place are delivered and use up their
// numbers, then the packet is renamed and the run ends with status 0 and a normal END line.
TEST(PacketBoundPass, DamagedPacketIsSetAsideAndTheCounterStored) {
  const std::string first = PackedMessageBytes("All @ WW", "John Smith", "One", "First\r");
  struct Row {
    const char* what;
    std::string packet;
    std::vector<std::string> already_aside;
    bool first_shown;   // the message before the damage
    std::string shown;  // in the set-aside line
    std::string kept_as;
    const char* counter;
  };
  // The damage starts right behind the 58-byte header and the first message. Both rows with a
  // leading message share this offset, counted from the start of the file.
  const std::string after_first = " at offset " + std::to_string(58 + first.size());
  // A single byte after the header is too short for a message type, so it is reported as stray and
  // the counter stays 10. In the other rows the first message takes number 10 and leaves 11. The
  // last row finds 00030069.BAD in use already, so its packet goes to 00030069.B01.
  const Row rows[] = {
      {"59 bytes",
       testing::HoldPacketHeader() + '\x02',
       {},
       false,
       "FIDO\\OUT\\00030069.BAD (stray byte at offset 58)",
       "00030069.BAD",
       "000010"},
      {"unknown type after a message",
       HoldPacket({first}, testing::Closing::kNone) + "\x02\x01rest",
       {},
       true,
       "FIDO\\OUT\\00030069.BAD (message type 02 01" + after_first + ")",
       "00030069.BAD",
       "000011"},
      {"cut inside the second message",
       HoldPacket({first}, testing::Closing::kNone) +
           PackedMessageBytes("A", "B", "C", "D").substr(0, 20),
       {"00030069.BAD"},
       true,
       "FIDO\\OUT\\00030069.B01 (message 2" + after_first + " cut short)",
       "00030069.B01",
       "000011"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Station station;
    station.dir.Write("qrelay.bid", "000010");
    station.dir.Write(kHoldPacket, row.packet);
    for (const std::string& name : row.already_aside)
      station.dir.Write("fido/out/" + name, "older");
    const RunResult result = station.Run();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const std::string summary = "From: John Smith            To: ALL@WW                          ";
    const std::string messages = row.first_shown ? Passed(summary, 10) : "";
    // The set-aside line comes after "No more msgs", so reading ends in the usual way before the
    // damage is reported.
    EXPECT_EQ(PacketPart(result), kChecking + messages + "No more msgs\r\n" +
                                      "Damaged hold packet set aside as " + row.shown + "\r\n" +
                                      kGrey);
    // The packet is kept byte for byte, including the message that was already delivered from it.
    EXPECT_EQ(station.dir.Read("fido/out/" + row.kept_as), row.packet);
    EXPECT_FALSE(station.dir.Exists(kHoldPacket));
    EXPECT_EQ(station.dir.Read("qrelay.bid"), row.counter);
    EXPECT_TRUE(station.Log().ends_with(EndLines())) << station.Log();
    // The log repeats the console's wording. "NOTE" is padded to 12 columns, the same width as
    // "FIDO->RFBOX " and "FIDO ONLY   ".
    EXPECT_NE(
        station.Log().find("  NOTE        Damaged hold packet set aside as " + row.shown + "\r\n"),
        std::string::npos)
        << station.Log();
  }
}

// Six messages take turns staying and passing, so the numbers 10, 11 and 12 also prove that a
// message that stays in between does not use one up.
TEST(PacketBoundPass, WholeRunOfGatedAndKeptMessages) {
  Station station;
  station.dir.Write("qrelay.bid", "000010");
  const std::string to32 = "XX3CD@XX1BBS.#AAAAA.#BBBBB.XX.EU";  // as long as fbb takes
  // With " tail" added the line has 75 characters. The expected text breaks it at the blank, which
  // is dropped, leaving the 70 digits on one line and "tail" on the next.
  const std::string digits70 =
      "0123456789012345678901234567890123456789012345678901234567890123456789";
  station.dir.Write(
      "fido/out/00030069.hut",  // the Phone BBS writes lower-case names
      HoldPacket({
          PackedMessageBytes("All @ WW", "Mary Jones", "Hello", "Hi all\r"),
          PackedMessageBytes("All @ WW", "JOHN SMITH", "Club news",
                             "AREA:PACKET\rMeeting on Friday.\r\x01PATH: 3/100\r"),
          PackedMessageBytes("All", "Kim Lee", "Local", "Stays here\r"),
          PackedMessageBytes("Sysop @ XX1BBS", "kim lee", "Please",
                             "\x01MSGID: 3:3/100 1\rAdd me\x8Dto the list"),
          PackedMessageBytes("XX3CD @ XX1BBS", "Johnathan Quincy Smithson", "Hi", "Unknown\r"),
          PackedMessageBytes(to32, "John Smith", "Long line", digits70 + " tail\r\n"),
      }));
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // Mary Jones and John Smith write to the same addressee, so it is the sender that keeps her
  // message back; "All" without an @ part stays although Kim Lee can send. Kept lines show the To
  // field as written, passed lines show it in upper case without blanks. The name Johnathan Quincy
  // Smithson is cut to 20 characters.
  EXPECT_EQ(PacketPart(result),
            kChecking + Kept("From: Mary Jones            To: All @ WW                        ") +
                Passed("From: JOHN SMITH            To: ALL@WW                          ", 10) +
                Kept("From: Kim Lee               To: All                             ") +
                Passed("From: kim lee               To: SYSOP@XX1BBS                    ", 11) +
                Kept("From: Johnathan Quincy Smi  To: XX3CD @ XX1BBS                  ") +
                Passed("From: John Smith            To: " + to32, 12) + "No more msgs\r\n" + kGrey);
  // A record is the send line, the subject, the R: line, the text and /EX. ALL goes out with SB, a
  // single addressee with SP. The AREA: line disappears completely, while a line starting with
  // \x01 leaves an empty line: after the meeting text for PATH, before "Add me" for MSGID. The
  // byte 8D becomes a line end, and text without a final line end gets one before /EX. With the
  // 32-character addressee the send line has no $ field, though the R: line still carries 12.
  EXPECT_EQ(station.dir.Read("MAIL.IN"),
            "SB  ALL@WW < XX9XX $10_XX0GW\r\n"
            "Club news\r\n"
            "R:921005/1423L @:XX0GW.#ABC.XX.YY #:10 $:10_XX0GW\r\n"
            "Meeting on Friday.\r\n"
            "\r\n"
            "/EX\r\n"
            "SP  SYSOP@XX1BBS < XX2AB $11_XX0GW\r\n"
            "Please\r\n"
            "R:921005/1423L @:XX0GW.#ABC.XX.YY #:11 $:11_XX0GW\r\n"
            "\r\n"
            "Add me\r\n"
            "to the list\r\n"
            "/EX\r\n"
            "SP  " +
                to32 +
                " < XX9XX\r\n"
                "Long line\r\n"
                "R:921005/1423L @:XX0GW.#ABC.XX.YY #:12 $:12_XX0GW\r\n" +
                digits70 +
                "\r\n"
                "tail\r\n"
                "/EX\r\n");
  const std::string stamp = kStamp;
  // The log has the same order and names as the console but without padding. The long sender name
  // is cut to 20 characters here as well.
  EXPECT_EQ(station.Log(),
            StartLine() + stamp + " FIDO ONLY   From: Mary Jones  To: All @ WW\r\n" + stamp +
                " FIDO->RFBOX From: JOHN SMITH  To: ALL@WW Msg/BID# 10\r\n" + stamp +
                " FIDO ONLY   From: Kim Lee  To: All\r\n" + stamp +
                " FIDO->RFBOX From: kim lee  To: SYSOP@XX1BBS Msg/BID# 11\r\n" + stamp +
                " FIDO ONLY   From: Johnathan Quincy Smi  To: XX3CD @ XX1BBS\r\n" + stamp +
                " FIDO->RFBOX From: John Smith  To: " + to32 + " Msg/BID# 12\r\n" + EndLines());
  // Three messages passed, so the next free number is 10 + 3.
  EXPECT_EQ(station.dir.Read("qrelay.bid"), "000013");
  EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
}

// Only a gated message uses up a number; 1 follows 99998, within a run as
// when the counter is stored.
TEST(PacketBoundPass, NumbersAcrossWholeRuns) {
  const std::string gated = PackedMessageBytes("All @ WW", "John Smith", "S", "T\r");
  const std::string kept = PackedMessageBytes("All", "John Smith", "S", "T\r");
  struct Row {
    const char* before;  // nullptr: no counter file
    std::vector<std::string> messages;
    // Needs one entry for each gated message of the row, in order; the loop below takes them by
    // index without checking the size.
    std::vector<std::string> numbers;  // of the gated ones, as in the R: lines
    const char* after;
  };
  // The counter is read as six digits. "00050" has five and counts as 1, like a missing file,
  // while "abcdef" counts as 0. From 99998 the next number is 1, so three messages take 99998, 1
  // and 2 and leave 000003. A stored 999999 is beyond the range and also starts again at 1.
  const Row rows[] = {
      {"000010", {kept, gated, kept}, {"10"}, "000011"},
      {"000123\r\n", {gated, gated}, {"123", "124"}, "000125\r\n"},
      {nullptr, {gated}, {"1"}, "000002"},
      {"00050", {gated}, {"1"}, "000002"},
      {"abcdef", {gated}, {"0"}, "000001"},
      {"099997", {gated}, {"99997"}, "099998"},
      {"099998", {gated}, {"99998"}, "000001"},
      {"099998", {gated, gated, gated}, {"99998", "1", "2"}, "000003"},
      {"099998", {kept, kept, gated, kept}, {"99998"}, "000001"},
      {"999999", {gated, gated}, {"1", "2"}, "000003"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before == nullptr ? "(none)" : row.before);
    Station station;
    if (row.before != nullptr) station.dir.Write("qrelay.bid", row.before);
    station.dir.Write(kHoldPacket, HoldPacket(row.messages));
    const RunResult result = station.Run();
    EXPECT_EQ(result.exit_status, 0);
    std::string records;
    std::string shown = kChecking;
    // Moves on only for gated messages, so it indexes the numbers and not the messages.
    std::size_t next_gated = 0;
    const std::string summary_gated =
        "From: John Smith            To: ALL@WW                          ";
    const std::string summary_kept =
        "From: John Smith            To: All                             ";
    for (const std::string& message : row.messages) {
      if (message == gated) {
        const std::string& n = row.numbers[next_gated++];
        // Numbers in the record have no leading zeros, as in "$1_XX0GW", unlike the six digits of
        // the counter file.
        records += "SB  ALL@WW < XX9XX $" + n +
                   "_XX0GW\r\nS\r\nR:921005/1423L @:XX0GW.#ABC.XX.YY #:" + n + " $:" + n +
                   "_XX0GW\r\nT\r\n/EX\r\n";
        shown += Passed(summary_gated, std::stoi(n));
      } else {
        shown += Kept(summary_kept);
      }
    }
    // Each row gates at least one message, so MAIL.IN exists whenever the run succeeded.
    EXPECT_EQ(station.dir.Read("MAIL.IN"), records);
    EXPECT_EQ(PacketPart(result), shown + "No more msgs\r\n" + kGrey);
    EXPECT_EQ(station.dir.Read("qrelay.bid"), row.after);
  }
}

// The point's busy flag: a mailer or tosser at the point's files (binkd
// sending, crashmail tossing) leaves them for the next run; a stale flag is
// cleared; the run's own flag is gone when it ends.
TEST(PacketBoundPass, TheRunTakesThePointsBusyFlagOrLeavesThePacketsToItsHolder) {
  // The pid of the test process, which is sure to be alive while the gateway runs; a flag that
  // names it therefore cannot be taken for stale.
  const std::string own = std::to_string(::getpid());
  struct Row {
    const char* what;
    const char* flag;  // in fido/out
    std::string text;
    std::chrono::seconds age;
    const char* busy;  // the standing flag as shown; nullptr: the run reads
  };
  // A flag with a pid is judged by whether that process lives: 999999999 is above any pid Linux
  // hands out. An empty flag names nobody, so its age decides: 10 seconds old it stands, 13 hours
  // old it is stale. The leftover .bs$ copy does not hold the run up even when it is fresh.
  const Row rows[] = {
      {"binkd sending", "00030069.bsy", own + "\n", std::chrono::seconds(10),
       "FIDO\\OUT\\00030069.BSY of pid "},
      {"binkd calling", "00030069.csy", own + "\n", std::chrono::seconds(10),
       "FIDO\\OUT\\00030069.CSY of pid "},
      {"crashmail's empty flag", "00030069.bsy", "", std::chrono::seconds(10),
       "FIDO\\OUT\\00030069.BSY"},
      {"a flag whose pid is gone", "00030069.bsy", "999999999\n", std::chrono::seconds(10),
       nullptr},
      {"an empty flag of 13 hours", "00030069.bsy", "", std::chrono::hours(13), nullptr},
      {"a calling flag whose pid is gone", "00030069.csy", "999999999\n", std::chrono::seconds(10),
       nullptr},
      {"the new copy of a killed run", "00030069.bs$", "", std::chrono::seconds(10), nullptr},
  };
  const std::string message = PackedMessageBytes("All @ WW", "John Smith", "Flagged", "T\r");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Station station;
    const std::string packet = HoldPacket({message});
    station.dir.Write(kHoldPacket, packet);
    const std::string flag = std::string("fido/out/") + row.flag;
    station.dir.Write(flag, row.text);
    // Has to follow the write, which would set the file's time to now again.
    std::filesystem::last_write_time(station.dir / flag,
                                     std::filesystem::file_time_type::clock::now() - row.age);
    // The real clock: the flag's age counts.
    const RunResult result = testing::RunGateway(station.dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    if (row.busy != nullptr) {
      // The busy text ends in "of pid " where the flag holds one, so the pid is added here; an
      // empty flag is reported by its name alone.
      const std::string note = "Point busy (" + std::string(row.busy) +
                               (row.text.empty() ? "" : own) +
                               "): its packets wait for the next run";
      EXPECT_EQ(PacketPart(result), std::string(kChecking) + note + "\r\n" + kGrey + "\x1b[24;1H");
      EXPECT_NE(station.Log().find(note), std::string::npos) << station.Log();
      // The packet still has its own name and bytes: a busy point is noticed before the packet is
      // claimed.
      EXPECT_EQ(station.dir.Read(kHoldPacket), packet);
      EXPECT_EQ(station.dir.Read(flag), row.text);
      EXPECT_FALSE(station.dir.Exists("MAIL.IN"));
      // Upper-case letters sort before lower-case ones, so .HUT comes ahead of .bsy and .csy.
      EXPECT_EQ(station.Outbound(), (std::vector<std::string>{"00030069.HUT", row.flag}));
    } else {
      EXPECT_EQ(testing::CountOf(station.dir.Read("MAIL.IN"), "\r\nFlagged\r\n"), 1);
      const bool stays = std::string(row.flag).ends_with(".csy");  // binkd's, not ours to clear
      // After a stale .bsy the directory must be empty, which covers the old flag, the run's own
      // flag, the claim and the packet together. A stale .csy does not stop the run but is left
      // lying.
      EXPECT_EQ(station.Outbound(),
                stays ? std::vector<std::string>{row.flag} : std::vector<std::string>{});
    }
  }
}

// ifmail writing the hold packet or the flow file holds an fcntl write lock
// on it: the pass leaves the point's files as they are, with a line, and the
// next run, the lock gone, reads them.
TEST(PacketBoundPass, AHoldPacketOrFlowFileLockedByAWriterWaitsForTheNextRun) {
  const std::string message = PackedMessageBytes("All @ WW", "John Smith", "Locked", "T\r");
  // Either file locked on its own holds back both: with only the flow file locked, the hold packet
  // is not read either.
  for (const char* locked : {kHoldPacket, "fido/out/00030069.HLO"}) {
    SCOPED_TRACE(locked);
    Station station("HOLDFLOW=YES\r\n");
    const std::string packet = HoldPacket({message});
    station.dir.Write(kHoldPacket, packet);
    // Written in both rows, so the two differ only in which file is locked.
    station.dir.Write("fido/out/00030069.HLO", "");
    {
      // Lives only in this inner block, so the lock is gone before the second run starts.
      const testing::ForeignRecordLock writer(station.dir / locked);
      const RunResult result = station.Run();
      EXPECT_EQ(result.exit_status, 0) << result.err;
      // Turns the path used on disk into the form the gateway prints, fido/out/00030069.HUT into
      // FIDO\OUT\00030069.HUT.
      std::string shown = UpperCase(locked);
      std::replace(shown.begin(), shown.end(), '/', '\\');
      const std::string note = "Point busy (" + shown + " locked by pid " +
                               std::to_string(writer.pid()) +
                               "): its packets wait for the next run";
      EXPECT_EQ(PacketPart(result), std::string(kChecking) + note + "\r\n" + kGrey + "\x1b[24;1H");
      EXPECT_NE(station.Log().find(note), std::string::npos) << station.Log();
      EXPECT_EQ(station.dir.Read(kHoldPacket), packet);
      EXPECT_FALSE(station.dir.Exists("MAIL.IN"));
      EXPECT_EQ(station.Outbound(), (std::vector<std::string>{"00030069.HLO", "00030069.HUT"}));
    }
    const RunResult after = station.Run();
    EXPECT_EQ(after.exit_status, 0) << after.err;
    EXPECT_EQ(testing::CountOf(station.dir.Read("MAIL.IN"), "\r\nLocked\r\n"), 1);
    // The empty flow file is gone as well as the packet.
    EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
  }
}

// A run stopped after the claim: the rerun reads the claim first and leaves
// the hold packet that a tosser began meanwhile for the run after it.
TEST(PacketBoundPass, TheClaimOfAStoppedRunGoesFirstAndANewHoldPacketAfterIt) {
  Station station;
  station.dir.Write(kHoldClaim,
                    HoldPacket({PackedMessageBytes("All @ WW", "John Smith", "Claimed", "T\r")}));
  station.dir.Write(kHoldPacket,
                    HoldPacket({PackedMessageBytes("All @ WW", "John Smith", "Newer", "T\r")}));
  const RunResult first = station.Run();
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_NE(first.out.find("Hold packet waits for the next run, the claimed one of a stopped run "
                           "goes first: FIDO\\OUT\\00030069.HUT\r\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(testing::CountOf(station.dir.Read("MAIL.IN"), "\r\nClaimed\r\n"), 1);
  EXPECT_EQ(testing::CountOf(station.dir.Read("MAIL.IN"), "\r\nNewer\r\n"), 0);
  // The newer packet keeps its .HUT name and is not claimed by the first run, so a tosser can go
  // on adding to it.
  EXPECT_EQ(station.Outbound(), std::vector<std::string>{"00030069.HUT"});
  // With the first run's records out of the way, the count after the second run covers only what
  // that run delivered.
  std::filesystem::remove(station.dir / "MAIL.IN");  // fbb took it
  const RunResult second = station.Run();
  EXPECT_EQ(second.exit_status, 0) << second.err;
  // The first run finished its work on the claim, so the second must find nothing left to recover.
  EXPECT_EQ(second.out.find("Interrupted run found"), std::string::npos) << second.out;
  EXPECT_EQ(testing::CountOf(station.dir.Read("MAIL.IN"), "\r\nNewer\r\n"), 1);
  EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
}

// Cuts one packet at each length from the bare header to the full file. Whole messages before the
// cut must be delivered and counted, and a cut anywhere but at a message boundary must set the
// file aside.
TEST(PacketBoundPass, TruncatedInEveryPosition) {
  const std::vector<std::string> messages = {
      PackedMessageBytes("All @ WW", "John Smith", "One", "First\r"),
      PackedMessageBytes("All", "Kim Lee", "Two", "\x01MSGID: 1\rSecond\r"),
      PackedMessageBytes("XX3CD @ XX1BBS", "Kim Lee", "Three", "Third"),
  };
  // Runs parallel to the messages above: the second goes to "All" without an @ part and stays.
  const bool is_gated[] = {true, false, true};
  const std::string packet = HoldPacket(messages);
  // ends[i] is the offset just after the first i messages, with ends[0] the end of the header, so
  // the list has one entry more than there are messages.
  std::vector<std::size_t> ends{58};
  for (const std::string& message : messages) ends.push_back(ends.back() + message.size());
  for (std::size_t length = 58; length <= packet.size(); ++length) {
    SCOPED_TRACE(length);
    Station station;
    station.dir.Write("qrelay.bid", "000010");
    station.dir.Write(kHoldPacket, packet.substr(0, length));
    const RunResult result = station.Run({});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Counts the messages that fit completely into the cut file. The size test in the loop comes
    // first and keeps the index complete + 1 inside ends.
    std::size_t complete = 0;
    while (complete < messages.size() && ends[complete + 1] <= length) ++complete;
    int records = 0;
    for (std::size_t i = 0; i < complete; ++i) records += is_gated[i] ? 1 : 0;
    // While no gated message is complete there is no MAIL.IN, which counts as zero records.
    const std::string import = station.dir.Exists("MAIL.IN") ? station.dir.Read("MAIL.IN") : "";
    EXPECT_EQ(testing::CountOf(import, "/EX\r\n"), records);
    EXPECT_EQ(testing::CountOf(PacketPart(result), "From: "), static_cast<int>(complete));
    // At most two messages are gated, so the number stays between 10 and 12 and four zeros fill it
    // to six digits.
    EXPECT_EQ(station.dir.Read("qrelay.bid"), "0000" + std::to_string(10 + records));
    // A file that stops exactly behind a message is accepted without its closing bytes. The second
    // condition admits the complete packet, which is longer than the last message's end; a length
    // between those two counts as damage.
    const bool clean = length == ends[complete] || length == packet.size();
    if (clean) {
      EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
      EXPECT_TRUE(PacketPart(result).ends_with("No more msgs\r\n" + std::string(kGrey)));
    } else {
      EXPECT_EQ(station.Outbound(), std::vector<std::string>{"00030069.BAD"});
      EXPECT_EQ(station.dir.Read("fido/out/00030069.BAD"), packet.substr(0, length));
      EXPECT_NE(PacketPart(result).find("No more msgs\r\nDamaged hold packet set aside as "
                                        "FIDO\\OUT\\00030069.BAD ("),
                std::string::npos);
    }
  }
}

// A failure stops the run where it happens: the packet stays, the counter is
// not written, records already appended stay whole.
TEST(PacketBoundPass, FailuresLeaveThePacketAndTheCounter) {
  // Messages are built once and combined in different orders below; the order decides how far a
  // run gets before the missing file is needed.
  const std::string to_sysop = PackedMessageBytes("Sysop @ XX1BBS", "John Smith", "S", "T\r");
  const std::string kept = PackedMessageBytes("All", "John Smith", "S", "T\r");
  const std::string bulletin = PackedMessageBytes("All @ WW", "John Smith", "S", "T\r");
  const std::string sysop_record =
      "SP  SYSOP@XX1BBS < XX9XX $10_XX0GW\r\nS\r\n"
      "R:921005/1423L @:XX0GW.#ABC.XX.YY #:10 $:10_XX0GW\r\nT\r\n/EX\r\n";
  const std::string sysop_shown =
      Passed("From: John Smith            To: SYSOP@XX1BBS                    ", 10);
  const std::string kept_shown =
      Kept("From: John Smith            To: All                             ");
  // Carries number 11 because in its row the sysop message before it takes 10.
  const std::string bulletin_shown =
      Passed("From: John Smith            To: ALL@WW                          ", 11);
  struct Row {
    const char* what;
    const char* remove;  // a station file taken away
    std::string more_settings;
    std::vector<std::string> messages;
    int code;
    int location;
    std::string words;
    std::string shown;
    std::optional<std::string> import;  // nothing: no import records
  };
  // Each row stops at a different point. Without the user list not even the first message is
  // shown, although it would have stayed. The bulletin list is needed only at the third message,
  // whose console line appears, while the batch holds just the sysop's record. With an empty
  // DIROUT= the failure comes at the first record to be written, after that message's line was
  // shown.
  const Row rows[] = {
      {"no user list",
       "qrelay.usr",
       "",
       {kept, to_sysop},
       53,
       loc::kUserList + loc::kOpen,
       "QRELAY.USR: file not found",
       "",
       std::nullopt},
      {"no bulletin list",
       "qrelay.bbs",
       "",
       {to_sysop, kept, bulletin},
       53,
       loc::kBulletinList + loc::kOpen,
       "cannot open bulletin list QRELAY.BBS: file not found",
       sysop_shown + kept_shown + bulletin_shown,
       sysop_record},
      {"empty DIROUT=",
       nullptr,
       "DIROUT=\r\n",
       {kept, to_sysop},
       64,
       loc::kImportFile + loc::kOpen,
       "cannot open import file: empty file name",
       kept_shown + Passed("From: John Smith            To: SYSOP@XX1BBS                    ", 10),
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Station station(row.more_settings);
    // Comes after the station is built, because the constructor writes the full set of files.
    if (row.remove != nullptr) std::filesystem::remove(station.dir / row.remove);
    station.dir.Write("qrelay.bid", "000010");
    const std::string packet = HoldPacket(row.messages);
    station.dir.Write(kHoldPacket, packet);
    const RunResult result = station.Run();
    EXPECT_EQ(result.exit_status, row.code);
    EXPECT_TRUE(result.err.starts_with("\r\nError " + std::to_string(row.code) +
                                       "  at pgm-ctr: " + std::to_string(row.location) + " \r\n"))
        << result.err;
    EXPECT_NE(result.err.find(row.words), std::string::npos) << result.err;
    // The output breaks off after the last message shown, with neither "No more msgs" nor a
    // closing colour.
    EXPECT_EQ(PacketPart(result), kChecking + row.shown);
    // Claimed, for the rerun to read first.
    EXPECT_FALSE(station.dir.Exists(kHoldPacket));
    EXPECT_EQ(station.dir.Read(kHoldClaim), packet);
    // Unchanged even in the row whose batch already holds a record numbered 10.
    EXPECT_EQ(station.dir.Read("qrelay.bid"), "000010");
    // What was written waits in the batch beside the import file, for the
    // rerun: a failed run puts nothing in place.
    EXPECT_FALSE(station.dir.Exists("MAIL.IN"));
    if (row.import) {
      EXPECT_EQ(station.dir.Read("MAIL.I$"), *row.import);
    } else {
      EXPECT_FALSE(station.dir.Exists("MAIL.I$"));
    }
    // A message appears on the console before it is written but enters the log only afterwards. In
    // the bulletin row two messages were shown as passed and one is logged.
    EXPECT_EQ(testing::CountOf(station.Log(), " END\r\n"), 0);
    // The log names only messages that reached the import file.
    EXPECT_EQ(testing::CountOf(station.Log(), " FIDO->RFBOX "),
              row.import ? testing::CountOf(*row.import, "/EX\r\n") : 0);
  }
}

// A message that cannot reach the packet BBS as it is stays on the FidoNet
// side with a note, uses up no number, and the run goes on with the next one.
TEST(PacketBoundPass, MessagesFbbCannotTakeStayWithANote) {
  // Over the limit of 32767 characters by itself; it serves as a text in one row and as a subject
  // in another.
  const std::string big(40000, 'x');
  const std::string too_long = " - stays: its text field is over 32767 characters";
  // In a send line such as "SB  ALL@WW < XX9XX $10_XX0GW" these two signs introduce the sender and
  // the message's identifier, so one inside the addressee would be read as the start of those
  // fields.
  const std::string in_to = " - stays: \"<\" or \"$\" in its To field";
  struct Row {
    const char* what;
    std::string message;
    std::string from, to;  // as shown and logged
    std::string note;
  };
  // The limit applies to the text as it would be written: 16,400 bare CRs are only 16,400 bytes in
  // the packet, but as CR LF they make 32,800. The subject row has an unknown sender and a local
  // addressee, which would keep it back without a note, so the length is looked at regardless of
  // them.
  const Row rows[] = {
      {"text over 32,767 characters", PackedMessageBytes("All @ WW", "John Smith", "Big", big),
       "John Smith", "All @ WW", too_long},
      {"16,400 empty lines",
       PackedMessageBytes("All @ WW", "John Smith", "Big", std::string(16400, '\r')), "John Smith",
       "All @ WW", too_long},
      {"subject over 32,767 characters, unknown sender",
       PackedMessageBytes("All", "Nobody Known", big, "Hi\r"), "Nobody Known", "All",
       " - stays: its subject field is over 32767 characters"},
      {"< in the To field", PackedMessageBytes("XX2AB<XX1OP @ XX1BBS", "John Smith", "S", "T\r"),
       "John Smith", "XX2AB<XX1OP @ XX1BBS", in_to},
      {"$ in the To field", PackedMessageBytes("All @ WW $4_XX0GW", "Kim Lee", "S", "T\r"),
       "Kim Lee", "All @ WW $4_XX0GW", in_to},
  };
  // Good messages on both sides of the odd one, numbered 10 and 11, show that it took no number
  // and did not stop the run.
  const std::string before = PackedMessageBytes("Sysop @ XX1BBS", "John Smith", "Before", "One\r");
  const std::string after = PackedMessageBytes("All @ WW", "Kim Lee", "After", "Two\r");
  const std::string stamp = kStamp;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Station station;
    station.dir.Write("qrelay.bid", "000010");
    station.dir.Write(kHoldPacket, HoldPacket({before, row.message, after}));
    const RunResult result = station.Run();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // On the console the note follows the padded 64-column summary; in the log it follows the bare
    // To field.
    const std::string kept_summary =
        "From: " + BlankPad(row.from, 20) + "  To: " + BlankPad(row.to, 32);
    EXPECT_EQ(PacketPart(result),
              kChecking +
                  Passed("From: John Smith            To: SYSOP@XX1BBS                    ", 10) +
                  Kept(kept_summary + row.note) +
                  Passed("From: Kim Lee               To: ALL@WW                          ", 11) +
                  "No more msgs\r\n" + kGrey);
    EXPECT_EQ(station.dir.Read("MAIL.IN"),
              "SP  SYSOP@XX1BBS < XX9XX $10_XX0GW\r\nBefore\r\n"
              "R:921005/1423L @:XX0GW.#ABC.XX.YY #:10 $:10_XX0GW\r\nOne\r\n/EX\r\n"
              "SB  ALL@WW < XX2AB $11_XX0GW\r\nAfter\r\n"
              "R:921005/1423L @:XX0GW.#ABC.XX.YY #:11 $:11_XX0GW\r\nTwo\r\n/EX\r\n");
    EXPECT_EQ(station.Log(),
              StartLine() + stamp +
                  " FIDO->RFBOX From: John Smith  To: SYSOP@XX1BBS Msg/BID# 10\r\n" + stamp +
                  " FIDO ONLY   From: " + row.from + "  To: " + row.to + row.note + "\r\n" + stamp +
                  " FIDO->RFBOX From: Kim Lee  To: ALL@WW Msg/BID# 11\r\n" + EndLines());
    // Two of the three messages passed, so the counter moves from 10 to 12.
    EXPECT_EQ(station.dir.Read("qrelay.bid"), "000012");
    EXPECT_EQ(station.Outbound(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tarnvel
