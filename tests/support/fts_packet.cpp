#include "support/fts_packet.h"

namespace tarnvel::testing {
namespace {

constexpr std::size_t kDateLength = kDateTimeSize - 1;

}  // namespace

void PutWord(std::string& bytes, std::size_t offset, unsigned value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2, '\0');
  bytes[offset] = static_cast<char>(value & 0xFFU);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFFU);
}

unsigned WordAt(std::string_view bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[offset + 1])) << 8);
}

std::string PacketHeaderBytes(const PacketHeader& header) {
  std::string bytes(kPacketHeaderSize, '\0');
  PutWord(bytes, kOrigNode, header.orig_node);
  PutWord(bytes, kDestNode, header.dest_node);
  PutWord(bytes, kYear, header.year);
  PutWord(bytes, kMonth, header.month);
  PutWord(bytes, kDay, header.day);
  PutWord(bytes, kHour, header.hour);
  PutWord(bytes, kMinute, header.minute);
  PutWord(bytes, kSecond, header.second);
  PutWord(bytes, kBaud, header.baud);
  PutWord(bytes, kPacketType, header.packet_type);
  PutWord(bytes, kOrigNet, header.orig_net);
  PutWord(bytes, kDestNet, header.dest_net);
  PutWord(bytes, kQmailOrigZone, header.orig_zone);
  PutWord(bytes, kQmailDestZone, header.dest_zone);
  return bytes;
}

std::string PackedMessageBytes(const PackedMessage& message) {
  std::string bytes(kMessageHeaderSize, '\0');
  PutWord(bytes, kMessageType, kPackedMessageType);
  PutWord(bytes, kMessageOrigNode, message.orig_node);
  PutWord(bytes, kMessageDestNode, message.dest_node);
  PutWord(bytes, kMessageOrigNet, message.orig_net);
  PutWord(bytes, kMessageDestNet, message.dest_net);
  PutWord(bytes, kAttribute, message.attribute);
  PutWord(bytes, kCost, message.cost);
  for (const std::string* field :
       {&message.date, &message.to, &message.from, &message.subject, &message.text}) {
    bytes += *field;
    bytes += '\0';
  }
  return bytes;
}

WalkedPacket WalkPacket(std::string_view bytes) {
  WalkedPacket walk;
  if (bytes.size() < kPacketHeaderSize) {
    walk.end_offset = bytes.size();
    return walk;
  }
  PacketHeader& header = walk.header;
  for (const auto& [value, offset] : {std::pair{&header.orig_node, kOrigNode},
                                      {&header.dest_node, kDestNode},
                                      {&header.year, kYear},
                                      {&header.month, kMonth},
                                      {&header.day, kDay},
                                      {&header.hour, kHour},
                                      {&header.minute, kMinute},
                                      {&header.second, kSecond},
                                      {&header.baud, kBaud},
                                      {&header.packet_type, kPacketType},
                                      {&header.orig_net, kOrigNet},
                                      {&header.dest_net, kDestNet},
                                      {&header.orig_zone, kQmailOrigZone},
                                      {&header.dest_zone, kQmailDestZone}}) {
    *value = WordAt(bytes, offset);
  }
  std::size_t at = kPacketHeaderSize;
  const auto stop = [&](PacketEnd end, std::size_t offset) {
    walk.end = end;
    walk.end_offset = offset;
    return walk;
  };
  for (;;) {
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
    if (at + kMessageHeaderSize > bytes.size()) {
      walk.cut_field = "words";
      return stop(PacketEnd::kCutMessage, at);
    }
    message.orig_node = WordAt(bytes, at + kMessageOrigNode);
    message.dest_node = WordAt(bytes, at + kMessageDestNode);
    message.orig_net = WordAt(bytes, at + kMessageOrigNet);
    message.dest_net = WordAt(bytes, at + kMessageDestNet);
    message.attribute = WordAt(bytes, at + kAttribute);
    message.cost = WordAt(bytes, at + kCost);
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
        return stop(PacketEnd::kCutMessage, message.offset);
      }
      *field = std::string(bytes.substr(at, nul - at));
      at = nul + 1;
    }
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

std::string FieldOverLimit(const PackedMessage& message) {
  if (message.date.size() != kDateLength) return "date";
  if (message.to.size() >= kUserNameSize) return "To";
  if (message.from.size() >= kUserNameSize) return "From";
  if (message.subject.size() >= kSubjectSize) return "subject";
  return {};
}

}  // namespace tarnvel::testing
