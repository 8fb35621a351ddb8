/*
 * Builds packed messages from the settings of a small example station and compares them with the
 * expected bytes. Example prepares the settings and the 14-byte prefix, WorkedMessage supplies a
 * message, and BuildPackedMessage appends the record to an empty string. In the record the prefix
 * is followed by the date, To, From and subject, each with its NUL, then by the text: area line,
 * MSGID, body and trailer, with a last NUL. AppendGuardedText is also tested alone, since it
 * decides what text from the air may look like.
 */
#include "fidonet/packed_message_writer.h"

#include <gtest/gtest.h>

#include <optional>

#include "station/control_file.h"
#include "support/station.h"

namespace tarnvel {
namespace {

// The whole record, or nothing when the text is too long.
std::optional<std::string> BuildPackedMessage(const OutgoingMessage& message,
                                              const GatewayConfig& config,
                                              const PrefixBytes& prefix,
                                              std::string_view area_line) {
  // Starts empty, so the string holds this record and nothing else.
  std::string record;
  if (!AppendPackedMessage(record, message, config, prefix, area_line)) return std::nullopt;
  return record;
}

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
    // Goes before any use of AreaLine, which the tests take from the config and do not set
    // themselves.
    DeriveSettings(config);
    setup.Build(config, clock, 0);
  }
  GatewayConfig config;
  // Members are built before the constructor body runs, so the clock is ready when Build is called
  // there. A fixed time keeps the results the same on each run.
  testing::FixedClock clock{testing::kExampleTime};
  PacketSetup setup;
};

OutgoingMessage WorkedMessage() {
  return OutgoingMessage{"John Smith",          "CALL1@BBS1",         "Meeting",
                         "20 Dec 92  15:02:00", "See you there.\r\n", kOrdinaryAttributes};
}

TEST(PackedMessageWriter, TheWorkedExampleByteForByte) {
  Example example;
  const auto record = BuildPackedMessage(WorkedMessage(), example.config,
                                         example.setup.MessagePrefix, example.config.AreaLine);
  ASSERT_TRUE(record);
  // Words are stored low byte first: 69 00 is node 105 and 64 00 is node 100, then come the two
  // nets and the attributes. The strings take 20, 11, 11 and 8 bytes with their NULs, 50 in all,
  // so the text starts at byte 64.
  const std::string expected =
      testing::FromHex("02 00 69 00 64 00 03 00 03 00 00 00 00 00") +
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
  // The prefix holds finished bytes, so a changed net or node gets into it only by another Build.
  example.setup.Build(example.config, example.clock, 0);
  OutgoingMessage message = WorkedMessage();
  message.attributes = kRoutedAttributes;
  const auto record = BuildPackedMessage(message, example.config, example.setup.MessagePrefix, "");
  ASSERT_TRUE(record);
  // Node 300 is 012C hex, stored as 2C 01, and the other net is the 04 00 at bytes 8 and 9. The A1
  // comes from the message's attributes, which Build never sees.
  EXPECT_EQ(testing::Hex(record->substr(0, 14)), "02 00 69 00 2C 01 03 00 04 00 A1 00 00 00");
  // An empty area line still leaves its CR LF in front of the body.
  EXPECT_NE(record->find(std::string("Meeting\0\r\nSee you there.", 24)), std::string::npos);
}

TEST(PackedMessageWriter, OnlyTheTotalCountsForTheLengthLimit) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  // The tear line, origin and seen-by take 20, 35 and 20 bytes with their CR LFs, 75 together. So
  // 4,924 bytes of body reach 4,999, and one more x reaches 5,000 and is refused.
  const std::string fits =
      std::string(4922, 'x') + "\r\n";  // 4924 with its CR LF: 4999 with the trailer
  message.body = fits;
  EXPECT_TRUE(BuildPackedMessage(message, example.config, example.setup.MessagePrefix, ""));
  const std::string too_long = std::string(4923, 'x') + "\r\n";
  message.body = too_long;
  EXPECT_FALSE(BuildPackedMessage(message, example.config, example.setup.MessagePrefix, ""));
}

// A MSGID stands right after the area line, or first where there is none,
// and counts in no text limit: the rest of the record is as without it.
TEST(PackedMessageWriter, MsgidLineAfterTheAreaLineOrFirst) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  const std::string msgid = "\x01MSGID: 3:3/105 0badcafe";
  struct Row {
    const char* area_line;
    std::string text_start;
  };
  const Row rows[] = {
      {"AREA:PACKET", "AREA:PACKET\r\n" + msgid + "\r\nSee you there.\r\n"},
      {"", msgid + "\r\n\r\nSee you there.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area_line);
    // The message is shared by the rows, so the MSGID of the row before has to go first.
    message.msgid_line = {};
    const PrefixBytes& prefix = example.setup.MessagePrefix;
    const auto without = BuildPackedMessage(message, example.config, prefix, row.area_line);
    message.msgid_line = msgid;
    const auto with = BuildPackedMessage(message, example.config, prefix, row.area_line);
    ASSERT_TRUE(without && with);
    // The text begins after the subject's NUL. The length 8 is given because the literal alone
    // would stop before that NUL.
    const std::size_t text = std::string_view(*with).find(std::string("Meeting\0", 8)) + 8;
    EXPECT_EQ(with->substr(text, row.text_start.size()), row.text_start);
    std::string taken_out = *with;
    // The two extra bytes are the CR LF of the MSGID line. With them gone, both records must be
    // equal to the last byte.
    taken_out.erase(taken_out.find(msgid), msgid.size() + 2);
    EXPECT_EQ(testing::Hex(taken_out), testing::Hex(*without));
  }
  const std::string longest = std::string(4922, 'x') + "\r\n";  // the longest body that fits
  message.body = longest;
  // The message still has its MSGID from the last row. A body that just reaches the limit is
  // accepted all the same, so that line is not counted.
  EXPECT_TRUE(BuildPackedMessage(message, example.config, example.setup.MessagePrefix, ""));
}

TEST(PackedMessageWriter, NoBodyGivesAreaLineThenTheSeparator) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  message.body = {};
  const auto record =
      BuildPackedMessage(message, example.config, example.setup.MessagePrefix, "AREA:PACKET");
  ASSERT_TRUE(record);
  // The first CR LF ends the area line and the second is the separator; a missing body adds no
  // line of its own.
  EXPECT_NE(record->find(std::string("Meeting\0AREA:PACKET\r\n\r\n--- ", 27)), std::string::npos);
}

TEST(PackedMessageWriter, HeaderStringsFitTheirFieldsWithTheNul) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  // One to five characters more than fit beside the NUL: To and From keep 35 and the subject 71.
  const std::string to(36, 'T');
  const std::string from(40, 'F');
  const std::string subject(72, 'S');
  message.to = to;
  message.from = from;
  message.subject = subject;
  message.date_text = "20 Dec 92  15";  // from a short R: line
  const auto record = BuildPackedMessage(message, example.config, example.setup.MessagePrefix, "");
  ASSERT_TRUE(record);
  // The date has a fixed width: its 13 characters are filled with 6 blanks to 19, and the NUL
  // makes 20. A longer date is cut to the same 19.
  const std::string fields = std::string("20 Dec 92  15      \0", 20) + std::string(35, 'T') +
                             '\0' + std::string(35, 'F') + '\0' + std::string(71, 'S') + '\0';
  EXPECT_EQ(record->substr(14, fields.size()), fields);
  message.date_text = "20 Dec 92  15:02:00 and more";
  EXPECT_EQ(
      BuildPackedMessage(message, example.config, example.setup.MessagePrefix, "")->substr(14, 20),
      std::string("20 Dec 92  15:02:00\0", 20));
}

// Text from the air must not pass for kludges or seen-bys: a tosser takes a
// piece of text that begins with Ctrl-A or "SEEN-BY:" as its own, where a
// piece begins after a CR, after an LF, or after 198 bytes of one line.
TEST(PackedMessageWriter, GuardedTextRows) {
  struct Row {
    const char* what;
    std::string body;
    std::string written;
  };
  const std::string x198(198, 'x');
  // Ctrl-A becomes "@" wherever it stands, while "SEEN-BY:" gets a blank only where a piece
  // begins. At 197 or 199 bytes the word does not stand at such a point and is left alone. In the
  // row that shifts the count, blank, word and 189 letters make 1 + 8 + 189 = 198, so the second
  // word needs a guard too; without the blank it would stand at 197.
  const Row rows[] = {
      {"kludge line", "\x01INTL 1:2/3 3:3/105\r\n\x01TOPT 5\r\n",
       "@INTL 1:2/3 3:3/105\r\n@TOPT 5\r\n"},
      {"Ctrl-A anywhere",
       "a\x01"
       "b\x01\x01\r\n",
       "a@b@@\r\n"},
      {"seen-by at a line start", "SEEN-BY: 3/200\r\n", " SEEN-BY: 3/200\r\n"},
      {"after a bare LF", "x\nSEEN-BY: 3/200\r\n", "x\n SEEN-BY: 3/200\r\n"},
      {"after LF CR", "x\n\rSEEN-BY: 3/200\r\n", "x\n\r SEEN-BY: 3/200\r\n"},
      {"after 198 bytes", x198 + "SEEN-BY: 3/200\r\n", x198 + " SEEN-BY: 3/200\r\n"},
      {"after 396 bytes", x198 + x198 + "SEEN-BY: 3/200\r\n", x198 + x198 + " SEEN-BY: 3/200\r\n"},
      {"after 197 bytes", std::string(197, 'x') + "SEEN-BY: 3/200\r\n",
       std::string(197, 'x') + "SEEN-BY: 3/200\r\n"},
      {"after 199 bytes", std::string(199, 'x') + "SEEN-BY: 3/200\r\n",
       std::string(199, 'x') + "SEEN-BY: 3/200\r\n"},
      // The blank put in counts: the next piece begins 198 bytes after it.
      {"guard shifts the count", "SEEN-BY:" + std::string(189, 'y') + "SEEN-BY: 3/200\r\n",
       " SEEN-BY:" + std::string(189, 'y') + " SEEN-BY: 3/200\r\n"},
      {"only the exact word", "seen-by: 3/200\r\nSEEN-BY 3/200\r\n SEEN-BY: 3/200\r\n",
       "seen-by: 3/200\r\nSEEN-BY 3/200\r\n SEEN-BY: 3/200\r\n"},
      // The word is found by its colon, past colons of other words.
      {"after other colons", "R:921220 @:XX1BBS:\r\nSEEN-BY: 3/200\r\n",
       "R:921220 @:XX1BBS:\r\n SEEN-BY: 3/200\r\n"},
      {"ordinary text", "See you there.\r\n\x84\x94\x81 \x1b[2J\r\n",
       "See you there.\r\n\x84\x94\x81 \x1b[2J\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string guarded;
    // Appends to the string, so each row starts with a new one.
    AppendGuardedText(guarded, row.body);
    EXPECT_EQ(guarded, row.written);
  }
}

TEST(PackedMessageWriter, AKludgeInTheBodyIsWrittenAsTextByteForByte) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  message.body = "\x01INTL 1:2/3 3:3/105\r\nSEEN-BY: 3/200\r\n";
  const auto record = BuildPackedMessage(message, example.config, example.setup.MessagePrefix,
                                         example.config.AreaLine);
  ASSERT_TRUE(record);
  // Byte 64 is where the text starts, after 14 bytes of prefix and 50 of header strings. Only the
  // body is guarded: the writer's own SEEN-BY line at the end keeps its place at the line start.
  EXPECT_EQ(record->substr(64),
            std::string("AREA:PACKET\r\n@INTL 1:2/3 3:3/105\r\n SEEN-BY: 3/200\r\n\r\n"
                        "--- Tarnvel v1.05 \r\n * Origin: CLUB GATEWAY (3:3/105)\r\n"
                        "SEEN-BY: 3/100 105\r\n") +
                '\0');
}

TEST(PackedMessageWriter, AReusedBufferGetsTheSameRecords) {
  Example example;
  OutgoingMessage message = WorkedMessage();
  std::string buffer = "kept";
  ASSERT_TRUE(AppendPackedMessage(buffer, message, example.config, example.setup.MessagePrefix,
                                  "AREA:PACKET"));
  // What the buffer held before stays in front, so records can be put one after another.
  EXPECT_EQ(buffer, "kept" + *BuildPackedMessage(message, example.config,
                                                 example.setup.MessagePrefix, "AREA:PACKET"));
  // A shorter record after a longer one, then one that is too long: nothing appended.
  const std::string longer = std::string(3000, 'x') + "\r\n";
  message.body = longer;
  buffer.clear();
  ASSERT_TRUE(
      AppendPackedMessage(buffer, message, example.config, example.setup.MessagePrefix, ""));
  // Back to the short body; nothing of the 3,000 letters may show in the next record.
  message = WorkedMessage();
  buffer.clear();
  ASSERT_TRUE(
      AppendPackedMessage(buffer, message, example.config, example.setup.MessagePrefix, ""));
  EXPECT_EQ(buffer, *BuildPackedMessage(message, example.config, example.setup.MessagePrefix, ""));
  const std::string too_long = std::string(4923, 'x') + "\r\n";
  message.body = too_long;
  EXPECT_FALSE(
      AppendPackedMessage(buffer, message, example.config, example.setup.MessagePrefix, ""));
  // A refused message leaves the buffer with the earlier record whole, not with half of a new one.
  EXPECT_EQ(buffer,
            *BuildPackedMessage(WorkedMessage(), example.config, example.setup.MessagePrefix, ""));
}

}  // namespace
}  // namespace tarnvel
