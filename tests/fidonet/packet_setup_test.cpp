/*
 * Checks what PacketSetup makes of four address texts and a clock: the packet header, the message
 * prefix and two file names. BuildWith puts the texts into a GatewayConfig, runs Build against a
 * fixed clock and returns the filled setup, so each test states only inputs and expected bytes.
 * Addresses outside the range end in a FatalFailure, which the last test catches.
 */
#include "fidonet/packet_setup.h"

#include <gtest/gtest.h>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel {
namespace {

std::string Bytes(const auto& array) { return std::string(array.begin(), array.end()); }

PacketSetup BuildWith(const char* point_net, const char* point_node, const char* bbs_net,
                      const char* bbs_node, platform::ClockReading when = testing::kExampleTime) {
  GatewayConfig config;
  config.POINTNET = point_net;
  config.POINTNODE = point_node;
  config.BBSNET = bbs_net;
  config.BBSNODE = bbs_node;
  testing::FixedClock clock(when);
  PacketSetup setup;
  setup.Build(config, clock, 0);
  return setup;
}

TEST(PacketSetup, HeaderPrefixAndNamesOfTheWorkedExample) {
  const PacketSetup setup = BuildWith("32001", "5", "640", "2");
  // Numbers stand low byte first: 1992 is 07C8 and is written C8 07, net 32001 is 7D01 and is
  // written 01 7D. Months count from zero, so 0B is December.
  EXPECT_EQ(
      testing::Hex(Bytes(setup.PacketHeader)),
      testing::Hex(testing::FromHex("05 00 02 00 C8 07 0B 00 15 00 0B 00 16 00 21 00 00 00 02 00 "
                                    "01 7D 80 02") +
                   std::string(34, '\0')));
  EXPECT_EQ(testing::Hex(Bytes(setup.MessagePrefix)), "02 00 05 00 02 00 01 7D 80 02");
  EXPECT_EQ(setup.inbound_packet_name, "02800002.PKT");
  EXPECT_EQ(setup.hold_packet_name, "7D010005.HUT");
}

TEST(PacketSetup, NamesOfEdgeValues) {
  EXPECT_EQ(BuildWith("255", "256", "1234", "32767").hold_packet_name, "00FF0100.HUT");
  EXPECT_EQ(BuildWith("255", "256", "1234", "32767").inbound_packet_name, "04D27FFF.PKT");
  EXPECT_EQ(BuildWith("", "", "", "").inbound_packet_name, "00000000.PKT");
  EXPECT_EQ(BuildWith("", "", "", "").hold_packet_name, "00000000.HUT");
  EXPECT_EQ(BuildWith(" 640", "640/2", "x", "2").hold_packet_name, "02800280.HUT");
}

TEST(PacketSetup, JanuaryIsMonthZero) {
  const PacketSetup setup = BuildWith("1", "1", "1", "1", {2027, 1, 1, 0, 0, 0});
  EXPECT_EQ(setup.PacketHeader[kMonth], 0);
  EXPECT_EQ(setup.PacketHeader[kMonth + 1], 0);
  EXPECT_EQ(setup.PacketHeader[kYear], 0xEB);
  EXPECT_EQ(setup.PacketHeader[kYear + 1], 0x07);
}

TEST(PacketSetup, AddressesOutsideTheRangeEndTheRun) {
  struct Row {
    const char* value;
    int code;
  };
  // The 16-bit range outranks the sign: -32768 still fits and gives 5 as a negative address, while
  // -40000 does not fit and gives 6.
  for (const Row& row :
       {Row{"-1", 5}, Row{"-32768", 5}, Row{"32768", 6}, Row{"70000", 6}, Row{"-40000", 6}}) {
    SCOPED_TRACE(row.value);
    try {
      BuildWith("1", "1", row.value, "1");
      FAIL();
    } catch (const FatalFailure& failure) {
      EXPECT_EQ(failure.code, row.code);
      EXPECT_EQ(failure.location, 2);
    }
  }
}

}  // namespace
}  // namespace tarnvel
