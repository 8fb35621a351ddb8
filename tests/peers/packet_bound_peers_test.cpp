// Phone BBS -> gateway -> Packet BBS: mail written with crashwrite, packed by
// crashmail for the gateway's point in hold flavour, gated into fbb's import
// file, imported by fbb.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The text of a packed message as a packet-radio user is to read it: lines
// at CR, the "AREA:" line gone, every ^A kludge line left as an empty line,
// the SEEN-BY lines at the end gone.
std::vector<std::string> ReadableLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') {
      lines.push_back(line.rfind('\x01', 0) == 0 ? std::string() : line);
      line.clear();
    } else if (c != '\n') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (!lines.empty() && lines.front().rfind("AREA:", 0) == 0) lines.erase(lines.begin());
  while (!lines.empty() && (lines.back().empty() || lines.back().rfind("SEEN-BY:", 0) == 0)) {
    lines.pop_back();
  }
  return lines;
}

std::vector<std::string> WithoutTrailingEmptyLines(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct Written {
  std::vector<std::string> words;  // for crashwrite
  const char* subject;
  bool gated;
  char type;          // in fbb's message base
  const char* to;     // fbb's To field
  const char* route;  // fbb's @BBS field ("" for its own users)
};

TEST(PacketBoundPeers, WhatCrashmailPacksFbbImportsMessageByMessage) {
  const std::vector<Written> written = {
      {{"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "All @ WW", "AREA", "PACKET",
        "ORIGIN", "Phone BBS"},
       "Club news",
       true,
       'B',
       "ALL",
       "WW"},
      {{"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS", "TOADDR",
        "3:3/105"},
       "Sked reply",
       true,
       'P',
       "XX2AB",
       ""},
      {{"FROMNAME", "john smith", "FROMADDR", "3:3/100", "TONAME", "Sysop @ XX1BBS", "TOADDR",
        "3:3/105"},
       "For the sysop",
       true,
       'P',
       "SYSOP",
       ""},
      // Not a radio user: stays on the FidoNet side.
      {{"FROMNAME", "Stranger Danger", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS", "TOADDR",
        "3:3/105"},
       "From a stranger",
       false,
       0,
       "",
       ""},
      // No "@" address: stays too.
      {{"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "Mary Jones", "TOADDR",
        "3:3/105"},
       "No address",
       false,
       0,
       "",
       ""},
  };
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  for (const Written& message : written) {
    std::vector<std::string> words = message.words;
    words.insert(words.end(), {"SUBJECT", message.subject});
    crashmail.Write(words, std::string("Text of: ") + message.subject + "\nSecond line\n");
  }
  crashmail.TossWritten();
  const std::vector<FidoMessage> held = ReadPacket(crashmail.HeldForPoint());
  ASSERT_EQ(held.size(), written.size());

  // A bulletin of fbb's own waits in the import file: the gateway leaves it
  // as it is and its records wait beside it until fbb has taken it.
  const std::string control =
      "SB ALL @ WW < XX2AB\r\nControl bulletin\r\nFrom fbb's own user.\r\n/EX\r\n";
  WriteBytes(fbb.ImportFile(), control);

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_FALSE(fs::exists(crashmail.Outbound() / "00030069.hut")) << "the gateway deletes it";
  // The echomail came through crashmail's hold flow file, "^" lines: the
  // packets and the flow file are gone.
  EXPECT_FALSE(fs::exists(crashmail.Outbound() / "00030069.hlo")) << run.output;
  EXPECT_TRUE(fs::is_empty(crashmail.root() / "packets")) << run.output;
  EXPECT_EQ(ReadBytes(fbb.ImportFile()), control);
  const fs::path batch = fbb.ImportFile().parent_path() / "MAIL.I$";
  const std::string import = ReadBytes(batch);
  for (const std::string& line : SplitCrLf(import)) {
    EXPECT_EQ(line.find('\x01'), std::string::npos) << "a kludge in the import file: " << line;
  }

  fbb.Import();
  // The next run, with nothing to pass, puts the waiting batch in place.
  const ToolRun next = RunGateway(station);
  ASSERT_EQ(next.exit_status, 0) << next.output;
  EXPECT_FALSE(fs::exists(batch));
  EXPECT_EQ(ReadBytes(fbb.ImportFile()), import);
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  // The counter starts at 1 and numbers the gated messages in packet order.
  int gated_number = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const FidoMessage& packed = held[i];
    const Written* message = nullptr;
    for (const Written& candidate : written) {
      if (packed.subject == candidate.subject) message = &candidate;
    }
    ASSERT_NE(message, nullptr) << packed.subject;
    SCOPED_TRACE(packed.subject);
    const FbbMessage* stored = ByTitle(base, packed.subject);
    if (!message->gated) {
      EXPECT_EQ(stored, nullptr) << "fbb got a message that stays on the FidoNet side";
      continue;
    }
    ASSERT_NE(stored, nullptr) << "not in fbb's message base; xfbbd said:\n" << fbb.LastOutput();
    const std::string number = std::to_string(++gated_number);
    EXPECT_EQ(stored->type, message->type);
    EXPECT_EQ(stored->from, "XX5EF");
    EXPECT_EQ(stored->to, message->to);
    EXPECT_EQ(stored->route, message->route);
    EXPECT_EQ(stored->bid, number + "_XX0GW");

    // fbb keeps the gateway's R: line first, then the text without kludges.
    const std::vector<std::string> lines = stored->Lines();
    ASSERT_FALSE(lines.empty());
    const std::string r_line = lines.front();
    EXPECT_EQ(r_line.rfind("R:", 0), 0u) << r_line;
    EXPECT_THAT(r_line, HasSubstr("L @:XX0GW.#TST.XX.EU #:" + number + " $:" + number + "_XX0GW"));
    EXPECT_THAT(WithoutTrailingEmptyLines({lines.begin() + 1, lines.end()}),
                ElementsAreArray(ReadableLines(packed.text)));
    EXPECT_THAT(stored->text, Not(HasSubstr("\x01")));
    EXPECT_THAT(stored->text, HasSubstr("Text of: " + packed.subject + "\r\nSecond line\r\n"));
    if (message->type == 'B') {
      EXPECT_FALSE(stored->queued_for_gateway) << "fbb would echo the bulletin back";
    }
  }

  // fbb forwards its own bulletin to the gateway, but not the gateway's:
  // the R: line names XX0GW.
  const std::string forwarded = fbb.Export();
  EXPECT_THAT(forwarded, HasSubstr("Control bulletin"));
  EXPECT_THAT(forwarded, Not(HasSubstr("Club news")));
}

// Settings files saved by a Linux editor: LF line ends in the control file
// and every list. Each sender becomes the call sign of its own line, and fbb
// stores each message under its own subject and the gateway's BID, with no
// list line in its text.
TEST(PacketBoundPeers, SettingsFilesWithLfLineEndsGateAsWithCrLf) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile(),
               {.users = "John Smith,XX5EF\nmary jones,XX3CD\nXX4EF\n",
                .bulletins = "WW\nEU\n",
                .routes = "Fred Far,4/300\n"});
  std::string control = ReadBytes(station / "qrelay.ctl");
  std::erase(control, '\r');
  WriteBytes(station / "qrelay.ctl", control);

  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                   "TOADDR", "3:3/105", "SUBJECT", "First sked"},
                  "From the first line.\n");
  crashmail.Write({"FROMNAME", "Mary Jones", "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                   "TOADDR", "3:3/105", "SUBJECT", "Second sked"},
                  "From the second line.\n");
  crashmail.TossWritten();
  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string import = ReadBytes(fbb.ImportFile());
  for (const std::string& line : SplitCrLf(import)) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_THAT(line, Not(HasSubstr("mary jones,"))) << "a list line in the import file";
  }

  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), 2u) << import << "\nxfbbd said:\n" << fbb.LastOutput();
  const struct {
    const char* title;
    const char* from;
    const char* bid;
  } expected[] = {{"First sked", "XX5EF", "1_XX0GW"}, {"Second sked", "XX3CD", "2_XX0GW"}};
  for (const auto& row : expected) {
    SCOPED_TRACE(row.title);
    const FbbMessage* stored = ByTitle(base, row.title);
    ASSERT_NE(stored, nullptr) << import;
    EXPECT_EQ(stored->from, row.from);
    EXPECT_EQ(stored->to, "XX2AB");
    EXPECT_EQ(stored->bid, row.bid);
    EXPECT_THAT(stored->text, Not(HasSubstr("XX4EF")));
  }
}

}  // namespace
}  // namespace tarnvel::peers
