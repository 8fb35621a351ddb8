#include "radio/export_file.h"

#include <optional>

#include "ground/text.h"
#include "station/fts_date.h"

namespace tarnvel {
namespace {

// "/EX" at the start of a line ends a message.
bool IsTerminator(std::string_view line) { return StartsWith(line, "/EX"); }

// Control bytes of a route would reach the FidoNet From field and every
// screen that shows it.
std::string WithoutControlBytes(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) kept += c;
  }
  return kept;
}

// The position of the "<" that splits a header line, from 1; below 3 there
// is no recipient and sender to split.
long SplitOf(std::string_view header_line) { return Find(header_line, "<"); }

// 'SP CALL2 @ BBS2 < CALL1 $1_BBS1': 'CALL2@BBS2', blanks out of an address,
// or the name with blanks at its ends trimmed; at most 36 characters.
std::string RecipientOf(std::string_view header_line) {
  const std::string recipient = FromPosition(header_line, 3, SplitOf(header_line) - 3);
  const std::string to =
      Contains(recipient, "@") ? ReplaceChar(recipient, " ", "") : TrimBlanks(recipient);
  return FirstChars(to, kMaxHeaderTo);
}

// The same line's 'CALL1': the part after "<" without blanks, up to a "$".
std::string SenderCallOf(std::string_view header_line) {
  std::string sender = ReplaceChar(FromPosition(header_line, SplitOf(header_line) + 1), " ", "");
  const long dollar = Find(sender, "$");
  if (dollar > 0) sender = FirstChars(sender, dollar - 1);
  return sender;
}

// 'R:921220/1502Z @:BBS1.#REG #:88': the date of its YYMMDD and HHMM.
std::string DateOfRoutingLine(std::string_view routing_line) {
  return RoutingLineDate(FromPosition(routing_line, 3, 6), FromPosition(routing_line, 10, 4),
                         FromPosition(routing_line, 14, 1));
}

// The same line's '@BBS1.#REG ' (with the blank that ends it), without
// colons or control bytes, for the sender's call to go in front of; empty
// when no blank ends it, nothing for a line without "@".
std::optional<std::string> RouteOf(std::string_view routing_line) {
  const long at = Find(routing_line, "@");
  if (at == 0) return std::nullopt;
  std::string route = FromPosition(routing_line, at);
  const long blank = Find(route, " ");
  route = blank == 0 ? std::string() : FirstChars(route, blank);
  return WithoutControlBytes(ReplaceChar(route, ":", ""));
}

}  // namespace

void ExportFile::Walk(TextFile& lines, ExportFileEvents& events) {
  bool first_line = true;
  while (!lines.AtEnd()) {
    const std::int64_t line_start = lines.Offset();
    const std::string line = ReplaceChar(lines.ReadTextLine(), std::string(1, '\0'), "");
    const Piece piece = lines.continues_line() ? Piece::kContinuation : Piece::kLineStart;
    const LineUse use = TakeHeaderPart(line, piece);
    if (use == LineUse::kSkipped) {
      // Blank lines between messages are harmless; anything else may be a
      // message whose header line was garbled, and is kept for the sysop.
      if (!TrimBlanks(line).empty() && stray_start_ < 0) stray_start_ = line_start;
      if (stray_start_ >= 0) stray_end_ = lines.Offset();
    }
    if (use == LineUse::kHeader) {
      ReportStrayLines(events);
      message_start_ = line_start;
      events.HeaderSeen(message_);
    }
    if (first_line) {
      first_line = false;
      events.FirstLineRead();
    }
    if (use == LineUse::kSkipped) continue;
    if (TakeBodyPart(line, piece)) {
      FinishFrom();
      const FileSpan span{message_start_, lines.Offset()};
      if (body_overflowed_) {
        events.MessageTooLong(message_, span);
      } else {
        events.MessageComplete(message_, span);
      }
      Reset();
    }
  }
  ReportStrayLines(events);
  const std::int64_t stop = lines.Offset();
  const bool in_message = line_number_ > 1;
  if (lines.ended_at_ctrl_z() && lines.TextAfterCtrlZ()) {
    // Messages after the Ctrl-Z would go with the export file.
    events.TextAfterCtrlZ(FileSpan{in_message ? message_start_ : stop, lines.Length()});
  } else if (in_message) {
    events.UnfinishedAtEnd(FileSpan{message_start_, stop});
  }
}

void ExportFile::ReportStrayLines(ExportFileEvents& events) {
  if (stray_start_ < 0) return;
  events.LinesWithoutHeader(FileSpan{stray_start_, stray_end_});
  stray_start_ = -1;
}

ExportFile::LineUse ExportFile::TakeHeaderPart(std::string_view line, Piece piece) {
  LineUse use = LineUse::kOther;
  const bool line_start = piece == Piece::kLineStart;
  if (line_number_ == 1) {
    if (!line_start) return LineUse::kSkipped;
    // No recipient and sender to split, or a stray "/EX" that would end a
    // message of nothing but the previous one's leftovers.
    if (SplitOf(line) < 3 || IsTerminator(line)) return LineUse::kSkipped;
    use = LineUse::kHeader;
    // Every message stands on its own: nothing of the previous one carries over.
    route_text_.clear();
    const platform::ClockReading now = clock_.Now();
    message_.date_text = FtsDate(TodaysDateText(now), CurrentTimeText(now));
    message_.subject.clear();
    message_.to = RecipientOf(line);
    message_.header_line = line;
    sender_call_ = SenderCallOf(line);
    message_.to_sysop = StartsWith(message_.to, "SYSOP");
  }
  if (line_number_ == 2) message_.subject = FirstChars(line, kMaxSubject);
  const bool routing_line = line_start && StartsWith(line, "R:");
  if (routing_line) {
    message_.date_text = DateOfRoutingLine(line);
    // The last R: line with a route names the sender's BBS.
    if (std::optional<std::string> route = RouteOf(line)) route_text_ = std::move(*route);
  }
  const bool ends_header_block = line_number_ >= 3 && !routing_line;
  // A message whose second line already ends it has no subject of its own.
  const bool ends_early = line_number_ == 2 && line_start && IsTerminator(line);
  if (ends_early) message_.subject.clear();
  if (!header_done_ && (ends_header_block || ends_early)) {
    message_.from = FirstChars(sender_call_ + route_text_, kMaxFrom);
    header_done_ = true;
  }
  return use;
}

bool ExportFile::TakeBodyPart(std::string_view line, Piece piece) {
  const bool terminator = piece == Piece::kLineStart && IsTerminator(line);
  if (!terminator && header_done_) {
    if (message_.body.size() < body_limit_) {
      message_.body += line;
      message_.body += "\r\n";
    } else {
      body_overflowed_ = true;
    }
  }
  ++line_number_;
  return terminator;
}

void ExportFile::FinishFrom() {
  std::string& from = message_.from;
  // An "@" anywhere from position 3 on; the cut is at the first "." after
  // the first "@".
  if (from.find('@', 2) == std::string::npos) return;
  const long at = Find(from, "@");
  const long dot = Find(from, ".");
  if (dot > at) from = FirstChars(from, dot - 1);
}

void ExportFile::Reset() {
  line_number_ = 1;
  header_done_ = false;
  body_overflowed_ = false;
  message_.body.clear();
}

}  // namespace tarnvel
