// Whoever may write in the outbound against the packet BBS: lines added to
// crashmail's hold flow file for the gateway's point. No such line may make
// the gateway touch a station file or stop it reading crashmail's mail, and
// fbb takes every bulletin under its own BID.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;

TEST(OutboundPeers, FlowLinesNamingTheCounterAFifoOrAFolderLeaveThemAndFbbTakesEveryBulletin) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  const fs::path fifo = scratch.path() / "fifo.pkt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The system would cut the first name at its NUL: the counter, emptied
  // after the run, and fbb would take the next run's BIDs for duplicates.
  const std::string hostile = "#" + (station / "qrelay.bid").string() + std::string(1, '\0') +
                              ".pkt\r\n^" + fifo.string() + "\r\n^" + station.string() + "\r\n";
  const fs::path flow = crashmail.Outbound() / "00030069.hlo";

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string subject = "Bulletin " + std::to_string(round);
    crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "All @ WW", "AREA",
                     "PACKET", "ORIGIN", "Phone BBS", "SUBJECT", subject},
                    "Text of " + subject + "\n");
    crashmail.TossWritten();
    ASSERT_TRUE(fs::exists(flow));
    if (round == 1) WriteBytes(flow, hostile + ReadBytes(flow));
    const ToolRun run = RunGateway(station);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(ReadBytes(flow), hostile) << "crashmail's lines done, the others left";
    EXPECT_EQ(ReadBytes(station / "qrelay.bid"), "00000" + std::to_string(round + 1));
    fbb.Import();
  }
  const std::vector<FbbMessage> base = fbb.Messages();
  std::vector<std::string> bulletins;
  for (const FbbMessage& message : base) bulletins.push_back(message.title + " " + message.bid);
  EXPECT_THAT(bulletins, ::testing::ElementsAre("Bulletin 1 1_XX0GW", "Bulletin 2 2_XX0GW",
                                                "Bulletin 3 3_XX0GW"))
      << fbb.LastOutput();
}

}  // namespace
}  // namespace tarnvel::peers
