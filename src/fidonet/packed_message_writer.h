#pragma once
// One FTS-0001 type-2 packed message as the gateway writes it for the Phone
// BBS: message prefix, attribute and cost words, date, To, From, subject, and
// the text with area line, tear line, origin line and SEEN-BY line.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fidonet/packet_setup.h"
#include "station/gateway_config.h"

namespace tarnvel {

// FTS-0001 counts the NUL in its field limits: a tosser rejects the whole
// packet for a longer string, so the written strings are cut to these.
inline constexpr std::size_t kMaxWrittenName = 35;
inline constexpr std::size_t kMaxWrittenSubject = 71;

// The body with the trailer (without the area line and the last CR LF) must
// stay below this, or the message is not written.
inline constexpr std::size_t kTextLimit = 5000;

// Attribute and cost bytes by message kind.
using AttributeBytes = std::array<std::uint8_t, 4>;
inline constexpr AttributeBytes kOrdinaryAttributes{0x00, 0x00, 0x00, 0x00};
inline constexpr AttributeBytes kPrivateAttributes{0x01, 0x00, 0x00, 0x00};  // Private
inline constexpr AttributeBytes kRoutedAttributes{0xA1, 0x00, 0x00,
                                                  0x00};  // Private, In-Transit, Kill-Sent

// The fields of a message to pack, as views of texts that outlive the call.
struct OutgoingMessage {
  std::string_view to;
  std::string_view from;
  std::string_view subject;
  std::string_view date_text;
  std::string_view body;  // body lines, each followed by CR LF
  AttributeBytes attributes = kOrdinaryAttributes;
  // "^AMSGID: ..." without its line end, right after the area line (first
  // in the text without one); empty: none. With CHRS= the "^ACHRS: ..."
  // line follows it.
  std::string_view msgid_line = {};
};

// A tosser reads a packed message's text in pieces: up to a CR or an LF, and
// at most this many bytes. A piece that begins with Ctrl-A is a kludge line,
// one that begins "SEEN-BY:" feeds the seen-by list.
inline constexpr std::size_t kTosserPieceLength = 198;

// The body as it is safe to pack: every Ctrl-A becomes "@", as FidoNet
// readers show kludges, and a blank goes before "SEEN-BY:" where a tosser
// piece would begin with it. The body begins at a line start.
void AppendGuardedText(std::string& out, std::string_view body);

// Appends the whole record to `record`, reserving its size once; false, and
// nothing appended, when the text is too long. A buffer reused from message
// to message needs no allocation once it has held the longest record.
// `prefix` holds the message's addresses; `area_line` is empty for netmail.
bool AppendPackedMessage(std::string& record, const OutgoingMessage& message,
                         const GatewayConfig& config, const PrefixBytes& prefix,
                         std::string_view area_line);

// The same for the messages of a run, whose closing lines (tear, origin,
// SEEN-BY) are put together once.
class PackedMessageWriter {
 public:
  explicit PackedMessageWriter(const GatewayConfig& config);
  bool Append(std::string& record, const OutgoingMessage& message, const PrefixBytes& prefix,
              std::string_view area_line) const;

 private:
  const GatewayConfig& config_;
  std::string trailer_;  // the text after the body, without the last line end
};

}  // namespace tarnvel
