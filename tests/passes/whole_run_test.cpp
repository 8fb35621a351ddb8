// A whole run of the example station: both directions, every file it writes.

#include <gtest/gtest.h>

#include "support/station.h"

namespace tarnvel {
namespace {

// Console colours: green for a message that is passed on, grey for one that stays on the phone
// side, and white to set the colour back afterwards.
const std::string kGreen = "\x1b[1;32m";
const std::string kWhite = "\x1b[1;37;40m";
const std::string kGrey = "\x1b[0;37;40m";

TEST(WholeRun, TheExampleStationBothWays) {
  testing::ScratchDir dir;
  // Copied first because a run changes its directory: it takes away the input files and writes new
  // ones. The copy is recursive since the packets lie in fido/in and fido/out.
  std::filesystem::copy(testing::SourceDir() / "examples/station", dir.path(),
                        std::filesystem::copy_options::recursive);
  const auto result = testing::RunGateway(dir.path(), {}, {}, "1992-12-21 11:22:33");
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The exact order of texts and colours. In the first direction white comes before the line end,
  // in the second after it, so the two blocks are put together differently. The grey lines carry
  // no Msg/BID number, and the final grey is what the console is left in.
  EXPECT_EQ(
      result.out,
      "\x1b[2J" + kWhite +
          "Tarnvel v1.05  RELEASE VERSION\r\n"
          "Gateway software by the Tarnvel developers\r\n"
          "Only LICENSED Amateur Radio Operators use is allowed\r\n"
          "Using configuration file - QRELAY.CTL\r\n"
          "Checking messages bound for Phone BBS\r\n" +
          kGreen + "From: XX7GH@XX1BBS          To: John Smith                      " + kWhite +
          "\r\n" + kGreen + "From: XX7GH@XX1BBS          To: SYSOP@XX0GW                     " +
          kWhite + "\r\n" + kGreen +
          "From: XX8IJ@XX1BBS          To: Pat Doe                         " + kWhite + "\r\n" +
          kGreen + "From: XX9KL                 To: ALL@WW                          " + kWhite +
          "\r\n" + "Checking messages bound for Packet BBS\r\n" + kGreen +
          "From: John Smith            To: ALL@WW                          Msg/BID# 1\r\n" +
          kWhite + kGreen +
          "From: Mary Jones            To: XX4EF@XX1BBS                    Msg/BID# 2\r\n" +
          kWhite + kGrey + "From: John Smith            To: All                             \r\n" +
          kWhite + kGrey + "From: Kim Lee               To: Sysop @ XX1BBS                  \r\n" +
          kWhite + kGreen +
          "From: john smith            To: SYSOP@XX1BBS                    Msg/BID# 3\r\n" +
          kWhite + "No more msgs\r\n" + kGrey);
  // Three messages for the packet side, numbered 1 to 3 in the order they were passed on; the two
  // grey ones use up no number. The personal message to XX4EF has its BID only in the R: line,
  // while the other two also have it in the send line. "john smith" in lower case still finds the
  // call XX2AB.
  EXPECT_EQ(
      dir.Read("MAIL.IN"),
      "SB  ALL@WW < XX2AB $1_XX0GW\r\nClub news\r\n"
      "R:921221/1122L @:XX0GW.#TST.XX.EU #:1 $:1_XX0GW\r\n"
      "\r\nThe club meets on Friday at the school.\r\nEveryone is welcome.\r\n--- Phone BBS\r\n"
      " * Origin: Phone BBS (3:3/100)\r\n/EX\r\n"
      "SP  XX4EF@XX1BBS < XX3CD\r\nSked\r\nR:921221/1122L @:XX0GW.#TST.XX.EU #:2 $:2_XX0GW\r\n"
      "\r\nHi, can we meet on 145.500 at 19:00?\r\nMary\r\n/EX\r\n"
      "SP  SYSOP@XX1BBS < XX2AB $3_XX0GW\r\nGateway test\r\n"
      "R:921221/1122L @:XX0GW.#TST.XX.EU #:3 $:3_XX0GW\r\n"
      "Please confirm that the gateway works.\r\nJohn\r\n/EX\r\n");
  // Two spaces close the stamp here. Log lines show names without the padding of the console.
  const std::string stamp = "21 Dec 92 11:22:33 Tarnvel v1.05  ";
  EXPECT_EQ(dir.Read("qrelay.log"),
            stamp + "using Configuration File QRELAY.CTL\r\n" + stamp +
                "FIDO<-RFBOX From: XX7GH@XX1BBS  To: John Smith\r\n" + stamp +
                "FIDO<-RFBOX From: XX7GH@XX1BBS  To: SYSOP@XX0GW\r\n" + stamp +
                "FIDO<-RFBOX From: XX8IJ@XX1BBS  To: Pat Doe\r\n" + stamp +
                "FIDO<-RFBOX From: XX9KL  To: ALL@WW\r\n" + stamp +
                "FIDO->RFBOX From: John Smith  To: ALL@WW Msg/BID# 1\r\n" + stamp +
                "FIDO->RFBOX From: Mary Jones  To: XX4EF@XX1BBS Msg/BID# 2\r\n" + stamp +
                "FIDO ONLY   From: John Smith  To: All\r\n" + stamp +
                "FIDO ONLY   From: Kim Lee  To: Sysop @ XX1BBS\r\n" + stamp +
                "FIDO->RFBOX From: john smith  To: SYSOP@XX1BBS Msg/BID# 3\r\n" + stamp +
                "END\r\n\r\n");
  // The number for the next message, six digits wide: 1, 2 and 3 were given out in this run.
  EXPECT_EQ(dir.Read("qrelay.bid"), "000004");
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
  // The incoming packet is named after the gateway's own address, net 3 and node 105 (hex 69), and
  // is gone after it has been read.
  EXPECT_FALSE(dir.Exists("fido/out/00030069.hut"));
  EXPECT_FALSE(dir.Exists("qrelay.rej"));
  const std::string packet = dir.Read("fido/in/00030064.PKT");
  // 58 header bytes and 2 closing bytes leave 818 for the four records, one for each message
  // listed under the Phone BBS heading.
  EXPECT_EQ(packet.size(), 878u);  // header, four records, closing bytes
  EXPECT_EQ(packet.substr(packet.size() - 2), std::string(2, '\0'));
}

}  // namespace
}  // namespace tarnvel
