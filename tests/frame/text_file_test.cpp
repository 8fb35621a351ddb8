#include "frame/text_file.h"

#include <gtest/gtest.h>

#include "frame/fatal_error.h"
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
  const Row rows[] = {
      {"A\r\n\nB\r\n", {"A", "B"}},
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"A\nB\r", {"A\nB"}},
      {"A\n\rB\r", {"A\n\rB"}},  // CR after a stored LF is an ordinary character
      {"X", {"X"}},
      {"", {}},
      {"A\r\x1A" "B\r", {"A"}},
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
  bytes += "\r\n" "tail";
  const auto lines = LinesOf(bytes);
  ASSERT_EQ(lines.size(), 65535 / 255 + 2);
  EXPECT_EQ(lines.back(), "tail");
}

}  // namespace
}  // namespace tarnvel
