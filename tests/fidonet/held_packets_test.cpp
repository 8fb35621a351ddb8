/*
 * Exercises how mail held for a point is recognised, read and cleared away, from the words of a
 * packet header up to files on disk. The header tests call the word functions and JudgeHeader() on
 * bytes in memory. The others run a HeldPackets reader inside a scratch station, in the order
 * Open(), Read(), CloseHold(), Remove(), then look at the notes it gave, the parts it handed over
 * and the files left behind.
 */
#include "fidonet/held_packets.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "fidonet/hold_packet_builder.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "support/station.h"

namespace tarnvel {
namespace {

// The hold files below carry this address in hex: net 3 is 0003 and node 105 is 0069, hence
// 00030069.HUT.
constexpr NodeAddress kPoint{3, 105};

// What is not set here stays zero, so a row's verdict turns only on the fields it names. Net comes
// before node, as in kPoint.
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
  // 255 and 256 stand on either side of the step to a second byte; 65535 would come back as -1 if
  // the word were read as signed.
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
  // A known packet is excused the type and destination checks, but not the length or the password.
  // The short rows hold 57 of the 58 header bytes; the known one also lacks its password and is
  // still kShort, so length is judged first. A header with "secret" passes for "SECRET": letter
  // case does not count.
  const Row rows[] = {
      {"for the point", ours, false, "", PacketVerdict::kOurs},
      {"known, any destination", Header(2, 3, 200), true, "", PacketVerdict::kOurs},
      {"known, any type", Header(3, 3, 105), true, "", PacketVerdict::kOurs},
      {"another node", Header(2, 3, 200), false, "", PacketVerdict::kNotAPacket},
      {"another net", Header(2, 4, 105), false, "", PacketVerdict::kNotAPacket},
      {"another type", Header(0, 3, 105), false, "", PacketVerdict::kNotAPacket},
      {"net and node swapped", Header(2, 105, 3), false, "", PacketVerdict::kNotAPacket},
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
       PacketVerdict::kNotAPacket},
      {"a password where none is set", Header(2, 3, 105, "OTHER"), false, "", PacketVerdict::kOurs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(JudgeHeader(row.header, row.known_packet, kPoint, row.password), row.verdict);
  }
}

// A hold packet of two messages, with `password` in its header.
std::string HoldPacketWith(std::string_view password) {
  std::string packet =
      testing::HoldPacket({testing::PackedMessageBytes("XX2AB @ XX1BBS", "John Smith", "S", "T"),
                           testing::PackedMessageBytes("All", "Kim Lee", "S", "T")});
  const auto field = PasswordField(password);
  packet.replace(kPasswordOffset, kPasswordSize, std::string(field.begin(), field.end()));
  return packet;
}

struct Note {
  std::string words;
  bool logged;
  bool operator==(const Note&) const = default;
};

// The reader in a station of its own: what it tells the sysop and what it
// hands the pass, part by part.
class HeldPacketsStation {
 public:
  HeldPacketsStation() { std::filesystem::create_directory(dir / "OUT"); }

  // The file names are relative, so the reader works only while in_station is in force. Its
  // callback holds `this`: declare the reader after the station, so that it is destroyed first.
  HeldPackets Reader(std::string password, bool hold_flow = true) {
    return HeldPackets(
        HeldPlace{"OUT/00030069.HUT", "OUT/00030069.HLO", kPoint, std::move(password), hold_flow},
        [this](std::string_view words, bool logged) {
          notes.push_back({std::string(words), logged});
        });
  }
  // Reads each packet handed over to its end and notes its part with the number of messages it
  // gave. The hold packet is closed here, before a test goes on to Remove().
  void ReadAll(HeldPackets& held) {
    held.Read([this](HeldPart part, PackedMessageReader& reader) {
      int messages = 0;
      while (reader.ReadNext() != nullptr) ++messages;
      parts.emplace_back(part, messages);
    });
    held.CloseHold();
  }

  testing::ScratchDir dir;
  testing::ScopedWorkingDirectory in_station{dir.path()};
  std::vector<Note> notes;
  std::vector<std::pair<HeldPart, int>> parts;
};

TEST(HeldPackets, TellsTheSysopThroughItsCallbackAndHandsOverEachPacketWithItsPart) {
  HeldPacketsStation station;
  station.dir.Write("OUT/00030069.HUT", HoldPacketWith("OTHER"));
  station.dir.Write("OUT/a.pkt", HoldPacketWith("secret"));
  station.dir.Write("OUT/notes.txt", "not a packet\r\n");
  // Only the first line yields a packet. The second names no file, the third a file that is no
  // packet, and the last the first packet again in capitals, which must not be read twice.
  station.dir.Write("OUT/00030069.HLO",
                    "^OUT/a.pkt\r\nOUT/missing.pkt\r\nOUT/notes.txt\r\n^OUT/A.PKT\r\n");
  HeldPackets held = station.Reader("SECRET");
  ASSERT_TRUE(held.Open());  // the hold packet is set aside, the flow file still read
  EXPECT_EQ(held.hold_packet(), nullptr);
  station.ReadAll(held);
  EXPECT_TRUE(held.read_any());
  EXPECT_EQ(station.parts, (std::vector<std::pair<HeldPart, int>>{{HeldPart::kFlow, 2}}));
  // The repeated line leaves the flow file along with the first, although it was passed over.
  held.Remove();
  EXPECT_EQ(station.notes,
            (std::vector<Note>{
                {"Hold packet set aside as OUT/00030069.BAD (password mismatch)", true},
                {"Hold flow file names no file, line passed over: OUT/missing.pkt", true},
                {"Not a packet, left in the hold flow file: OUT/notes.txt", true},
                {"Hold flow file names a file already read, line passed over: OUT/A.PKT", true},
            }));
  // The lines read go, the others stay; the packet read goes as its line says.
  EXPECT_EQ(station.dir.Read("OUT/00030069.HLO"), "OUT/missing.pkt\r\nOUT/notes.txt\r\n");
  EXPECT_FALSE(station.dir.Exists("OUT/a.pkt"));
  EXPECT_TRUE(station.dir.Exists("OUT/00030069.BAD"));
}

TEST(HeldPackets, AHoldPacketWithoutAHeaderGoesWhenNothingElseIsRead) {
  for (const bool hold_flow : {false, true}) {
    SCOPED_TRACE(hold_flow ? "hold flow" : "no hold flow");
    HeldPacketsStation station;
    station.dir.Write("OUT/00030069.HUT", "short");
    HeldPackets held = station.Reader("", hold_flow);
    // True with the flow file allowed, even though this station holds none; false when the
    // headerless hold packet was all there was to read.
    EXPECT_EQ(held.Open(), hold_flow);
    // Without the flow file to read it stays until Remove(), which the pass
    // calls after its console line; with it, it goes before the journal opens.
    EXPECT_EQ(station.dir.Exists("OUT/00030069.HUT"), !hold_flow);
    // Runs even when Open() returned false: read_any() must then stay false.
    station.ReadAll(held);
    EXPECT_FALSE(held.read_any());
    held.Remove();
    EXPECT_FALSE(station.dir.Exists("OUT/00030069.HUT"));
    EXPECT_TRUE(station.notes.empty());
  }
}

TEST(HeldPackets, ADamagedHoldPacketIsSetAsideAtRemoveWithAConsoleNote) {
  HeldPacketsStation station;
  const std::string whole = HoldPacketWith("");
  // The ten bytes cut are the two closing ones and the last eight of the second message. The
  // header and the first message stay whole, so the packet still opens and hands over one message.
  station.dir.Write("OUT/00030069.HUT", whole.substr(0, whole.size() - 10));
  HeldPackets held = station.Reader("", false);
  ASSERT_TRUE(held.Open());
  ASSERT_NE(held.hold_packet(), nullptr);
  station.ReadAll(held);
  EXPECT_EQ(station.parts, (std::vector<std::pair<HeldPart, int>>{{HeldPart::kHold, 1}}));
  EXPECT_TRUE(station.notes.empty());  // nothing goes before the commit
  held.Remove();
  ASSERT_EQ(station.notes.size(), 1u);
  // rfind() from position 0 matches only at the start, so the reason inside the brackets is left
  // open.
  EXPECT_EQ(station.notes[0].words.rfind("Damaged hold packet set aside as OUT/00030069.BAD (", 0),
            0u);
  EXPECT_FALSE(station.notes[0].logged);  // shown only, as it always was
  EXPECT_TRUE(station.dir.Exists("OUT/00030069.BAD"));
}

}  // namespace
}  // namespace tarnvel
