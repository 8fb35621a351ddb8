#include "fidonet/inbound_packet.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel {
namespace {

using testing::Hex;

const std::string kClosing(2, '\0');

class InboundPacketTest : public ::testing::Test {
 protected:
  InboundPacketTest() {
    GatewayConfig config;
    config.BBSNET = "3";
    config.BBSNODE = "100";
    config.POINTNET = "3";
    config.POINTNODE = "105";
    setup_.Build(config, clock_, 0);
    header_.assign(setup_.PacketHeader.begin(), setup_.PacketHeader.end());
  }

  std::string Name() const { return (dir_ / "00030064.PKT").string(); }
  InboundPacket Begin() {
    return InboundPacket::Begin(
        Name(), setup_, [this](std::string_view name, std::string_view aside) {
          set_aside_ += std::string(name) + " -> " + std::string(aside) + "\n";
        });
  }

  testing::ScratchDir dir_;
  testing::FixedClock clock_{testing::kExampleTime};
  std::string set_aside_;  // what the packet told of packets set aside
  PacketSetup setup_;
  std::string header_;
};

// The packet is built beside its name, under a name no tosser takes, well
// formed at every moment; it appears under the packet name whole, or under
// another packet name when a tosser has not taken the last one yet. A packet
// there is never written into.
TEST_F(InboundPacketTest, ThePacketIsBuiltAsideAndAppearsWhole) {
  const std::string record = "RECORD";
  const std::string whole = header_ + record + record + kClosing;
  const std::string earlier = std::string(498, 'E') + kClosing;
  struct Row {
    const char* what;
    const char* there;  // under the packet name before the run; nullptr: nothing
    const char* left;   // under the building name, from a killed run; nullptr: nothing
  };
  const Row rows[] = {
      {"no packet", nullptr, nullptr},
      {"a packet of 500 bytes the tosser has not taken", "earlier", nullptr},
      {"an empty file", "", nullptr},
      {"a leftover shorter than a header", "short", nullptr},
      {"a packet a killed run began building", nullptr, "earlier"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& file : dir_.Files()) std::filesystem::remove(dir_ / file);
    auto bytes = [&](std::string_view which) {
      return which == "earlier" ? earlier : which == "short" ? std::string(30, 'x') : "";
    };
    if (row.there != nullptr) dir_.Write("00030064.PKT", bytes(row.there));
    if (row.left != nullptr) dir_.Write("00030064.PK$", bytes(row.left));
    InboundPacket packet = Begin();
    packet.Append(record);
    packet.WriteGathered();
    // Well formed at every moment, and nothing under a name a tosser takes.
    EXPECT_EQ(Hex(dir_.Read("00030064.PK$")), Hex(header_ + record + kClosing));
    packet.Append(record);
    packet.Finish();
    const std::string placed = packet.PutInPlace();
    EXPECT_FALSE(dir_.Exists("00030064.PK$"));
    if (row.there == nullptr) {
      EXPECT_EQ(placed, Name());
      EXPECT_EQ(Hex(dir_.Read("00030064.PKT")), Hex(whole));
      EXPECT_EQ(dir_.Files(), std::vector<std::string>{"00030064.PKT"});
    } else {
      // The one there stays as it was; the run's packet is a packet of its own.
      EXPECT_EQ(dir_.Read("00030064.PKT"), bytes(row.there));
      ASSERT_EQ(dir_.Files().size(), 2u);
      const std::vector<std::string> files = dir_.Files();
      const std::string other = files[0] == "00030064.PKT" ? files[1] : files[0];
      EXPECT_EQ(placed, (dir_ / other).string());
      EXPECT_EQ(other.size(), 12u);
      EXPECT_TRUE(other.ends_with(".PKT")) << other;
      EXPECT_EQ(Hex(dir_.Read(other)), Hex(whole));
    }
    EXPECT_EQ(set_aside_, "");
  }
}

TEST_F(InboundPacketTest, APacketWithNoMessageIsNotPutInPlace) {
  InboundPacket packet = Begin();
  packet.Finish();
  EXPECT_EQ(packet.PutInPlace(), "");
  EXPECT_TRUE(dir_.Files().empty());
  const std::string earlier = std::string(98, 'E') + kClosing;
  dir_.Write("00030064.PKT", earlier);
  InboundPacket again = Begin();
  again.Finish();
  EXPECT_EQ(again.PutInPlace(), "");
  EXPECT_EQ(dir_.Files(), std::vector<std::string>{"00030064.PKT"});
  EXPECT_EQ(dir_.Read("00030064.PKT"), earlier);
}

// Records gather in memory: the packet on file stays as it was, whole, until
// they go out together in one write that ends with the closing bytes, and
// its records end where the gathered ones do. A record with no room left in
// the buffer sends the ones before it out first.
TEST_F(InboundPacketTest, RecordsGatherAndGoOutTogether) {
  InboundPacket packet = Begin();
  packet.Append("ONE");
  packet.Append("TWO");
  EXPECT_EQ(Hex(dir_.Read("00030064.PK$")), Hex(header_ + kClosing));
  EXPECT_EQ(packet.closing_offset(), kEmptyPacketSize - 2 + 6);
  packet.WriteGathered();
  EXPECT_EQ(Hex(dir_.Read("00030064.PK$")), Hex(header_ + "ONETWO" + kClosing));
  const std::string most(platform::kGatheredRecordsSize - 100, 'M');
  packet.Append(most);
  EXPECT_EQ(dir_.Read("00030064.PK$").size(), header_.size() + 6 + 2);
  packet.Append(std::string(200, 'B'));
  EXPECT_TRUE(dir_.Read("00030064.PK$") == header_ + "ONETWO" + most + kClosing);
  packet.Finish();
  EXPECT_EQ(packet.PutInPlace(), Name());
  EXPECT_TRUE(dir_.Read("00030064.PKT") ==
              header_ + "ONETWO" + most + std::string(200, 'B') + kClosing);
}

// A rerun cuts the packet it was building back to where its records ended.
TEST_F(InboundPacketTest, ACutBackPacketGoesOnFromItsRecords) {
  dir_.Write("00030064.PK$", header_ + "ONE" + "TW");
  InboundPacket packet = InboundPacket::CutBack(Name(), kEmptyPacketSize - 2 + 3);
  EXPECT_EQ(Hex(dir_.Read("00030064.PK$")), Hex(header_ + "ONE" + kClosing));
  packet.Append("TWO");
  packet.Finish();
  EXPECT_EQ(packet.PutInPlace(), Name());
  EXPECT_EQ(Hex(dir_.Read("00030064.PKT")), Hex(header_ + "ONETWO" + kClosing));
}

TEST_F(InboundPacketTest, ADamagedPacketIsSetAsideAndANewOneBegun) {
  const std::string damaged[] = {std::string(58, 'H'), std::string(59, 'H'),
                                 std::string(99, 'M') + '\0', std::string(100, 'M')};
  const char* asides[] = {"00030064.BAD", "00030064.B01", "00030064.B02", "00030064.B03"};
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(asides[i]);
    set_aside_.clear();
    dir_.Write("00030064.PKT", damaged[i]);
    InboundPacket packet = Begin();
    packet.Append("R");
    packet.Finish();
    packet.PutInPlace();
    EXPECT_EQ(dir_.Read(asides[i]), damaged[i]);
    EXPECT_EQ(dir_.Read("00030064.PKT"), header_ + "R" + kClosing);
    EXPECT_EQ(set_aside_, Name() + " -> " + (dir_ / asides[i]).string() + "\n");
  }
}

// The file-size limit cuts a record short: the packet is cut back to where
// the record began and gets its closing bytes again.
TEST_F(InboundPacketTest, AFailedWriteLeavesTheEarlierPacketWhole) {
  EXPECT_EQ(testing::FailureCodeUnderSizeLimit(1024,
                                               [&] {
                                                 InboundPacket packet = Begin();
                                                 packet.Append(std::string(200, 'A'));
                                                 packet.WriteGathered();
                                                 packet.Append(std::string(2000, 'B'));
                                                 packet.WriteGathered();
                                               }),
            code::kDiskFull);
  EXPECT_EQ(Hex(dir_.Read("00030064.PK$")), Hex(header_ + std::string(200, 'A') + kClosing));
  EXPECT_FALSE(dir_.Exists("00030064.PKT"));
}

// A new packet whose header cannot be written (here a file-size limit stops
// it) holds nothing and is not left behind, where a tosser would set it aside
// as bad; nor is a leftover shorter than a header.
TEST_F(InboundPacketTest, ANewPacketThatCannotGetItsHeaderIsNotLeftBehind) {
  for (const std::string before : {"", "-", "short leftover"}) {
    SCOPED_TRACE(before);
    std::filesystem::remove(dir_ / "00030064.PK$");
    if (!before.empty()) dir_.Write("00030064.PK$", before == "-" ? std::string() : before);
    EXPECT_EQ(testing::FailureCodeUnderSizeLimit(30, [&] { Begin(); }), code::kDiskFull);
    EXPECT_FALSE(dir_.Exists("00030064.PK$"));
    EXPECT_FALSE(dir_.Exists("00030064.PKT"));
  }
}

}  // namespace
}  // namespace tarnvel
