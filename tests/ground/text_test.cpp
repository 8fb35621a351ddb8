/*
 * Pins down the text helpers: conversions and edits are compared with literal values, the
 * single-byte case functions with the whole-text ones over all 256 bytes, and the line splitter
 * with PlainLines, a second statement of the same rules. NextLine is called in a chain, each call
 * starting where the span before it ended. Out-of-range arguments surface as a FatalFailure with
 * code 5.
 */
#include "ground/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "ground/fatal_error.h"
#include "support/line_rules.h"
#include "support/station.h"

namespace tarnvel {
namespace {

TEST(TextCase, UpperAndLowerIncludeTheCodePageLetters) {
  // The last byte, 91, has no upper-case partner in these rules and comes back unchanged.
  EXPECT_EQ(UpperCase("az\x84\x87\x91"), "AZ\x8E\x80\x91");
  EXPECT_EQ(UpperCase("\x84\x94\x81\x82\xA4\x86\x87"), "\x8E\x99\x9A\x90\xA5\x8F\x80");
  EXPECT_EQ(LowerCase("\x8E\x99\x9A\x90\xA5\x8F\x80"), "\x84\x94\x81\x82\xA4\x86\x87");
  EXPECT_EQ(LowerCase("John SMITH 1"), "john smith 1");
}

TEST(TextSubstrings, FollowTheCountingRules) {
  EXPECT_EQ(FirstChars("abc", 5), "abc");
  EXPECT_EQ(FirstChars("abc", 0), "");
  EXPECT_EQ(LastChars("abcdef", 2), "ef");
  EXPECT_EQ(FromPosition("abc", 4), "");
  EXPECT_EQ(FromPosition("abcdef", 3, 2), "cd");
  EXPECT_EQ(FromPosition("abcdef", 5, 9), "ef");
  EXPECT_EQ(Find("abcabc", "ca"), 3);
  EXPECT_EQ(Find("abc", "x"), 0);
  EXPECT_EQ(Find("", ""), 0);
  EXPECT_EQ(Find("abc", ""), 1);
}

TEST(TextSubstrings, OutOfRangeArgumentsEndTheRunWithCode5) {
  // Each call breaks one limit: a negative count, position 0 in a text counted from one, a
  // negative length, and a text already longer than the width it is to be padded to.
  for (auto call : {+[] { FirstChars("a", -1); }, +[] { FromPosition("a", 0); },
                    +[] { FromPosition("a", 1, -1); }, +[] { ZeroPad("1234567", 6); }}) {
    try {
      call();
      ADD_FAILURE() << "no failure";
    } catch (const FatalFailure& failure) {
      EXPECT_EQ(failure.code, 5);
    }
  }
}

TEST(TextNumbers, DecimalHexAndBytes) {
  EXPECT_EQ(DecimalText(7), " 7");
  EXPECT_EQ(DecimalText(-7), "-7");
  EXPECT_EQ(DecimalText(0), " 0");
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(178), "B2");
  // Negative values show as 16-bit two's complement: -1 is FFFF and -32768 is 8000.
  EXPECT_EQ(HexText(-1), "FFFF");
  EXPECT_EQ(HexText(0x1000), "1000");
  EXPECT_EQ(HexText(-32768), "8000");
  // The fixed-width writer: zeros in front, the higher digits dropped.
  EXPECT_EQ(Hex(0, 2), "00");
  EXPECT_EQ(Hex(0xB2, 4), "00B2");
  EXPECT_EQ(Hex(0x1FF, 2), "FF");
  EXPECT_EQ(Hex(0xDEADBEEF, 8, HexCase::kLower), "deadbeef");
  std::string appended = "crc=";
  AppendHex(appended, 0x0A0B0C0D, 8, HexCase::kLower);
  EXPECT_EQ(appended, "crc=0a0b0c0d");
  EXPECT_EQ(HighByte(690), 2);
  EXPECT_EQ(LowByte(690, 2), 178);
  EXPECT_EQ(HighByte(255), 0);
  EXPECT_EQ(LowByte(255, 0), 255);
  EXPECT_EQ(HighByte(-1), -1);
  EXPECT_EQ(ZeroPad("7", 6), "000007");
  EXPECT_EQ(ZeroPad("B2", 2), "B2");
  EXPECT_EQ(ZeroPad(HexText(2), 2), "02");
  EXPECT_EQ(BlankPad("ABC", 5), "ABC  ");
  // BlankPad returns a text that is too long whole, where ZeroPad ends the run.
  EXPECT_EQ(BlankPad("ABCDEF", 5), "ABCDEF");
}

TEST(TextPositions, PartCountsFromOneAndIsEmptyPastTheEnd) {
  EXPECT_EQ(Part("921005", 1, 2), "92");
  EXPECT_EQ(Part("921005", 5, 2), "05");
  EXPECT_EQ(Part("921005", 6, 2), "5");  // cut at the end
  EXPECT_EQ(Part("921005", 7, 2), "");   // just past the end
  EXPECT_EQ(Part("921005", 99, 2), "");
  EXPECT_EQ(Part("SP A < B", 6), "< B");  // to the end
  EXPECT_EQ(Part("", 1, 1), "");
}

TEST(TextNumbers, NumberOfTextReadsWhatFits) {
  struct Row {
    const char* text;
    double value;
  };
  // White space in front is skipped, but a blank inside ends the number: "12 3" gives 12. A text
  // with no number in front, or a prefix without digits such as "&H", gives 0.
  const Row rows[] = {
      {" 690", 690}, {"690/1", 690},  {"", 0},       {"X1", 0},    {"\t\n 12ab", 12}, {"-5", -5},
      {"+7", 7},     {"1.5", 1.5},    {"2E3", 2000}, {"2E", 2},    {".5", 0.5},       {"-", 0},
      {"&H1F", 31},  {"&B101", 5},    {"&O17", 15},  {"&Q17", 15}, {"&17", 15},       {"&H", 0},
      {"abcdef", 0}, {"000123", 123}, {"12 3", 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_DOUBLE_EQ(NumberOfText(row.text), row.value);
  }
}

TEST(TextEdits, ReplaceCharAndTrimBlanks) {
  EXPECT_EQ(ReplaceChar("12:34", ":", ""), "1234");
  EXPECT_EQ(ReplaceChar("A B C", " ", ""), "ABC");
  EXPECT_EQ(ReplaceChar("abc", "bc", ""), "abc");
  EXPECT_EQ(ReplaceChar("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceChar("a.b", ".", "--"), "a--b");
  EXPECT_EQ(ReplaceChar(std::string("a\0b", 3), std::string(1, '\0'), ""), "ab");
  EXPECT_EQ(TrimBlanks("  A B  "), "A B");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("\tA "), "\tA");
}

// The caret itself is not escaped, so shown text cannot be turned back with certainty: "^[" may
// stand for the byte 1B or for two typed characters.
TEST(TextEdits, VisibleTextShowsControlBytesInCaretNotation) {
  const struct {
    std::string text, shown;
  } rows[] = {
      {"John Smith", "John Smith"},
      {"M\x81ller \xE1\xFF", "M\x81ller \xE1\xFF"},  // code page 437 stays
      {"\x1b[2J", "^[[2J"},
      {"a\r\nb", "a^M^Jb"},
      {std::string("\0\x01\x07\t\x1f\x7f", 6), "^@^A^G^I^_^?"},
      {"^ and ~", "^ and ~"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(VisibleText(row.text), row.shown);
  }
}

TEST(TextBytes, TablesAgreeWithTheCaseFunctions) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    SCOPED_TRACE(byte);
    EXPECT_EQ(std::string(1, UpperByte(one[0])), UpperCase(one));
    EXPECT_EQ(std::string(1, LowerByte(one[0])), LowerCase(one));
  }
  // The letter after a hex escape must not be a hex digit, or it would be read as part of the
  // escape; r and R are not.
  EXPECT_TRUE(SameUpperCase("john \x84rni", "JOHN \x8ERNI"));
  EXPECT_TRUE(SameUpperCase("", ""));
  EXPECT_FALSE(SameUpperCase("JOHN", "JOHN "));
  EXPECT_FALSE(SameUpperCase("\x91", "\x92"));  // no case partners
}

using testing::PlainLines;

TEST(TextLines, NextLineFollowsThePlainRulesOnEveryShortText) {
  // Every text of up to 9 characters from "a", CR and LF, with a short and
  // the real line limit.
  const char alphabet[] = {'a', '\r', '\n'};
  for (const std::size_t max_length : {std::size_t{3}, std::size_t{255}}) {
    std::vector<std::string> texts{""};
    // The list grows by length: begin to end spans the texts of the last length, and each of them
    // gets three successors. Nine rounds give 1 + 3 + 9 up to 19683, 29524 texts in all.
    for (std::size_t begin = 0, length = 0; length < 9; ++length) {
      const std::size_t end = texts.size();
      for (std::size_t i = begin; i < end; ++i) {
        // The list grows while it is read, so it is indexed: push_back may move the elements and
        // would leave an iterator dangling.
        for (const char c : alphabet) texts.push_back(texts[i] + c);
      }
      begin = end;
    }
    for (const std::string& text : texts) {
      std::vector<std::string> lines;
      for (std::size_t start = 0; start < text.size();) {
        const LineSpan span = NextLine(text, start, max_length);
        lines.push_back(text.substr(start, span.length));
        // A span that did not move on would keep this loop running for ever, so the test stops
        // here.
        ASSERT_GT(span.next, start);
        start = span.next;
      }
      ASSERT_EQ(lines, PlainLines(text, max_length))
          << testing::Hex(text) << " at most " << max_length;
    }
  }
}

TEST(TextLines, NextLineAtTheLimitAndOverHighBytes) {
  const std::string long_line = std::string(255, 'x') + "\r\nB";
  EXPECT_EQ(NextLine(long_line, 0, 255).length, 255u);  // the CR begins an empty line
  EXPECT_EQ(NextLine(long_line, 255, 255).length, 0u);
  EXPECT_EQ(NextLine(long_line, 255, 255).next, 257u);
  // The first CR has another CR behind it, so it ends the line alone and the next line starts at
  // 3. There the CR takes both LFs with it, and the following start is 6.
  const std::string high = "\xFF\x8E\r\r\n\n\xE1";
  EXPECT_EQ(NextLine(high, 0, 255).length, 2u);
  EXPECT_EQ(NextLine(high, 0, 255).next, 3u);
  EXPECT_EQ(NextLine(high, 3, 255).length, 0u);
  EXPECT_EQ(NextLine(high, 3, 255).next, 6u);
}

}  // namespace
}  // namespace tarnvel
