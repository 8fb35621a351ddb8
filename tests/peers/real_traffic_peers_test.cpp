// Traffic as other programs write it, through the real peers: code-page-866
// letters from crashwrite and crashmail reach fbb as they were typed; R:
// lines of other packet BBSes, carried on by fbb, date the message in
// crashmail's base; echomail reaches fbb without its SEEN-BY lines; a
// newsreader shows the gateway's letters right by its CHRS lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/jamnntpd_peer.h"
#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// "Николай Симонов" and "СТАНДАРТЫ" in code page 866: byte 8D is the capital Н.
const std::string kCyrillicName = "\x8D\xA8\xAA\xAE\xAB\xA0\xA9 \x91\xA8\xAC\xAE\xAD\xAE\xA2";
const std::string kStandards = "\x91\x92\x80\x8D\x84\x80\x90\x92\x9B";

// A user whose name begins with Н is gated under his call, with the subject
// whole; a text that names its character set keeps its Н, one that names
// none still takes 8D for a line end.
TEST(RealTrafficPeers, ByteEightDIsALetterWhereTheMessageSaysSo) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  StationFiles files;
  files.users = kCyrillicName + ",XX6NS\r\n";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile(), files);
  const auto write = [&](const std::string& subject, const std::string& text) {
    crashmail.Write({"FROMNAME", kCyrillicName, "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                     "TOADDR", "3:3/105", "SUBJECT", subject},
                    text);
  };
  write(kStandards,
        "\x01"
        "CHRS: CP866 2\n" +
            kStandards + " 1\n");
  write(kStandards + " 2", kStandards + " 2\n");
  crashmail.TossWritten();
  const std::vector<FidoMessage> held = ReadPacket(crashmail.HeldForPoint());
  ASSERT_EQ(held.size(), 2u);
  ASSERT_EQ(held[0].from, kCyrillicName) << "crashwrite changed the letters";
  ASSERT_THAT(held[0].text, HasSubstr("\x01"
                                      "CHRS: CP866 2\r"));

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_THAT(run.output, Not(HasSubstr("^M")));
  ASSERT_TRUE(fs::exists(fbb.ImportFile())) << run.output;
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), 2u) << fbb.LastOutput();
  const FbbMessage* named = ByTitle(base, kStandards);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->from, "XX6NS");
  EXPECT_THAT(named->text, HasSubstr("\r\n" + kStandards + " 1\r\n"));
  const FbbMessage* unnamed = ByTitle(base, kStandards + " 2");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->from, "XX6NS");
  EXPECT_THAT(unnamed->text, HasSubstr("\r\n\x91\x92\x80\r\n\x84\x80\x90\x92\x9B 2\r\n"));
}

// R: lines as real bulletins of 1993 carry them, behind fbb's own: a time
// with a lower-case "z" is UTC as much as one with "Z"; the sender keeps his
// home BBS when nothing follows its address, with no blank after it, so a
// FidoNet user's reply goes back to him.
TEST(RealTrafficPeers, RoutingLinesOfOtherBbsesDateTheMessageAndNameItsSender) {
  struct Sent {
    const char* subject;
    const char* r_line;  // the sender's BBS's, the last of the message
    const char* date;    // in crashmail's base, the station in Berlin
    const char* from;
  };
  const Sent sent[] = {
      {"Lower z", "R:930617/1841z @DB0BOX [DIE BOX BOXSTADT]", "17 Jun 93  20:41:00",
       "DG8NBR@DB0BOX"},
      {"Upper Z", "R:930617/1841Z @:DB0GR.DEU.EU", "17 Jun 93  20:41:00", "DG8NBR@DB0GR"},
      {"Local", "R:930617/1841L @:DB0GR.DEU.EU #:12", "17 Jun 93  18:41:00", "DG8NBR@DB0GR"},
  };
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  std::string records;
  for (const Sent& message : sent) {
    records += std::string("SP XX5EF @ XX0GW < DG8NBR\r\n") + message.subject + "\r\n" +
               message.r_line + "\r\nText of " + message.subject + "\r\n/EX\r\n";
  }
  WriteBytes(fbb.ImportFile(), records);
  fbb.Import();
  const std::string forwarded = fbb.Export();
  for (const Sent& message : sent) {
    ASSERT_THAT(forwarded, HasSubstr(std::string("\r\n") + message.r_line + "\r\n"))
        << "fbb did not carry the R: line on";
  }

  const ToolRun run = RunGateway(station, {}, "Europe/Berlin");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string log = crashmail.Toss();
  const std::vector<FidoMessage> echomail = crashmail.Area("packet");
  ASSERT_EQ(echomail.size(), std::size(sent)) << log;
  for (const Sent& message : sent) {
    SCOPED_TRACE(message.r_line);
    const FidoMessage* stored = nullptr;
    for (const FidoMessage& candidate : echomail) {
      if (candidate.subject == message.subject) stored = &candidate;
    }
    ASSERT_NE(stored, nullptr) << log;
    EXPECT_EQ(stored->date, message.date);
    EXPECT_EQ(stored->from, message.from);
  }

  // John Smith answers the first two; fbb takes the answers for the BBSes.
  for (const char* to : {"DG8NBR @ DB0BOX", "DG8NBR @ DB0GR"}) {
    crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", to, "TOADDR",
                     "3:3/105", "SUBJECT", std::string("Re: ") + to},
                    "Thanks.\n");
  }
  crashmail.TossWritten();
  const ToolRun reply = RunGateway(station, {}, "Europe/Berlin");
  ASSERT_EQ(reply.exit_status, 0) << reply.output;
  ASSERT_TRUE(fs::exists(fbb.ImportFile())) << reply.output;
  fbb.Import();
  const std::vector<FbbMessage> replies = fbb.Messages();
  for (const char* route : {"DB0BOX", "DB0GR"}) {
    const FbbMessage* answer = ByTitle(replies, std::string("Re: DG8NBR @ ") + route);
    ASSERT_NE(answer, nullptr) << reply.output << fbb.LastOutput();
    EXPECT_EQ(answer->to, "DG8NBR");
    // fbb completes the route from what the R: lines told it: DB0GR.DEU.EU.
    EXPECT_THAT(answer->route, StartsWith(route));
    EXPECT_EQ(answer->from, "XX5EF");
  }
}

// crashmail's echomail for the gateway and a downlink ends in SEEN-BY lines
// and a PATH line: fbb gets the text to the origin line, and nothing after it.
TEST(RealTrafficPeers, EchomailReachesFbbWithoutItsSeenByLines) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail", Downlink::kNode200);
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "All @ WW", "AREA",
                   "PACKET", "ORIGIN", "Phone BBS", "SUBJECT", "Club news"},
                  "The club meets on Friday.\n");
  crashmail.TossWritten();
  const std::vector<FidoMessage> held = ReadPacket(crashmail.HeldForPoint());
  ASSERT_EQ(held.size(), 1u);
  ASSERT_THAT(held[0].text, HasSubstr("\rSEEN-BY: 3/100 105 200\r\x01PATH: 3/100\r"));

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string import = ReadBytes(fbb.ImportFile());
  EXPECT_THAT(import, HasSubstr("\r\nThe club meets on Friday.\r\n--- CrashWrite II/Linux 1.7\r\n"
                                " * Origin: Phone BBS (3:3/100.0)\r\n/EX\r\n"));
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), 1u) << fbb.LastOutput();
  EXPECT_THAT(base[0].text, HasSubstr(" * Origin: Phone BBS (3:3/100.0)\r\n"));
  EXPECT_THAT(base[0].text, Not(HasSubstr("SEEN-BY")));
}

// With CHRS= every message names its character set, and jamnntpd shows both
// code-page-437 text and a Linux terminal's UTF-8 as the letters typed; the
// same 437 bytes without the line it takes for Latin-1.
TEST(RealTrafficPeers, ANewsreaderShowsTheLettersByTheChrsLine) {
  const std::string greeting =
      "Gr\xC3\xBC\xC3\x9F"
      "e";  // "Grüße" in UTF-8
  const std::string for_all = "F\xC3\xBCr alle";
  struct Area {
    const char* tag;
    bool chrs;
    std::string subject, text;  // as written on the packet-radio side
    bool shown_right;
  };
  const Area areas[] = {
      {"CP437", true,
       "Gr\x81\xE1"
       "e",
       "F\x81r alle", true},
      {"UTF8", true, greeting, for_all, true},
      {"NOCHRS", false,
       "Gr\x81\xE1"
       "e",
       "F\x81r alle", false},
  };
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "export.txt";
  WriteStation(station, crashmail, scratch.path() / "mail.in", export_file);
  const std::string control = ReadBytes(station / "qrelay.ctl");
  std::vector<std::pair<std::string, fs::path>> served;
  for (const Area& area : areas) {
    served.emplace_back(area.tag, crashmail.AddJamArea(area.tag));
    // The last line of a key wins.
    WriteBytes(station / "qrelay.ctl",
               control + "\r\nAREA=" + area.tag + "\r\n" + (area.chrs ? "CHRS=YES\r\n" : ""));
    std::string records;
    for (int copy = 1; copy <= 2; ++copy) {
      records += "SB ALL @ WW < XX9KL\r\n" + area.subject +
                 "\r\nR:930617/1841Z @:XX1BBS.#TST.XX.EU\r\n" + area.text + "\r\n/EX\r\n";
    }
    WriteBytes(export_file, records);
    const ToolRun run = RunGateway(station);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string packet = ReadBytes(crashmail.Inbound() / "00030064.PKT");
    EXPECT_EQ(packet.find("\x01"
                          "CHRS: ") != std::string::npos,
              area.chrs);
    const std::string log = crashmail.Toss();
    ASSERT_TRUE(crashmail.BadPackets().empty()) << log;
  }

  Jamnntpd reader(scratch.path() / "jamnntpd", served);
  for (const Area& area : areas) {
    SCOPED_TRACE(area.tag);
    const std::string article = reader.Article(area.tag, 1);
    ASSERT_EQ(article.rfind("220 ", 0), 0u) << article << reader.Log();
    if (area.shown_right) {
      EXPECT_THAT(article, HasSubstr("\r\nSubject: " + greeting + "\r\n"));
      EXPECT_THAT(article, HasSubstr("\r\n\r\n" + for_all + "\r\n"));
    } else {
      EXPECT_THAT(article, Not(HasSubstr(greeting)));
      EXPECT_THAT(article, HasSubstr("\r\nSubject: Gr\xC2\x81\xC3\xA1"
                                     "e\r\n"));
    }
  }
}

}  // namespace
}  // namespace tarnvel::peers
