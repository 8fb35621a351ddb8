// The tests' own packet writer and walk, which other tests take as the truth
// about the layout: a round trip with words of the high bit set, every cut of
// a whole packet, the damaged ends, and the standard's field limits.

#include "support/fts_packet.h"

#include <gtest/gtest.h>

#include "support/file_bytes.h"

namespace tarnvel::testing {
namespace {

// Words above 0x7FFF and characters above 0x7F show up any sign extension on the way out or back.
// With a subject of three letters the message takes 74 bytes: 14 of words, then 20, 9, 7, 4 and 20
// for the fields with their NULs.
PackedMessage Message(unsigned node, const std::string& subject) {
  return {.orig_node = node,
          .dest_node = 0xFFFF,
          .orig_net = 0x8003,
          .dest_net = 3,
          .attribute = 0x8101,
          .cost = 0xFF00,
          .date = "21 Dec 92  11:22:33",
          .to = "All @ WW",
          .from = "J\x81rgen",
          .subject = subject,
          .text = "AREA:PACKET\r\xE1 text\r"};
}

// The first message starts at 58, the second at 132 and the closing at 206, which makes 208 bytes
// in all. Month 11 is December, as months count from 0.
std::string Packet() {
  return PacketHeaderBytes({.orig_node = 100,
                            .dest_node = 105,
                            .orig_net = 3,
                            .dest_net = 3,
                            .year = 1992,
                            .month = 11,
                            .day = 21,
                            .orig_zone = 3,
                            .dest_zone = 3}) +
         PackedMessageBytes(Message(0x80FF, "One")) + PackedMessageBytes(Message(1, "Two")) +
         ClosingBytes();
}

TEST(FtsPacket, WrittenBytesWalkBackFieldForField) {
  const std::string packet = Packet();
  // Literal bytes pin the offsets and the byte order, which a round trip alone could not: 64 00 is
  // node 100, C8 07 the year 1992, and 02 00 at offset 18 the packet type.
  EXPECT_EQ(Hex(packet.substr(0, 24)),
            "64 00 69 00 C8 07 0B 00 15 00 00 00 00 00 00 00 00 00 02 00 03 00 03 00");
  EXPECT_EQ(Hex(packet.substr(kPacketHeaderSize, kMessageHeaderSize)),
            "02 00 FF 80 FF FF 03 80 03 00 01 81 00 FF");
  const WalkedPacket walk = WalkPacket(packet);
  ASSERT_TRUE(walk.whole()) << walk.Problem();
  EXPECT_EQ(walk.Problem(), "");
  EXPECT_EQ(walk.header.year, 1992U);
  EXPECT_EQ(walk.header.dest_zone, 3U);
  ASSERT_EQ(walk.messages.size(), 2U);
  const WalkedMessage& first = walk.messages[0];
  EXPECT_EQ(first.offset, kPacketHeaderSize);
  EXPECT_EQ(first.orig_node, 0x80FFU);
  EXPECT_EQ(first.dest_node, 0xFFFFU);
  EXPECT_EQ(first.orig_net, 0x8003U);
  EXPECT_EQ(first.attribute, 0x8101U);
  EXPECT_EQ(first.cost, 0xFF00U);
  EXPECT_EQ(first.from, "J\x81rgen");
  EXPECT_EQ(first.text, "AREA:PACKET\r\xE1 text\r");
  // The node number does not change a message's size, so any node will do for measuring the first
  // one.
  EXPECT_EQ(walk.messages[1].offset,
            kPacketHeaderSize + PackedMessageBytes(Message(0, "One")).size());
  EXPECT_EQ(walk.messages[1].subject, "Two");
}

TEST(FtsPacket, EveryCutIsNotWholeAndKeepsTheMessagesBeforeIt) {
  const std::string packet = Packet();
  const std::size_t second = kPacketHeaderSize + PackedMessageBytes(Message(0, "One")).size();
  const std::size_t closing = packet.size() - 2;
  for (std::size_t length = 0; length < packet.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const WalkedPacket walk = WalkPacket(packet.substr(0, length));
    EXPECT_FALSE(walk.whole());
    EXPECT_NE(walk.Problem(), "");
    // A message counts as soon as its last NUL is in: none below length 132, one from 132, two
    // from 206.
    const std::size_t whole = (length >= second ? 1U : 0U) + (length >= closing ? 1U : 0U);
    EXPECT_EQ(walk.messages.size(), whole);
    // Less than a type word after a whole message: the closing 00 00 is missing.
    const bool at_boundary =
        length - kPacketHeaderSize < 2 || length - second < 2 || length >= closing;
    // The header case has to come first. Below a boundary the unsigned subtractions above wrap to
    // huge values, so they do not pass for "less than 2". Lengths 58 and 59 thus expect
    // kNoClosing, while 60 holds a type word and expects kCutMessage.
    const PacketEnd expected = length < kPacketHeaderSize ? PacketEnd::kCutHeader
                               : at_boundary              ? PacketEnd::kNoClosing
                                                          : PacketEnd::kCutMessage;
    EXPECT_EQ(walk.end, expected);
  }
}

TEST(FtsPacket, DamagedEndsAndFieldLimits) {
  const std::string whole = Packet();
  // Without its closing, the packet can go on with something else where a type word belongs.
  const std::string body = whole.substr(0, whole.size() - 2);
  // Low byte first, 03 01 is 0x0103, or 259. The walk stops at that word and does not look at the
  // bytes behind it.
  const WalkedPacket unknown = WalkPacket(body + std::string("\x03\x01", 2) + "junk");
  EXPECT_EQ(unknown.end, PacketEnd::kUnknownType);
  EXPECT_EQ(unknown.type, 0x0103U);
  EXPECT_EQ(unknown.Problem(), "message type 259 at offset " + std::to_string(body.size()));
  const WalkedPacket after = WalkPacket(whole + "x");
  EXPECT_EQ(after.end, PacketEnd::kBytesAfterClose);
  // Extra bytes make the packet not whole, but the messages before the closing are kept.
  EXPECT_EQ(after.messages.size(), 2U);

  struct Row {
    PackedMessage message;
    std::string over;
  };
  // Each limited field is at its longest here: 71 for the subject, 35 for both names, and the date
  // at exactly 19.
  PackedMessage fits = Message(1, std::string(71, 's'));
  fits.to = std::string(35, 't');
  fits.from = std::string(35, 'f');
  // Changes a copy of the message that fits, so each row breaks one limit only and the name
  // returned can come from no other field.
  const auto with = [&fits](auto change) {
    PackedMessage message = fits;
    change(message);
    return message;
  };
  const Row rows[] = {
      {fits, ""},
      {with([](PackedMessage& m) { m.date.pop_back(); }), "date"},
      {with([](PackedMessage& m) { m.date += ' '; }), "date"},
      {with([](PackedMessage& m) { m.to += 't'; }), "To"},
      {with([](PackedMessage& m) { m.from += 'f'; }), "From"},
      {with([](PackedMessage& m) { m.subject += 's'; }), "subject"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.over);
    EXPECT_EQ(FieldOverLimit(row.message), row.over);
  }
}

}  // namespace
}  // namespace tarnvel::testing
