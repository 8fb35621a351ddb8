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

bool AppendPackedMessage(std::string& record, const OutgoingMessage& message,
                         const GatewayConfig& config, const PrefixBytes& prefix,
                         std::string_view area_line) {
  const auto trailer = Trailer(config);
  std::size_t text_length = message.body.size();
  for (const std::string_view piece : trailer) text_length += piece.size();
  // The guard's blanks are rare and few; the length is checked again once
  // they are in.
  if (text_length >= kTextLimit) return false;

  // One reservation for the whole record: prefix, words, the five fields
  // with their NULs, area line, text, CR LF and the closing NUL.
  const std::size_t start = record.size();
  record.reserve(record.size() + kMessagePrefixSize + message.attributes.size() + kFtsDateLength +
                 1 + kMaxWrittenName + 1 + kMaxWrittenName + 1 + kMaxWrittenSubject + 1 +
                 area_line.size() + kCrLf.size() + message.msgid_line.size() + kCrLf.size() +
                 text_length + kCrLf.size() + 1);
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
  // The MSGID's line counts, like the area line, in no text limit.
  const auto append_msgid = [&] {
    if (message.msgid_line.empty()) return;
    record += message.msgid_line;
    record += kCrLf;
  };
  if (area_line.empty()) append_msgid();
  record += area_line;
  record += kCrLf;
  if (!area_line.empty()) append_msgid();
  // The body comes from anyone on the air: it must not pass for kludges or
  // seen-bys of its own.
  const std::size_t text_start = record.size();
  AppendGuardedText(record, message.body);
  for (const std::string_view piece : trailer) record += piece;
  if (record.size() - text_start >= kTextLimit) {
    record.resize(start);
    return false;
  }
  record += kCrLf;
  record += '\0';
  return true;
}

}  // namespace tarnvel
