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

// The digits are the low half of the SipHash under the station's key (the
// published vector: key 00 01 .. 0f, the 15 bytes 00 01 .. 0e, a129ca6149be45e5).
TEST(MessageId, LineIsAddressAndEightHexDigitsOfTheKeyedHash) {
  SipKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  std::string vector_text;
  for (int i = 0; i < 15; ++i) vector_text += static_cast<char>(i);
  EXPECT_EQ(MessageIdLine("3:3/105", vector_text, key), "\x01MSGID: 3:3/105 49be45e5");
  // Leading zeros stay: always eight digits.
  const std::string line = MessageIdLine("3:3/105", "$107_XX1BBS", key);
  EXPECT_EQ(line.size(), std::string("\x01MSGID: 3:3/105 ").size() + 8);
  EXPECT_EQ(line, MessageIdLine("3:3/105", "$107_XX1BBS", key));
  EXPECT_NE(line, MessageIdLine("3:3/105", "$108_XX1BBS", key));
  // Another station, another key: another MSGID for the same message.
  SipKey other = key;
  other[0] ^= 1;
  EXPECT_NE(line, MessageIdLine("3:3/105", "$107_XX1BBS", other));
}

// Two BIDs whose CRC-32 is the same (anyone can make such a pair) get two
// MSGIDs: a forged BID cannot take a genuine message's.
TEST(MessageId, BidsOfOneCrcGetTwoMsgids) {
  const std::string genuine = "$108_XX1BBS";
  const std::string forged = "$IOGGGIMOOEAA";
  ASSERT_EQ(Crc32(forged), Crc32(genuine));
  SipKey key{};
  key[3] = 0x5a;
  EXPECT_NE(MessageIdLine("3:3/105", forged, key), MessageIdLine("3:3/105", genuine, key));
}

}  // namespace
}  // namespace tarnvel
