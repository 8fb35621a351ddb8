// binkd holding the point's busy flag while it sends the hold packet to the
// gateway's node (a binkd pair on loopback, the BBS's sending slowed down so
// that the session lasts): a run meanwhile leaves the packet to binkd, and
// every message of it arrives once, through binkd, none through the run.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "peers/binkd_peer.h"
#include "peers/peers.h"
#include "support/file_bytes.h"
#include "support/fts_packet.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 40;
constexpr int kBbsRate = 2000;  // bytes a second: some 5 s for the packet

std::string HoldPacketOfMessages() {
  std::string packet = testing::PacketHeaderBytes(
      {.orig_node = 100, .dest_node = 105, .orig_net = 3, .dest_net = 3, .year = 2026});
  for (int i = 0; i < kMessages; ++i) {
    packet += testing::PackedMessageBytes({.orig_node = 100,
                                           .dest_node = 105,
                                           .orig_net = 3,
                                           .dest_net = 3,
                                           .date = "24 Dec 26  10:00:00",
                                           .to = "XX2AB @ XX1BBS",
                                           .from = "John Smith",
                                           .subject = "Held " + std::to_string(i),
                                           .text = std::string(200, 'x') + "\r"});
  }
  return packet + testing::ClosingBytes();
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(BinkdHoldsTheFlag, ARunWhileBinkdSendsTheHoldPacketLeavesItToBinkd) {
  PeerScratch scratch;
  BinkdLink link(scratch.path() / "binkd", kBbsRate);
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path import_file = station / "MAIL.IN";  // created under the upper-cased name
  WriteStation(station, crashmail, import_file, station / "export.txt");
  // The gateway reads the hold packet where the BBS's binkd sends it from.
  std::string control = ReadBytes(station / "qrelay.ctl");
  const std::string outbound = "OUTBOUND=" + crashmail.Outbound().string() + "/";
  control.replace(control.find(outbound), outbound.size(),
                  "OUTBOUND=" + link.Outbound("bbs").string() + "/");
  WriteBytes(station / "qrelay.ctl", control);
  const std::string packet = HoldPacketOfMessages();
  const fs::path hold = link.Outbound("bbs") / "00030069.hut";
  WriteBytes(hold, packet);

  std::string session_log;
  std::thread session([&] { session_log = link.Session(); });
  const fs::path flag = link.Outbound("bbs") / "00030069.bsy";
  for (int tries = 0; tries < 400 && !fs::exists(flag); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const bool flag_seen = fs::exists(flag);
  const ToolRun during = RunGateway(station);
  session.join();
  ASSERT_TRUE(flag_seen) << "binkd made no busy flag within 10 s:\n" << link.Log("bbs");
  ASSERT_EQ(during.exit_status, 0) << during.output;
  EXPECT_NE(during.output.find("Point busy (" + Upper(flag.string()) + " of pid "),
            std::string::npos)
      << during.output;
  EXPECT_FALSE(fs::exists(import_file)) << "the run read the packet binkd was sending";

  // binkd sent it whole and deleted it; its flag is gone.
  const std::vector<std::string> received = link.Received("gateway");
  ASSERT_EQ(received.size(), 1u) << link.Log("gateway");
  EXPECT_EQ(ReadBytes(link.Inbound("gateway") / received[0]), packet);
  EXPECT_FALSE(fs::exists(hold)) << session_log;
  EXPECT_FALSE(fs::exists(flag));

  // Put where the gateway looks, as the sysop does: every message once.
  fs::rename(link.Inbound("gateway") / received[0], hold);
  const ToolRun after = RunGateway(station);
  ASSERT_EQ(after.exit_status, 0) << after.output;
  const std::string imported = ReadBytes(import_file);
  for (int i = 0; i < kMessages; ++i) {
    EXPECT_EQ(testing::CountOf(imported, "\r\nHeld " + std::to_string(i) + "\r\n"), 1) << i;
  }
  EXPECT_FALSE(fs::exists(hold));
  EXPECT_FALSE(fs::exists(flag)) << "the run's own flag is left";
}

}  // namespace
}  // namespace tarnvel::peers
