// Names and addresses come from strangers on both sides: what the console and
// the log show of them carries no control byte, so no sender can recolour or
// erase a line, set the terminal title or write a log line of their own.

#include <gtest/gtest.h>

#include "fidonet/hold_packet_builder.h"
#include "support/station.h"
#include "support/zip_archive.h"

namespace tarnvel {
namespace {

using testing::HoldPacket;
using testing::PackedMessageBytes;

constexpr char kStamp[] = "05 Oct 92 14:23:07 Tarnvel v1.05 ";
const std::string kGrey = "\x1b[0;37;40m";
const std::string kGreen = "\x1b[1;32m";
const std::string kWhite = "\x1b[1;37;40m";

// Every byte below 20 hex or 7F that is not part of the gateway's own colour
// sequences or line ends.
std::string StrayControlBytes(std::string text) {
  for (const std::string& own : {kGrey, kGreen, kWhite, std::string("\x1b[2J"),
                                 std::string("\x1b[24;1H"), std::string("\r\n")}) {
    for (std::size_t at = text.find(own); at != std::string::npos; at = text.find(own)) {
      text.erase(at, own.size());
    }
  }
  std::string stray;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) stray += testing::Hex(std::string(1, c)) + " ";
  }
  return stray;
}

std::string Summary(const std::string& from, const std::string& to) {
  return "From: " + from + std::string(20 - from.size(), ' ') + "  To: " + to +
         std::string(32 - to.size(), ' ');
}

TEST(ControlBytesShown, InConsoleAndLogLinesOfBothDirections) {
  testing::ScratchDir dir;
  dir.Write("qrelay.ctl",
            "BBSNET=3\r\nBBSNODE=100\r\nPOINTNET=3\r\nPOINTNODE=105\r\nAREA=PACKET\r\n"
            "DIRIN=EXPORT.TXT\r\nDIROUT=MAIL.IN\r\nMYCALL=XX0GW\r\nHIER=#ABC\r\nLOG=YES\r\n");
  dir.Write("qrelay.usr", "Kim Lee,XX2AB\r\n");
  dir.Write("qrelay.bbs", "WW\r\n");
  // A packet-radio sender that clears the screen and sets the title.
  dir.Write("EXPORT.TXT", "SP ALL\x1b[2J @ WW < XX1OP\x1b]0;owned\x07\r\nHi\r\nText\r\n/EX\r\n");
  // A FidoNet recipient with an erase sequence (which fbb would not take),
  // and one with CR LF that would start a log line of its own.
  dir.Write("00030069.HUT",
            HoldPacket({PackedMessageBytes("XX1XX\x1b[1K @ WW", "Kim Lee", "S", "T\r"),
                        PackedMessageBytes("All\rFORGED LINE", "Eve\x1b[2K\x7F", "S", "T\r")}));
  const auto result = testing::RunGateway(dir.path(), {}, {}, "1992-10-05 14:23:07");
  ASSERT_EQ(result.exit_status, 0) << result.err;

  const std::string shown = result.out;
  EXPECT_NE(shown.find(kGreen + Summary("XX1OP^[]0;owned^G", "ALL^[[2J@WW") + kWhite + "\r\n"),
            std::string::npos)
      << shown;
  // fbb drops a record with a control byte in its To field: it stays.
  const std::string stays = " - stays: a control or 8-bit byte in its To field";
  EXPECT_NE(shown.find(kGrey + Summary("Kim Lee", "XX1XX^[[1K @ WW") + stays + "\r\n" + kWhite),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(kGrey + Summary("Eve^[[2K^?", "All^M^JFORGED LINE") + "\r\n" + kWhite),
            std::string::npos)
      << shown;
  EXPECT_EQ(StrayControlBytes(result.out), "");

  const std::string log = dir.Read("qrelay.log");
  const std::string stamp = kStamp;
  EXPECT_NE(log.find(stamp + " FIDO<-RFBOX From: XX1OP^[]0;owned^G  To: ALL^[[2J@WW\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(stamp + " FIDO ONLY   From: Kim Lee  To: XX1XX^[[1K @ WW" + stays + "\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(stamp + " FIDO ONLY   From: Eve^[[2K^?  To: All^M^JFORGED LINE\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(StrayControlBytes(log), "");
}

// Member names come from whoever packed the bundle: a tosser, or anyone who
// can put a file where the flow file points.
TEST(ControlBytesShown, InTheLinesAboutWhatTheOutboundHolds) {
  testing::ScratchDir dir;
  testing::WritePointStation(dir, "WW\r\n", "HOLDFLOW=YES\r\nPASSWORD=SECRET\r\n");
  const auto with_password = [](std::string packet, const std::string& password) {
    packet.replace(26, password.size(), password);
    return packet;
  };
  const std::string gated = PackedMessageBytes("All @ WW", "John Smith", "S", "T\r");
  std::string other_node = with_password(HoldPacket({gated}), "SECRET");
  other_node[2] = static_cast<char>(200);
  dir.Write("fido/out/a.th0",
            testing::ZipArchive({{"clear\x1b[2J\x1b]0;owned\x07.pkt", other_node}}));
  dir.Write("fido/out/b.th0", testing::ZipArchive({{"forged\r\nLINE\x7f.pkt",
                                                    with_password(HoldPacket({gated}), "OTHER")}}));
  dir.Write("fido/out/c.th0",
            testing::ZipArchive(
                {{"cut\x1b[1K.pkt",
                  with_password(HoldPacket({gated, "\x07"}, testing::Closing::kNone), "SECRET")}}));
  dir.Write("fido/out/00030069.hlo", "^fido/out/a.th0\r\n^fido/out/b.th0\r\n^fido/out/c.th0\r\n");
  const auto result = testing::RunGateway(dir.path(), {}, {}, "1992-10-05 14:23:07");
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string log = dir.Read("qrelay.log");
  for (const char* line :
       {"Not a bundle for the point (clear^[[2J^[]0;owned^G.pkt is for another node), left in "
        "the hold flow file: fido/out/a.th0",
        "Packet fido/out/b.th0 set aside as fido/out/b.BAD (password mismatch in "
        "forged^M^JLINE^?.pkt)",
        "Damaged packet fido/out/c.th0 set aside as fido/out/c.BAD (cut^[[1K.pkt: "}) {
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    EXPECT_NE(log.find(std::string(" NOTE        ") + line), std::string::npos) << log;
  }
  EXPECT_EQ(StrayControlBytes(result.out), "");
  EXPECT_EQ(StrayControlBytes(log), "");
}

}  // namespace
}  // namespace tarnvel
