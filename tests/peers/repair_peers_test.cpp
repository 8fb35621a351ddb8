// What another writer left in fbb's import file stays whole through a
// gateway run: records that end in LF only, a last end line without its line
// end. The gateway's own records go in place once fbb has taken that file,
// and fbb imports every one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;

std::string Titles(const std::vector<FbbMessage>& messages) {
  std::string titles;
  for (const FbbMessage& message : messages)
    titles += "'" + message.title + "' $" + message.bid + "\n";
  return titles;
}

TEST(RepairPeers, OtherWritersRecordsStayAndFbbImportsThemAll) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  // In the gateway's own send line form, as an earlier run wrote them before
  // a Linux tool or an editor touched the file: once taken for a record cut
  // short and truncated to nothing.
  const std::string lf_only = "SP  XX2AB@XX1BBS < XX5EF $12_XX9OT\nLF only\nText one\n/EX\n";
  const std::string no_line_end =
      "SP  XX2AB@XX1BBS < XX5EF $13_XX9OT\r\nNo line end\r\nText two\r\n/EX";
  WriteBytes(fbb.ImportFile(), lf_only + no_line_end);
  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "All @ WW", "AREA",
                   "PACKET", "ORIGIN", "Phone BBS", "SUBJECT", "Genuine bulletin"},
                  "Club news.\n");
  crashmail.TossWritten();
  crashmail.HeldForPoint();
  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;

  // The other writers' file is never written: fbb takes it as it is, then
  // the gateway's records, put in place by the next run.
  EXPECT_EQ(ReadBytes(fbb.ImportFile()), lf_only + no_line_end);
  fbb.Import();
  const ToolRun next = RunGateway(station);
  ASSERT_EQ(next.exit_status, 0) << next.output;
  EXPECT_EQ(ReadBytes(fbb.ImportFile()).substr(0, 4), "SB  ");
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  for (const char* title : {"LF only", "No line end", "Genuine bulletin"}) {
    SCOPED_TRACE(title);
    bool found = false;
    for (const FbbMessage& message : base) found = found || message.title == title;
    EXPECT_TRUE(found) << Titles(base) << fbb.LastOutput();
  }
}

}  // namespace
}  // namespace tarnvel::peers
