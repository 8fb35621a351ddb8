/*
 * Checks how a text file is cut into lines by DOS rules: CR ends a line, Ctrl-Z ends the text, and
 * a line over 255 characters comes in pieces. Callers loop on AtEnd and ReadTextLine;
 * continues_line then speaks of the piece just read, while ended_at_ctrl_z and TextAfterCtrlZ are
 * asked once the loop is done. Input is read in 64 KiB blocks, so some cases place a line end or a
 * tail across that edge.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kRole{"test file", 0};

std::vector<std::string> LinesOf(const std::string& bytes) {
  testing::ScratchDir dir;
  dir.Write("f.txt", bytes);
  TextFile file = TextFile::Open((dir / "f.txt").string(), kRole);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadTextLine());
  return lines;
}

TEST(ReadTextLine, LineEndRules) {
  using Lines = std::vector<std::string>;
  struct Row {
    std::string bytes;
    Lines lines;
  };
  // LFs before a line's first character are dropped, so A CR LF LF B gives A and B, but an LF
  // after text is stored. A NUL is stored too, which is why that row gives its lengths explicitly.
  const Row rows[] = {
      {"A\r\n\nB\r\n", {"A", "B"}},
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"A\nB\r", {"A\nB"}},
      {"A\n\rB\r", {"A\n\rB"}},  // CR after a stored LF is an ordinary character
      {"X", {"X"}},
      {"", {}},
      {"A\r\x1A"
       "B\r",
       {"A"}},
      {"\x1A", {}},
      {"AB\x1A\r", {"AB"}},
      {"\r\r", {"", ""}},
      {std::string("A\0B\r", 4), {std::string("A\0B", 3)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Hex(row.bytes));
    EXPECT_EQ(LinesOf(row.bytes), row.lines);
  }
}

using Lines = std::vector<std::string>;

TEST(ReadTextLine, LongLinesComeIn255CharacterPieces) {
  const Lines expected{std::string(255, 'a'), std::string(45, 'a'), "b"};
  EXPECT_EQ(LinesOf(std::string(300, 'a') + "\r\nb"), expected);
  // A piece that ends exactly before the CR leaves an empty line behind.
  EXPECT_EQ(LinesOf(std::string(255, 'c') + "\r\n"), (Lines{std::string(255, 'c'), ""}));
}

TEST(ReadTextLine, ReadingPastTheEndIsCode62) {
  testing::ScratchDir dir;
  dir.Write("f.txt", "X");
  TextFile file = TextFile::Open((dir / "f.txt").string(), kRole);
  EXPECT_EQ(file.ReadTextLine(), "X");
  EXPECT_TRUE(file.AtEnd());
  try {
    file.ReadTextLine();
    FAIL();
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, 62);
  }
}

TEST(ReadTextLine, LinesAcrossTheReadBlockBoundary) {
  // The CR of a line falls at the end of a 64 KiB block and its LF in the next.
  std::string bytes(65535, 'x');
  bytes +=
      "\r\n"
      "tail";
  const auto lines = LinesOf(bytes);
  // 65535 is 257 times 255, so there are 257 full pieces, then the empty rest before the CR, then
  // tail: 259 lines. An LF not dropped at the block edge would show up in front of tail.
  ASSERT_EQ(lines.size(), 65535 / 255 + 2);
  EXPECT_EQ(lines.back(), "tail");
}

TEST(ReadTextLine, APieceOfALongLineIsMarkedAsGoingOn) {
  testing::ScratchDir dir;
  dir.Write("f.txt", std::string(300, 'a') + "\r\n" + std::string(255, 'b') + "\r\nc\r\n" +
                         std::string(510, 'd'));
  TextFile file = TextFile::Open((dir / "f.txt").string(), kRole);
  std::vector<bool> goes_on;
  while (!file.AtEnd()) {
    file.ReadTextLine();
    goes_on.push_back(file.continues_line());
  }
  // a: 255 + 45; b: 255 and the empty rest before its CR; c; d: 255 + 255.
  EXPECT_EQ(goes_on, (std::vector<bool>{false, true, false, true, false, false, true}));
}

TEST(ReadTextLine, WhatStandsAfterACtrlZ) {
  struct Row {
    std::string bytes;
    bool at_ctrl_z;
    bool text_after;
  };
  // Further Ctrl-Z, NUL, blanks and line ends do not count as text. 70000 blanks exceed the
  // 65536-byte block, so the search has to read on to find the B.
  const Row rows[] = {
      {"A\r\n", false, false},
      {"A\r\n\x1A", true, false},
      {std::string("A\r\n\x1A\x1A\0 \r\n\n", 10), true, false},  // as DOS editors leave it
      {"A\r\n\x1A"
       "B",
       true, true},
      {"A\r\n\x1A\r\n\tB", true, true},
      {"\x1A"
       "SP X < Y\r\n",
       true, true},
      {"A\x1A" + std::string(70000, ' ') + "\x1A", true, false},
      {"A\x1A" + std::string(70000, ' ') + "B", true, true},  // past the first read block
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Hex(row.bytes.substr(0, 16)));
    testing::ScratchDir dir;
    dir.Write("f.txt", row.bytes);
    TextFile file = TextFile::Open((dir / "f.txt").string(), kRole);
    while (!file.AtEnd()) file.ReadTextLine();
    EXPECT_EQ(file.ended_at_ctrl_z(), row.at_ctrl_z);
    EXPECT_EQ(file.TextAfterCtrlZ(), row.text_after);
  }
}

}  // namespace
}  // namespace tarnvel
