#include "fidonet/packed_message_writer.h"

#include "settings/activity_log.h"
#include "settings/fts_date.h"

namespace tarnvel {
namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string Cut(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, length));
}

// Always 19 characters: a tosser takes the date as a fixed 20-byte field, and
// NUL padding would shift every field after it.
std::string DateField(std::string_view date_text) {
  std::string date = Cut(date_text, kFtsDateLength);
  date.resize(kFtsDateLength, ' ');
  return date;
}

constexpr char kCtrlA = 1;
constexpr std::string_view kSeenByWord = "SEEN-BY:";

}  // namespace

std::string GuardedText(std::string_view body) {
  std::string text;
  text.reserve(body.size() + 1);
  std::size_t piece = 0;  // bytes of the tosser's current piece
  for (std::size_t at = 0; at < body.size(); ++at) {
    if (piece == 0 && body.substr(at, kSeenByWord.size()) == kSeenByWord) {
      text += ' ';
      piece = 1;
    }
    const char c = body[at];
    text += c == kCtrlA ? '@' : c;
    piece = (c == '\r' || c == '\n') ? 0 : (piece + 1) % kTosserPieceLength;
  }
  return text;
}

std::optional<std::string> BuildPackedMessage(const OutgoingMessage& message,
                                              const GatewayConfig& config,
                                              const PacketSetup& setup,
                                              std::string_view area_line) {
  // The body comes from anyone on the air: it must not pass for kludges or
  // seen-bys of its own.
  std::string text = GuardedText(message.body);
  text += kCrLf;
  text += "--- ";
  text += kProductText;
  text += kCrLf;
  text += " * Origin: " + config.ORIGIN + " (" + config.FIDONODE + ")";
  text += kCrLf;
  text += "SEEN-BY: " + config.OwnSeenBy + " " + config.SecondSeenBy;
  if (text.size() >= kTextLimit) return std::nullopt;

  std::string record(setup.MessagePrefix.begin(), setup.MessagePrefix.end());
  record.append(message.attributes.begin(), message.attributes.end());
  record += DateField(message.date_text);
  record += '\0';
  record += Cut(message.to, kMaxWrittenName);
  record += '\0';
  record += Cut(message.from, kMaxWrittenName);
  record += '\0';
  record += Cut(message.subject, kMaxWrittenSubject);
  record += '\0';
  record += area_line;
  record += kCrLf;
  record += text;
  record += kCrLf;
  record += '\0';
  return record;
}

}  // namespace tarnvel
