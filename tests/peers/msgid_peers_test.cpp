// With MSGID= every packed message carries a MSGID made from the message
// itself: a copy that a rerun hands over again (the export file still there
// after a failed or killed run) gets the same MSGID, and crashmail's dupe
// check (DUPEMODE BAD) keeps the copy out of the area. Without the key the
// copy is stored twice, as it always was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

std::string Record(const std::string& send_line, const std::string& subject,
                   const std::vector<std::string>& lines) {
  std::string record = send_line + "\r\n" + subject + "\r\n";
  for (const std::string& line : lines) record += line + "\r\n";
  return record + "/EX\r\n";
}

// Echomail with and without a BID, the same text with another subject, and
// the sysop's netmail, as fbb forwards them.
std::string ExportFile() {
  return Record("SP XX5EF @ XX0GW < XX2AB $107_XX1BBS", "Sked tonight",
                {"R:261222/0956Z @:XX1BBS.#TST.XX.EU #:107 [Testcity] $:107_XX1BBS",
                 "Meet on 145.500 at 20:00."}) +
         Record("SB ALL @ WW < XX2AB", "Club news", {"The club meets on Friday."}) +
         Record("SB ALL @ WW < XX2AB", "Club news again", {"The club meets on Friday."}) +
         Record("SP SYSOP @ XX0GW < XX2AB $109_XX1BBS", "For the sysop",
                {"R:261222/0957Z @:XX1BBS.#TST.XX.EU #:109 [Testcity] $:109_XX1BBS",
                 "Please add me."});
}

std::vector<std::string> Subjects(const std::vector<FidoMessage>& messages) {
  std::vector<std::string> subjects;
  for (const FidoMessage& message : messages) subjects.push_back(message.subject);
  return subjects;
}

// The MSGID lines of the messages of every packet in the inbound, in order:
// the packet under the packet name, then the others (the one a run puts
// beside a packet the tosser has not taken yet) by name.
std::vector<std::string> MsgidLines(const fs::path& inbound) {
  std::vector<fs::path> packets;
  for (const auto& entry : fs::directory_iterator(inbound)) {
    if (entry.path().extension() == ".PKT") packets.push_back(entry.path());
  }
  std::sort(packets.begin(), packets.end(), [](const fs::path& a, const fs::path& b) {
    return std::pair(a.filename() != "00030064.PKT", a) <
           std::pair(b.filename() != "00030064.PKT", b);
  });
  std::vector<std::string> lines;
  for (const fs::path& packet : packets) {
    for (const FidoMessage& message : ReadPacket(ReadBytes(packet))) {
      const std::size_t at = message.text.find("\x01MSGID: ");
      lines.push_back(
          at == std::string::npos ? "" : message.text.substr(at, message.text.find('\r', at) - at));
    }
  }
  return lines;
}

TEST(MsgidPeers, ARerunsCopyIsDroppedByCrashmailsDupeCheck) {
  struct Row {
    const char* title;
    bool msgid;
    bool toss_between;  // the tosser took the first packet before the rerun
    std::size_t echomail_stored;
    std::size_t dupes_in_bad;
  };
  const Row rows[] = {
      {"MSGID=, copy in a packet beside the first", true, false, 3, 3},
      {"MSGID=, copy in the next packet", true, true, 3, 3},
      {"no MSGID=, copy in the next packet", false, true, 6, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    PeerScratch scratch;
    Crashmail crashmail(scratch.path() / "crashmail");
    const fs::path station = scratch.path() / "station";
    const fs::path export_file = scratch.path() / "export.txt";
    WriteStation(station, crashmail, scratch.path() / "import.in", export_file);
    if (row.msgid) {
      WriteBytes(station / "qrelay.ctl", ReadBytes(station / "qrelay.ctl") + "MSGID=YES\r\n");
    }

    WriteBytes(export_file, ExportFile());
    ToolRun run = RunGateway(station);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::vector<std::string> first_ids = MsgidLines(crashmail.Inbound());
    std::string log;
    if (row.toss_between) log += crashmail.Toss();
    // The rerun finds the export file again, as after a run that failed
    // before deleting it, and no journal to tell it what went (the sysop
    // deleted it): the copies get through to the tosser.
    WriteBytes(export_file, ExportFile());
    fs::remove(station / "qrelay.jnl");
    run = RunGateway(station);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    std::vector<std::string> ids = MsgidLines(crashmail.Inbound());
    if (!row.toss_between)
      ids.erase(ids.begin(), ids.begin() + static_cast<long>(first_ids.size()));
    EXPECT_EQ(ids, first_ids) << "a rerun gives other MSGIDs";
    if (row.msgid) {
      for (const std::string& id : ids) {
        EXPECT_THAT(id, ::testing::MatchesRegex("\x01MSGID: 3:3/105 [0-9a-f]{8}"));
      }
      // Same text, other subject: another message, another MSGID.
      EXPECT_NE(ids[1], ids[2]);
    } else {
      for (const std::string& id : ids) EXPECT_EQ(id, "");
    }
    log += crashmail.Toss();

    EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
    const std::vector<FidoMessage> echomail = crashmail.Area("packet");
    EXPECT_EQ(echomail.size(), row.echomail_stored) << log;
    const std::vector<std::string> stored = Subjects(echomail);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "Club news"), row.msgid ? 1 : 2);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "Club news again"), row.msgid ? 1 : 2);
    EXPECT_EQ(crashmail.Area("bad").size(), row.dupes_in_bad) << log;
    for (const FidoMessage& dupe : crashmail.Area("bad")) {
      EXPECT_THAT(Subjects(echomail), ::testing::Contains(dupe.subject));
    }
    // crashmail checks echomail only: the sysop's netmail is stored twice
    // either way.
    EXPECT_EQ(crashmail.Area("netmail").size(), 2u) << log;
  }
}

// CRC-32 as zip computes it: what the MSGID's digits once were.
std::uint32_t PlainCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// A packet-radio user can choose a BID whose CRC-32 equals that of a genuine
// bulletin's BID, which is easy to foresee (the BBS numbers them in turn).
// With a keyed MSGID the two get two MSGIDs, and crashmail's dupe check
// keeps the genuine bulletin, which comes second, out of BAD.
TEST(MsgidPeers, AForgedBidOfTheSameCrcCannotSendTheGenuineBulletinToBad) {
  const std::string genuine_bid = "108_XX1BBS";
  const std::string forged_bid = "IOGGGIMOOEAA";  // 12 characters, as fbb allows
  ASSERT_EQ(PlainCrc32("$" + forged_bid), PlainCrc32("$" + genuine_bid));
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "export.txt";
  WriteStation(station, crashmail, scratch.path() / "import.in", export_file);
  WriteBytes(station / "qrelay.ctl", ReadBytes(station / "qrelay.ctl") + "MSGID=YES\r\n");
  WriteBytes(export_file,
             Record("SB ALL @ WW < XX9EV $" + forged_bid, "Forged",
                    {"R:261222/0950Z @:XX1BBS.#TST.XX.EU #:107 [Testcity] $:" + forged_bid,
                     "Nothing to see."}) +
                 Record("SB ALL @ WW < XX2AB $" + genuine_bid, "Club news",
                        {"R:261222/0956Z @:XX1BBS.#TST.XX.EU #:108 [Testcity] $:" + genuine_bid,
                         "The club meets on Friday."}));
  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::vector<std::string> ids = MsgidLines(crashmail.Inbound());
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  const std::string key = ReadBytes(station / "qrelay.key");
  EXPECT_THAT(key, ::testing::MatchesRegex("[0-9a-f]{32}"));
  const std::string log = crashmail.Toss();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  EXPECT_THAT(crashmail.Area("bad"), IsEmpty()) << log;
  EXPECT_EQ(Subjects(crashmail.Area("packet")), (std::vector<std::string>{"Forged", "Club news"}))
      << log;
}

}  // namespace
}  // namespace tarnvel::peers
