#include "radio/import_record.h"

#include <algorithm>
#include <cstdint>

#include "ground/text.h"
#include "platform/file.h"
#include "station/fts_date.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::string_view kSysop = "SYSOP";

// " $" and the BID "123_XX0GW"; the dollar sign alone without a call sign.
void AppendBidSuffix(std::string& out, std::string_view number, std::string_view mycall) {
  out += " $";
  if (mycall.empty()) return;
  out += number;
  out += '_';
  out += mycall;
}

// fbb reads its import file in pieces of 79 bytes (a line buffer of 80) and
// takes each piece as if it began a line: one that begins with "/EX" ends the
// record, one with "/AB" (any case) aborts it, and the lines after either
// could pass for a record of their own under any call sign. The first line
// of the text is its routing header when it begins with "R:", from which fbb
// takes a BID and a path.
constexpr std::size_t kPieceLength = 79;

// ASCII letters only, as fbb compares: a byte with the high bit set never matches.
bool SameLetter(char byte, char lower) {
  return (static_cast<unsigned char>(byte) | 0x20) == lower;
}

// Which piece of a line fbb would read as the first line of the text.
constexpr std::size_t kNoRoutingPiece = std::string_view::npos;
constexpr std::size_t kSubjectRoutingPiece = 1;  // the first piece is the title

// Appends the line (with its line end) with a blank before each piece that
// fbb would read as the end of the record or as a routing line; the blanks
// count in the pieces after them. A line that needs none goes as it is.
void AppendGuarded(std::string& out, std::string_view line, std::size_t routing_piece) {
  const std::size_t line_start = out.size();
  std::size_t at = 0;
  for (std::size_t piece = 0; at < line.size(); ++piece) {
    const std::string_view rest = line.substr(at);
    if (EndsRecord(rest) || (piece == routing_piece && StartsWith(rest, "R:"))) out += ' ';
    const std::size_t room = kPieceLength - (out.size() - line_start) % kPieceLength;
    out += rest.substr(0, room);
    at += std::min(room, rest.size());
  }
}

// Whether any "/" of the text begins "/EX" or "/AB": only then can a piece
// of it end the record, wherever the pieces begin.
bool MayEndRecord(std::string_view text) {
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
       slash = text.find('/', slash + 1)) {
    if (EndsRecord(text.substr(slash))) return true;
  }
  return false;
}

// The text, line by line at each LF, as fbb reads it. A text that no piece
// can end, and whose first line is no routing header, goes as it is.
void AppendGuardedText(std::string& out, std::string_view text) {
  if (!StartsWith(text, "R:") && !MayEndRecord(text)) {
    out += text;
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    AppendGuarded(out, text.substr(start, end - start), start == 0 ? 0 : kNoRoutingPiece);
    start = end;
  }
}

// The send and subject lines must stay one line each: a CR or LF in a FidoNet
// header field would start a line the packet BBS reads as its own. The field
// goes with each CR as `instead` and without its LFs.
void AppendOneLine(std::string& out, std::string_view field, std::string_view instead) {
  for (std::size_t at = 0; at < field.size();) {
    const std::size_t stop = std::min(field.find('\r', at), field.find('\n', at));
    out += field.substr(at, stop - at);
    if (stop == std::string_view::npos) break;
    if (field[stop] == '\r') out += instead;
    at = stop + 1;
  }
}

// Guards the line the record holds from `start` on (with its line end), as
// AppendGuarded would have written it. A line of one piece that begins no
// end or routing line is already as it should be.
void GuardLineFrom(std::string& record, std::size_t start, std::size_t routing_piece) {
  const std::string_view line = std::string_view(record).substr(start);
  if (line.size() < kPieceLength && !EndsRecord(line) &&
      !(routing_piece == 0 && StartsWith(line, "R:"))) {
    return;
  }
  const std::string written(line);
  record.resize(start);
  AppendGuarded(record, written, routing_piece);
}

}  // namespace

bool EndsRecord(std::string_view piece) {
  return piece.size() >= 3 && piece[0] == '/' &&
         ((SameLetter(piece[1], 'e') && SameLetter(piece[2], 'x')) ||
          (SameLetter(piece[1], 'a') && SameLetter(piece[2], 'b')));
}

void AppendRoutingLine(std::string& out, std::string_view number, std::string_view mycall,
                       std::string_view hier, const platform::ClockReading& now) {
  out += "R:";
  AppendDateAndTimeText(out, now);
  out += "L @:";
  out += mycall;
  out += '.';
  out += hier;
  out += " #:";
  out += number;
  out += " $:";
  out += number;
  out += '_';
  out += mycall;
}

void ImportRecord::BuildIn(std::string& record, const GatewayConfig& config,
                           const platform::ClockReading& now, BulletinList& bulletins) const {
  std::string_view kind = kPersonalKind;
  bool suffix = false;
  const bool to_sysop = StartsWith(to_key, kSysop);
  const std::size_t at = to_key.find('@');
  if (at != std::string::npos && at > 0 && !to_sysop && bulletins.Holds(to_key.substr(at + 1))) {
    kind = kBulletinKind;
    suffix = true;
  }
  if (to_sysop) suffix = true;  // once, and the kind stays personal

  record.clear();
  record.reserve(kind.size() + to_key.size() + sender.size() + subject.size() + text.size() +
                 text.size() / kPieceLength + 128);
  // A To key long enough to reach a second piece of the send line makes fbb
  // drop the record; guarded all the same, so no piece of it can end one.
  record += kind;
  AppendOneLine(record, to_key, "");
  record += " < ";
  record += sender;
  if (suffix) AppendBidSuffix(record, number, config.MYCALL);
  record += kCrLf;
  GuardLineFrom(record, 0, kNoRoutingPiece);
  const std::size_t subject_start = record.size();
  AppendOneLine(record, subject, " ");
  record += kCrLf;
  GuardLineFrom(record, subject_start, kSubjectRoutingPiece);
  if (!config.MYCALL.empty()) {
    AppendRoutingLine(record, number, config.MYCALL, config.HIER, now);
    record += kCrLf;
  }
  AppendGuardedText(record, text);
  if (!text.empty() && !text.ends_with("\r\n")) record += kCrLf;
  record += kEndLine;
}

}  // namespace tarnvel
