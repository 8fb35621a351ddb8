/*
 * Checks how a hold flow file is split into lines, what each line asks for, and what text remains
 * once the finished lines are taken out. FlowLineReader and WriteRemainingFlow() both draw their
 * bytes from a callback, which BytesOf() plays from a string in pieces of a chosen size.
 * RemainingFlowText() also checks the reported size and changed flag at every use. A last test
 * covers the file names that mark a bundle.
 */
#include "fidonet/hold_flow_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fidonet/bundle.h"

namespace tarnvel {
namespace {

// The bytes of `text`, at most `piece` at a time, as a file may give fewer
// than asked.
FlowBytes BytesOf(const std::string& text, std::size_t piece = 1 << 20) {
  // Captures a copy of the text, so the callback outlives a temporary string passed in.
  return [text, piece](std::int64_t offset, std::span<std::uint8_t> buffer) {
    const auto at = static_cast<std::size_t>(offset);
    if (at >= text.size()) return std::size_t{0};
    // With 7 bytes of text and pieces of 3, calls at offsets 0, 3 and 6 give 3, 3 and 1 bytes; at
    // 7 the answer is 0, the end.
    const std::size_t count = std::min({buffer.size(), piece, text.size() - at});
    std::copy_n(text.data() + at, count, buffer.data());
    return count;
  };
}

std::vector<FlowLine> ReadFlowLines(const std::string& text, std::size_t piece = 1 << 20) {
  FlowLineReader reader(BytesOf(text, piece));
  std::vector<FlowLine> lines;
  for (FlowLine line; reader.Next(line);) lines.push_back(line);
  return lines;
}

// `done` holds the indexes, from 0, of the lines to leave out, blank lines counted.
std::string RemainingFlowText(const std::string& text, const std::vector<std::size_t>& done,
                              std::size_t piece = 1 << 20) {
  std::string remaining;
  const FlowRewrite rewrite = WriteRemainingFlow(
      BytesOf(text, piece), done, [&](std::string_view bytes) { remaining += bytes; });
  EXPECT_EQ(rewrite.size, static_cast<std::int64_t>(remaining.size()));
  EXPECT_EQ(rewrite.changed, remaining != text);
  return remaining;
}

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
    // The length takes in the prefix and the line end, so "^\r\n" is 3. strlen() will do because
    // no row holds a zero byte.
    EXPECT_EQ(lines[0].length, static_cast<std::int64_t>(std::strlen(row.bytes)));
    EXPECT_EQ(lines[0].action, row.action);
    EXPECT_EQ(lines[0].path, row.path);
  }
}

TEST(HoldFlowFile, ANameWithAControlByteNamesNoFile) {
  using namespace std::string_literals;
  // The s suffix keeps the whole literal; as a plain C string the first would stop at its zero
  // byte.
  for (const std::string& bytes : {"^fido/qrelay.bid\0.pkt\r\n"s, "#a\x1b[2J.pkt\r\n"s,
                                   "a\tb.pkt\n"s, "^a\x7f.pkt"s, "^\x01\r\n"s}) {
    SCOPED_TRACE(bytes);
    const std::vector<FlowLine> lines = ReadFlowLines(bytes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].action, FlowAction::kNoName);
    EXPECT_FALSE(NamesFile(lines[0]));
    // Such a line stays in the file even so; only the one without a line end changes, gaining CR
    // LF.
    EXPECT_EQ(RemainingFlowText(bytes, {}), bytes.back() == '\n' ? bytes : bytes + "\r\n");
  }
  // Bytes from 80 on are a name's own, and lines passed over anyway stay what they are.
  EXPECT_EQ(ReadFlowLines("^/srv/ftn/\xc3\xbc.pkt\r\n")[0].action, FlowAction::kDelete);
  EXPECT_EQ(ReadFlowLines("~a\x1b.pkt\r\n")[0].action, FlowAction::kSent);
  EXPECT_EQ(ReadFlowLines("!a\0comment\r\n"s)[0].action, FlowAction::kComment);
}

TEST(HoldFlowFile, WhatRemainsKeepsTheOtherLinesByteForByte) {
  const std::string text = "^a.pkt\r\n!note\n\r\n#b.pkt\r\n~c.pkt";
  ASSERT_EQ(ReadFlowLines(text).size(), 5u);
  EXPECT_EQ(RemainingFlowText(text, {0, 3}), "!note\n~c.pkt\r\n");
  EXPECT_EQ(RemainingFlowText(text, {}), "^a.pkt\r\n!note\n#b.pkt\r\n~c.pkt\r\n");
  EXPECT_EQ(RemainingFlowText("^a.pkt\r\n\r\n", {0}), "");
  // Nothing out and every line ended: the same bytes, told unchanged.
  EXPECT_EQ(RemainingFlowText("^a.pkt\r\n!note\n", {}), "^a.pkt\r\n!note\n");
  EXPECT_EQ(RemainingFlowText("", {}), "");
}

TEST(HoldFlowFile, ReadAsAStreamWhateverThePiecesAndLineLengths) {
  const std::string name(kFlowNameLimit, 'n');
  const std::string longer(kFlowNameLimit + 1, 'n');
  const std::string huge(200000, 'h');  // past a block, one line
  const std::string text = "^" + name + "\r\n" + "#" + longer + "\r\n" + "^" + huge + "\n" + "!" +
                           huge + "\r\n" + "\n" + "^a.pkt";
  // Pieces of one byte part each CR from its LF and each prefix from its name.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    const std::vector<FlowLine> lines = ReadFlowLines(text, piece);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].action, FlowAction::kDelete);
    EXPECT_EQ(lines[0].path, name);
    EXPECT_EQ(lines[1].action, FlowAction::kTooLong);
    EXPECT_EQ(lines[2].action, FlowAction::kTooLong);
    // The two extra bytes are the prefix and the lone LF: a name too long to keep is still
    // measured in full, or the offsets after it would be wrong.
    EXPECT_EQ(lines[2].length, static_cast<std::int64_t>(huge.size() + 2));
    EXPECT_EQ(lines[3].action, FlowAction::kComment);
    EXPECT_EQ(lines[4].action, FlowAction::kBlank);
    EXPECT_EQ(lines[5].path, "a.pkt");
    EXPECT_FALSE(lines[5].ended);
    std::int64_t offset = 0;
    for (const FlowLine& line : lines) {
      EXPECT_EQ(line.offset, offset);
      offset += line.length;
    }
    EXPECT_EQ(offset, static_cast<std::int64_t>(text.size()));
    // The long lines stay whole; the blank one goes.
    EXPECT_EQ(RemainingFlowText(text, {0, 5}, piece),
              "#" + longer + "\r\n" + "^" + huge + "\n" + "!" + huge + "\r\n");
  }
}

TEST(Bundle, ArcmailNames) {
  for (const char* name : {"0A0B0C0D.TH0", "0a0b0c0d.mo9", "x.SuA", "/srv/out/00030069.we1"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasBundleName(name));
  }
  // In turn: no day of the week, nothing after the day, two characters after it, letters that are
  // no day, no dot, and a last character that is neither digit nor letter.
  for (const char* name : {"0A0B0C0D.PKT", "x.th", "x.th00", "x.xx0", "mo0", "x.mo-"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HasBundleName(name));
  }
}

}  // namespace
}  // namespace tarnvel
