/*
 * Reads a packet in one forward pass, byte by byte, and gathers its fields, its counts and a list
 * of damages with their offsets. ReadHeader comes first and once; Next is then called until it
 * gives nothing. Every read goes through Byte, which keeps the offset and the memory of the last
 * two bytes, so the other methods need no bookkeeping of position. There is no resuming after
 * damage among the messages: Next records it, reads the file out through Finish and ends the walk.
 */
#include "tools/packet_walk.h"

#include <array>

#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_setup.h"
#include "ground/text.h"

namespace tarnvel::tools {
namespace {

constexpr std::string_view kAreaPrefix = "AREA:";
// The text is handed on in pieces of this size, so a long one is never held whole in memory.
constexpr std::size_t kSinkChunk = 4096;

// Names of the attribute bits, bit 0 first.
constexpr std::array<std::string_view, 16> kAttributeNames = {"Private",
                                                              "Crash",
                                                              "Recd",
                                                              "Sent",
                                                              "FileAttached",
                                                              "InTransit",
                                                              "Orphan",
                                                              "KillSent",
                                                              "Local",
                                                              "HoldForPickup",
                                                              "Unused10",
                                                              "FileRequest",
                                                              "ReturnReceiptRequest",
                                                              "IsReturnReceipt",
                                                              "AuditRequest",
                                                              "FileUpdateReq"};

// Reads two bytes, so `at` may be at most kPacketHeaderSize - 2.
unsigned WordAt(const std::array<std::uint8_t, kPacketHeaderSize>& bytes, std::size_t at) {
  return static_cast<unsigned>(GetWord(bytes, at));
}

std::string ByteHex(int byte) { return Hex(static_cast<std::uint32_t>(byte), 2); }

// Bytes past the first 256 are only counted: a field of 300 ends with 256 kept and a length of
// 300.
void Keep(FieldView& field, int byte) {
  if (field.kept.size() < kKeptFieldBytes) field.kept += static_cast<char>(byte);
  ++field.length;
}

}  // namespace

// Looks at bits 0 to 15 only. 0x0083 has bits 0, 1 and 7 set and gives "Private Crash KillSent".
std::string AttributeNames(unsigned attributes) {
  std::string names;
  for (std::size_t bit = 0; bit < kAttributeNames.size(); ++bit) {
    if ((attributes & (1U << bit)) == 0) continue;
    if (!names.empty()) names += ' ';
    names += kAttributeNames[bit];
  }
  return names.empty() ? "none" : names;
}

// The next byte as 0 to 255, or -1 at the end. It reads from the stream buffer directly, so the
// stream's own eof flag is not set and callers must go by the -1.
int PacketWalk::Byte() {
  const auto next = in_.rdbuf()->sbumpc();
  if (next == std::char_traits<char>::eof()) return -1;
  const int byte = static_cast<unsigned char>(std::char_traits<char>::to_char_type(next));
  // previous_byte_ starts at -1, so a single 00 at the start of a file is not taken for a pair. At
  // the end of the file nothing changes, and the answer stays true of the last two bytes.
  last_two_zero_ = byte == 0 && previous_byte_ == 0;
  previous_byte_ = byte;
  ++offset_;
  return byte;
}

// Low byte first: 02 01 gives 0x0102, 258. When the file ends inside the word, `value` is left as
// it was.
bool PacketWalk::Word(unsigned& value) {
  const int low = Byte();
  const int high = low < 0 ? -1 : Byte();
  if (high < 0) return false;
  value = static_cast<unsigned>(low | (high << 8));
  return true;
}

void PacketWalk::Damaged(std::int64_t offset, std::string why) {
  damage_.push_back(Damage{offset, std::move(why)});
}

// The rest of the file is read only for its length and its last two bytes.
void PacketWalk::Finish() {
  // Once this has run, offset() is the file's length and ends_in_closing_bytes() speaks of the
  // file's end, not of the place where the walk stopped.
  while (Byte() >= 0) {
  }
  ended_ = true;
}

bool PacketWalk::ReadHeader() {
  std::array<std::uint8_t, kPacketHeaderSize> bytes{};
  for (std::uint8_t& slot : bytes) {
    const int byte = Byte();
    if (byte < 0) {
      // offset_ is here the number of bytes the file had.
      Damaged(0, "shorter than a packet header: " + std::to_string(offset_) + " bytes of 58");
      ended_ = true;
      return false;
    }
    slot = static_cast<std::uint8_t>(byte);
  }
  HeaderView& h = header_;
  h.orig_node = WordAt(bytes, kOrigNode);
  h.dest_node = WordAt(bytes, kDestNode);
  h.year = WordAt(bytes, kYear);
  h.month = WordAt(bytes, kMonth);
  h.day = WordAt(bytes, kDay);
  h.hour = WordAt(bytes, kHour);
  h.minute = WordAt(bytes, kMinute);
  h.second = WordAt(bytes, kSecond);
  h.baud = WordAt(bytes, kBaud);
  h.packet_type = WordAt(bytes, kPacketType);
  h.orig_net = WordAt(bytes, kOrigNet);
  h.dest_net = WordAt(bytes, kDestNet);
  h.product = bytes[kProductCodeLow];
  h.revision_major = bytes[kRevisionMajor];
  // One non-zero byte among the eight is enough to count as a password.
  for (std::size_t i = 0; i < kPasswordSize; ++i) h.password_set |= bytes[kPassword + i] != 0;
  // The zones are taken from this older place first, and a type-2+ header may replace them below.
  h.orig_zone = WordAt(bytes, kQmailOrigZone);
  h.dest_zone = WordAt(bytes, kQmailDestZone);
  const unsigned capability = WordAt(bytes, kCapability);
  // The copy has its bytes the other way round: capability 1 stands as 01 00 in the word and as 00
  // 01 here.
  const unsigned copy =
      static_cast<unsigned>((bytes[kCapabilityCopy] << 8) | bytes[kCapabilityCopy + 1]);
  // Only when both copies agree and bit 0 is set are the further fields believed. Otherwise
  // points, minor revision and the product's high byte stay 0.
  h.type_2plus = capability != 0 && capability == copy && (capability & 1U) != 0;
  if (h.type_2plus) {
    h.product |= static_cast<unsigned>(bytes[kProductCodeHigh]) << 8;
    h.revision_minor = bytes[kRevisionMinor];
    // A zero zone says nothing, so the one read above is kept.
    if (WordAt(bytes, kOrigZone) != 0) h.orig_zone = WordAt(bytes, kOrigZone);
    if (WordAt(bytes, kDestZone) != 0) h.dest_zone = WordAt(bytes, kDestZone);
    h.orig_point = WordAt(bytes, kOrigPoint);
    h.dest_point = WordAt(bytes, kDestPoint);
  }
  // A wrong type is noted as damage, yet the header still counts as read and the walk goes on to
  // the messages.
  if (h.packet_type != kPacketTypeTwo) {
    Damaged(static_cast<std::int64_t>(kPacketType),
            "packet type " + std::to_string(h.packet_type) + ", not 2");
  }
  return true;
}

// Reads to the NUL however long the field is; the size limits are the caller's matter. What was
// kept before a missing NUL stays in `field`.
bool PacketWalk::Field(FieldView& field) {
  for (int byte = Byte(); byte >= 0; byte = Byte()) {
    if (byte == kNul) return true;
    Keep(field, byte);
  }
  return false;
}

// Lines end at CR; an LF at the start of a line is passed over, as readers of
// the text do, so that a control line after CR LF is still seen as one.
bool PacketWalk::Text(MessageView& message, const std::function<void(std::string_view)>& sink) {
  std::string chunk;
  FieldView line;
  bool first_line = true;
  // Sorts a finished line: control line, area line, or plain text that is dropped. Any line, even
  // an empty one, uses up first_line, so an AREA: after a control line is not taken as the area.
  const auto end_line = [&] {
    const std::string_view kept = line.kept;
    if (!kept.empty() && static_cast<unsigned char>(kept[0]) == kCtrlA) {
      ++message.control_lines;
      if (message.control.size() < kKeptControlLines) {
        // The ^A goes from both the kept bytes and the length, so the two still agree when
        // compared to see whether bytes were dropped.
        line.kept.erase(0, 1);
        --line.length;
        message.control.push_back(std::move(line));
      }
    } else if (first_line && kept.substr(0, kAreaPrefix.size()) == kAreaPrefix) {
      line.kept.erase(0, kAreaPrefix.size());
      // "AREA:GENERAL" has length 12 and becomes "GENERAL" with length 7.
      line.length -= kAreaPrefix.size();
      message.area = std::move(line);
    }
    // `line` may have been moved from, so it is set anew before the next byte.
    line = FieldView();
    first_line = false;
  };
  for (int byte = Byte(); byte >= 0; byte = Byte()) {
    if (byte == kNul) {
      // A last line without a CR is sorted as well.
      if (line.length > 0) end_line();
      if (sink && !chunk.empty()) sink(chunk);
      return true;
    }
    // Counts CR and LF too, also an LF that is passed over below.
    ++message.text_length;
    if (sink) {
      chunk += static_cast<char>(byte);
      if (chunk.size() == kSinkChunk) {
        sink(chunk);
        chunk.clear();
      }
    }
    if (byte == kCr) {
      end_line();
    } else if (!(byte == kLf && line.length == 0)) {
      Keep(line, byte);
    }
  }
  // What was read of a text cut short still reaches the sink before the failure is told.
  if (sink && !chunk.empty()) sink(chunk);
  return false;
}

std::optional<MessageView> PacketWalk::Next(const std::function<void(std::string_view)>& text) {
  if (ended_) return std::nullopt;
  const std::int64_t start = offset_;
  const int low = Byte();
  if (low < 0) {
    Damaged(start, messages_ == 0 ? "no closing 00 00: the file ends right after the header"
                                  : "no closing 00 00: the file ends right after message " +
                                        std::to_string(messages_));
    Finish();
    return std::nullopt;
  }
  const int high = Byte();
  if (high < 0) {
    Damaged(start, "stray byte " + ByteHex(low) + " where a message or the closing 00 00 belongs");
    Finish();
    return std::nullopt;
  }
  if (low == 0 && high == 0) {
    // Taken before Finish moves the offset: closing bytes that end at 60 in a file of 65 leave 5
    // bytes to report.
    const std::int64_t closed = offset_;
    Finish();
    if (offset_ > closed) {
      Damaged(closed, std::to_string(offset_ - closed) + " bytes after the closing 00 00");
    }
    return std::nullopt;
  }
  if (low != kPackedMessageType || high != 0) {
    Damaged(start, "message type " + ByteHex(low) + " " + ByteHex(high) +
                       " where a message (02 00) or the closing 00 00 belongs");
    Finish();
    return std::nullopt;
  }

  MessageView message;
  // messages_ itself rises only at the end, once the message is whole, so one cut short has a
  // number but is not counted.
  message.number = messages_ + 1;
  message.offset = start;
  const std::string cut_short = "message " + std::to_string(message.number) + " at offset " +
                                std::to_string(start) + " cut short: ";
  // The order of this list is the order of the words in the file, nodes before nets. Changing it
  // would swap values without any error.
  for (unsigned* word : {&message.orig_node, &message.dest_node, &message.orig_net,
                         &message.dest_net, &message.attributes, &message.cost}) {
    if (!Word(*word)) {
      Damaged(offset_, cut_short + "the file ends inside its address words");
      Finish();
      return std::nullopt;
    }
  }
  // Also in file order: date, To, From, subject.
  const std::pair<FieldView*, std::string_view> fields[] = {{&message.date, "date"},
                                                            {&message.to, "To"},
                                                            {&message.from, "From"},
                                                            {&message.subject, "subject"}};
  for (const auto& [field, name] : fields) {
    if (!Field(*field)) {
      Damaged(offset_, cut_short + "its " + std::string(name) + " field has no closing NUL");
      Finish();
      return std::nullopt;
    }
  }
  if (!Text(message, text)) {
    Damaged(offset_, cut_short + "its text has no closing NUL");
    Finish();
    return std::nullopt;
  }
  ++messages_;
  return message;
}

}  // namespace tarnvel::tools
