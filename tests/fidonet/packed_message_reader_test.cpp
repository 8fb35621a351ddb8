/*
 * Checks how the fields of packed messages are read, first one field at a time, then over whole
 * packets. FieldOf hands a FieldReader single bytes and FieldByRuns lets it take runs from a
 * PacketCursor; the tables of byte rules and length limits demand the same text and the same count
 * of bytes from both. WalkPacket writes a packet to a scratch file, reads it to its end and
 * returns plain values to compare. Offsets in the tests rest on the builders' layout: a 58-byte
 * header, then messages of 14 fixed bytes and five fields, each closed by a NUL.
 */
#include "fidonet/packed_message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fidonet/hold_packet_builder.h"
#include "ground/locations.h"
#include "support/station.h"

namespace tarnvel {
namespace {

using testing::HoldPacket;
using testing::PackedMessageBytes;

constexpr platform::FileRole kRole{"hold packet", loc::kHoldPacket};

// The field made of `bytes` up to its NUL; `taken` counts the bytes it took.
std::string FieldOf(const std::string& bytes, std::size_t* taken = nullptr,
                    bool* too_long = nullptr) {
  FieldReader reader;
  // Take returns true at the byte that ends the field, so the loop stops there even when more
  // bytes follow, and i + 1 counts the NUL as taken.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (reader.Take(static_cast<std::uint8_t>(bytes[i]))) {
      if (taken != nullptr) *taken = i + 1;
      if (too_long != nullptr) *too_long = reader.too_long();
      return std::move(reader).Text();
    }
  }
  // ADD_FAILURE records the failure without stopping the test, so an empty string goes back and
  // the caller's own comparisons still run.
  ADD_FAILURE() << "no NUL in " << testing::Hex(bytes);
  return {};
}

// A packet's bytes that are no file of their own, read in small blocks.
struct BytesStream final : PacketStream {
  explicit BytesStream(const std::string& all) : bytes(all) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    // At most seven bytes a call, so a longer field reaches the reader in pieces: 20 bytes come as
    // 7, 7 and 6. Once `at` is at the end, further calls give 0.
    const std::size_t count = std::min({buffer.size(), bytes.size() - at, std::size_t{7}});
    std::memcpy(buffer.data(), bytes.data() + at, count);
    at += count;
    return count;
  }
  // A reference, not a copy: the string must outlive the stream.
  const std::string& bytes;
  std::size_t at = 0;
};

// The same field read as a packet's fields are: from the cursor, by runs.
std::string FieldByRuns(const std::string& bytes, std::size_t* taken = nullptr,
                        bool* too_long = nullptr) {
  BytesStream stream(bytes);
  PacketCursor cursor(stream);
  FieldReader reader;
  if (!reader.TakeFrom(cursor)) {
    ADD_FAILURE() << "no NUL in " << testing::Hex(bytes);
    return {};
  }
  // The offset counts the bytes used, NUL included, and not those the stream has handed over
  // beyond them.
  if (taken != nullptr) *taken = static_cast<std::size_t>(cursor.offset());
  if (too_long != nullptr) *too_long = reader.too_long();
  return std::move(reader).Text();
}

// No blank, CR or control byte is among these letters, so a break in a result comes from what a
// test puts beside them.
std::string Letters(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(FieldReader, ByteRules) {
  using std::string;
  const string l70 = Letters(70);
  const string l69 = Letters(69);
  struct Row {
    const char* what;
    string bytes;
    string text;
  };
  // Some literals are split because a hex escape takes in the hex digits after it: 01 followed by
  // the letter A would become the single byte 1A. Two rows worked out: "AREA:" and 65 letters are
  // 70 bytes, so the blank after them breaks, which ends the area line and leaves "rest"; 75
  // blanks give 70, a line end in place of the 71st, and 4 more.
  const Row rows[] = {
      {"empty field", string(1, '\0'), ""},
      {"control line leaves an empty line", string("\x01PATH: 1/2\rHi\r", 14) + '\0', "\r\nHi\r\n"},
      {"control line in mid-line",
       string("ab\x01"
              "cd\ref") +
           '\0',
       "ab\r\nef"},
      {"control line runs into the NUL", string("\x01PATH: 1/2") + '\0', ""},
      {"soft CR inside a control line is dropped",
       string("\x01"
              "A\x8D"
              "B\rx") +
           '\0',
       "\r\nx"},
      {"LF alone adds nothing", string("a\nb") + '\0', "ab"},
      {"LF after CR dropped", string("a\r\nb") + '\0', "a\r\nb"},
      {"soft CR is a CR",
       string("a\x8D"
              "b") +
           '\0',
       "a\r\nb"},
      {"first line: blank as byte 71 breaks", l70 + " x" + '\0', l70 + "\r\nx"},
      {"first line: blank as byte 70 stays", l69 + " x" + '\0', l69 + " x"},
      {"after a CR: blank after 69 letters breaks", "\r" + l69 + " y" + '\0',
       "\r\n" + l69 + "\r\ny"},
      {"after a CR: blank after 68 letters stays", "\r" + Letters(68) + " y" + '\0',
       "\r\n" + Letters(68) + " y"},
      {"after a soft CR the same", "\x8D" + l69 + " y" + '\0', "\r\n" + l69 + "\r\ny"},
      {"after an LF the same", "\n" + l69 + " y" + '\0', l69 + "\r\ny"},
      {"after a control line the same", "\x01MSGID: 1\r" + l69 + " y" + '\0',
       "\r\n" + l69 + "\r\ny"},
      {"a line of 70 and its CR, then the same", l70 + "\r" + l69 + " y" + '\0',
       l70 + "\r\n" + l69 + "\r\ny"},
      {"a blank as byte 71 right before the CR breaks", l70 + " \r" + '\0', l70 + "\r\n\r\n"},
      {"a line of 71 without a blank is not cut", Letters(71) + "\r" + '\0', Letters(71) + "\r\n"},
      {"after a breaking blank the same", l70 + " " + l69 + " z" + '\0',
       l70 + "\r\n" + l69 + "\r\nz"},
      {"second blank after a break stays", l70 + "  x" + '\0', l70 + "\r\n x"},
      {"a long word is not cut", Letters(100) + " x" + '\0', Letters(100) + "\r\nx"},
      {"blanks past column 70", string(75, ' ') + '\0', string(70, ' ') + "\r\n" + string(4, ' ')},
      {"area line removed", string("AREA:TEST\rHello\r") + '\0', "Hello\r\n"},
      {"area line ended by a soft CR", string("AREA:TEST\x8DHello") + '\0', "Hello"},
      {"area line ended by a breaking blank", "AREA:" + Letters(65) + " rest" + '\0', "rest"},
      {"area text without CR kept", string("AREA:TEST") + '\0', "AREA:TEST"},
      {"area text with LF only kept", string("AREA:X\nY") + '\0', "AREA:XY"},
      {"lower-case area kept", string("area:test\rHello\r") + '\0', "area:test\r\nHello\r\n"},
      {"area not at the start kept", string(" AREA:X\rY") + '\0', " AREA:X\r\nY"},
      {"area after a control line kept", string("\x01PID: x\rAREA:X\rY") + '\0', "\r\nAREA:X\r\nY"},
      {"only the first area line goes", string("AREA:A\rAREA:B\r") + '\0', "AREA:B\r\n"},
      {"high-bit and other control bytes unchanged", string("\x8E\x99\xFF\t\x1A\x02x") + '\0',
       "\x8E\x99\xFF\t\x1A\x02x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::size_t taken = 0;
    EXPECT_EQ(testing::Hex(FieldOf(row.bytes, &taken)), testing::Hex(row.text));
    EXPECT_EQ(taken, row.bytes.size());
    // The bytes after the NUL belong to the next field. For the empty field one block holds the
    // NUL and "next" together, yet the count must be 1.
    EXPECT_EQ(testing::Hex(FieldByRuns(row.bytes + "next", &taken)), testing::Hex(row.text));
    EXPECT_EQ(taken, row.bytes.size());
  }
}

// The echo's SEEN-BY lines at the end of a text, and the control lines among
// and after them, are routing control: they go; tear and origin stay.
TEST(FieldReader, SeenByLinesAtTheEndOfATextGo) {
  using std::string;
  const string tail = "Hi\r--- GoldED\r * Origin: Phone BBS (3:3/100)\r";
  const string kept = "Hi\r\n--- GoldED\r\n * Origin: Phone BBS (3:3/100)\r\n";
  // Thirty nodes of 9 characters after the 8 of "SEEN-BY:" make 278, so blanks past column 70
  // become line ends and the later pieces start with a node number. Those pieces must go too.
  string nodes = "SEEN-BY:";
  for (int node = 100; node < 130; ++node) nodes += " 5020/" + std::to_string(node);
  struct Row {
    const char* what;
    string bytes;
    string text;
  };
  // An empty line goes when it stands among or after the SEEN-BY lines, but not when it stands
  // before the first. Ordinary text after them keeps them all, and the PATH line then leaves its
  // empty line as in any text. An LF is dropped without starting a line, so a SEEN-BY behind it is
  // plain text.
  const Row rows[] = {
      {"as crashmail packs echomail", tail + "SEEN-BY: 3/100 105\r\x01PATH: 3/100\r", kept},
      {"several, one broken past column 70", tail + nodes + "\rSEEN-BY: 5030/1\r", kept},
      {"the last without CR", tail + "SEEN-BY: 3/100", kept},
      {"an empty line among them", tail + "SEEN-BY: 1/1\r\rSEEN-BY: 2/2\r\r", kept},
      {"an empty line before them stays", tail + "\rSEEN-BY: 1/1\r", kept + "\r\n"},
      {"after the area line", string("AREA:X\rSEEN-BY: 1/1\r"), ""},
      {"text after them: all stays", "SEEN-BY: 1/1\r\x01PATH: 1/1\rmore\r",
       "SEEN-BY: 1/1\r\n\r\nmore\r\n"},
      {"not at a line start", "Hi SEEN-BY: 1/1\r", "Hi SEEN-BY: 1/1\r\n"},
      {"after a bare LF, no line start", "Hi\nSEEN-BY: 1/1\r", "HiSEEN-BY: 1/1\r\n"},
      {"lower case", "Hi\rseen-by: 1/1\r", "Hi\r\nseen-by: 1/1\r\n"},
      {"a blank first", "Hi\r SEEN-BY: 1/1\r", "Hi\r\n SEEN-BY: 1/1\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(testing::Hex(FieldOf(row.bytes + '\0')), testing::Hex(row.text));
  }
  // A subject is no text: it stays whole.
  FieldReader subject(FieldKind::kHeader);
  // What Take returns can be ignored here, since the NUL is the last byte of the string.
  for (const char c : string("SEEN-BY: 1/1") + '\0') subject.Take(static_cast<std::uint8_t>(c));
  EXPECT_EQ(std::move(subject).Text(), "SEEN-BY: 1/1");
}

TEST(FieldReader, StopsAtItsNul) {
  std::size_t taken = 0;
  // The length is given because a literal without one would end at its first NUL. Of the six bytes
  // the reader takes a, b and the NUL.
  EXPECT_EQ(FieldOf(std::string("ab\0cd\0", 6), &taken), "ab");
  EXPECT_EQ(taken, 3u);
}

// A field one character too long is read to its NUL and keeps its first
// 32,767 characters; a CR LF that would not fit whole is not taken.
TEST(FieldReader, LongestTextAndOneCharacterMore) {
  struct Row {
    std::string bytes;
    std::size_t length;
    bool too_long;
  };
  // A CR counts as two characters, since it becomes CR LF: 16,383 of them make 32,766 and the "a"
  // fills the last place. With 16,384 the final pair would reach 32,768, so the text stops at
  // 32,766 and is marked too long.
  const Row rows[] = {
      {Letters(32767) + '\0', 32767, false},
      {std::string(16383, '\r') + "a" + '\0', 32767, false},
      {Letters(32768) + '\0', 32767, true},
      {std::string(16384, '\r') + '\0', 32766, true},
      {Letters(32767) + "\rmore" + '\0', 32767, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes.size());
    std::size_t taken = 0;
    bool too_long = false;
    const std::string text = FieldOf(row.bytes, &taken, &too_long);
    EXPECT_EQ(text.size(), row.length);
    // Characters that are not kept still count as taken; otherwise the next field would begin in
    // the middle of this one.
    EXPECT_EQ(taken, row.bytes.size());
    EXPECT_EQ(too_long, row.too_long);
    EXPECT_EQ(text, FieldOf(row.bytes).substr(0, row.length));
    // A CR at the very end would mean that a CR LF was split at the limit.
    EXPECT_FALSE(text.ends_with('\r'));
    bool by_runs_too_long = false;
    EXPECT_EQ(FieldByRuns(row.bytes, &taken, &by_runs_too_long), text);
    EXPECT_EQ(taken, row.bytes.size());
    EXPECT_EQ(by_runs_too_long, row.too_long);
  }
}

// Everything the reader gives for a packet file.
struct Walk {
  std::vector<HeldMessage> messages;
  PacketEnd end = PacketEnd::kNotYet;
  std::string damage;
};

// `bytes` has to begin with a packet header, whole; the shortest packet tried here is those 58
// bytes alone.
Walk WalkPacket(const std::string& bytes) {
  testing::ScratchDir dir;
  dir.Write("00030069.HUT", bytes);
  platform::File file =
      platform::File::Open((dir / "00030069.HUT").string(), platform::OpenMode::kReadOnly, kRole);
  PackedMessageReader reader(file);
  reader.Start();
  // Messages are copied into the walk, so it stays valid after the reader and its file are gone.
  Walk walk;
  while (const HeldMessage* message = reader.ReadNext()) walk.messages.push_back(*message);
  EXPECT_EQ(reader.ReadNext(), nullptr);  // the end stays the end
  walk.end = reader.end();
  walk.damage = reader.damage();
  // A message cut short is neither handed out nor counted.
  EXPECT_EQ(reader.messages(), static_cast<int>(walk.messages.size()));
  return walk;
}

// The key is the name in capitals without its blanks. The display form is the first 20 characters,
// which cuts the 25 of the first sender to "Johnathan Quincy Smi". The text loses its area line
// and keeps an empty line for the control line.
TEST(PackedMessageReader, YieldsTheFieldsAndTheirDerivedForms) {
  const std::string packet = HoldPacket({
      PackedMessageBytes("All @ Ww", "Johnathan Quincy Smithson", "Club news",
                         "AREA:PACKET\rMeeting at 8.\r\x01PATH: 3/100\r"),
      PackedMessageBytes("sysop", "Kim Lee", "", ""),
  });
  const Walk walk = WalkPacket(packet);
  ASSERT_EQ(walk.messages.size(), 2u);
  EXPECT_EQ(walk.end, PacketEnd::kClean);
  const HeldMessage& first = walk.messages[0];
  EXPECT_EQ(first.to_as_read, "All @ Ww");
  EXPECT_EQ(first.to_key, "ALL@WW");
  EXPECT_EQ(first.from_as_read, "Johnathan Quincy Smithson");
  EXPECT_EQ(first.from_for_display, "Johnathan Quincy Smi");
  EXPECT_EQ(first.subject, "Club news");
  EXPECT_EQ(first.text, "Meeting at 8.\r\n\r\n");
  EXPECT_EQ(walk.messages[1].to_key, "SYSOP");
  EXPECT_EQ(walk.messages[1].from_for_display, "Kim Lee");
  EXPECT_EQ(walk.messages[1].text, "");
}

TEST(PackedMessageReader, HowAPacketEnds) {
  const std::string one = PackedMessageBytes("All @ WW", "Kim Lee", "Hi", "Text\r");
  struct Row {
    const char* what;
    std::string after_first;
    PacketEnd end;
    const char* damage;
  };
  // Where a second message would begin. The damage text gives this offset even when the bytes run
  // out further on.
  const std::int64_t next = static_cast<std::int64_t>(58 + one.size());
  const std::string at = " at offset " + std::to_string(next);
  // A message starts with the type bytes 02 00 and 12 bytes of words. "Words cut short" has 3 of
  // those 12; the row after it has all 12, then a date that never ends. Nothing behind a closing
  // 00 00 is looked at, so the junk there leaves the end clean.
  const Row rows[] = {
      {"closing 00 00", std::string(2, '\0'), PacketEnd::kClean, ""},
      {"closing 00 00 and more", std::string("\0\0\x02\0junk", 8), PacketEnd::kClean, ""},
      {"end of file after a message", "", PacketEnd::kClean, ""},
      {"type 02 01", "\x02\x01", PacketEnd::kDamaged, "message type 02 01"},
      {"type 01 00", std::string("\x01\0", 2), PacketEnd::kDamaged, "message type 01 00"},
      {"type FF FF", "\xFF\xFF", PacketEnd::kDamaged, "message type FF FF"},
      {"one stray byte 00", std::string(1, '\0'), PacketEnd::kDamaged, "stray byte"},
      {"one stray byte 02", "\x02", PacketEnd::kDamaged, "stray byte"},
      {"words cut short", std::string("\x02\0\x64\0\x69", 5), PacketEnd::kDamaged, "message 2"},
      {"field without NUL", std::string("\x02\0", 2) + std::string(12, '\0') + "21 Dec",
       PacketEnd::kDamaged, "message 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Without closing bytes, after_first stands exactly where the next type word is due.
    const Walk walk = WalkPacket(HoldPacket({one}, testing::Closing::kNone) + row.after_first);
    ASSERT_EQ(walk.messages.size(), 1u);
    EXPECT_EQ(walk.messages[0].text, "Text\r\n");
    EXPECT_EQ(walk.end, row.end);
    // "message 2" in a row stands for a longer wording with the offset in its middle; the other
    // rows have the offset last.
    if (row.end == PacketEnd::kClean) {
      EXPECT_EQ(walk.damage, "");
    } else if (std::string(row.damage) == "message 2") {
      EXPECT_EQ(walk.damage, "message 2" + at + " cut short");
    } else {
      EXPECT_EQ(walk.damage, row.damage + at);
    }
  }
}

TEST(PackedMessageReader, HeaderOnlyIsACleanEmptyPacket) {
  // No closing 00 00 is needed: a file that ends where a message could begin ends cleanly.
  const Walk walk = WalkPacket(testing::HoldPacketHeader());
  EXPECT_TRUE(walk.messages.empty());
  EXPECT_EQ(walk.end, PacketEnd::kClean);
}

TEST(PackedMessageReader, EveryTruncatedLength) {
  const std::vector<std::string> messages = {
      PackedMessageBytes("All @ WW", "Kim Lee", "One", "First\r"),
      PackedMessageBytes("XX2AB@XX1BBS", "John Smith", "Two", "\x01MSGID: 1\rSecond\r"),
      PackedMessageBytes("Sysop", "Mary Jones", "", ""),
  };
  const char* const senders[] = {"Kim Lee", "John Smith", "Mary Jones"};
  const std::string packet = HoldPacket(messages);
  // ends[i] is the offset just behind the first i messages, so ends[0] is the bare header and the
  // vector has one element more than `messages`.
  std::vector<std::size_t> ends{58};
  for (const std::string& message : messages) ends.push_back(ends.back() + message.size());
  for (std::size_t length = 58; length <= packet.size(); ++length) {
    SCOPED_TRACE(length);
    const Walk walk = WalkPacket(packet.substr(0, length));
    // Becomes the number of messages that lie whole within `length`. The size check must come
    // first, or ends[complete + 1] would run past the vector.
    std::size_t complete = 0;
    while (complete < messages.size() && ends[complete + 1] <= length) ++complete;
    ASSERT_EQ(walk.messages.size(), complete);
    for (std::size_t i = 0; i < complete; ++i) EXPECT_EQ(walk.messages[i].from_as_read, senders[i]);
    // One byte of the closing pair is not enough: at ends[3] + 1 all three messages come out, but
    // the lone 00 makes the end damaged.
    const bool clean = length == ends[complete] || length == packet.size();
    EXPECT_EQ(walk.end, clean ? PacketEnd::kClean : PacketEnd::kDamaged);
  }
}

TEST(PackedMessageReader, DateIsReadUpToItsNulNotAsTwentyBytes) {
  // A short date padded with NULs to 20 bytes: the padding reads as empty fields.
  std::string message = PackedMessageBytes("To", "From", "Subject", "Text", "X");
  // 14 is the type and the fixed words, 2 is the "X" and its NUL. The date ends at that NUL; of
  // the 18 added, the first four close To, From, subject and text, and the next two read as the
  // closing word, so the names given above are not reached.
  message.insert(14 + 2, std::string(18, '\0'));
  const Walk walk = WalkPacket(HoldPacket({message}, testing::Closing::kNone));
  ASSERT_EQ(walk.messages.size(), 1u);
  EXPECT_EQ(walk.messages[0].to_as_read, "");
  EXPECT_EQ(walk.messages[0].from_as_read, "");
  EXPECT_EQ(walk.messages[0].text, "");
  // The rest of the padding after the four empty fields reads as the type word 00 00.
  EXPECT_EQ(walk.end, PacketEnd::kClean);
}

// The control line in the subject has no CR to end it. The NUL must end it along with the field,
// or the text after it would be swallowed too.
TEST(PackedMessageReader, ControlLineIntoTheNulEndsOnlyItsField) {
  const Walk walk = WalkPacket(
      HoldPacket({PackedMessageBytes("All @ WW", "Kim Lee", "\x01SUBJECTKLUDGE", "hi")}));
  ASSERT_EQ(walk.messages.size(), 1u);
  EXPECT_EQ(walk.messages[0].subject, "");
  EXPECT_EQ(walk.messages[0].text, "hi");
}

TEST(PackedMessageReader, StreamsAPacketLargerThanItsBuffer) {
  std::vector<std::string> messages;
  // Each text is about 1,000 bytes, so the packet passes 120,000 and the end of a 64 KB block
  // falls inside a message. The index in sender and text shows up a message that is lost, repeated
  // or mixed with another.
  for (int i = 0; i < 120; ++i) {
    messages.push_back(PackedMessageBytes("All @ WW", "Sender " + std::to_string(i), "S",
                                          std::to_string(i) + ":" + Letters(997) + "\r"));
  }
  const Walk walk = WalkPacket(HoldPacket(messages));
  ASSERT_EQ(walk.messages.size(), 120u);
  EXPECT_EQ(walk.end, PacketEnd::kClean);
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(walk.messages[static_cast<std::size_t>(i)].from_as_read,
              "Sender " + std::to_string(i));
    EXPECT_TRUE(
        walk.messages[static_cast<std::size_t>(i)].text.starts_with(std::to_string(i) + ":"));
  }
}

// Byte 8D is the capital Н of code page 866 ("Николай Симонов", "СТАНДАРТЫ"
// below): a letter where no line wraps, and in a text that names its
// character set wherever that line stands; a line end in any other text.
TEST(PackedMessageReader, SoftCrIsALetterInHeaderFieldsAndInATextOfANamedCharacterSet) {
  const std::string name = "\x8D\xA8\xAA\xAE\xAB\xA0\xA9 \x91\xA8\xAC\xAE\xAD\xAE\xA2";
  const std::string word = "\x91\x92\x80\x8D\x84\x80\x90\x92\x9B";
  // The fourth byte, 8D, read as a line end: the letter is gone and CR LF stands between the 3
  // letters before it and the 5 after.
  const std::string broken = "\x91\x92\x80\r\n\x84\x80\x90\x92\x9B";
  struct Row {
    const char* what;
    std::string text;
    std::string read;
  };
  // The character set counts when named in a control line with the keyword in capitals. With that
  // line at the end, the 8D comes long before it, so the reader must look ahead through the text
  // before it can decide.
  const Row rows[] = {
      {"no character set named", word + "\r", broken + "\r\n"},
      {"CHRS line first",
       "\x01"
       "CHRS: CP866 2\r" +
           word + "\r",
       "\r\n" + word + "\r\n"},
      {"CHRS line at the end",
       word + "\r\x01"
              "CHRS: CP866 2\r",
       word + "\r\n\r\n"},
      {"CHARSET line",
       "\x01"
       "CHARSET: CP866\r" +
           word,
       "\r\n" + word},
      {"CODEPAGE line",
       "\x01"
       "CODEPAGE: 866\r" +
           word,
       "\r\n" + word},
      {"lower-case chrs names none",
       "\x01"
       "chrs: CP866 2\r" +
           word,
       "\r\n" + broken},
      {"CHRS as text names none", "CHRS: CP866 2\r" + word, "CHRS: CP866 2\r\n" + broken},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Walk walk =
        WalkPacket(HoldPacket({PackedMessageBytes(name + " @ WW", name, word, row.text),
                               PackedMessageBytes("All", "Kim Lee", "Next", word)}));
    ASSERT_EQ(walk.messages.size(), 2u);
    // These fields hold 8D as well and must come out unchanged even in the rows that name no
    // character set.
    EXPECT_EQ(walk.messages[0].to_as_read, name + " @ WW");
    EXPECT_EQ(walk.messages[0].from_as_read, name);
    EXPECT_EQ(walk.messages[0].subject, word);
    EXPECT_EQ(testing::Hex(walk.messages[0].text), testing::Hex(row.read));
    // The next message names nothing: its 8D ends a line again.
    EXPECT_EQ(testing::Hex(walk.messages[1].text), testing::Hex(broken));
  }
}

// The CHRS line stands in the next block of the file: the reader looks on
// past the block's end, whichever byte of the text the block ends at.
TEST(PackedMessageReader, CharacterSetLineFoundPastTheEndOfTheBlock) {
  const std::string text = "a\x8D" + Letters(300) +
                           "\r\x01"
                           "CHRS: CP437 2\r";
  const std::string probe = PackedMessageBytes("All", "Kim Lee", "S", text);
  // The number of bytes in the message before its text; the 1 is the NUL that closes the text.
  const std::size_t text_offset = probe.size() - text.size() - 1;
  // With 1, 2 or 3 bytes of the text in the block, it ends before the 8D, right after it, or one
  // letter later. 150 ends it among the letters, and 305 just after the 01 and the "C", inside the
  // keyword itself.
  for (const std::size_t before_end : {1u, 2u, 3u, 150u, 305u}) {
    SCOPED_TRACE(before_end);
    // A first message whose length puts the block's end `before_end` bytes
    // into the second message's text.
    const std::size_t first_length = 64 * 1024 - 58 - text_offset - before_end;
    // The 100 leaves room for the message's other bytes, 49 here. If they came to more than 100,
    // the unsigned padding count below would wrap around.
    const std::string first =
        PackedMessageBytes("All", "Kim Lee", "F", Letters(first_length - 100));
    std::string filler = first;
    // The padding goes in before the final NUL, so it lengthens the text instead of standing as
    // stray bytes before the next message.
    filler.insert(filler.size() - 1, first_length - first.size(), 'x');
    ASSERT_EQ(filler.size(), first_length);
    const Walk walk = WalkPacket(HoldPacket({filler, probe, probe}));
    ASSERT_EQ(walk.messages.size(), 3u);
    EXPECT_EQ(walk.end, PacketEnd::kClean);
    // The first message is left out because its text, some 65,000 characters, is over the field
    // limit. The third lies whole past the block's end.
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(walk.messages[i].text, "a\x8D" + Letters(300) + "\r\n\r\n");
    }
  }
}

// A field of 40,000 bytes in any place: the message comes out with that
// field named and cut, and the walk goes on with the next message.
TEST(PackedMessageReader, FieldOf40000BytesIsNamedAndTheWalkGoesOn) {
  const std::string big = Letters(40000);
  struct Row {
    std::string message;
    std::string_view field;
  };
  // In the second row subject and text are both too long, and the one that comes first in the
  // packet is named.
  const Row rows[] = {
      {PackedMessageBytes("All", "Kim Lee", "Big", big), "text"},
      {PackedMessageBytes("All", "Kim Lee", big, big), "subject"},
      {PackedMessageBytes(big, "Kim Lee", "Big", "Fine"), "To"},
      {PackedMessageBytes("All", big, "Big", "Fine"), "From"},
      {PackedMessageBytes("All", "Kim Lee", "Ok", "Fine"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    const Walk walk =
        WalkPacket(HoldPacket({PackedMessageBytes("All", "Kim Lee", "Ok", "Fine"), row.message,
                               PackedMessageBytes("All", "Kim Lee", "After", "Next")}));
    ASSERT_EQ(walk.messages.size(), 3u);
    EXPECT_EQ(walk.end, PacketEnd::kClean);
    EXPECT_EQ(walk.messages[0].too_long_field, "");
    EXPECT_EQ(walk.messages[1].too_long_field, row.field);
    // The name must not carry over from the cut message to the one after it.
    EXPECT_EQ(walk.messages[2].too_long_field, "");
    EXPECT_EQ(walk.messages[2].subject, "After");
    EXPECT_EQ(walk.messages[2].text, "Next");
    const HeldMessage& cut = walk.messages[1];
    // All four fields are measured, since a long text behind a long subject is not named but must
    // be cut as well.
    for (const std::string* field : {&cut.to_as_read, &cut.from_as_read, &cut.subject, &cut.text}) {
      EXPECT_LE(field->size(), 32767u);
    }
  }
}

}  // namespace
}  // namespace tarnvel
