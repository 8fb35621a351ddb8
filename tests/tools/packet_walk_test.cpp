// The packet walk of the sysop tools, in process: every cut of a whole
// packet, the type-2+ header, the attribute names, long fields and texts.

#include "tools/packet_walk.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fidonet/hold_packet_builder.h"
#include "support/station.h"

namespace tarnvel::tools {
namespace {

using testing::HoldPacket;
using testing::PackedMessageBytes;

// What one walk leaves behind once Next has run dry; state and damage are taken after the last
// message, because a cut can show up as late as the closing bytes.
struct Walked {
  std::vector<MessageView> messages;
  PacketState state;
  std::vector<Damage> damage;
  HeaderView header;
};

Walked Walk(const std::string& bytes) {
  std::istringstream in(bytes);
  PacketWalk walk(in);
  Walked walked;
  // The result is ignored on purpose of the cut test: with a header that is too short, Next must
  // still come back empty so that the loop below ends, and the state must tell of the damage.
  walk.ReadHeader();
  while (std::optional<MessageView> message = walk.Next()) walked.messages.push_back(*message);
  walked.state = walk.state();
  walked.damage = walk.damage();
  walked.header = walk.header();
  return walked;
}

TEST(PacketWalkTest, EveryCutOfTheExampleHoldPacketIsDamagedAndKeepsTheWholeMessagesBeforeIt) {
  const std::string packet =
      testing::ReadBytes(testing::SourceDir() / "examples/station/fido/out/00030069.hut");
  // The offsets below belong to exactly this packet, so a changed example stops the test here
  // instead of failing at hundreds of lengths.
  ASSERT_EQ(packet.size(), 765U);
  // Where each message ends: the next one's offset, then the closing 00 00.
  const std::size_t ends[] = {298, 428, 534, 646, 763};
  // Both ends count: length 0 has no header at all, and length 765 is the one uncut packet.
  for (std::size_t length = 0; length <= packet.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Walked walked = Walk(packet.substr(0, length));
    std::size_t whole = 0;
    // A message is whole once its last byte is in: length 297 gives 0, 298 gives 1 and 428 gives
    // 2. Lengths 763 and 764 hold all five messages yet are still damaged, as the closing 00 00 is
    // incomplete.
    for (std::size_t end : ends) whole += end <= length ? 1 : 0;
    EXPECT_EQ(walked.messages.size(), whole);
    EXPECT_EQ(walked.state, length == packet.size() ? PacketState::kWhole : PacketState::kDamaged);
    if (length < packet.size()) {
      ASSERT_EQ(walked.damage.size(), 1U);
      // The damage may be placed at the cut or before it, for instance where the broken message
      // starts, but never past the bytes there are.
      EXPECT_LE(walked.damage[0].offset, static_cast<std::int64_t>(length));
    }
  }
}

TEST(PacketWalkTest, ReadsTheFieldsOfAMessage) {
  const std::string text =
      "AREA:PACKET\r\x01MSGID: 3:3/100 1\r\n\x01PATH: 3/100\rText\rSEEN-BY: 3/100\r";
  std::string message = PackedMessageBytes("All @ WW", "John Smith", "Club news", text);
  // Bytes 10 and 11 of a packed message are its attribute word, low byte first, so these two make
  // 0x0181: bits 0, 7 and 8.
  message[10] = static_cast<char>(0x81);  // Private, KillSent
  message[11] = 0x01;                     // Local
  const Walked walked = Walk(HoldPacket({message}));
  ASSERT_EQ(walked.messages.size(), 1U);
  const MessageView& m = walked.messages[0];
  // The first message starts right behind the 58-byte packet header.
  EXPECT_EQ(m.offset, 58);
  EXPECT_EQ(m.orig_net, 3U);
  EXPECT_EQ(m.orig_node, 100U);
  EXPECT_EQ(m.dest_node, 105U);
  EXPECT_EQ(AttributeNames(m.attributes), "Private KillSent Local");
  EXPECT_EQ(m.to.kept, "All @ WW");
  EXPECT_EQ(m.from.kept, "John Smith");
  ASSERT_TRUE(m.area.has_value());
  EXPECT_EQ(m.area->kept, "PACKET");
  ASSERT_EQ(m.control.size(), 2U);  // the LF after a CR does not hide a control line
  EXPECT_EQ(m.control[0].kept, "MSGID: 3:3/100 1");
  EXPECT_EQ(m.control[1].kept, "PATH: 3/100");
  // The length counts the raw text, with the AREA and control lines and the LF that were also
  // picked out of it.
  EXPECT_EQ(m.text_length, text.size());
  EXPECT_EQ(walked.state, PacketState::kWhole);
}

TEST(PacketWalkTest, AttributeNamesCoverEveryBit) {
  const struct {
    unsigned attributes;
    std::string names;
  } rows[] = {
      {0x0000, "none"},
      {0x0001, "Private"},
      {0x0202, "Crash HoldForPickup"},
      {0x0400, "Unused10"},
      {0xF800, "FileRequest ReturnReceiptRequest IsReturnReceipt AuditRequest FileUpdateReq"}};
  for (const auto& row : rows) {
    // The trace prints the attribute word in decimal, so 0x0202 appears as 514.
    SCOPED_TRACE(row.attributes);
    EXPECT_EQ(AttributeNames(row.attributes), row.names);
  }
}

TEST(PacketWalkTest, TypeTwoPlusHeaderGivesZonesPointsAndTheWholeProductCode) {
  // A packet without messages is enough, since only header bytes are changed and read here.
  std::string packet = HoldPacket({});
  packet[24] = 0x34;  // product, low byte
  packet[25] = 1;     // revision major
  packet[26] = 'S';   // a password
  packet[40] = 0x00;  // capability word copy, high byte first
  packet[41] = 0x01;
  packet[42] = 0x12;  // product, high byte
  packet[43] = 7;     // revision minor
  // The word at 44 is low byte first and its copy at 40 high byte first; both read 0001, and that
  // agreement makes the header type 2+.
  packet[44] = 0x01;  // capability word 0001
  packet[46] = 2;     // orig zone
  packet[48] = 2;     // dest zone
  packet[50] = 5;     // orig point
  const HeaderView h = Walk(packet).header;
  EXPECT_TRUE(h.type_2plus);
  EXPECT_EQ(h.product, 0x1234U);
  EXPECT_EQ(h.revision_major, 1U);
  EXPECT_EQ(h.revision_minor, 7U);
  EXPECT_EQ(h.orig_zone, 2U);
  EXPECT_EQ(h.orig_point, 5U);
  EXPECT_EQ(h.dest_point, 0U);
  EXPECT_TRUE(h.password_set);

  // The copy now reads 0002 against 0001. The product's high byte and the origin point are still
  // in the packet, but must be ignored: 0x1234 becomes 0x34 and point 5 becomes 0.
  packet[41] = 0x02;  // the copies disagree: a plain type-2 header
  const HeaderView plain = Walk(packet).header;
  EXPECT_FALSE(plain.type_2plus);
  EXPECT_EQ(plain.product, 0x34U);
  EXPECT_EQ(plain.orig_point, 0U);
}

TEST(PacketWalkTest, LongFieldsAreCountedWholeAndKeptShortAndTheTextStreamsWhole) {
  const std::string long_name(1000, 'N');
  std::string text;
  // The lines add up to 18890 bytes: 6 for each of the 2000 lines besides its number, and 6890
  // digits.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r";
  const std::string packet = HoldPacket({PackedMessageBytes("All", long_name, "s", text)});
  std::istringstream in(packet);
  PacketWalk walk(in);
  ASSERT_TRUE(walk.ReadHeader());
  std::string streamed;
  const std::optional<MessageView> m =
      walk.Next([&](std::string_view bytes) { streamed += bytes; });
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->from.length, 1000U);
  EXPECT_EQ(m->from.kept.size(), kKeptFieldBytes);
  EXPECT_EQ(m->text_length, text.size());
  EXPECT_EQ(streamed, text);
  // This call meets the closing 00 00 in place of a message; the state is asked for only after it.
  EXPECT_FALSE(walk.Next().has_value());
  EXPECT_EQ(walk.state(), PacketState::kWhole);
}

}  // namespace
}  // namespace tarnvel::tools
