// binkd between the Phone BBS and the gateway's node: the inbound packet and
// a hold packet carried byte for byte on loopback, each passing binkd's
// packet-header check, which a packet of another sender does not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/binkd_peer.h"
#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

TEST(BinkdPeers, CarriesBothPacketsPastTheHeaderCheck) {
  PeerScratch scratch;
  BinkdLink link(scratch.path() / "binkd");
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), station / "export.txt");
  // The gateway's packet goes into its node's outbound, the way a sysop hands
  // a file to binkd: a flow file for 3:3/100.
  std::string control = ReadBytes(station / "qrelay.ctl");
  const std::string inbound = "INBOUND=" + crashmail.Inbound().string() + "/";
  control.replace(control.find(inbound), inbound.size(),
                  "INBOUND=" + link.Outbound("gateway").string() + "/");
  WriteBytes(station / "qrelay.ctl", control);
  WriteBytes(station / "export.txt",
             "SB ALL @ WW < XX2AB $108_XX1BBS\r\nClub news\r\n"
             "R:261222/0956Z @:XX1BBS.#TST.XX.EU #:108 [Testcity] $:108_XX1BBS\r\n"
             "The club meets on Friday.\r\n/EX\r\n");
  ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const fs::path packet = link.Outbound("gateway") / "00030064.PKT";
  const std::string sent = ReadBytes(packet);
  // The same packet from a sender the session is not: the check is on.
  std::string forged = sent;
  forged[0] = static_cast<char>(0xE7);  // origNode 999
  forged[1] = 0x03;
  WriteBytes(link.Outbound("gateway") / "FORGED01.PKT", forged);
  WriteBytes(
      link.Outbound("gateway") / "00030064.flo",
      "^" + packet.string() + "\n^" + (link.Outbound("gateway") / "FORGED01.PKT").string() + "\n");

  // crashmail, the Phone BBS, holds netmail for the point in the outbound
  // its binkd sends from.
  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                   "TOADDR", "3:3/105", "SUBJECT", "Sked reply"},
                  "See you on 145.500.\n");
  crashmail.TossWritten();
  const std::string held = ReadBytes(crashmail.Outbound() / "00030069.hut");
  WriteBytes(link.Outbound("bbs") / "00030069.hut", held);

  const std::string log = link.Session();
  EXPECT_THAT(log, HasSubstr("done")) << log;

  // At the BBS: the gateway's packet byte for byte; the forged one, named
  // the same way, renamed .bad.
  const std::vector<std::string> at_bbs = link.Received("bbs");
  ASSERT_THAT(at_bbs, SizeIs(2)) << link.Log("bbs");
  EXPECT_THAT(at_bbs, ElementsAre("00030064.PKT", "FORGED01.bad"));
  EXPECT_EQ(ReadBytes(link.Inbound("bbs") / at_bbs[0]), sent);
  EXPECT_FALSE(fs::exists(packet)) << "binkd deletes a ^ file once sent";

  // At the gateway's node: crashmail's hold packet, whole; put where the
  // gateway looks for it, it reaches fbb.
  const std::vector<std::string> at_gateway = link.Received("gateway");
  ASSERT_THAT(at_gateway, SizeIs(1)) << link.Log("gateway");
  EXPECT_THAT(at_gateway[0], MatchesRegex("[0-9a-f]{8}\\.pkt"));
  EXPECT_EQ(ReadBytes(link.Inbound("gateway") / at_gateway[0]), held);
  fs::rename(link.Inbound("gateway") / at_gateway[0], crashmail.Outbound() / "00030069.hut");
  fs::remove(station / "export.txt");
  run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_THAT(base, SizeIs(1)) << fbb.LastOutput();
  EXPECT_EQ(base[0].from, "XX5EF");
  EXPECT_EQ(base[0].to, "XX2AB");
  EXPECT_EQ(base[0].title, "Sked reply");
}

// The two hooks the README gives a sysop whose Phone BBS is on another
// machine, as shipped in examples/debian/: the inbound packet handed to binkd
// under a name of its own after the run, and every packet binkd receives
// listed in a flow file that the gateway reads with HOLDFLOW=.
TEST(BinkdPeers, TheDocumentedHooksHandPacketsToAndFromBinkd) {
  PeerScratch scratch;
  const fs::path examples = fs::path(TARNVEL_EXAMPLES_DIR) / "debian";
  BinkdLink link(scratch.path() / "binkd");
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), station / "export.txt");
  fs::create_directories(station / "in");
  std::string control = ReadBytes(station / "qrelay.ctl");
  for (const auto& [key, value] :
       {std::pair{"INBOUND=" + crashmail.Inbound().string() + "/", std::string("INBOUND=in/")},
        std::pair{"OUTBOUND=" + crashmail.Outbound().string() + "/",
                  "OUTBOUND=" + link.FlowFile().parent_path().string() + "/"}}) {
    control.replace(control.find(key), key.size(), value);
  }
  WriteBytes(station / "qrelay.ctl", control);
  WriteBytes(station / "export.txt",
             "SB ALL @ WW < XX2AB $108_XX1BBS\r\nClub news\r\n"
             "R:261222/0956Z @:XX1BBS.#TST.XX.EU #:108 [Testcity] $:108_XX1BBS\r\n"
             "The club meets on Friday.\r\n/EX\r\n");
  ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string sent = ReadBytes(station / "in/00030064.PKT");
  const ToolRun hand = RunTool(station, {(examples / "tarnvel-hand-packet").string(),
                                         "in/00030064.PKT", link.Outbound("gateway").string()});
  ASSERT_EQ(hand.exit_status, 0) << hand.output;
  EXPECT_FALSE(fs::exists(station / "in/00030064.PKT"));

  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                   "TOADDR", "3:3/105", "SUBJECT", "Sked reply"},
                  "See you on 145.500.\n");
  crashmail.TossWritten();
  fs::rename(crashmail.Outbound() / "00030069.hut", link.Outbound("bbs") / "00030069.hut");

  const fs::path flow = link.FlowFile();
  const std::string log = link.Session();
  EXPECT_THAT(log, HasSubstr("done")) << log;
  const std::vector<std::string> at_bbs = link.Received("bbs");
  ASSERT_THAT(at_bbs, SizeIs(1)) << link.Log("bbs");
  EXPECT_EQ(ReadBytes(link.Inbound("bbs") / at_bbs[0]), sent);
  const std::vector<std::string> at_gateway = link.Received("gateway");
  ASSERT_THAT(at_gateway, SizeIs(1)) << link.Log("gateway");
  ASSERT_TRUE(fs::exists(flow)) << link.Log("gateway");
  EXPECT_EQ(ReadBytes(flow), "^" + (link.Inbound("gateway") / at_gateway[0]).string() + "\n");

  fs::remove(station / "export.txt");
  run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_FALSE(fs::exists(flow)) << run.output;
  EXPECT_THAT(link.Received("gateway"), IsEmpty()) << "read and deleted";
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_THAT(base, SizeIs(1)) << fbb.LastOutput();
  EXPECT_EQ(base[0].from, "XX5EF");
  EXPECT_EQ(base[0].title, "Sked reply");
}

}  // namespace
}  // namespace tarnvel::peers
