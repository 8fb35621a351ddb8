#include "fidonet/packed_message_writer.h"

#include <gtest/gtest.h>

#include "settings/control_file.h"
#include "support/station.h"

namespace tarnvel {
namespace {

// The settings of the worked example: BBS 3/100, gateway 3/105.
struct Example {
  Example() {
    config.BBSNET = "3";
    config.BBSNODE = "100";
    config.POINTNET = "3";
    config.POINTNODE = "105";
    config.AREA = "PACKET";
    config.ORIGIN = "CLUB GATEWAY";
    config.FIDONODE = "3:3/105";
    DeriveSettings(config);
    setup.Build(config, clock, 0);
  }
  GatewayConfig config;
  testing::FixedClock clock{testing::kExampleTime};
  PacketSetup setup;
};

OutgoingMessage WorkedMessage() {
  return OutgoingMessage{"John Smith", "CALL1@BBS1", "Meeting", "20 Dec 92  15:02:00",
                         "See you there.\r\n", kOrdinaryAttributes};
}

TEST(PackedMessageWriter, TheWorkedExampleByteForByte) {
  Example example;
  const auto record = BuildPackedMessage(WorkedMessage(), example.config, example.setup,
                                         example.config.AreaLine);
  ASSERT_TRUE(record);
  const std::string expected = testing::FromHex("02 00 69 00 64 00 03 00 03 00 00 00 00 00") +
                               std::string("20 Dec 92  15:02:00\0John Smith\0CALL1@BBS1\0Meeting\0", 50) +
                               "AREA:PACKET\r\nSee you there.\r\n\r\n--- Tarnvel v1.05 \r\n"
                               " * Origin: CLUB GATEWAY (3:3/105)\r\nSEEN-BY: 3/100 105\r\n" +
                               std::string(1, '\0');
  EXPECT_EQ(testing::Hex(*record), testing::Hex(expected));
}

TEST(PackedMessageWriter, RoutedPrefixAndNoAreaLine) {
  Example example;
  example.config.BBSNET = "4";
  example.config.BBSNODE = "300";
  example.setup.Build(example.config, example.clock, 0);
  OutgoingMessage message = WorkedMessage();
  message.attributes = kRoutedAttributes;
  const auto record = BuildPackedMessage(message, example.config, example.setup, "");
  ASSERT_TRUE(record);
  EXPECT_EQ(testing::Hex(record->substr(0, 14)), "02 00 69 00 2C 01 03 00 04 00 A1 00 00 00");
  EXPECT_NE(record->find(std::string("Meeting\0\r\nSee you there.", 24)), std::string::npos);
}

TEST(PackedMessageWriter, OnlyTheTotalCountsForTheLengthLimit) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  message.body = std::string(4922, 'x') + "\r\n";  // 4924 with its CR LF: 4999 with the trailer
  EXPECT_TRUE(BuildPackedMessage(message, example.config, example.setup, ""));
  message.body = std::string(4923, 'x') + "\r\n";
  EXPECT_FALSE(BuildPackedMessage(message, example.config, example.setup, ""));
}

TEST(PackedMessageWriter, NoBodyGivesAreaLineThenTheSeparator) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  message.body.clear();
  const auto record = BuildPackedMessage(message, example.config, example.setup, "AREA:PACKET");
  ASSERT_TRUE(record);
  EXPECT_NE(record->find(std::string("Meeting\0AREA:PACKET\r\n\r\n--- ", 27)), std::string::npos);
}

TEST(PackedMessageWriter, HeaderStringsFitTheirFieldsWithTheNul) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  message.to = std::string(36, 'T');
  message.from = std::string(40, 'F');
  message.subject = std::string(72, 'S');
  message.date_text = "20 Dec 92  15";  // from a short R: line
  const auto record = BuildPackedMessage(message, example.config, example.setup, "");
  ASSERT_TRUE(record);
  const std::string fields = std::string("20 Dec 92  15      \0", 20) + std::string(35, 'T') + '\0' +
                             std::string(35, 'F') + '\0' + std::string(71, 'S') + '\0';
  EXPECT_EQ(record->substr(14, fields.size()), fields);
  message.date_text = "20 Dec 92  15:02:00 and more";
  EXPECT_EQ(BuildPackedMessage(message, example.config, example.setup, "")->substr(14, 20),
            std::string("20 Dec 92  15:02:00\0", 20));
}

TEST(PackedMessageWriter, AReusedBufferGetsTheSameRecords) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  std::string buffer = "kept";
  ASSERT_TRUE(AppendPackedMessage(buffer, message, example.config, example.setup, "AREA:PACKET"));
  EXPECT_EQ(buffer, "kept" + *BuildPackedMessage(message, example.config, example.setup, "AREA:PACKET"));
  // A shorter record after a longer one, then one that is too long: nothing appended.
  message.body = std::string(3000, 'x') + "\r\n";
  buffer.clear();
  ASSERT_TRUE(AppendPackedMessage(buffer, message, example.config, example.setup, ""));
  message = WorkedMessage();
  buffer.clear();
  ASSERT_TRUE(AppendPackedMessage(buffer, message, example.config, example.setup, ""));
  EXPECT_EQ(buffer, *BuildPackedMessage(message, example.config, example.setup, ""));
  message.body = std::string(4923, 'x') + "\r\n";
  EXPECT_FALSE(AppendPackedMessage(buffer, message, example.config, example.setup, ""));
  EXPECT_EQ(buffer, *BuildPackedMessage(WorkedMessage(), example.config, example.setup, ""));
}

}  // namespace
}  // namespace tarnvel
