/*
 * Checks that BulletinList, which finds qrelay.bbs in the current directory, holds a distribution
 * only when a line equals it byte for byte, counting case and trailing blanks.
 */
#include "radio/bulletin_list.h"

#include <gtest/gtest.h>

#include "support/station.h"

namespace tarnvel {
namespace {

TEST(BulletinList, LinesAreComparedWholeByteForByte) {
  testing::ScratchDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string bytes =
      "WW\r\nEU \r\nxxnet\r\n\r\n\x8E"
      "U\r\nWW\r\nLF1\nLF2\nTAB\t\r\n";
  // About 20 KB of extra lines; D2999 being held shows that the list is read well past its first
  // lines.
  for (int i = 0; i < 3000; ++i) bytes += "D" + std::to_string(i) + "\r\n";
  // The literal is split because \x1A followed directly by A would be read as one longer hex
  // escape.
  bytes +=
      "LATE\x1A"
      "AFTER\r\n";
  dir.Write("qrelay.bbs", bytes);
  BulletinList list;
  struct Row {
    const char* distribution;
    bool held;
  };
  const Row rows[] = {
      {"WW", true},
      {"ww", false},
      {"EU", false},
      {"EU ", true},
      {"XXNET", false},
      {"xxnet", true},
      {"", true},
      {"\x8E"
       "U",
       true},
      {"\x84"
       "U",
       false},
      {"LF1", true},  // LF line ends, as Linux editors write
      {"LF2", true},
      {"TAB\t", false},  // a control byte: matches nothing
      {"D2999", true},
      {"D3000", false},
      {"LATE", true},
      {"AFTER", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.distribution);
    EXPECT_EQ(list.Holds(row.distribution), row.held);
  }
  // The current directory belongs to the whole process, so later tests need it put back.
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace tarnvel
