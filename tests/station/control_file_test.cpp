/*
 * Checks how the text of a control file becomes a GatewayConfig. ReadConfig writes the given bytes
 * to a scratch file and has ControlFile::Read parse it, so a test is a text and the fields it must
 * give. The cases cover raw keys and values, switches set by the mere presence of a key, texts
 * derived from several keys, and limits that end in a FatalFailure.
 */
#include "station/control_file.h"

#include <gtest/gtest.h>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel {
namespace {

// The file's path is handed over, so the working directory need not change.
GatewayConfig ReadConfig(const std::string& bytes) {
  testing::ScratchDir dir;
  dir.Write("qrelay.ctl", bytes);
  return ControlFile::Read((dir / "qrelay.ctl").string());
}

TEST(ControlFile, KeysAndValuesAreUpperCasedAndTakenAsTheyStand) {
  // A line is split at "=" and nothing is trimmed: "BBSNODE = 5" has a key ending in a blank,
  // which matches no setting and is passed over without an error. A comment needs its quote in the
  // first column. Of two AREA lines the later one counts.
  const GatewayConfig config = ReadConfig(
      "bbsnet=690\r\nORIGIN=My Packet Gate\r\nBBSNODE = 5\r\nPOINTNET= 690\r\n"
      "'AREA=COMMENT\r\n 'AREA=X\r\nAREA=ONE\r\nAREA=TWO\r\nLOG\r\nINBOUND=c:\\fido\\in\\\r\n");
  EXPECT_EQ(config.BBSNET, "690");
  EXPECT_EQ(config.ORIGIN, "MY PACKET GATE");
  EXPECT_EQ(config.BBSNODE, "");  // the key was 'BBSNODE ='
  EXPECT_EQ(config.POINTNET, " 690");
  EXPECT_EQ(config.AreaLine, "AREA:TWO");
  EXPECT_FALSE(config.LogEnabled);  // "LOG" without "="
  EXPECT_EQ(config.INBOUND, "C:\\FIDO\\IN\\");
  EXPECT_EQ(config.OwnSeenBy, "690/");
  // The nets are compared as texts, so the blank makes them differ and the net is written out
  // before the "/".
  EXPECT_EQ(config.SecondSeenBy, " 690/");  // " 690" and "690" differ
}

TEST(ControlFile, LfCrLfAndCrLineEndsReadAlike) {
  // As a Linux editor saves it, as DOS writes it, and as the two mixed; no
  // CR or LF of a line end is part of a value.
  for (const char* bytes : {"BBSNET=3\nDIRIN=export.txt\n\nMYCALL=xx0gw\n",
                            "BBSNET=3\r\nDIRIN=export.txt\r\nMYCALL=xx0gw",
                            "BBSNET=3\r\nDIRIN=export.txt\nMYCALL=xx0gw\r\n",
                            "BBSNET=3\rDIRIN=export.txt\rMYCALL=xx0gw\r"}) {
    SCOPED_TRACE(testing::Hex(bytes));
    const GatewayConfig config = ReadConfig(bytes);
    EXPECT_EQ(config.BBSNET, "3");
    EXPECT_EQ(config.DIRIN, "EXPORT.TXT");
    EXPECT_EQ(config.MYCALL, "XX0GW");
  }
}

TEST(ControlFile, AnyLogLineTurnsLoggingOn) {
  // The value is not looked at: even "log=no" switches logging on. Only leaving the line out keeps
  // it off.
  for (const char* line : {"LOG=", "LOG=YES", "log=no"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ReadConfig(std::string(line) + "\r\n").LogEnabled);
  }
}

TEST(ControlFile, PasswordAndHoldFlowKeys) {
  const GatewayConfig none = ReadConfig("AREA=X\r\n");
  EXPECT_EQ(none.PASSWORD, "");
  EXPECT_FALSE(none.HoldFlowEnabled);
  const GatewayConfig both = ReadConfig("password=secret8\r\nholdflow=\r\n");
  EXPECT_EQ(both.PASSWORD, "SECRET8");
  EXPECT_TRUE(both.HoldFlowEnabled);  // any value, an empty one too
  // Eight characters are the most that fit; the ninth in the next case makes the read fail.
  EXPECT_EQ(ReadConfig("PASSWORD=ABCDEFGH\r\n").PASSWORD, "ABCDEFGH");
  try {
    ReadConfig("PASSWORD=ABCDEFGHI\r\n");
    // Reached only if the read accepts the long password.
    FAIL();
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, 5);
    EXPECT_EQ(failure.location, 250);
    EXPECT_NE(failure.plain_words.find("PASSWORD= ABCDEFGHI is longer than 8 characters"),
              std::string::npos);
  }
}

TEST(ControlFile, AnyMsgidLineTurnsMsgidsOn) {
  for (const char* line : {"MSGID=", "MSGID=YES", "msgid=no"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ReadConfig(std::string(line) + "\r\n").MsgidEnabled);
  }
  // The "=" must follow the key directly, and another switch's line has no effect on this one.
  EXPECT_FALSE(ReadConfig("MSGID\r\nMSGID =YES\r\nLOG=\r\n").MsgidEnabled);
}

TEST(ControlFile, AnyChrsLineTurnsTheCharacterSetLineOn) {
  for (const char* line : {"CHRS=", "CHRS=YES", "chrs=no"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ReadConfig(std::string(line) + "\r\n").ChrsEnabled);
  }
  EXPECT_FALSE(ReadConfig("CHRS\r\nCHRS =YES\r\nMSGID=\r\n").ChrsEnabled);
}

TEST(ControlFile, DerivedTexts) {
  struct Row {
    const char* lines;
    const char* own;
    const char* second;
    const char* area;
  };
  // When both nets are equal the second text is the node alone, "1"; with 690 and 691 it is
  // "691/1". Two absent nets are equal too, which leaves it empty. An empty AREA value gives no
  // area line, but a single blank does.
  const Row rows[] = {
      {"BBSNET=690\rBBSNODE=100\rPOINTNET=690\rPOINTNODE=1\rAREA=PACKET\r", "690/100", "1",
       "AREA:PACKET"},
      {"BBSNET=690\rBBSNODE=100\rPOINTNET=691\rPOINTNODE=1\rAREA=\r", "690/100", "691/1", ""},
      {"AREA= \r", "/", "", "AREA: "},
      {"", "/", "", ""},
      {"' only a comment", "/", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    const GatewayConfig config = ReadConfig(row.lines);
    EXPECT_EQ(config.OwnSeenBy, row.own);
    EXPECT_EQ(config.SecondSeenBy, row.second);
    EXPECT_EQ(config.AreaLine, row.area);
  }
}

TEST(ControlFile, TwentySettingLinesAtMostCommentsNotCounted) {
  std::string lines;
  // 19 blank lines and the AREA line make exactly 20, with the two comments free. The MYCALL line
  // added below is the 21st and must fail.
  for (int i = 0; i < 19; ++i) lines += "\r\n";  // blank lines count
  lines += "'comment\r\nAREA=LAST\r\n'comment\r\n";
  EXPECT_EQ(ReadConfig(lines).AreaLine, "AREA:LAST");
  try {
    ReadConfig(lines + "MYCALL=X\r\n");
    FAIL();
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, 5);
    EXPECT_NE(failure.plain_words.find("too many setting lines in the control file (at most 20)"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tarnvel
