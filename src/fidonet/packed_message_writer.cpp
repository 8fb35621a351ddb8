#include "fidonet/packed_message_writer.h"

#include <array>
#include <cstring>

#include "ground/product.h"
#include "ground/text.h"
#include "station/fts_date.h"

namespace tarnvel {
namespace {

constexpr std::string_view kTearLine = "--- ";
constexpr std::string_view kOriginStart = " * Origin: ";
constexpr std::string_view kSeenByStart = "SEEN-BY: ";

// The text after the body in the pieces it is written from: tear line,
// origin line and SEEN-BY line, without the last line end.
std::array<std::string_view, 14> Trailer(const GatewayConfig& config) {
  return {kCrLf, kTearLine,          kProductText, kCrLf, kOriginStart, config.ORIGIN,
          " (",  config.FIDONODE,    ")",          kCrLf, kSeenByStart, config.OwnSeenBy,
          " ",   config.SecondSeenBy};
}

void AppendField(std::string& record, std::string_view text, std::size_t limit) {
  record += text.substr(0, limit);
  record += '\0';
}

constexpr std::string_view kSeenByWord = "SEEN-BY:";

// Every Ctrl-A of the bytes becomes "@", as FidoNet readers show kludges.
void ReplaceCtrlAWithAt(char* bytes, std::size_t count) {
  char* const end = bytes + count;
  while (char* const found = static_cast<char*>(
             std::memchr(bytes, kCtrlA, static_cast<std::size_t>(end - bytes)))) {
    *found = '@';
    bytes = found + 1;
  }
}

// Whether the word stands anywhere in the body. Looked for by its colon,
// which is far rarer in text than its first letter.
bool HoldsSeenByWord(std::string_view body) {
  const std::size_t colon_at = kSeenByWord.size() - 1;
  for (std::size_t colon = body.find(':', colon_at); colon != std::string_view::npos;
       colon = body.find(':', colon + 1)) {
    if (body.substr(colon - colon_at, kSeenByWord.size()) == kSeenByWord) return true;
  }
  return false;
}

// The character set a reader is to show the message in: UTF-8 where every
// field is valid UTF-8 and one holds a byte over 7F (typed on a Linux
// terminal), else code page 437, the station's own.
constexpr std::string_view kCp437Line =
    "\x01"
    "CHRS: CP437 2";
constexpr std::string_view kUtf8Line =
    "\x01"
    "CHRS: UTF-8 4";

// Whether the bytes are UTF-8 as a reader decodes it: no overlong form, no
// surrogate, nothing past U+10FFFF; `high` is set when one is over 7F.
bool ValidUtf8(std::string_view text, bool& high) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    high = true;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char top = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) top = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) top = 0x8F;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? top : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

std::string_view CharacterSetLine(const OutgoingMessage& message, const GatewayConfig& config) {
  bool high = false;
  for (const std::string_view field :
       {message.to, message.from, message.subject, message.body, std::string_view(config.ORIGIN)}) {
    if (!ValidUtf8(field, high)) return kCp437Line;
  }
  return high ? kUtf8Line : kCp437Line;
}

}  // namespace

// The text goes in runs: each from a piece start (where the guard is
// checked) to the next line end or to the end of the piece, copied at once.
void AppendGuardedText(std::string& out, std::string_view body) {
  const std::size_t text_start = out.size();
  // A body without the word needs no blank anywhere: the usual case.
  if (!HoldsSeenByWord(body)) {
    out.append(body);
    ReplaceCtrlAWithAt(out.data() + text_start, body.size());
    return;
  }
  std::size_t piece = 0;  // bytes of the tosser's current piece
  std::size_t at = 0;
  while (at < body.size()) {
    if (piece == 0 && body.substr(at, kSeenByWord.size()) == kSeenByWord) {
      out += ' ';
      piece = 1;
    }
    const std::string_view window = body.substr(at, kTosserPieceLength - piece);
    std::size_t run = window.size();
    if (const void* cr = std::memchr(window.data(), '\r', run)) {
      run = static_cast<std::size_t>(static_cast<const char*>(cr) - window.data()) + 1;
    }
    if (const void* lf = std::memchr(window.data(), '\n', run)) {
      run = static_cast<std::size_t>(static_cast<const char*>(lf) - window.data()) + 1;
    }
    const char last = window[run - 1];
    const bool line_end = last == '\r' || last == '\n';
    // The LF of a CR LF begins no piece of its own: it goes with the CR.
    if (last == '\r' && at + run < body.size() && body[at + run] == '\n') ++run;
    out.append(body.substr(at, run));
    piece = line_end ? 0 : (piece + run) % kTosserPieceLength;
    at += run;
  }
  // The guard's blanks are no Ctrl-A, so the bytes can be shown as they landed.
  ReplaceCtrlAWithAt(out.data() + text_start, out.size() - text_start);
}

PackedMessageWriter::PackedMessageWriter(const GatewayConfig& config) : config_(config) {
  for (const std::string_view piece : Trailer(config)) trailer_ += piece;
}

bool AppendPackedMessage(std::string& record, const OutgoingMessage& message,
                         const GatewayConfig& config, const PrefixBytes& prefix,
                         std::string_view area_line) {
  return PackedMessageWriter(config).Append(record, message, prefix, area_line);
}

bool PackedMessageWriter::Append(std::string& record, const OutgoingMessage& message,
                                 const PrefixBytes& prefix, std::string_view area_line) const {
  const GatewayConfig& config = config_;
  const std::size_t text_length = message.body.size() + trailer_.size();
  // The guard's blanks are rare and few; the length is checked again once
  // they are in.
  if (text_length >= kTextLimit) return false;

  // One reservation for the whole record: prefix, words, the five fields
  // with their NULs, area line, text, CR LF and the closing NUL.
  const std::size_t start = record.size();
  record.reserve(record.size() + kMessagePrefixSize + message.attributes.size() + kFtsDateLength +
                 1 + kMaxWrittenName + 1 + kMaxWrittenName + 1 + kMaxWrittenSubject + 1 +
                 area_line.size() + kCrLf.size() + message.msgid_line.size() + kCrLf.size() +
                 kUtf8Line.size() + kCrLf.size() + text_length + kCrLf.size() + 1);
  record.append(prefix.begin(), prefix.end());
  record.append(message.attributes.begin(), message.attributes.end());
  // Always 19 characters: a tosser takes the date as a fixed 20-byte field,
  // and NUL padding would shift every field after it.
  const std::string_view date = message.date_text.substr(0, kFtsDateLength);
  record += date;
  record.append(kFtsDateLength - date.size(), ' ');
  record += '\0';
  AppendField(record, message.to, kMaxWrittenName);
  AppendField(record, message.from, kMaxWrittenName);
  AppendField(record, message.subject, kMaxWrittenSubject);
  // The MSGID's and the CHRS line count, like the area line, in no text limit.
  const auto append_control_lines = [&] {
    if (!message.msgid_line.empty()) {
      record += message.msgid_line;
      record += kCrLf;
    }
    if (config.ChrsEnabled) {
      record += CharacterSetLine(message, config);
      record += kCrLf;
    }
  };
  if (area_line.empty()) append_control_lines();
  record += area_line;
  record += kCrLf;
  if (!area_line.empty()) append_control_lines();
  // The body comes from anyone on the air: it must not pass for kludges or
  // seen-bys of its own.
  const std::size_t text_start = record.size();
  AppendGuardedText(record, message.body);
  record += trailer_;
  if (record.size() - text_start >= kTextLimit) {
    record.resize(start);
    return false;
  }
  record += kCrLf;
  record += '\0';
  return true;
}

}  // namespace tarnvel
