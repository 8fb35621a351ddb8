#include "fidonet/held_packets.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "fidonet/hold_packet_builder.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "support/scratch_dir.h"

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

// A file put under a listed name while the run reads is not the one read:
// "^" and "#" act only on the very file, by its device and inode.
TEST(HeldPackets, OnlyTheFileReadIsDeletedOrCutAtTheEnd) {
  testing::ScratchDir dir;
  const std::string packet =
      testing::HoldPacket({testing::PackedMessageBytes("All @ WW", "John Smith", "S", "T\r")});
  dir.Write("a.pkt", packet);
  dir.Write("b.pkt", packet);
  dir.Write("c.pkt", packet);
  const std::string a = (dir / "a.pkt").string();
  const std::string b = (dir / "b.pkt").string();
  const std::string c = (dir / "c.pkt").string();
  dir.Write("00030069.hlo", "^" + a + "\r\n#" + b + "\r\n^" + c + "\r\n");
  std::vector<std::string> notes;
  HeldPackets held(
      HeldPlace{
          (dir / "00030069.hut").string(), (dir / "00030069.hlo").string(), kPoint, "", true, {}},
      [&notes](std::string_view words, bool) { notes.emplace_back(words); });
  ASSERT_TRUE(held.Open());
  int packets = 0;
  held.Read([&](HeldPart part, PackedMessageReader&) {
    ASSERT_EQ(part, HeldPart::kFlow);
    // While a.pkt and b.pkt are read, others take their names.
    if (++packets <= 2) {
      const std::string name = packets == 1 ? "a.pkt" : "b.pkt";
      dir.Write(name + ".new", "the sysop's own file");
      std::filesystem::rename(dir / (name + ".new"), dir / name);
    }
  });
  held.CloseHold();
  held.Remove();
  EXPECT_EQ(packets, 3);
  EXPECT_EQ(dir.Read("a.pkt"), "the sysop's own file");
  EXPECT_EQ(dir.Read("b.pkt"), "the sysop's own file");
  EXPECT_FALSE(dir.Exists("c.pkt"));
  EXPECT_FALSE(dir.Exists("00030069.hlo"));
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Listed file changed since it was read, left as it is: " + a,
                       "Listed file changed since it was read, left as it is: " + b}));
}

}  // namespace
}  // namespace tarnvel
