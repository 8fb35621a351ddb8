#include "fidonet/hold_flow_file.h"

#include <gtest/gtest.h>

#include <string>

#include "fidonet/bundle.h"

namespace tarnvel {
namespace {

TEST(HoldFlowFile, LinesPrefixesAndLineEnds) {
  struct Row {
    const char* bytes;
    FlowAction action;
    const char* path;
  };
  const Row rows[] = {
      {"^/srv/ftn/packets/0001.pkt\r\n", FlowAction::kDelete, "/srv/ftn/packets/0001.pkt"},
      {"#C:\\FIDO\\OUT\\0A0B.TH0\n", FlowAction::kTruncate, "C:\\FIDO\\OUT\\0A0B.TH0"},
      {"/srv/files/news.txt", FlowAction::kLeave, "/srv/files/news.txt"},
      {"~/srv/ftn/packets/0002.pkt\r\n", FlowAction::kSent, "/srv/ftn/packets/0002.pkt"},
      {"!any words\r\n", FlowAction::kComment, "any words"},
      {"\r\n", FlowAction::kBlank, ""},
      {"^\r\n", FlowAction::kBlank, ""},    // a prefix and no name
      {"x\ry\n", FlowAction::kNoName, ""},  // only CR LF or LF end a line
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const std::vector<FlowLine> lines = ReadFlowLines(row.bytes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bytes, row.bytes);
    EXPECT_EQ(lines[0].action, row.action);
    EXPECT_EQ(lines[0].path, row.path);
  }
}

TEST(HoldFlowFile, ANameWithAControlByteNamesNoFile) {
  using namespace std::string_literals;
  for (const std::string& bytes : {"^fido/qrelay.bid\0.pkt\r\n"s, "#a\x1b[2J.pkt\r\n"s,
                                   "a\tb.pkt\n"s, "^a\x7f.pkt"s, "^\x01\r\n"s}) {
    SCOPED_TRACE(bytes);
    const std::vector<FlowLine> lines = ReadFlowLines(bytes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].action, FlowAction::kNoName);
    EXPECT_FALSE(NamesFile(lines[0]));
    EXPECT_EQ(RemainingFlowText(lines, {false}), bytes.back() == '\n' ? bytes : bytes + "\r\n");
  }
  // Bytes from 80 on are a name's own, and lines passed over anyway stay what they are.
  EXPECT_EQ(ReadFlowLines("^/srv/ftn/\xc3\xbc.pkt\r\n")[0].action, FlowAction::kDelete);
  EXPECT_EQ(ReadFlowLines("~a\x1b.pkt\r\n")[0].action, FlowAction::kSent);
  EXPECT_EQ(ReadFlowLines("!a\0comment\r\n"s)[0].action, FlowAction::kComment);
}

TEST(HoldFlowFile, WhatRemainsKeepsTheOtherLinesByteForByte) {
  const std::vector<FlowLine> lines = ReadFlowLines("^a.pkt\r\n!note\n\r\n#b.pkt\r\n~c.pkt");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(RemainingFlowText(lines, {true, false, false, true, false}), "!note\n~c.pkt\r\n");
  EXPECT_EQ(RemainingFlowText(lines, {false, false, false, false, false}),
            "^a.pkt\r\n!note\n#b.pkt\r\n~c.pkt\r\n");
  EXPECT_EQ(RemainingFlowText(ReadFlowLines("^a.pkt\r\n\r\n"), {true}), "");
}

TEST(Bundle, ArcmailNames) {
  for (const char* name : {"0A0B0C0D.TH0", "0a0b0c0d.mo9", "x.SuA", "/srv/out/00030069.we1"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasBundleName(name));
  }
  for (const char* name : {"0A0B0C0D.PKT", "x.th", "x.th00", "x.xx0", "mo0", "x.mo-"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HasBundleName(name));
  }
}

}  // namespace
}  // namespace tarnvel
