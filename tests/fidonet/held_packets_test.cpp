#include "fidonet/held_packets.h"

#include <gtest/gtest.h>

#include <array>

#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"

namespace tarnvel {
namespace {

constexpr NodeAddress kPoint{3, 105};

std::string Header(long type, long dest_net, long dest_node, std::string_view password = {}) {
  std::array<std::uint8_t, kPacketHeaderSize> bytes{};
  PutWord(bytes, kPacketType, type);
  PutWord(bytes, kDestNet, dest_net);
  PutWord(bytes, kDestNode, dest_node);
  const auto field = PasswordField(password);
  std::copy(field.begin(), field.end(), bytes.begin() + kPasswordOffset);
  return {bytes.begin(), bytes.end()};
}

TEST(HeldPackets, GetWordReadsWhatPutWordWrote) {
  std::array<std::uint8_t, kPacketHeaderSize> bytes{};
  for (const long value : {0L, 1L, 255L, 256L, 32767L, 65535L}) {
    PutWord(bytes, kDestNet, value);
    EXPECT_EQ(GetWord(bytes, kDestNet), value);
  }
  // Low byte first.
  PutWord(bytes, kDestNode, 0x1234);
  EXPECT_EQ(bytes[kDestNode], 0x34);
  EXPECT_EQ(bytes[kDestNode + 1], 0x12);
}

TEST(HeldPackets, AHeaderIsJudgedByLengthTypeDestinationAndPassword) {
  struct Row {
    const char* what;
    std::string header;
    bool known_packet;  // by its name (".PKT") or its place (the hold packet, a bundle)
    const char* password;
    PacketVerdict verdict;
  };
  const std::string ours = Header(2, 3, 105);
  const Row rows[] = {
      {"for the point", ours, false, "", PacketVerdict::kOurs},
      {"known, any destination", Header(2, 3, 200), true, "", PacketVerdict::kOurs},
      {"known, any type", Header(3, 3, 105), true, "", PacketVerdict::kOurs},
      {"another node", Header(2, 3, 200), false, "", PacketVerdict::kOtherNode},
      {"another net", Header(2, 4, 105), false, "", PacketVerdict::kOtherNode},
      {"another type", Header(0, 3, 105), false, "", PacketVerdict::kNotAPacket},
      {"net and node swapped", Header(2, 105, 3), false, "", PacketVerdict::kOtherNode},
      {"a byte short, unknown", ours.substr(0, kPacketHeaderSize - 1), false, "",
       PacketVerdict::kNotAPacket},
      {"a byte short, known", ours.substr(0, kPacketHeaderSize - 1), true, "SECRET",
       PacketVerdict::kShort},
      {"empty, known", "", true, "", PacketVerdict::kShort},
      {"password carried", Header(2, 3, 105, "secret"), false, "SECRET", PacketVerdict::kOurs},
      {"password missing", ours, false, "SECRET", PacketVerdict::kOtherPassword},
      {"another password, known", Header(2, 3, 200, "OTHER"), true, "SECRET",
       PacketVerdict::kOtherPassword},
      // The destination decides first: a file that is no packet for the point
      // is never called one of another password.
      {"another password, another node", Header(2, 3, 200, "OTHER"), false, "SECRET",
       PacketVerdict::kOtherNode},
      {"another type, another node", Header(3, 3, 200), false, "", PacketVerdict::kNotAPacket},
      {"a password where none is set", Header(2, 3, 105, "OTHER"), false, "", PacketVerdict::kOurs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(JudgeHeader(row.header, row.known_packet, kPoint, row.password), row.verdict);
  }
}

}  // namespace
}  // namespace tarnvel
