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

TEST_F(InboundPacketTest, RecordsGoWhereTheClosingBytesWere) {
  const std::string record = "RECORD";
  const std::string earlier = std::string(498, 'E') + kClosing;
  const std::string old_header = std::string(58, 'H');
  struct Row {
    const char* what;
    bool exists;
    std::string before;
    std::string after;  // Begin, two records, End
  };
  const Row rows[] = {
      {"no packet", false, "", header_ + record + record + kClosing},
      {"an empty file", true, "", header_ + record + record + kClosing},
      {"a leftover shorter than a header", true, std::string(30, 'x'),
       header_ + record + record + kClosing},
      {"a packet of 500 bytes", true, earlier, earlier.substr(0, 498) + record + record + kClosing},
      {"a packet with no message", true, old_header + kClosing,
       old_header + record + record + kClosing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(Name());
    if (row.exists) dir_.Write("00030064.PKT", row.before);
    InboundPacket packet = Begin();
    // Well formed from the start: a run that stops here leaves a packet.
    EXPECT_EQ(dir_.Read("00030064.PKT").substr(dir_.Read("00030064.PKT").size() - 2), kClosing);
    packet.Append(record);
    EXPECT_EQ(Hex(dir_.Read("00030064.PKT")),
              Hex(row.after.substr(0, row.after.size() - record.size() - 2) + kClosing));
    packet.Append(record);
    packet.End();
    EXPECT_EQ(Hex(dir_.Read("00030064.PKT")), Hex(row.after));
    EXPECT_EQ(set_aside_, "");
  }
}

TEST_F(InboundPacketTest, APacketWithNoMessageIsDeletedAtTheEnd) {
  Begin().End();
  EXPECT_FALSE(dir_.Exists("00030064.PKT"));
  dir_.Write("00030064.PKT", std::string(58, 'H') + kClosing);  // left by an earlier run
  Begin().End();
  EXPECT_FALSE(dir_.Exists("00030064.PKT"));
  const std::string earlier = std::string(98, 'E') + kClosing;
  dir_.Write("00030064.PKT", earlier);
  Begin().End();
  EXPECT_EQ(dir_.Read("00030064.PKT"), earlier);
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
    packet.End();
    EXPECT_EQ(dir_.Read(asides[i]), damaged[i]);
    EXPECT_EQ(dir_.Read("00030064.PKT"), header_ + "R" + kClosing);
    EXPECT_EQ(set_aside_, Name() + " -> " + (dir_ / asides[i]).string() + "\n");
  }
}

// The file-size limit cuts a record short: the packet is cut back to where
// the record began and gets its closing bytes again.
TEST_F(InboundPacketTest, AFailedWriteLeavesTheEarlierPacketWhole) {
  const std::string earlier = std::string(498, 'E') + kClosing;
  dir_.Write("00030064.PKT", earlier);
  EXPECT_EQ(testing::FailureCodeUnderSizeLimit(1024,
                                               [&] {
                                                 InboundPacket packet = Begin();
                                                 packet.Append(std::string(200, 'A'));
                                                 packet.Append(std::string(2000, 'B'));
                                               }),
            code::kDiskFull);
  EXPECT_EQ(Hex(dir_.Read("00030064.PKT")),
            Hex(earlier.substr(0, 498) + std::string(200, 'A') + kClosing));
}

// A new packet whose header cannot be written (here a file-size limit stops
// it) holds nothing and is not left behind, where a tosser would set it aside
// as bad; nor is a leftover shorter than a header.
TEST_F(InboundPacketTest, ANewPacketThatCannotGetItsHeaderIsNotLeftBehind) {
  for (const std::string before : {"", "-", "short leftover"}) {
    SCOPED_TRACE(before);
    std::filesystem::remove(Name());
    if (!before.empty()) dir_.Write("00030064.PKT", before == "-" ? std::string() : before);
    EXPECT_EQ(testing::FailureCodeUnderSizeLimit(30, [&] { Begin(); }), code::kDiskFull);
    EXPECT_FALSE(dir_.Exists("00030064.PKT"));
  }
}

}  // namespace
}  // namespace tarnvel
