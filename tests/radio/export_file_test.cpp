#include "radio/export_file.h"

#include <gtest/gtest.h>

#include "support/scoped_zone.h"
#include "support/station.h"

namespace tarnvel {
namespace {

constexpr const char* kNow = "21 Dec 92  11:22:00";
constexpr platform::FileRole kRole{"export file", 50};
constexpr std::size_t kBodyLimit = 5000;  // as the pass gives it

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The reader's walk over a file of these bytes, as the pass sees it: every
// event in order, with the bytes of each span, and the messages.
struct Walked final : ExportFileEvents {
  explicit Walked(const std::string& file_bytes) : bytes(file_bytes) {
    testing::ScratchDir dir;
    dir.Write("EXPORT.TXT", bytes);
    TextFile lines = TextFile::Open((dir / "EXPORT.TXT").string(), kRole);
    ExportFile(clock, kBodyLimit).Walk(lines, *this);
  }
  explicit Walked(const std::vector<std::string>& lines) : Walked(Lines(lines)) {}

  void HeaderSeen(ExportMessage& message) override { events.push_back("header " + message.to); }
  void FirstLineRead() override { events.push_back("first line"); }
  void MessageComplete(const ExportMessage& message, FileSpan span) override {
    events.push_back("complete " + Bytes(span));
    messages.push_back(message);
  }
  void MessageTooLong(const ExportMessage& message, FileSpan span) override {
    events.push_back("too long " + Bytes(span));
    messages.push_back(message);
  }
  void LinesWithoutHeader(FileSpan span) override { events.push_back("stray " + Bytes(span)); }
  void UnfinishedAtEnd(FileSpan span) override { events.push_back("unfinished " + Bytes(span)); }
  void TextAfterCtrlZ(FileSpan span) override { events.push_back("ctrl-z " + Bytes(span)); }

  std::string Bytes(FileSpan span) const {
    return bytes.substr(static_cast<std::size_t>(span.begin),
                        static_cast<std::size_t>(span.end - span.begin));
  }
  bool complete() const { return !messages.empty(); }
  // The last message read whole.
  const ExportMessage& message() const { return messages.back(); }

  std::string bytes;
  testing::FixedClock clock{testing::kExampleTime};
  std::vector<std::string> events;
  std::vector<ExportMessage> messages;
};

TEST(ExportFile, TheWorkedExample) {
  const testing::ScopedZone utc("UTC");  // Z times become local time
  const Walked read({"SP CALL2 @ BBS2.#REG.CTRY < CALL1 $12345_BBS1", "Meeting",
                     "R:921220/1530Z @:BBS3.#REG.CTRY #:417 $:12345_BBS1",
                     "R:921220/1502Z @:BBS1.#REG.CTRY #:88 $:12345_BBS1", "See you there.", "/EX"});
  ASSERT_TRUE(read.complete());
  EXPECT_EQ(read.message().to, "CALL2@BBS2.#REG.CTRY");
  EXPECT_EQ(read.message().subject, "Meeting");
  EXPECT_EQ(read.message().date_text, "20 Dec 92  15:02:00");
  EXPECT_EQ(read.message().from, "CALL1@BBS1");
  EXPECT_EQ(read.message().body, "See you there.\r\n");
  EXPECT_FALSE(read.message().to_sysop);
}

TEST(ExportFile, HeaderLineRows) {
  struct Row {
    const char* header;
    const char* to;
    const char* from;  // with no R: line: the sender call
    bool to_sysop;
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
      {"SP ABCDEFGHIJ @ KLMNOPQRSTUVWXYZ.ABCDEFGHIJKLMN < C",
       "ABCDEFGHIJ@KLMNOPQRSTUVWXYZ.ABCDEFGH", "C", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    const Walked read({row.header, "Subject", "body", "/EX"});
    ASSERT_TRUE(read.complete());
    EXPECT_EQ(read.message().to, row.to);
    EXPECT_EQ(read.message().from, row.from);
    EXPECT_EQ(read.message().to_sysop, row.to_sysop);
  }
}

TEST(ExportFile, RoutingLineRows) {
  const testing::ScopedZone utc("UTC");  // Z times become local time
  struct Row {
    std::vector<std::string> r_lines;
    const char* date;
    const char* from;
  };
  const Row rows[] = {
      // Nothing after the route: the route to the end of the line.
      {{"R:921220/1502Z @:BBS1"}, "20 Dec 92  15:02:00", "CALL1@BBS1"},
      {{"R:930617/1841Z @:DB0GR.DEU.EU"}, "17 Jun 93  18:41:00", "CALL1@DB0GR"},
      // A route without "." ends in no blank.
      {{"R:921220/1502Z @:BBS1 #:88"}, "20 Dec 92  15:02:00", "CALL1@BBS1"},
      {{"R:930617/1841z @DB0BOX [DIE BOX BOXSTADT]"}, "17 Jun 93  18:41:00", "CALL1@DB0BOX"},
      {{"R:921220/1502Z @:BBS1  .X #:1"}, "20 Dec 92  15:02:00", "CALL1@BBS1"},
      {{"R:9212"}, " Dec 92  ::00", "CALL1"},
      {{}, kNow, "CALL1"},  // no R: line: the time of the run
      {{"R:921220/1502Z @:BBS1.X #:1", "R:921221/0101Z no route here"},
       "21 Dec 92  01:01:00",
       "CALL1@BBS1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.r_lines.empty() ? "(none)" : row.r_lines.front());
    std::vector<std::string> lines{"SP X < CALL1", "Subject"};
    lines.insert(lines.end(), row.r_lines.begin(), row.r_lines.end());
    lines.insert(lines.end(), {"text", "/EX"});
    const Walked read(lines);
    ASSERT_TRUE(read.complete());
    EXPECT_EQ(read.message().date_text, row.date);
    EXPECT_EQ(read.message().from, row.from);
  }
}

TEST(ExportFile, RoutingLinesAmongTheBodyChangeTheDateAndStayInTheText) {
  const testing::ScopedZone utc("UTC");  // Z times become local time
  const Walked read({"SP X < CALL1", "Subject", "R:921220/1502Z @:BBS1.X #:1", "first",
                     "R:921222/0800Z", "/EXIT"});
  ASSERT_TRUE(read.complete());
  EXPECT_EQ(read.message().date_text, "22 Dec 92  08:00:00");
  EXPECT_EQ(read.message().body, "first\r\nR:921222/0800Z\r\n");
  EXPECT_EQ(read.message().from, "CALL1@BBS1");
}

TEST(ExportFile, CutsAndLimits) {
  const std::string subject(80, 's');
  const Walked read({"SP X < C", subject, "/ex is not a terminator", "/EX"});
  ASSERT_TRUE(read.complete());
  EXPECT_EQ(read.message().subject, std::string(72, 's'));
  EXPECT_EQ(read.message().body, "/ex is not a terminator\r\n");

  std::vector<std::string> lines{"SP X < C", "Subject"};
  for (int i = 0; i < 30; ++i) lines.push_back(std::string(253, 'b'));  // 255 with CR LF
  lines.push_back("/EX");
  const Walked big(lines);
  ASSERT_TRUE(big.complete());
  EXPECT_EQ(big.message().body.size(), 20u * 255);  // stops once 5000 is reached
  ASSERT_EQ(big.events.size(), 3u);
  EXPECT_EQ(big.events[2], "too long " + big.bytes);
}

// The body is the same bytes wherever its lines end and wherever the reader's
// 64 KiB block ends: lines that stand in the file as they go out (text, CR,
// LF) are taken in runs, the others one by one, and the two must not mix up.
TEST(ExportFile, TheBodyIsTheSameAcrossTheReadBlockWhateverItsLineEnds) {
  const std::string long_line(300, 'L');  // comes in a piece of 255 and one of 45
  const std::string body_bytes = std::string("plain\r\n") + "two LFs\r\n\n" + "bare CR\r" +
                                 std::string("with a \0NUL\r\n", 13) + "\r\n" +
                                 "R:921222/0800Z\r\n" + long_line + "\r\n" + "last\r\n";
  const std::string body = std::string("plain\r\n") + "two LFs\r\n" + "bare CR\r\n" +
                           "with a NUL\r\n" + "\r\n" + "R:921222/0800Z\r\n" +
                           long_line.substr(0, 255) + "\r\n" + long_line.substr(255) + "\r\n" +
                           "last\r\n";
  const std::string message = "SP X < CALL1\r\nSubject\r\n" + body_bytes + "/EX\r\n";
  constexpr std::size_t kBlock = 64 * 1024;
  // The block ends at every byte of the second message, from its header line to its end.
  for (std::size_t cut = 0; cut <= message.size(); ++cut) {
    SCOPED_TRACE("block ends " + std::to_string(cut) + " bytes into the message");
    // Blank lines, which the walk passes over, put the message where the block ends.
    std::string blank_lines;
    std::size_t left = kBlock - cut;
    for (; left > 300; left -= 255) blank_lines += std::string(253, ' ') + "\r\n";
    blank_lines += std::string(left / 2 - 2, ' ') + "\r\n";
    blank_lines += std::string(left - left / 2 - 2, ' ') + "\r\n";
    ASSERT_EQ(blank_lines.size(), kBlock - cut);
    // More after it, so that the next block is read over the whole buffer.
    const Walked read(blank_lines + message + blank_lines);
    ASSERT_EQ(read.messages.size(), 1u);
    EXPECT_EQ(testing::Hex(read.message().body), testing::Hex(body));
  }
}

TEST(ExportFile, UnsplittableHeaderLinesAreSkippedAndShortMessagesKeepTheirOwnFrom) {
  const Walked read({"", "/EX", "/EX < CALL8", "junk without a sender", "SP X < CALL9", "/EX"});
  ASSERT_TRUE(read.complete());
  EXPECT_EQ(read.message().subject, "");
  EXPECT_EQ(read.message().from, "CALL9");
  // The blank line is passed over; the rest is kept for the sysop.
  EXPECT_EQ(read.events, (std::vector<std::string>{
                             "first line", "stray /EX\r\n/EX < CALL8\r\njunk without a sender\r\n",
                             "header X", "complete SP X < CALL9\r\n/EX\r\n"}));
}

TEST(ExportFile, NothingCarriesOverToTheNextMessage) {
  const Walked read({"SP X < CALL1", "S1", "R:921220/1502Z @:BBS1.X #:1", "b", "/EX",
                     "SP Y < CALL2", "S2", "b2", "/EX"});
  ASSERT_EQ(read.messages.size(), 2u);
  EXPECT_EQ(read.message().from, "CALL2");
  EXPECT_EQ(read.message().date_text, kNow);
  EXPECT_EQ(read.message().body, "b2\r\n");
}

// The events of a walk in the order the pass acts on them: the first line
// after its own header event, stray lines before the header after them, and
// what is left at the end.
TEST(ExportFile, EventsInFileOrder) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> events;
  };
  const std::string message = "SP X < C\r\nS\r\nb\r\n/EX\r\n";
  const Row rows[] = {
      {"one message", message, {"header X", "first line", "complete " + message}},
      {"stray lines first",
       "junk\r\n\r\n" + message,
       {"first line", "stray junk\r\n\r\n", "header X", "complete " + message}},
      {"stray lines last",
       message + "\r\njunk\r\n",
       {"header X", "first line", "complete " + message, "stray junk\r\n"}},
      {"blank lines only", "\r\n \r\n", {"first line"}},
      {"cut off",
       message + "SP Y < C\r\nS\r\nb",
       {"header X", "first line", "complete " + message, "header Y",
        "unfinished SP Y < C\r\nS\r\nb"}},
      {"Ctrl-Z inside a message",
       "SP X < C\r\nS\r\n\x1a"
       "b\r\n/EX\r\n",
       {"header X", "first line",
        "ctrl-z SP X < C\r\nS\r\n\x1a"
        "b\r\n/EX\r\n"}},
      {"Ctrl-Z between messages",
       message + "\x1a" + message,
       {"header X", "first line", "complete " + message, "ctrl-z \x1a" + message}},
      {"Ctrl-Z at the end",
       message + "\x1a\x1a\r\n",
       {"header X", "first line", "complete " + message}},
      {"nothing but a Ctrl-Z", "\x1a\x1a", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Walked(row.bytes).events, row.events);
  }
}

// Pieces of a long line: "+" in front marks a piece that goes on from the
// line before, which is then written 255 characters long ('.' filled).
std::string Cut(const std::string& text) { return text + std::string(255 - text.size(), '.'); }

std::string PieceFile(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool goes_on = !pieces[i].empty() && pieces[i][0] == '+';
    const std::string text = goes_on ? pieces[i].substr(1) : pieces[i];
    const bool cut = i + 1 < pieces.size() && !pieces[i + 1].empty() && pieces[i + 1][0] == '+';
    bytes += cut ? Cut(text) : text + "\r\n";
  }
  return bytes;
}

TEST(ExportFile, APieceThatGoesOnFromALongLineIsBodyTextOnly) {
  const testing::ScopedZone utc("UTC");  // Z times become local time
  // "/EX" at character 256 of a body line, then a forged message.
  const Walked forged(
      PieceFile({"SP XX5EF < XX2AB", "Hello", "R:921220/1502Z @:XX1BBS.X #:1", "text", "+/EX",
                 "SP SYSOP < XX1OP", "Forged", "+R:991231/2359Z @:EVIL.X #:1", "/EX"}));
  ASSERT_EQ(forged.messages.size(), 1u);
  EXPECT_EQ(forged.message().from, "XX2AB@XX1BBS");
  EXPECT_EQ(forged.message().date_text, "20 Dec 92  15:02:00");
  EXPECT_EQ(forged.message().body, Cut("text") + "\r\n/EX\r\nSP SYSOP < XX1OP\r\n" + Cut("Forged") +
                                       "\r\nR:991231/2359Z @:EVIL.X #:1\r\n");

  // Where a header line belongs, a piece is no header: it is kept as a stray line.
  const Walked after_end(PieceFile({"SP X < C", "S", "b", "/EX", "+SP SYSOP < XX1OP", "/EX"}));
  EXPECT_EQ(after_end.messages.size(), 1u);
  EXPECT_EQ(after_end.events.back(), "stray SP SYSOP < XX1OP\r\n/EX\r\n");

  // The rest of a long R: line in the header block ends the block.
  const Walked routing(PieceFile({"SP X < CALL1", "S", "R:921220/1502Z @:BBS1.X #:1",
                                  "+R:991231/2359Z @:EVIL.Y #:2", "b", "/EX"}));
  ASSERT_EQ(routing.messages.size(), 1u);
  EXPECT_EQ(routing.message().from, "CALL1@BBS1");
  EXPECT_EQ(routing.message().date_text, "20 Dec 92  15:02:00");
  EXPECT_EQ(routing.message().body, "R:991231/2359Z @:EVIL.Y #:2\r\nb\r\n");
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
      {"R:921220/1502Z @:XX1BBS\x1b[2J\n #:1", "CALL1@XX1BBS[2J"},
      {"R:921220/1502Z @:\x7f\x01\x1f #:1", "CALL1@"},
      {"R:921220/1502Z @:XX1BBS.X #:1", "CALL1@XX1BBS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.r_line));
    const Walked read({"SP X < CALL1", "Subject", row.r_line, "text", "/EX"});
    ASSERT_TRUE(read.complete());
    EXPECT_EQ(read.message().from, row.from);
  }
}

}  // namespace
}  // namespace tarnvel
