// Whoever can write a line into the point's hold flow file against the
// station: lines naming the gateway's own files, files that are no packets
// and another node's packets. crashmail packs genuine bulletins for the point
// around them and fbb imports what the gateway gates: the counter stays
// whole, so fbb takes every genuine bulletin, and nothing but the point's
// mail reaches it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;

void Bulletin(Crashmail& crashmail, const std::string& subject) {
  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "All @ WW", "AREA",
                   "PACKET", "ORIGIN", "Phone BBS", "SUBJECT", subject},
                  "Text of " + subject + "\n");
}

void AppendLines(const fs::path& flow, const std::string& lines) {
  std::ofstream out(flow, std::ios::binary | std::ios::app);
  out << lines;
}

// The lines of crashmail's flow file for 3:3/200, as crashmail wrote them.
std::string DownlinkLines(const Crashmail& crashmail) {
  return ReadBytes(crashmail.Outbound() / "000300c8.hlo");
}

std::string Listing(const std::vector<FbbMessage>& messages) {
  std::string listing;
  for (const FbbMessage& message : messages) {
    listing += std::string(1, message.type) + " " + message.from + " > " + message.to + " $" +
               message.bid + " '" + message.title + "'\n";
  }
  return listing;
}

// A "#" line naming the counter emptied it, and fbb then dropped the next
// genuine bulletin as a duplicate of BID 1_XX0GW. A line naming another
// node's packet gated that node's copy of a bulletin a second time and
// deleted it, so 3:3/200 lost it.
TEST(HostileOutboundPeers, LinesForStationFilesAndOtherNodesTouchNothingAndLoseNoBulletin) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail", Downlink::kNode200);
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  const fs::path flow = crashmail.Outbound() / "00030069.hlo";
  WriteBytes(crashmail.Outbound() / "notes.pkt", "9 bytes\r\n");

  Bulletin(crashmail, "First bulletin");
  crashmail.TossWritten();
  const std::string downlink = DownlinkLines(crashmail);
  ASSERT_FALSE(downlink.empty()) << crashmail.Log();
  // The counter by its name, by a name that the system would cut at the
  // NUL, and through a link with a packet's name.
  fs::create_symlink(station / "qrelay.bid", crashmail.Outbound() / "counter.pkt");
  const std::string hostile = "#" + (station / "qrelay.bid").string() + "\r\n#" +
                              (station / "qrelay.bid").string() + std::string(1, '\0') +
                              ".pkt\r\n#" + (crashmail.Outbound() / "counter.pkt").string() +
                              "\r\n^" + (station / "qrelay.ctl").string() + "\r\n^" +
                              (crashmail.Outbound() / "notes.pkt").string() + "\r\n" + downlink;
  AppendLines(flow, hostile);
  const ToolRun first = RunGateway(station);
  ASSERT_EQ(first.exit_status, 0) << first.output;
  EXPECT_EQ(ReadBytes(station / "qrelay.bid"), "000002") << first.output;
  fbb.Import();

  Bulletin(crashmail, "Second bulletin");
  crashmail.TossWritten();
  const ToolRun second = RunGateway(station);
  ASSERT_EQ(second.exit_status, 0) << second.output;
  EXPECT_EQ(ReadBytes(station / "qrelay.bid"), "000003") << second.output;
  fbb.Import();

  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), 2u) << Listing(base) << fbb.LastOutput();
  EXPECT_EQ(base[0].title, "First bulletin");
  EXPECT_EQ(base[0].bid, "1_XX0GW");
  EXPECT_EQ(base[1].title, "Second bulletin");
  EXPECT_EQ(base[1].bid, "2_XX0GW");
  // The hostile lines stay, with the files they name; 3:3/200 still gets
  // its copies.
  EXPECT_EQ(ReadBytes(flow), hostile) << second.output;
  EXPECT_TRUE(fs::exists(station / "qrelay.ctl"));
  EXPECT_EQ(ReadBytes(crashmail.Outbound() / "notes.pkt"), "9 bytes\r\n");
  EXPECT_EQ(crashmail.ForDownlink().size(), 2u);
  EXPECT_THAT(first.output, ::testing::HasSubstr("Packet for another node, left in the hold flow "
                                                 "file: "));
}

}  // namespace
}  // namespace tarnvel::peers
