// Packet BBS -> gateway -> Phone BBS: messages put into fbb, forwarded by fbb
// to XX0GW as a file, gated into the inbound packet, tossed by crashmail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One message as fbb forwarded it: send line, subject, the last R: line and
// the lines after the R: lines.
struct Forwarded {
  std::string send_line, subject, last_r_line;
  std::vector<std::string> body;
};

std::vector<Forwarded> ReadForwardFile(const std::string& bytes) {
  std::vector<Forwarded> messages;
  Forwarded message;
  int line_number = 1;
  bool in_body = false;
  for (const std::string& line : SplitCrLf(bytes)) {
    if (line_number == 1) {
      message = Forwarded{line, {}, {}, {}};
      in_body = false;
    } else if (line_number == 2) {
      message.subject = line;
    } else if (line.rfind("/EX", 0) == 0) {
      messages.push_back(message);
      line_number = 1;
      continue;
    } else if (!in_body && line.rfind("R:", 0) == 0) {
      message.last_r_line = line;
    } else {
      in_body = true;
      message.body.push_back(line);
    }
    ++line_number;
  }
  return messages;
}

struct Sent {
  const char* send_line;
  const char* subject;
  std::vector<std::string> text;
  const char* where;  // "packet", "netmail" or "routed" (re-packed for 4/300)
  const char* to;     // as the gateway's rules give it
  const char* from;
};

TEST(PhoneBoundPeers, WhatFbbForwardsCrashmailStoresMessageByMessage) {
  const std::vector<Sent> sent = {
      // A recipient on the user list: the name; the sender with its home BBS.
      {"SP XX5EF @ XX0GW < XX2AB",
       "Sked tonight",
       {"Meet on 145.500 at 20:00.", "73 de Al"},
       "packet",
       "John Smith",
       "XX2AB@XX1BBS"},
      {"SB ALL @ WW < XX2AB",
       "Club news",
       {"The club meets on Friday."},
       "packet",
       "ALL@WW",
       "XX2AB@XX1BBS"},
      // For the Phone BBS's sysop: private, no area line, so netmail.
      {"SP SYSOP @ XX0GW < XX2AB",
       "Account",
       {"Please open an account for me."},
       "netmail",
       "SYSOP@XX0GW",
       "XX2AB@XX1BBS"},
      // Fred Far is on the route list: a routed netmail for 4/300.
      {"SP XX7RT @ XX0GW < XX2AB",
       "Far news",
       {"This one goes on to net 4."},
       "routed",
       "Fred Far",
       "XX2AB@XX1BBS"},
      {"SP XX9ZZ @ XX0GW < XX2AB",
       "Stranger",
       {"Nobody on the user list."},
       "packet",
       "XX9ZZ@XX0GW",
       "XX2AB@XX1BBS"},
  };
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  std::string records;
  for (const Sent& message : sent) {
    records += std::string(message.send_line) + "\r\n" + message.subject + "\r\n";
    for (const std::string& line : message.text) records += line + "\r\n";
    records += "/EX\r\n";
  }
  WriteBytes(fbb.ImportFile(), records);
  fbb.Import();
  const std::vector<Forwarded> forwarded = ReadForwardFile(fbb.Export());
  ASSERT_EQ(forwarded.size(), sent.size()) << "fbb forwarded:\n" << ReadBytes(fbb.ForwardFile());

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_FALSE(fs::exists(fbb.ForwardFile())) << "the gateway deletes the export file";
  ASSERT_TRUE(fs::exists(crashmail.Inbound() / "00030064.PKT")) << run.output;

  const std::string log = crashmail.Toss();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  EXPECT_THAT(crashmail.Area("bad"), IsEmpty()) << log;
  const std::vector<FidoMessage> echomail = crashmail.Area("packet");
  const std::vector<FidoMessage> netmail = crashmail.Area("netmail");
  const fs::path routed_packet = crashmail.Outbound() / "0004012c.out";
  const std::vector<FidoMessage> routed =
      fs::exists(routed_packet) ? ReadPacket(ReadBytes(routed_packet)) : std::vector<FidoMessage>{};
  EXPECT_EQ(echomail.size(), 3u) << log;
  EXPECT_EQ(netmail.size(), 1u) << log;
  EXPECT_EQ(routed.size(), 1u) << log;

  for (const Sent& message : sent) {
    SCOPED_TRACE(message.send_line);
    const std::string where = message.where;
    const Forwarded* original = nullptr;
    for (const Forwarded& candidate : forwarded) {
      if (candidate.subject == message.subject) original = &candidate;
    }
    ASSERT_NE(original, nullptr) << "fbb did not forward it";
    ASSERT_GE(original->last_r_line.size(), 13u) << "fbb's R: line";
    const FidoMessage* stored = BySubject(where == "packet"    ? echomail
                                          : where == "netmail" ? netmail
                                                               : routed,
                                          message.subject);
    ASSERT_NE(stored, nullptr) << "not in crashmail's " << where << "; log:\n" << log;
    EXPECT_EQ(stored->to, message.to);
    EXPECT_EQ(stored->from, message.from);
    EXPECT_EQ(stored->date,
              FidoDate(original->last_r_line.substr(2, 6), original->last_r_line.substr(9, 4)))
        << original->last_r_line;

    // fbb's body (its From:/To: lines, then the text), the tear and origin
    // lines; a private or routed message begins with an empty line.
    std::vector<std::string> lines;
    if (where != "packet") lines.push_back("");
    lines.insert(lines.end(), original->body.begin(), original->body.end());
    lines.insert(lines.end(), {"", "--- Tarnvel v1.05 ", " * Origin: CLUB GATEWAY (3:3/105)"});
    EXPECT_THAT(stored->Lines(), ElementsAreArray(lines));
    ASSERT_GE(original->body.size(), message.text.size());
    EXPECT_TRUE(std::equal(message.text.rbegin(), message.text.rend(), original->body.rbegin()))
        << "fbb's forward file lost the text";
    if (where == "routed") {
      EXPECT_EQ(stored->dest_net, 4);
      EXPECT_EQ(stored->dest_node, 300);
    }
  }
}

}  // namespace
}  // namespace tarnvel::peers
