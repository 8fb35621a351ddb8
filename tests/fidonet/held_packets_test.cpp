#include "fidonet/held_packets.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fidonet/hold_packet_builder.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "ground/text.h"
#include "support/record_lock.h"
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

  HeldPackets Reader(std::string password, bool hold_flow = true) {
    return HeldPackets(HeldPlace{"OUT/00030069.HUT",
                                 "OUT/00030069.CLM",
                                 "OUT/00030069.HLO",
                                 kPoint,
                                 std::move(password),
                                 hold_flow,
                                 {}},
                       [this](std::string_view words, bool logged) {
                         notes.push_back({std::string(words), logged});
                       });
  }
  void ReadAll(HeldPackets& held) {
    held.Read([this](HeldPart part, PackedMessageReader& reader) {
      int messages = 0;
      while (reader.ReadNext() != nullptr) ++messages;
      parts.emplace_back(part, messages);
    });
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
    EXPECT_EQ(held.Open(), hold_flow);
    // It stays, claimed, until Remove(), which the pass calls after its
    // console line.
    EXPECT_FALSE(station.dir.Exists("OUT/00030069.HUT"));
    EXPECT_TRUE(station.dir.Exists("OUT/00030069.CLM"));
    station.ReadAll(held);
    EXPECT_FALSE(held.read_any());
    held.Remove();
    EXPECT_FALSE(station.dir.Exists("OUT/00030069.CLM"));
    EXPECT_TRUE(station.notes.empty());
  }
}

// crashmail makes a hold packet empty and writes it a moment later, also
// while the gateway holds the busy flag (it checks the flag, then makes its
// own): the claim of an empty one is kept once it has been written.
TEST(HeldPackets, AHoldPacketATosserHadOnlyBegunIsKeptOnceWritten) {
  for (const bool hold_flow : {false, true}) {
    SCOPED_TRACE(hold_flow ? "hold flow" : "no hold flow");
    HeldPacketsStation station;
    station.dir.Write("OUT/00030069.HUT", "");
    HeldPackets held = station.Reader("", hold_flow);
    EXPECT_EQ(held.Open(), hold_flow);
    station.ReadAll(held);
    const std::string packet = HoldPacketWith("");
    std::ofstream(station.dir / "OUT/00030069.CLM", std::ios::binary | std::ios::app) << packet;
    held.Remove();
    EXPECT_TRUE(held.hold_kept());
    EXPECT_EQ(station.dir.Read("OUT/00030069.CLM"), packet);
    EXPECT_EQ(station.notes.size(), 1u);
  }
}

TEST(HeldPackets, ADamagedHoldPacketIsSetAsideAtRemoveWithALoggedNote) {
  HeldPacketsStation station;
  const std::string whole = HoldPacketWith("");
  station.dir.Write("OUT/00030069.HUT", whole.substr(0, whole.size() - 10));
  HeldPackets held = station.Reader("", false);
  ASSERT_TRUE(held.Open());
  ASSERT_NE(held.hold_packet(), nullptr);
  station.ReadAll(held);
  EXPECT_EQ(station.parts, (std::vector<std::pair<HeldPart, int>>{{HeldPart::kHold, 1}}));
  EXPECT_TRUE(station.notes.empty());  // nothing goes before the commit
  held.Remove();
  ASSERT_EQ(station.notes.size(), 1u);
  EXPECT_EQ(station.notes[0].words.rfind("Damaged hold packet set aside as OUT/00030069.BAD (", 0),
            0u);
  EXPECT_TRUE(station.notes[0].logged);  // the log names every set-aside
  EXPECT_TRUE(station.dir.Exists("OUT/00030069.BAD"));
}

// A file put under a listed name while the run reads is not the one read:
// "^" and "#" act only on the very file, by its device and inode.
TEST(HeldPackets, OnlyTheFileReadIsDeletedCutOrSetAsideAtTheEnd) {
  HeldPacketsStation station;
  const std::string whole = HoldPacketWith("");
  for (const char* name : {"OUT/a.pkt", "OUT/b.pkt", "OUT/c.pkt"}) station.dir.Write(name, whole);
  station.dir.Write("OUT/d.pkt", whole.substr(0, whole.size() - 10));  // damaged
  station.dir.Write("OUT/00030069.HLO", "^OUT/a.pkt\r\n#OUT/b.pkt\r\nOUT/d.pkt\r\n^OUT/c.pkt\r\n");
  HeldPackets held = station.Reader("");
  ASSERT_TRUE(held.Open());
  int packets = 0;
  held.Read([&](HeldPart part, PackedMessageReader& reader) {
    ASSERT_EQ(part, HeldPart::kFlow);
    while (reader.ReadNext() != nullptr) {
    }
    // While a.pkt, b.pkt and d.pkt are read, others take their names.
    if (++packets <= 3) {
      const std::string name = std::string("OUT/") + "abd"[packets - 1] + ".pkt";
      station.dir.Write(name + ".new", "the sysop's own file");
      std::filesystem::rename(station.dir / (name + ".new"), station.dir / name);
    }
  });
  held.Remove();
  EXPECT_EQ(packets, 4);
  for (const char* name : {"OUT/a.pkt", "OUT/b.pkt", "OUT/d.pkt"}) {
    EXPECT_EQ(station.dir.Read(name), "the sysop's own file") << name;
  }
  EXPECT_FALSE(station.dir.Exists("OUT/c.pkt"));
  EXPECT_FALSE(station.dir.Exists("OUT/d.BAD"));
  EXPECT_FALSE(station.dir.Exists("OUT/00030069.HLO"));
  EXPECT_EQ(station.notes,
            (std::vector<Note>{
                {"Listed file changed since it was read, left as it is: OUT/d.pkt", true},
                {"Listed file changed since it was read, left as it is: OUT/a.pkt", true},
                {"Listed file changed since it was read, left as it is: OUT/b.pkt", true}}));
}

// As crashmail adds to a packet it opened: over the closing 00 00, in the
// same file (the reader's descriptor sees it).
void AppendAsATosser(const std::filesystem::path& packet, const std::string& bytes) {
  std::fstream file(packet, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(packet)) - 2);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(HeldPackets, TheHoldPacketIsReadUnderItsClaimAndANewOneWaitsForTheNextRun) {
  HeldPacketsStation station;
  const std::string packet = HoldPacketWith("");
  station.dir.Write("OUT/00030069.HUT", packet);
  HeldPackets held = station.Reader("", false);
  ASSERT_TRUE(held.Open());
  EXPECT_FALSE(held.claim_left());
  EXPECT_FALSE(station.dir.Exists("OUT/00030069.HUT"));
  EXPECT_EQ(station.dir.Read("OUT/00030069.CLM"), packet);
  // A tosser that comes now starts a hold packet of its own.
  const std::string next = testing::HoldPacket(
      {testing::PackedMessageBytes("XX2AB @ XX1BBS", "John Smith", "Next", "T")});
  station.dir.Write("OUT/00030069.HUT", next);
  station.ReadAll(held);
  EXPECT_EQ(station.parts, (std::vector<std::pair<HeldPart, int>>{{HeldPart::kHold, 2}}));
  held.Remove();
  EXPECT_FALSE(held.hold_kept());
  EXPECT_FALSE(station.dir.Exists("OUT/00030069.CLM"));
  EXPECT_EQ(station.dir.Read("OUT/00030069.HUT"), next);
  EXPECT_TRUE(station.notes.empty());
}

TEST(HeldPackets, AClaimAStoppedRunLeftIsReadFirstAndTheHoldPacketBesideItWaits) {
  HeldPacketsStation station;
  const std::string claimed = HoldPacketWith("");
  const std::string next = testing::HoldPacket(
      {testing::PackedMessageBytes("XX2AB @ XX1BBS", "John Smith", "Next", "T")});
  station.dir.Write("OUT/00030069.CLM", claimed);
  station.dir.Write("OUT/00030069.HUT", next);
  HeldPackets held = station.Reader("", false);
  ASSERT_TRUE(held.Open());
  EXPECT_TRUE(held.claim_left());
  station.ReadAll(held);
  EXPECT_EQ(station.parts, (std::vector<std::pair<HeldPart, int>>{{HeldPart::kHold, 2}}));
  held.Remove();
  EXPECT_FALSE(station.dir.Exists("OUT/00030069.CLM"));
  EXPECT_EQ(station.dir.Read("OUT/00030069.HUT"), next);
  EXPECT_EQ(station.notes, (std::vector<Note>{{"Hold packet waits for the next run, the claimed "
                                               "one of a stopped run goes first: OUT/00030069.HUT",
                                               true}}));
}

// A tosser that opened the hold packet before the claim appends to the
// claim: between the reading and the read-on its messages go in this run;
// after the read-on the claim stays, its new messages the next run's.
TEST(HeldPackets, MessagesAppendedToTheClaimAreReadOnOrLeftForTheNextRun) {
  const std::string one_more =
      testing::PackedMessageBytes("XX2AB @ XX1BBS", "Ann Lee", "More", "T");
  enum class When { kBeforeReadOn, kAfterReadOn, kNever };
  struct Row {
    const char* what;
    std::string appended;  // over the closing 00 00
    When when;
    int read_on;  // messages the read-on found
    bool kept;
  };
  const Row rows[] = {
      {"a message before the read-on", one_more + std::string(2, '\0'), When::kBeforeReadOn, 1,
       false},
      {"two messages before the read-on", one_more + one_more + std::string(2, '\0'),
       When::kBeforeReadOn, 2, false},
      {"a message after the read-on", one_more + std::string(2, '\0'), When::kAfterReadOn, 0, true},
      // The tosser has written half a message: it is no damage, it waits.
      {"half a message before the read-on", one_more.substr(0, one_more.size() / 2),
       When::kBeforeReadOn, 0, true},
      {"nothing appended", "", When::kNever, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HeldPacketsStation station;
    const std::string packet = HoldPacketWith("");
    station.dir.Write("OUT/00030069.HUT", packet);
    HeldPackets held = station.Reader("", false);
    ASSERT_TRUE(held.Open());
    station.ReadAll(held);
    const auto claim = station.dir / "OUT/00030069.CLM";
    if (row.when == When::kBeforeReadOn) AppendAsATosser(claim, row.appended);
    int read_on = 0;
    held.ReadOn([&](HeldPart part, PackedMessageReader& reader) {
      EXPECT_EQ(part, HeldPart::kHold);
      while (reader.ReadNext() != nullptr) ++read_on;
    });
    if (row.when == When::kAfterReadOn) AppendAsATosser(claim, row.appended);
    EXPECT_EQ(read_on, row.read_on);
    held.Remove();
    EXPECT_EQ(held.hold_kept(), row.kept);
    EXPECT_EQ(station.dir.Exists("OUT/00030069.CLM"), row.kept);
    EXPECT_FALSE(station.dir.Exists("OUT/00030069.BAD"));
    if (row.kept) {
      EXPECT_EQ(station.dir.Read("OUT/00030069.CLM"),
                packet.substr(0, packet.size() - 2) + row.appended);
      EXPECT_EQ(station.notes, (std::vector<Note>{{"Hold packet grew after it was read, what came "
                                                   "since waits for the next run: "
                                                   "OUT/00030069.CLM",
                                                   true}}));
    } else {
      EXPECT_TRUE(station.notes.empty());
    }
  }
}

TEST(HeldPackets, BytesAfterTheClosingThatHoldNoMessageAreNoGrowth) {
  HeldPacketsStation station;
  station.dir.Write("OUT/00030069.HUT", HoldPacketWith("") + std::string(6, '\0'));
  HeldPackets held = station.Reader("", false);
  ASSERT_TRUE(held.Open());
  station.ReadAll(held);
  int read_on = 0;
  held.ReadOn([&](HeldPart, PackedMessageReader& reader) {
    while (reader.ReadNext() != nullptr) ++read_on;
  });
  EXPECT_EQ(read_on, 0);
  held.Remove();
  EXPECT_FALSE(held.hold_kept());
  EXPECT_FALSE(station.dir.Exists("OUT/00030069.CLM"));
}

// ifmail holds an fcntl write lock on a packet or flow file while it
// writes: with either locked, nothing is claimed, read or changed.
TEST(HeldPackets, AHoldPacketOrFlowFileLockedByAWriterLeavesEverythingAsItIs) {
  for (const char* locked : {"OUT/00030069.HUT", "OUT/00030069.HLO", "OUT/00030069.CLM"}) {
    SCOPED_TRACE(locked);
    HeldPacketsStation station;
    const std::string packet = HoldPacketWith("");
    const bool claim = std::string(locked).ends_with(".CLM");
    station.dir.Write(claim ? "OUT/00030069.CLM" : "OUT/00030069.HUT", packet);
    station.dir.Write("OUT/a.pkt", packet);
    station.dir.Write("OUT/00030069.HLO", "^OUT/a.pkt\r\n");
    const testing::ForeignRecordLock writer(station.dir / locked);
    HeldPackets held = station.Reader("");
    EXPECT_FALSE(held.Open());
    EXPECT_EQ(held.locked(), UpperCase(locked) + " locked by pid " + std::to_string(writer.pid()));
    EXPECT_EQ(held.hold_packet(), nullptr);
    EXPECT_EQ(station.dir.Read(claim ? "OUT/00030069.CLM" : "OUT/00030069.HUT"), packet);
    EXPECT_EQ(station.dir.Exists("OUT/00030069.CLM"), claim);
    EXPECT_EQ(station.dir.Read("OUT/00030069.HLO"), "^OUT/a.pkt\r\n");
    EXPECT_TRUE(station.notes.empty());
  }
}

// Its lock is the open file's: the journal's marks open and close the
// flow file and the hold packet again, which would drop a process's lock.
TEST(HeldPackets, TheLocksHoldWhileOtherDescriptorsOfTheFilesClose) {
  HeldPacketsStation station;
  station.dir.Write("OUT/00030069.HUT", HoldPacketWith(""));
  station.dir.Write("OUT/00030069.HLO", "");
  HeldPackets held = station.Reader("");
  ASSERT_TRUE(held.Open());
  for (const char* name : {"OUT/00030069.CLM", "OUT/00030069.HLO"}) {
    std::ifstream(station.dir / name).close();
    EXPECT_FALSE(testing::OthersCanLock(station.dir / name)) << name;
  }
  station.ReadAll(held);
  held.Remove();
  EXPECT_FALSE(station.dir.Exists("OUT/00030069.CLM"));
}

}  // namespace
}  // namespace tarnvel
