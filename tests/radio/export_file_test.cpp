#include "radio/export_file.h"

#include <gtest/gtest.h>

namespace tarnvel {
namespace {

constexpr const char* kNow = "21 Dec 92  11:22:00";

// Reads lines the way the pass does, without the list lookups.
struct Read {
  explicit Read(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      if (reader.ReadHeaderSteps(line, kNow) == ExportFile::LineUse::kSkipped) {
        ++skipped;
        continue;
      }
      from_while_reading = reader.message().from;
      if (reader.ReadBodySteps(line)) {
        reader.FinishFrom();
        complete = true;
        break;
      }
    }
  }
  ExportFile reader;
  std::string from_while_reading;
  bool complete = false;
  int skipped = 0;
  const OutgoingMessage& message() const { return reader.message(); }
};

TEST(ExportFile, TheWorkedExample) {
  const Read read({"SP CALL2 @ BBS2.#REG.CTRY < CALL1 $12345_BBS1", "Meeting",
                   "R:921220/1530Z @:BBS3.#REG.CTRY #:417 $:12345_BBS1",
                   "R:921220/1502Z @:BBS1.#REG.CTRY #:88 $:12345_BBS1", "See you there.", "/EX"});
  ASSERT_TRUE(read.complete);
  EXPECT_EQ(read.message().to, "CALL2@BBS2.#REG.CTRY");
  EXPECT_EQ(read.message().subject, "Meeting");
  EXPECT_EQ(read.message().date_text, "20 Dec 92  15:02:00");
  EXPECT_EQ(read.from_while_reading, "CALL1@BBS1.#REG.CTRY ");
  EXPECT_EQ(read.message().from, "CALL1@BBS1");
  EXPECT_EQ(read.message().body, "See you there.\r\n");
  EXPECT_EQ(read.message().attributes, kOrdinaryAttributes);
  EXPECT_FALSE(read.reader.private_kind());
}

TEST(ExportFile, HeaderLineRows) {
  struct Row {
    const char* header;
    const char* to;
    const char* from;  // with no R: line: the sender call
    bool private_kind;
  };
  const Row rows[] = {
      {"SB ALL @ WW < CALL1 $778_BBS1", "ALL@WW", "CALL1", false},
      {"SP John Smith < CALL1", "John Smith", "CALL1", false},
      {"SP SYSOP @ BBS2 < CALL1", "SYSOP@BBS2", "CALL1", true},
      {"SP SYSOPS < CALL1", "SYSOPS", "CALL1", true},
      {"SP sysop @ BBS2 < CALL1", "sysop@BBS2", "CALL1", false},
      {"SP< CALL1", "", "CALL1", false},
      {"SP X < CALL1@BBS1.#REG $99", "X", "CALL1@BBS1", false},
      {"SP X < C A L L 1 $1 $2", "X", "CALL1", false},
      // Any "@" from position 3 on makes the cut, at the first "." after the first "@".
      {"SP X < A@B@C.D", "X", "A@B@C", false},
      {"SP X < @B@C.D", "X", "@B@C", false},
      {"SP X < A@B.C", "X", "A@B.C", false},
      {"SP ABCDEFGHIJ @ KLMNOPQRSTUVWXYZ.ABCDEFGHIJKLMN < C", "ABCDEFGHIJ@KLMNOPQRSTUVWXYZ.ABCDEFGH", "C", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    const Read read({row.header, "Subject", "body", "/EX"});
    ASSERT_TRUE(read.complete);
    EXPECT_EQ(read.message().to, row.to);
    EXPECT_EQ(read.message().from, row.from);
    EXPECT_EQ(read.reader.private_kind(), row.private_kind);
    EXPECT_EQ(read.message().attributes, row.private_kind ? kPrivateAttributes : kOrdinaryAttributes);
  }
}

TEST(ExportFile, RoutingLineRows) {
  struct Row {
    std::vector<std::string> r_lines;
    const char* date;
    const char* from;
  };
  const Row rows[] = {
      {{"R:921220/1502Z @:BBS1"}, "20 Dec 92  15:02:00", "CALL1"},  // no blank after the route
      {{"R:921220/1502Z @:BBS1 #:88"}, "20 Dec 92  15:02:00", "CALL1@BBS1 "},
      {{"R:9212"}, " Dec 92  ::00", "CALL1"},
      {{}, kNow, "CALL1"},  // no R: line: the time of the run
      {{"R:921220/1502Z @:BBS1.X #:1", "R:921221/0101Z no route here"}, "21 Dec 92  01:01:00", "CALL1@BBS1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.r_lines.empty() ? "(none)" : row.r_lines.front());
    std::vector<std::string> lines{"SP X < CALL1", "Subject"};
    lines.insert(lines.end(), row.r_lines.begin(), row.r_lines.end());
    lines.insert(lines.end(), {"text", "/EX"});
    const Read read(lines);
    EXPECT_EQ(read.message().date_text, row.date);
    EXPECT_EQ(read.message().from, row.from);
  }
}

TEST(ExportFile, RoutingLinesAmongTheBodyChangeTheDateAndStayInTheText) {
  const Read read({"SP X < CALL1", "Subject", "R:921220/1502Z @:BBS1.X #:1", "first",
                   "R:921222/0800Z", "/EXIT"});
  ASSERT_TRUE(read.complete);
  EXPECT_EQ(read.message().date_text, "22 Dec 92  08:00:00");
  EXPECT_EQ(read.message().body, "first\r\nR:921222/0800Z\r\n");
  EXPECT_EQ(read.message().from, "CALL1@BBS1");
}

TEST(ExportFile, CutsAndLimits) {
  const std::string subject(80, 's');
  const Read read({"SP X < C", subject, "/ex is not a terminator", "/EX"});
  EXPECT_EQ(read.message().subject, std::string(72, 's'));
  EXPECT_EQ(read.message().body, "/ex is not a terminator\r\n");

  std::vector<std::string> lines{"SP X < C", "Subject"};
  for (int i = 0; i < 30; ++i) lines.push_back(std::string(253, 'b'));  // 255 with CR LF
  lines.push_back("/EX");
  const Read big(lines);
  EXPECT_EQ(big.message().body.size(), 20u * 255);  // stops once 5000 is reached
  EXPECT_TRUE(big.reader.body_overflowed());
}

TEST(ExportFile, UnsplittableHeaderLinesAreSkippedAndShortMessagesKeepTheirOwnFrom) {
  const Read read({"", "/EX", "/EX < CALL8", "junk without a sender", "SP X < CALL9", "/EX"});
  EXPECT_EQ(read.skipped, 4);
  ASSERT_TRUE(read.complete);
  EXPECT_EQ(read.message().subject, "");
  EXPECT_EQ(read.message().from, "CALL9");
}

TEST(ExportFile, NothingCarriesOverToTheNextMessage) {
  ExportFile reader;
  for (const char* line : {"SP X < CALL1", "S1", "R:921220/1502Z @:BBS1.X #:1", "b", "/EX"}) {
    reader.ReadHeaderSteps(line, kNow);
    reader.ReadBodySteps(line);
  }
  reader.Reset();
  for (const char* line : {"SP Y < CALL2", "S2", "b2", "/EX"}) {
    reader.ReadHeaderSteps(line, kNow);
    reader.ReadBodySteps(line);
  }
  reader.FinishFrom();
  EXPECT_EQ(reader.message().from, "CALL2");
  EXPECT_EQ(reader.message().date_text, kNow);
  EXPECT_EQ(reader.message().body, "b2\r\n");
}

// Pieces of a long line, as the pass reads them: "+" in front marks a piece
// that goes on from the line before, cut at 255 characters.
struct ReadPieces {
  explicit ReadPieces(const std::vector<std::string>& pieces) {
    for (const std::string& text : pieces) {
      const bool goes_on = !text.empty() && text[0] == '+';
      const std::string line = goes_on ? text.substr(1) : text;
      const auto piece = goes_on ? ExportFile::Piece::kContinuation : ExportFile::Piece::kLineStart;
      if (reader.ReadHeaderSteps(line, kNow, piece) == ExportFile::LineUse::kSkipped) {
        ++skipped;
        continue;
      }
      if (reader.ReadBodySteps(line, piece)) {
        reader.FinishFrom();
        ++complete;
        last = reader.message();
        reader.Reset();
      }
    }
  }
  ExportFile reader;
  OutgoingMessage last;  // the last complete message
  int complete = 0;
  int skipped = 0;
};

TEST(ExportFile, APieceThatGoesOnFromALongLineIsBodyTextOnly) {
  // "/EX" at character 256 of a body line, then a forged message.
  const ReadPieces forged({"SP XX5EF < XX2AB", "Hello", "R:921220/1502Z @:XX1BBS.X #:1", "text",
                           "+/EX", "SP SYSOP < XX1OP", "Forged", "+R:991231/2359Z @:EVIL.X #:1",
                           "/EX"});
  EXPECT_EQ(forged.complete, 1);
  EXPECT_EQ(forged.last.from, "XX2AB@XX1BBS");
  EXPECT_EQ(forged.last.date_text, "20 Dec 92  15:02:00");
  EXPECT_EQ(forged.last.body,
            "text\r\n/EX\r\nSP SYSOP < XX1OP\r\nForged\r\nR:991231/2359Z @:EVIL.X #:1\r\n");

  // Where a header line belongs, a piece is no header: it is skipped.
  const ReadPieces after_end({"SP X < C", "S", "b", "/EX", "+SP SYSOP < XX1OP", "/EX"});
  EXPECT_EQ(after_end.complete, 1);
  EXPECT_EQ(after_end.skipped, 2);

  // The rest of a long R: line in the header block ends the block.
  const ReadPieces routing({"SP X < CALL1", "S", "R:921220/1502Z @:BBS1.X #:1",
                            "+R:991231/2359Z @:EVIL.Y #:2", "b", "/EX"});
  ASSERT_EQ(routing.complete, 1);
  EXPECT_EQ(routing.last.from, "CALL1@BBS1");
  EXPECT_EQ(routing.last.date_text, "20 Dec 92  15:02:00");
  EXPECT_EQ(routing.last.body, "R:991231/2359Z @:EVIL.Y #:2\r\nb\r\n");
}

TEST(ExportFile, ControlBytesOfARouteDoNotReachTheFromText) {
  struct Row {
    const char* r_line;
    const char* from;
  };
  const Row rows[] = {
      {"R:921220/1502Z @:XX1\x1b]0;pwned\x07"
       "BBS.X #:1",
       "CALL1@XX1]0;pwnedBBS"},
      {"R:921220/1502Z @:XX1BBS\x1b[2J\r\n #:1", "CALL1@XX1BBS[2J "},
      {"R:921220/1502Z @:\x7f\x01\x1f #:1", "CALL1@ "},
      {"R:921220/1502Z @:XX1BBS.X #:1", "CALL1@XX1BBS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.r_line));
    const Read read({"SP X < CALL1", "Subject", row.r_line, "text", "/EX"});
    ASSERT_TRUE(read.complete);
    EXPECT_EQ(read.message().from, row.from);
  }
}

}  // namespace
}  // namespace tarnvel
