#pragma once
// FTS-0001 packets as the tests write and read them, independent of the
// gateway's own code: a type-2 header of 58 bytes, packed messages, the
// closing 00 00. 16-bit words, low byte first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::testing {

// Packet header.
inline constexpr std::size_t kOrigNode = 0;
inline constexpr std::size_t kDestNode = 2;
inline constexpr std::size_t kYear = 4;
inline constexpr std::size_t kMonth = 6;  // 0 for January
inline constexpr std::size_t kDay = 8;
inline constexpr std::size_t kHour = 10;
inline constexpr std::size_t kMinute = 12;
inline constexpr std::size_t kSecond = 14;
inline constexpr std::size_t kBaud = 16;
inline constexpr std::size_t kPacketType = 18;
inline constexpr std::size_t kOrigNet = 20;
inline constexpr std::size_t kDestNet = 22;
inline constexpr std::size_t kQmailOrigZone = 34;
inline constexpr std::size_t kQmailDestZone = 36;
inline constexpr std::size_t kPacketHeaderSize = 58;

// Packed message, from its type word; the date follows the cost word.
inline constexpr std::size_t kMessageType = 0;
inline constexpr std::size_t kMessageOrigNode = 2;
inline constexpr std::size_t kMessageDestNode = 4;
inline constexpr std::size_t kMessageOrigNet = 6;
inline constexpr std::size_t kMessageDestNet = 8;
inline constexpr std::size_t kAttribute = 10;
inline constexpr std::size_t kCost = 12;
inline constexpr std::size_t kMessageHeaderSize = 14;

inline constexpr unsigned kPackedMessageType = 2;
// Longest fields the standard allows, their NUL included.
inline constexpr std::size_t kDateTimeSize = 20;
inline constexpr std::size_t kUserNameSize = 36;
inline constexpr std::size_t kSubjectSize = 72;

struct PacketHeader {
  unsigned orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, baud = 0;
  unsigned orig_zone = 0, dest_zone = 0;  // the QMail zone words; 0 leaves them out
  unsigned packet_type = 2;
};

struct PackedMessage {
  unsigned orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  unsigned attribute = 0, cost = 0;
  std::string date, to, from, subject, text;
};

void PutWord(std::string& bytes, std::size_t offset, unsigned value);
unsigned WordAt(std::string_view bytes, std::size_t offset);

std::string PacketHeaderBytes(const PacketHeader& header);
// The 14 bytes before the date, then the five NUL-terminated fields.
std::string PackedMessageBytes(const PackedMessage& message);
inline std::string ClosingBytes() { return std::string(2, '\0'); }

// How a walk ended. Anything but kClosed is a packet that is not whole.
enum class PacketEnd {
  kCutHeader,        // shorter than a header
  kClosed,           // the closing 00 00 as the file's last two bytes
  kNoClosing,        // the file ends where a message or 00 00 belongs
  kBytesAfterClose,  // 00 00, then more bytes
  kUnknownType,      // a type word that is neither 2 nor 0
  kCutMessage,       // a message whose words or a field's NUL are missing
};

struct WalkedMessage : PackedMessage {
  std::size_t offset = 0;  // of its type word
};

struct WalkedPacket {
  PacketHeader header;                  // zeros when the file is shorter than one
  std::vector<WalkedMessage> messages;  // the whole ones, in file order
  PacketEnd end = PacketEnd::kCutHeader;
  std::size_t end_offset = 0;  // where the walk stopped: 00 00, a type word, a cut message
  unsigned type = 0;           // the unknown type word
  std::string cut_field;       // "words", "date", "To", "From", "subject", "text"

  bool whole() const { return end == PacketEnd::kClosed; }
  // Empty when whole; else what and at which offset.
  std::string Problem() const;
};

// Walks the bytes by the layout alone; never throws.
WalkedPacket WalkPacket(std::string_view bytes);

// The first field past the standard's limits ("date" when it is not 19
// characters), empty when every field fits.
std::string FieldOverLimit(const PackedMessage& message);

}  // namespace tarnvel::testing
