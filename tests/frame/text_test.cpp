/*
 * Pins down the text helpers with literal values: case change over code page letters, substrings
 * counted from one, number and hex conversion, and character edits. Arguments out of range surface
 * as a FatalFailure with code 5, which one test catches. The tests share no state, so they can run
 * in any order.
 */
#include "frame/text.h"

#include <gtest/gtest.h>

#include "frame/fatal_error.h"

namespace tarnvel {
namespace {

TEST(TextCase, UpperAndLowerIncludeTheCodePageLetters) {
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
  // Find answers a position counted from one, with 0 for not found. An empty pattern is found at
  // 1, except in an empty text, where the answer is 0.
  EXPECT_EQ(Find("abcabc", "ca"), 3);
  EXPECT_EQ(Find("abc", "x"), 0);
  EXPECT_EQ(Find("", ""), 0);
  EXPECT_EQ(Find("abc", ""), 1);
}

TEST(TextSubstrings, OutOfRangeArgumentsEndTheRunWithCode5) {
  // The unary plus turns each lambda into a plain function pointer; without it the four different
  // lambda types could not share one list.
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
  EXPECT_EQ(HexText(-1), "FFFF");
  EXPECT_EQ(HighByte(690), 2);
  // The second argument is the high byte already worked out: 690 - 2 * 256 = 178.
  EXPECT_EQ(LowByte(690, 2), 178);
  EXPECT_EQ(HighByte(255), 0);
  EXPECT_EQ(LowByte(255, 0), 255);
  // The quotient is rounded down, not toward zero, so -1 over 256 gives -1.
  EXPECT_EQ(HighByte(-1), -1);
  EXPECT_EQ(ZeroPad("7", 6), "000007");
  EXPECT_EQ(ZeroPad("B2", 2), "B2");
  EXPECT_EQ(ZeroPad(HexText(2), 2), "02");
  EXPECT_EQ(BlankPad("ABC", 5), "ABC  ");
  EXPECT_EQ(BlankPad("ABCDEF", 5), "ABCDEF");
}

TEST(TextNumbers, NumberOfTextReadsWhatFits) {
  struct Row {
    const char* text;
    double value;
  };
  // Reading stops at the first character that does not fit: "2E" has no exponent digits and gives
  // 2. A bare & means octal, so "&17" is 1 * 8 + 7 = 15.
  const Row rows[] = {
      {" 690", 690},   {"690/1", 690},   {"", 0},        {"X1", 0},       {"\t\n 12ab", 12},
      {"-5", -5},      {"+7", 7},        {"1.5", 1.5},   {"2E3", 2000},   {"2E", 2},
      {".5", 0.5},     {"-", 0},         {"&H1F", 31},   {"&B101", 5},    {"&O17", 15},
      {"&Q17", 15},    {"&17", 15},      {"&H", 0},      {"abcdef", 0},   {"000123", 123},
      {"12 3", 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_DOUBLE_EQ(NumberOfText(row.text), row.value);
  }
}

TEST(TextEdits, ReplaceCharAndTrimBlanks) {
  EXPECT_EQ(ReplaceChar("12:34", ":", ""), "1234");
  EXPECT_EQ(ReplaceChar("A B C", " ", ""), "ABC");
  // Only a pattern of one character is replaced; a longer or an empty one leaves the text as it
  // is.
  EXPECT_EQ(ReplaceChar("abc", "bc", ""), "abc");
  EXPECT_EQ(ReplaceChar("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceChar("a.b", ".", "--"), "a--b");
  EXPECT_EQ(ReplaceChar(std::string("a\0b", 3), std::string(1, '\0'), ""), "ab");
  EXPECT_EQ(TrimBlanks("  A B  "), "A B");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("\tA "), "\tA");
}

TEST(TextEdits, VisibleTextShowsControlBytesInCaretNotation) {
  // A control byte is shown as a caret and the byte with bit 40 hex flipped: 1B becomes [ and 7F
  // becomes ?.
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

}  // namespace
}  // namespace tarnvel
