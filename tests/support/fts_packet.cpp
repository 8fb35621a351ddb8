/*
 * Builds packets from plain structs and walks packet bytes back into the same structs. Writer and
 * walk share the tables of word offsets, so a wrong offset would cancel out in a round trip; only
 * a comparison with literal bytes shows it. The walk moves from message to message by finding each
 * field's NUL, keeps the messages that are complete, and records why and where it stopped instead
 * of throwing. The text for that stop is made later, from the recorded values.
 */
#include "support/fts_packet.h"

namespace tarnvel::testing {
namespace {

// 19 characters: the limit of 20 counts the NUL.
constexpr std::size_t kDateLength = kDateTimeSize - 1;

// Which word stands where: one table for the writer and the walk.
struct HeaderWord {
  unsigned PacketHeader::*field;
  std::size_t offset;
};
// The order of the rows does not matter, as each carries its own offset. Header bytes that no row
// names are written as zero and ignored by the walk.
constexpr HeaderWord kHeaderWords[] = {
    {&PacketHeader::orig_node, kOrigNode},
    {&PacketHeader::dest_node, kDestNode},
    {&PacketHeader::year, kYear},
    {&PacketHeader::month, kMonth},
    {&PacketHeader::day, kDay},
    {&PacketHeader::hour, kHour},
    {&PacketHeader::minute, kMinute},
    {&PacketHeader::second, kSecond},
    {&PacketHeader::baud, kBaud},
    {&PacketHeader::packet_type, kPacketType},
    {&PacketHeader::orig_net, kOrigNet},
    {&PacketHeader::dest_net, kDestNet},
    {&PacketHeader::orig_zone, kQmailOrigZone},
    {&PacketHeader::dest_zone, kQmailDestZone},
};

struct MessageWord {
  unsigned PackedMessage::*field;
  std::size_t offset;
};
constexpr MessageWord kMessageWords[] = {
    {&PackedMessage::orig_node, kMessageOrigNode}, {&PackedMessage::dest_node, kMessageDestNode},
    {&PackedMessage::orig_net, kMessageOrigNet},   {&PackedMessage::dest_net, kMessageDestNet},
    {&PackedMessage::attribute, kAttribute},       {&PackedMessage::cost, kCost},
};

}  // namespace

// Grows the string with zeros when the word lies past its end. 1992 is 0x07C8 and is stored as C8
// 07; bits above the low 16 are dropped.
void PutWord(std::string& bytes, std::size_t offset, unsigned value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2, '\0');
  bytes[offset] = static_cast<char>(value & 0xFFU);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFFU);
}

// The caller must make sure that offset + 1 is inside the bytes. The casts stop sign extension: FF
// 80 has to give 0x80FF, not a value with all the upper bits set.
unsigned WordAt(std::string_view bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[offset + 1])) << 8);
}

std::string PacketHeaderBytes(const PacketHeader& header) {
  std::string bytes(kPacketHeaderSize, '\0');
  for (const HeaderWord& word : kHeaderWords) PutWord(bytes, word.offset, header.*word.field);
  return bytes;
}

std::string PackedMessageBytes(const PackedMessage& message) {
  std::string bytes(kMessageHeaderSize, '\0');
  PutWord(bytes, kMessageType, kPackedMessageType);
  for (const MessageWord& word : kMessageWords) PutWord(bytes, word.offset, message.*word.field);
  // This order must match the field list in WalkPacket. A NUL inside a field would end it early
  // there and shift the ones after it.
  for (const std::string* field :
       {&message.date, &message.to, &message.from, &message.subject, &message.text}) {
    bytes += *field;
    bytes += '\0';
  }
  return bytes;
}

WalkedPacket WalkPacket(std::string_view bytes) {
  WalkedPacket walk;
  // The end reason is still its default, kCutHeader, so only the offset needs setting.
  if (bytes.size() < kPacketHeaderSize) {
    walk.end_offset = bytes.size();
    return walk;
  }
  for (const HeaderWord& word : kHeaderWords) walk.header.*word.field = WordAt(bytes, word.offset);
  std::size_t at = kPacketHeaderSize;
  const auto stop = [&](PacketEnd end, std::size_t offset) {
    walk.end = end;
    walk.end_offset = offset;
    return walk;
  };
  for (;;) {
    // Even a type word needs two bytes. With none or one left there is neither a message nor a
    // closing.
    if (at + 2 > bytes.size()) return stop(PacketEnd::kNoClosing, at);
    const unsigned type = WordAt(bytes, at);
    if (type == 0) {
      return stop(at + 2 == bytes.size() ? PacketEnd::kClosed : PacketEnd::kBytesAfterClose, at);
    }
    if (type != kPackedMessageType) {
      walk.type = type;
      return stop(PacketEnd::kUnknownType, at);
    }
    WalkedMessage message;
    message.offset = at;
    // Checked before the words are read, since WordAt does no bounds check of its own.
    if (at + kMessageHeaderSize > bytes.size()) {
      walk.cut_field = "words";
      return stop(PacketEnd::kCutMessage, at);
    }
    for (const MessageWord& word : kMessageWords)
      message.*word.field = WordAt(bytes, at + word.offset);
    at += kMessageHeaderSize;
    const std::pair<std::string*, const char*> fields[] = {{&message.date, "date"},
                                                           {&message.to, "To"},
                                                           {&message.from, "From"},
                                                           {&message.subject, "subject"},
                                                           {&message.text, "text"}};
    for (const auto& [field, name] : fields) {
      const std::size_t nul = bytes.find('\0', at);
      if (nul == std::string_view::npos) {
        walk.cut_field = name;
        // Reports the start of the message, not of the field; cut_field tells how far the walk
        // got.
        return stop(PacketEnd::kCutMessage, message.offset);
      }
      *field = std::string(bytes.substr(at, nul - at));
      at = nul + 1;
    }
    // Reached only once all five NULs were found, so a cut message never enters the list.
    walk.messages.push_back(std::move(message));
  }
}

std::string WalkedPacket::Problem() const {
  const std::string where = " at offset " + std::to_string(end_offset);
  switch (end) {
    case PacketEnd::kCutHeader:
      return "packet of " + std::to_string(end_offset) + " bytes, shorter than its header";
    case PacketEnd::kClosed:
      return {};
    case PacketEnd::kNoClosing:
      return "packet ends without 00 00" + where;
    case PacketEnd::kBytesAfterClose:
      return "00 00" + where + " but more bytes follow";
    case PacketEnd::kUnknownType:
      return "message type " + std::to_string(type) + where;
    case PacketEnd::kCutMessage:
      return "message" + where + " cut short in its " + cut_field;
  }
  return {};
}

// The name and subject limits include the NUL, so 35 characters fit in 36 and 36 do not. The date
// must have its exact length, and the text is not checked.
std::string FieldOverLimit(const PackedMessage& message) {
  if (message.date.size() != kDateLength) return "date";
  if (message.to.size() >= kUserNameSize) return "To";
  if (message.from.size() >= kUserNameSize) return "From";
  if (message.subject.size() >= kSubjectSize) return "subject";
  return {};
}

}  // namespace tarnvel::testing
