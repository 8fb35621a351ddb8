#pragma once
// Walking an FTS-0001 packet as a sysop's tools see it: the header's fields,
// then each packed message's words and fields, and where and why the packet
// is not whole. The file streams through; of a field only its first bytes
// are kept, of a text its length, its area line and its control lines.

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::tools {

// Header fields past those the gateway writes (type 2 and 2+); 16-bit words,
// low byte first, unless said.
inline constexpr std::size_t kProductCodeLow = 24;  // byte
inline constexpr std::size_t kRevisionMajor = 25;   // byte
inline constexpr std::size_t kPassword = 26;        // 8 bytes, NUL padded
inline constexpr std::size_t kPasswordSize = 8;
inline constexpr std::size_t kQmailOrigZone = 34;
inline constexpr std::size_t kQmailDestZone = 36;
inline constexpr std::size_t kCapabilityCopy = 40;   // the capability word, high byte first
inline constexpr std::size_t kProductCodeHigh = 42;  // byte
inline constexpr std::size_t kRevisionMinor = 43;    // byte
inline constexpr std::size_t kCapability = 44;
inline constexpr std::size_t kOrigZone = 46;
inline constexpr std::size_t kDestZone = 48;
inline constexpr std::size_t kOrigPoint = 50;
inline constexpr std::size_t kDestPoint = 52;

// The words of a packed message after the gateway's prefix.
inline constexpr std::size_t kPrefixAttribute = 10;
inline constexpr std::size_t kPrefixCost = 12;
inline constexpr std::size_t kMessageHeaderSize = 14;

// Longest fields the standard allows, their NUL included.
inline constexpr std::size_t kDateFieldSize = 20;
inline constexpr std::size_t kNameFieldSize = 36;
inline constexpr std::size_t kSubjectFieldSize = 72;

// Bytes of a field or a control line kept for showing; the rest is counted.
inline constexpr std::size_t kKeptFieldBytes = 256;
// Control lines kept of one text; the rest is counted.
inline constexpr std::size_t kKeptControlLines = 64;

struct HeaderView {
  unsigned orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
  unsigned dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month from 0
  unsigned baud = 0, packet_type = 0;
  unsigned product = 0;  // the high byte only in a type-2+ header
  unsigned revision_major = 0, revision_minor = 0;
  bool type_2plus = false;  // the two copies of the capability word agree
  bool password_set = false;
};

// A field's first bytes and its whole length, without the NUL.
struct FieldView {
  std::string kept;
  std::uint64_t length = 0;
};

struct MessageView {
  int number = 0;           // counted from 1
  std::int64_t offset = 0;  // of its type word
  unsigned orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0;
  unsigned attributes = 0, cost = 0;
  FieldView date, to, from, subject;
  std::optional<FieldView> area;    // a first text line "AREA:...", after the colon
  std::vector<FieldView> control;   // lines that begin with ^A, without it
  std::uint64_t control_lines = 0;  // all of them, kept or not
  std::uint64_t text_length = 0;    // bytes of the text field, without the NUL
};

enum class PacketState {
  kWhole,    // header, messages, closing 00 00 at the end of the file
  kDamaged,  // anything else; damage() says where and why
};

struct Damage {
  std::int64_t offset;
  std::string why;
};

class PacketWalk {
 public:
  // `in` is open in binary mode at the packet's first byte.
  explicit PacketWalk(std::istream& in) : in_(in) {}

  // Reads the header; false when the file is shorter than one.
  bool ReadHeader();
  const HeaderView& header() const { return header_; }

  // The next message, nothing once the walk has ended. `text`, when given,
  // receives this message's text bytes as they stream past.
  std::optional<MessageView> Next(const std::function<void(std::string_view)>& text = {});

  // Once Next() has given nothing: whole or not, and every damage found.
  PacketState state() const {
    return damage_.empty() ? PacketState::kWhole : PacketState::kDamaged;
  }
  const std::vector<Damage>& damage() const { return damage_; }
  int messages() const { return messages_; }
  // Bytes read so far: the file's length once the walk has ended.
  std::int64_t offset() const { return offset_; }
  // Whether the last two bytes of the file are the closing 00 00 (the
  // gateway appends only to such an inbound packet).
  bool ends_in_closing_bytes() const { return last_two_zero_; }

 private:
  int Byte();
  bool Word(unsigned& value);
  // A NUL-terminated field; false when the file ends first.
  bool Field(FieldView& field);
  bool Text(MessageView& message, const std::function<void(std::string_view)>& sink);
  void Damaged(std::int64_t offset, std::string why);
  void Finish();

  std::istream& in_;
  HeaderView header_;
  std::int64_t offset_ = 0;
  int messages_ = 0;
  bool ended_ = false;
  bool last_two_zero_ = false;
  int previous_byte_ = -1;
  std::vector<Damage> damage_;
};

// "Private Crash KillSent", or "none".
std::string AttributeNames(unsigned attributes);

}  // namespace tarnvel::tools
