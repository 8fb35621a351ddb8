#include "fidonet/message_id.h"

#include <gtest/gtest.h>

#include "ground/checksum.h"

namespace tarnvel {
namespace {

TEST(MessageId, Crc32OfKnownTexts) {
  struct Row {
    std::string_view text;
    std::uint32_t crc;
  };
  const Row rows[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string_view("\xFF\x80\x00\x01", 4), 0x6973F2FBu},  // high-bit bytes count as 128..255
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Crc32(row.text), row.crc);
  }
}

TEST(MessageId, LineIsAddressAndEightHexDigitsOfTheIdentity) {
  EXPECT_EQ(MessageIdLine("3:3/105", "123456789"), "\x01MSGID: 3:3/105 cbf43926");
  EXPECT_EQ(MessageIdLine("3:3/105", ""), "\x01MSGID: 3:3/105 00000000");
  // Leading zeros stay: always eight digits.
  const std::string line = MessageIdLine("3:3/105", "$107_XX1BBS");
  EXPECT_EQ(line.size(), std::string("\x01MSGID: 3:3/105 ").size() + 8);
  EXPECT_EQ(line, MessageIdLine("3:3/105", "$107_XX1BBS"));
  EXPECT_NE(line, MessageIdLine("3:3/105", "$108_XX1BBS"));
}

}  // namespace
}  // namespace tarnvel
