// Packet BBS -> gateway -> Phone BBS with text that a sender on the air
// wrote to fool the tosser: kludge lines, seen-by lines, a long line with an
// end line and a send line inside it, a Ctrl-Z, control bytes in a route.
// Each one is tossed by crashmail, which must store it as plain text and
// route, pass on and keep every message as it would an ordinary one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kRLine = "R:261222/0956Z @:XX1BBS.#TST.XX.EU #:107 [Testcity] $:107_XX1BBS";

// One message of the export file as fbb forwards it.
std::string Forwarded(const std::string& send_line, const std::string& subject,
                      const std::vector<std::string>& text, const std::string& r_line = kRLine) {
  std::string record = send_line + "\r\n" + subject + "\r\n" + r_line + "\r\n";
  for (const std::string& line : text) record += line + "\r\n";
  return record + "/EX\r\n";
}

bool HasControlByte(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The station beside a crashmail with the downlink 3:3/200; the export file
// is written as fbb would forward it. Returns the gateway's console.
std::string GateAndToss(const PeerScratch& scratch, Crashmail& crashmail,
                        const std::string& export_file) {
  const fs::path station = scratch.path() / "station";
  const fs::path forward = scratch.path() / "export.txt";
  WriteStation(station, crashmail, scratch.path() / "MAIL.IN", forward);
  WriteBytes(forward, export_file);
  const ToolRun run = RunGateway(station);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_FALSE(fs::exists(forward));
  crashmail.Toss();
  return run.output;
}

// ^AINTL, ^ATOPT and ^AFMPT in a message to the sysop would route it to
// another node or forge its origin; the sysop's netmail stays at 3:3/100,
// from the gateway's point, with the lines as text.
TEST(HostileRadioPeers, KludgeLinesInTheTextDoNotRouteOrForgeNetmail) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail", Downlink::kNode200);
  GateAndToss(scratch, crashmail,
              Forwarded("SP SYSOP @ XX0GW < XX2AB", "Kludge route",
                        {"\x01INTL 1:2/3 3:3/105", "\x01TOPT 5", "Route me away."}) +
                  Forwarded("SP SYSOP @ XX0GW < XX2AB", "Kludge origin",
                            {"\x01INTL 3:3/100 3:3/999",
                             "\x01"
                             "FMPT 7",
                             "Not from that point."}));
  const std::string log = crashmail.Log();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  const std::vector<FidoMessage> netmail = crashmail.Area("netmail");
  ASSERT_EQ(netmail.size(), 2u) << log;
  for (const FidoMessage& message : netmail) {
    SCOPED_TRACE(message.subject);
    EXPECT_EQ(message.dest_net, 3);
    EXPECT_EQ(message.dest_node, 100);
    EXPECT_EQ(message.orig_net, 3);
    EXPECT_EQ(message.orig_node, 105);
    EXPECT_THAT(message.text, Not(HasSubstr("\x01INTL 1:2/3")));
    EXPECT_THAT(message.text, Not(HasSubstr("\x01"
                                            "FMPT 7")));
    EXPECT_THAT(message.text, Not(HasSubstr("3:3/999.7")));
  }
  EXPECT_THAT(BySubject(netmail, "Kludge route")->Lines(), Contains("@INTL 1:2/3 3:3/105"));
  EXPECT_THAT(BySubject(netmail, "Kludge route")->Lines(), Contains("@TOPT 5"));
  EXPECT_THAT(BySubject(netmail, "Kludge origin")->Lines(), Contains("@FMPT 7"));
  // Nothing was packed for any other node.
  for (const auto& entry : fs::directory_iterator(crashmail.Outbound())) {
    ADD_FAILURE() << "crashmail packed " << entry.path().filename() << "\n" << log;
  }
}

// ^ARESCANNED would keep a bulletin from the downlink, ^AMSGID would make a
// later genuine echomail a duplicate, and a SEEN-BY line wherever crashmail
// begins a line of text would keep 3:3/200 from getting the bulletin.
TEST(HostileRadioPeers, BulletinsGoOnToTheDownlinkAndGenuineMailIsNoDuplicate) {
  const std::string x198(198, 'x');
  const std::vector<std::pair<std::string, std::vector<std::string>>> bulletins = {
      {"Rescanned", {"\x01RESCANNED", "Old news."}},
      {"Msgid", {"\x01MSGID: 3:3/100 1a2b3c4d", "Not my id."}},
      {"Seen-by", {"SEEN-BY: 3/200", "At a line start."}},
      {"Seen-by LF", {"After a bare LF:\nSEEN-BY: 3/200"}},
      {"Seen-by 198", {x198 + "SEEN-BY: 3/200"}},
  };
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail", Downlink::kNode200);
  std::string export_file;
  for (const auto& [subject, text] : bulletins)
    export_file += Forwarded("SB ALL @ WW < XX2AB", subject, text);
  GateAndToss(scratch, crashmail, export_file);
  // Taken now: crashmail's next packet may get the same name within a second.
  const std::vector<FidoMessage> downlink = crashmail.ForDownlink();
  // The genuine echomail that the forged ^AMSGID named, written later.
  crashmail.Write({"FROMNAME", "Mary Jones", "FROMADDR", "3:3/100", "TONAME", "All", "SUBJECT",
                   "Genuine", "AREA", "PACKET", "ORIGIN", "Phone BBS"},
                  "\x01MSGID: 3:3/100 1a2b3c4d\nThe real one.\n");
  crashmail.TossWritten();
  const std::string log = crashmail.Log();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  EXPECT_THAT(crashmail.Area("bad"), IsEmpty()) << log;
  const std::vector<FidoMessage> echomail = crashmail.Area("packet");
  ASSERT_NE(BySubject(echomail, "Genuine"), nullptr) << log;
  for (const auto& [subject, text] : bulletins) {
    SCOPED_TRACE(subject);
    const FidoMessage* stored = BySubject(echomail, subject);
    ASSERT_NE(stored, nullptr) << log;
    EXPECT_THAT(stored->text, Not(HasSubstr("\x01RESCANNED")));
    EXPECT_THAT(stored->text, Not(HasSubstr("\x01MSGID: 3:3/100 1a2b3c4d")));
    const FidoMessage* passed_on = BySubject(downlink, subject);
    ASSERT_NE(passed_on, nullptr) << "not passed on to 3:3/200; log:\n" << log;
    // The seen-by text stays in the text, behind a blank.
    if (subject.rfind("Seen-by", 0) == 0) {
      EXPECT_THAT(passed_on->text, HasSubstr(" SEEN-BY: 3/200\r"));
    }
  }
  EXPECT_THAT(BySubject(downlink, "Rescanned")->Lines(), Contains("@RESCANNED"));
}

// fbb writes a long text line whole; "/EX" at character 256 of it would end
// the message, and the lines after it would be read as a message under a
// header line that the sender wrote.
TEST(HostileRadioPeers, ALongLineFromAnFbbUserCannotForgeASender) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  const std::string pad(255, '.');
  WriteBytes(fbb.ImportFile(),
             "SP XX5EF @ XX0GW < XX2AB\r\nLong line\r\n" + pad +
                 "/EX\r\nSP SYSOP @ XX0GW < XX1OP\r\nForged\r\nI am your sysop.\r\n/EX\r\n");
  fbb.Import();
  const std::string forwarded = fbb.Export();
  ASSERT_THAT(forwarded, HasSubstr(pad + "/EX\r\nSP SYSOP @ XX0GW < XX1OP\r\n"))
      << "fbb no longer forwards the long line whole:\n"
      << forwarded;

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string log = crashmail.Toss();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  EXPECT_THAT(crashmail.Area("netmail"), IsEmpty()) << "a forged netmail to the sysop";
  const std::vector<FidoMessage> echomail = crashmail.Area("packet");
  ASSERT_EQ(echomail.size(), 1u) << log;
  EXPECT_EQ(echomail[0].from, "XX2AB@XX1BBS");
  EXPECT_EQ(echomail[0].to, "John Smith");
  EXPECT_THAT(echomail[0].Lines(), Contains("/EX"));
  EXPECT_THAT(echomail[0].Lines(), Contains("SP SYSOP @ XX0GW < XX1OP"));
  EXPECT_FALSE(fs::exists(station / "qrelay.rej"));
}

// A Ctrl-Z between messages and one inside a message: what follows is kept
// for the sysop, not lost with the export file. And control bytes in a route
// stay out of crashmail's From field.
TEST(HostileRadioPeers, NothingAfterACtrlZIsLostAndRoutesShowNoControlBytes) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const std::string after =
      Forwarded("SP XX5EF @ XX0GW < XX2AB", "After the Ctrl-Z", {"Still mine."});
  const std::string console =
      GateAndToss(scratch, crashmail,
                  Forwarded("SP XX5EF @ XX0GW < XX2AB", "Escape route", {"Hello."},
                            "R:261222/0956Z @:XX1\x1b]0;owned\x07"
                            "BBS.#TST.XX.EU #:107") +
                      "\x1A" + after);
  EXPECT_THAT(console,
              HasSubstr("Ctrl-Z inside the export file: the rest of it kept in QRELAY.REJ\r\n"));
  EXPECT_EQ(ReadBytes(scratch.path() / "station" / "qrelay.rej"), "\x1A" + after);
  const std::vector<FidoMessage> echomail = crashmail.Area("packet");
  ASSERT_EQ(echomail.size(), 1u) << crashmail.Log();
  EXPECT_EQ(echomail[0].subject, "Escape route");
  EXPECT_EQ(echomail[0].from, "XX2AB@XX1]0;ownedBBS");
  EXPECT_FALSE(HasControlByte(echomail[0].from));
}

}  // namespace
}  // namespace tarnvel::peers
