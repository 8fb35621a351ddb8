// ifmail as the Phone BBS: its tosser reads the gateway's inbound packet
// (every field compared, the packet password checked with paranoid on, the
// date in the station's time zone), and what ifmail bundles for the point
// reaches fbb through the hold flow file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "peers/ifmail_peer.h"
#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Whether a file name is an ARCmail bundle's: the day of the week it was
// packed (.mo0 ... .su0) and a digit or letter after it.
bool IsBundleName(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string day = name.substr(name.size() - 3, 2);
  for (char& c : day) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool known = false;
  for (const char* weekday : {"mo", "tu", "we", "th", "fr", "sa", "su"}) known |= day == weekday;
  return known && std::isalnum(static_cast<unsigned char>(name.back()));
}

// The bundle the flow file lists, without the line's leading ^ or #.
std::string ListedBundle(const std::string& flow) {
  for (std::size_t at = 0; at < flow.size();) {
    std::size_t end = flow.find('\n', at);
    if (end == std::string::npos) end = flow.size();
    std::string line = flow.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == '^' || line[0] == '#')) line.erase(0, 1);
    if (IsBundleName(line)) return line;
    at = end + 1;
  }
  return {};
}

// The gateway as point 3:3/105 of ifmail's 3:3/100.
void WriteIfmailStation(const fs::path& station, const Ifmail& ifmail, const fs::path& import_file,
                        const std::vector<std::string>& more = {}) {
  fs::create_directories(station);
  std::vector<std::string> lines{"BBSNET=3",
                                 "BBSNODE=100",
                                 "POINTNET=3",
                                 "POINTNODE=105",
                                 "AREA=PACKET",
                                 "ORIGIN=Club gateway",
                                 "FIDONODE=3:3/105",
                                 "DIRIN=EXPORT.TXT",
                                 "DIROUT=" + import_file.string(),
                                 "INBOUND=" + ifmail.Inbound().string() + "/",
                                 "OUTBOUND=" + ifmail.Outbound().string() + "/",
                                 "MYCALL=XX0GW",
                                 "HIER=#TST.XX.EU",
                                 "LOG=YES"};
  lines.insert(lines.end(), more.begin(), more.end());
  WriteBytes(station / "qrelay.ctl", testing::JoinLines(lines, "\r\n"));
  WriteBytes(station / "qrelay.usr", "John Smith,XX5EF\r\nFred Far,XX7RT\r\n");
  WriteBytes(station / "qrelay.bbs", "WW\r\n");
  WriteBytes(station / "qrelay.lst", "Fred Far,4/300\r\n");
}

// An export file as fbb forwards it to XX0GW.
std::string ExportFile() {
  return testing::JoinLines({"SP XX5EF @ XX0GW < XX2AB",
                             "Sked tonight",
                             "R:261222/0956Z @:XX1BBS.#TST.XX.EU #:107 [Testcity] $:107_XX1BBS",
                             "Meet on 145.500 at 20:00.",
                             "73 de\x8D"
                             "Al",
                             "/EX",
                             "SB ALL @ WW < XX2AB $108_XX1BBS",
                             "Club news",
                             "R:260701/1200Z @:XX1BBS.#TST.XX.EU #:108 [Testcity] $:108_XX1BBS",
                             "Note: the club meets on Friday.",
                             "Bring the antenna.",
                             "/EX",
                             "SP SYSOP @ XX0GW < XX2AB",
                             "Please add me",
                             "R:261222/1005L @:XX1BBS.#TST.XX.EU #:109 [Testcity] $:109_XX1BBS",
                             "My name is Al.",
                             "/EX",
                             "SP XX7RT @ XX0GW < XX2AB",
                             "Routed",
                             "R:261222/1010Z @:XX1BBS.#TST.XX.EU #:110 [Testcity] $:110_XX1BBS",
                             "For Fred at 4/300.",
                             "/EX",
                             ""},
                            "\r\n");
}

// Every field of what ifmail made of each message, with the station and
// ifmail on Europe/Berlin: a "Z" time of an R: line is the moment it names.
TEST(IfmailPeers, TossesTheGatewaysPacketFieldByField) {
  PeerScratch scratch;
  Ifmail ifmail(scratch.path() / "ifmail");
  const fs::path station = scratch.path() / "station";
  WriteIfmailStation(station, ifmail, scratch.path() / "mail.in");
  WriteBytes(station / "EXPORT.TXT", ExportFile());
  // The clocks stand after every R: time (Berlin time), so none is in the future.
  const std::string now = "2026-12-22 13:00:00";
  const ToolRun run = RunGateway(station, now, "Europe/Berlin");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string log = ifmail.Toss("Europe/Berlin", now);
  EXPECT_THAT(log, HasSubstr("2 echomail, 2 netmail messages processed, rc=0")) << log;
  EXPECT_THAT(ifmail.BadPackets(), IsEmpty());

  const std::vector<RfcMessage> articles = ifmail.Articles();
  ASSERT_EQ(articles.size(), 2u) << ifmail.Log();
  const RfcMessage& sked = articles[0];
  EXPECT_EQ(sked.Header("Newsgroups"), "fido.packet");
  EXPECT_EQ(sked.Header("Subject"), "Sked tonight");
  EXPECT_EQ(sked.Header("X-Comment-To"), "John Smith");
  EXPECT_EQ(sked.Header("From"), "\"XX2AB@XX1BBS\" <XX2AB%XX1BBS@f105.n3.z3.fidonet.org>");
  // 09:56 UTC is 10:56 in Berlin in winter, 12:00 UTC 14:00 in summer.
  EXPECT_EQ(sked.Header("Date"), "Tue, 22 Dec 2026 10:56:00 +0100");
  EXPECT_EQ(sked.Header("X-FTN-Origin"), "CLUB GATEWAY (3:3/105)");
  EXPECT_EQ(sked.Header("X-FTN-Tearline"), "Tarnvel v1.05 ");
  EXPECT_EQ(sked.Header("X-FTN-SEEN-BY"), "3/100 105");
  // 8D is FTS-0001's soft CR to ifmail: a blank where it stood.
  EXPECT_THAT(sked.body, ElementsAre("Meet on 145.500 at 20:00.", "73 de Al"));

  // ifmail takes a first text line shaped "Word: value" for a header of the
  // message: it leaves the text.
  const RfcMessage& news = articles[1];
  EXPECT_EQ(news.Header("Subject"), "Club news");
  EXPECT_EQ(news.Header("X-Comment-To"), "ALL@WW");
  EXPECT_EQ(news.Header("Date"), "Wed, 01 Jul 2026 14:00:00 +0200");
  EXPECT_EQ(news.Header("Note"), "the club meets on Friday.");
  EXPECT_THAT(news.body, ElementsAre("Bring the antenna."));

  // Netmail goes to ifmail's mail system: "SYSOP@XX0GW" is an Internet
  // address to it, the routed message one at 4/300.
  const std::vector<RfcMessage> mails = ifmail.Mails();
  ASSERT_EQ(mails.size(), 2u) << ifmail.Log();
  EXPECT_EQ(mails[0].Header("Envelope-To"), "SYSOP@XX0GW");
  EXPECT_EQ(mails[0].Header("Subject"), "Please add me");
  EXPECT_EQ(mails[0].Header("X-FTN-FLAGS"), "PVT");
  EXPECT_EQ(mails[0].Header("Date"), "Tue, 22 Dec 2026 10:05:00 +0100");  // an L time stays
  EXPECT_THAT(mails[0].body, ElementsAre("My name is Al."));
  EXPECT_EQ(mails[1].Header("Envelope-To"), "Fred.Far@f300.n4.fidonet.org");
  EXPECT_EQ(mails[1].Header("Subject"), "Routed");
  EXPECT_THAT(mails[1].body, ElementsAre("For Fred at 4/300."));
}

// With paranoid on, ifmail delivers nothing from a packet without the
// link's password: the gateway's PASSWORD= gets its mail through.
TEST(IfmailPeers, ParanoidTossesOnlyThePacketWithThePassword) {
  struct Row {
    std::vector<std::string> settings;
    bool tossed;
  };
  const Row rows[] = {{{"PASSWORD=secret"}, true}, {{}, false}, {{"PASSWORD=OTHER"}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.settings.empty() ? "no password" : row.settings[0]);
    PeerScratch scratch;
    Ifmail ifmail(scratch.path() / "ifmail", "SECRET");
    const fs::path station = scratch.path() / "station";
    WriteIfmailStation(station, ifmail, scratch.path() / "mail.in", row.settings);
    WriteBytes(station / "EXPORT.TXT", ExportFile());
    const ToolRun run = RunGateway(station);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string log = ifmail.Toss();
    if (row.tossed) {
      EXPECT_EQ(ifmail.Articles().size(), 2u) << log;
      EXPECT_THAT(ifmail.BadPackets(), IsEmpty());
    } else {
      EXPECT_THAT(log, HasSubstr("expected \"SECRET\"")) << log;
      EXPECT_THAT(ifmail.Articles(), IsEmpty());
      EXPECT_THAT(ifmail.Mails(), IsEmpty());
      EXPECT_EQ(ifmail.BadPackets().size(), 1u);
    }
  }
}

// ifmail writes no .hut for the point: netmail and echomail go into a ZIP
// bundle listed in 00030069.hlo, with CHRS, MSGID, Via and PATH kludges.
TEST(IfmailPeers, ABundleForThePointReachesFbbMessageByMessage) {
  PeerScratch scratch;
  Ifmail ifmail(scratch.path() / "ifmail", "SECRET");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteIfmailStation(station, ifmail, fbb.ImportFile(), {"HOLDFLOW=YES", "PASSWORD=SECRET"});

  ifmail.SendMail("XX2AB%XX1BBS@f105.n3.z3.fidonet.org",
                  "From: John Smith <john@gateway.test>\n"
                  "To: XX2AB%XX1BBS@f105.n3.z3.fidonet.org\n"
                  "Subject: Sked reply\n"
                  "Message-ID: <sked@gateway.test>\n"
                  "Date: Tue, 22 Dec 2026 10:00:00 +0000\n\n"
                  "See you on 145.500.\n");
  ifmail.SendMail("XX2AB%XX1BBS@f105.n3.z3.fidonet.org",
                  "From: Stranger Danger <who@elsewhere.test>\n"
                  "Subject: From a stranger\n"
                  "Message-ID: <stranger@elsewhere.test>\n"
                  "In-Reply-To: <sked@gateway.test>\n\n"
                  "Not a radio user.\n");
  ifmail.PostNews(
      "Path: gateway.test!not-for-mail\n"
      "From: John Smith <john@gateway.test>\n"
      "Newsgroups: fido.packet\n"
      "Subject: Club news\n"
      "Message-ID: <news@gateway.test>\n"
      "X-Comment-To: All @ WW\n\n"
      "The club meets on Friday.\n");
  ifmail.Pack();
  const std::string flow = ReadBytes(ifmail.Outbound() / "00030069.hlo");
  // ifmail names a bundle after the day it packs it (.mo0 ... .su0, the last
  // character counting up), so the name is whatever today's is.
  const fs::path bundle = ListedBundle(flow);
  ASSERT_FALSE(bundle.empty()) << flow;
  ASSERT_TRUE(fs::exists(bundle)) << flow;
  EXPECT_FALSE(fs::exists(ifmail.Outbound() / "00030069.hut"));

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Msg/BID# 2")) << run.output;
  EXPECT_FALSE(fs::exists(ifmail.Outbound() / "00030069.hlo")) << run.output;
  EXPECT_FALSE(fs::exists(bundle)) << "the bundle is deleted: " << bundle;
  for (const auto& entry : fs::recursive_directory_iterator(ifmail.Outbound())) {
    EXPECT_FALSE(IsBundleName(entry.path().filename().string()))
        << "no bundle is left: " << entry.path();
  }

  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), 2u) << fbb.LastOutput();
  EXPECT_EQ(base[0].type, 'P');
  EXPECT_EQ(base[0].from, "XX5EF");
  EXPECT_EQ(base[0].to, "XX2AB");
  EXPECT_EQ(base[0].title, "Sked reply");
  EXPECT_EQ(base[0].bid, "1_XX0GW");
  EXPECT_THAT(base[0].text, HasSubstr("See you on 145.500.\r\n"));
  EXPECT_EQ(base[1].type, 'B');
  EXPECT_EQ(base[1].from, "XX5EF");
  EXPECT_EQ(base[1].to, "ALL");
  EXPECT_EQ(base[1].route, "WW");
  EXPECT_EQ(base[1].title, "Club news");
  EXPECT_EQ(base[1].bid, "2_XX0GW");
  for (const FbbMessage& message : base) {
    EXPECT_THAT(message.text, Not(HasSubstr("\x01"))) << "a kludge reached fbb";
    EXPECT_THAT(message.text, Not(HasSubstr("MSGID"))) << message.text;
  }
}

// ifpack names the point's bundle by the weekday alone (0000fffb.th0 every
// Thursday), so next week's flow file is byte for byte this week's: the run
// after a clean run reads the new bundle whole, every message once.
TEST(IfmailPeers, TheSameBundleNameAWeekLaterIsANewBundle) {
  PeerScratch scratch;
  Ifmail ifmail(scratch.path() / "ifmail", "SECRET");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteIfmailStation(station, ifmail, fbb.ImportFile(), {"HOLDFLOW=YES", "PASSWORD=SECRET"});

  struct Day {
    const char* clock;  // a Thursday, both
    int messages;
  };
  const Day days[] = {{"2026-12-24 10:00:00", 2}, {"2026-12-31 10:00:00", 3}};
  std::string first_flow;
  std::vector<std::string> subjects;
  for (const Day& day : days) {
    SCOPED_TRACE(day.clock);
    ifmail.SetClock(day.clock);
    for (int i = 1; i <= day.messages; ++i) {
      const std::string subject = std::string("Sked ") + std::string(day.clock).substr(0, 10) +
                                  " number " + std::to_string(i);
      subjects.push_back(subject);
      ifmail.SendMail("XX2AB%XX1BBS@f105.n3.z3.fidonet.org",
                      "From: John Smith <john@gateway.test>\n"
                      "To: XX2AB%XX1BBS@f105.n3.z3.fidonet.org\n"
                      "Subject: " +
                          subject + "\nMessage-ID: <" + std::to_string(subjects.size()) +
                          "@gateway.test>\n\nSee you on 145.500.\n");
    }
    ifmail.Pack();
    const std::string flow = ReadBytes(ifmail.Outbound() / "00030069.hlo");
    ASSERT_THAT(flow, HasSubstr(".th0")) << flow;
    if (first_flow.empty()) {
      first_flow = flow;
    } else {
      EXPECT_EQ(flow, first_flow) << "the flow file is not the same as a week ago";
    }
    const ToolRun run = RunGateway(station, day.clock);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("Interrupted run found"))) << run.output;
    EXPECT_FALSE(fs::exists(ifmail.Outbound() / "00030069.hlo")) << run.output;
    fbb.Import();
  }

  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), subjects.size()) << fbb.LastOutput();
  for (std::size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(base[i].title, subjects[i]);
    EXPECT_EQ(base[i].bid, std::to_string(i + 1) + "_XX0GW");
  }
}

}  // namespace
}  // namespace tarnvel::peers
