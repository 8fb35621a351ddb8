#include "radio/export_file.h"

#include "ground/text.h"
#include "station/fts_date.h"

namespace tarnvel {
namespace {

// "/EX" at the start of a line ends a message.
bool IsTerminator(std::string_view line) { return StartsWith(line, "/EX"); }

// The bytes of `text` that are not `dropped`, appended to `out`.
void AppendWithout(std::string& out, std::string_view text, char dropped) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find(dropped, at);
    if (next == std::string_view::npos) next = text.size();
    out.append(text.substr(at, next - at));
    at = next + 1;
  }
}

// The position of the "<" that splits a header line, from 1; below 3 there
// is no recipient and sender to split.
long SplitOf(std::string_view header_line) {
  const std::size_t split = header_line.find('<');
  return split == std::string_view::npos ? 0 : static_cast<long>(split) + 1;
}

// 'SP CALL2 @ BBS2 < CALL1 $1_BBS1': 'CALL2@BBS2', blanks out of an address,
// or the name with blanks at its ends trimmed; at most 36 characters.
void TakeRecipient(std::string& to, std::string_view header_line) {
  const std::string_view recipient =
      Part(header_line, 3, static_cast<std::size_t>(SplitOf(header_line) - 3));
  to.clear();
  if (recipient.find('@') != std::string_view::npos) {
    AppendWithout(to, recipient, ' ');
  } else if (const std::size_t first = recipient.find_first_not_of(' ');
             first != std::string_view::npos) {
    to.append(recipient.substr(first, recipient.find_last_not_of(' ') - first + 1));
  }
  if (to.size() > kMaxHeaderTo) to.resize(kMaxHeaderTo);
}

// The same line's 'CALL1': the part after "<" without blanks, up to a "$".
void TakeSenderCall(std::string& sender, std::string_view header_line) {
  const std::string_view after =
      Part(header_line, static_cast<std::size_t>(SplitOf(header_line) + 1));
  sender.clear();
  AppendWithout(sender, after.substr(0, after.find('$')), ' ');
}

// The same line's '@BBS1.#REG ' (with the blank that ends it), or the rest
// of the line when nothing follows the address ('@:DB0GR.DEU.EU'), for the
// sender's call to go in front of. A line without "@" leaves the route as it
// was.
void TakeRoute(std::string& route, std::string_view routing_line) {
  const std::size_t at = routing_line.find('@');
  if (at == std::string_view::npos) return;
  const std::string_view text = routing_line.substr(at);
  route.assign(text.substr(0, text.find(' ')));
}

// The route without colons or control bytes, which would reach the FidoNet
// From field and every screen that shows it.
void AppendShownRoute(std::string& out, std::string_view route) {
  for (const char c : route) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && c != ':') out += c;
  }
}

}  // namespace

// The body line is taken once for every line read: kept inline in the walk.
inline bool ExportFile::TakeBodyPart(std::string_view line, Piece piece, bool as_in_file) {
  const bool terminator = piece == Piece::kLineStart && IsTerminator(line);
  if (!terminator && header_done_) {
    if (message_.body.size() + pending_body_.size() >= body_limit_) {
      body_overflowed_ = true;
    } else if (as_in_file && !pending_body_.empty() &&
               pending_body_.data() + pending_body_.size() == line.data()) {
      // The usual body line goes on from the one before in the block: no copy yet.
      pending_body_ =
          std::string_view(pending_body_.data(), pending_body_.size() + line.size() + 2);
    } else {
      KeepPendingBody();
      if (as_in_file) {
        pending_body_ = std::string_view(line.data(), line.size() + 2);
      } else {
        message_.body += line;
        message_.body += "\r\n";
      }
    }
  }
  ++line_number_;
  return terminator;
}

void ExportFile::KeepPendingBody() {
  message_.body += pending_body_;
  pending_body_ = {};
}

void ExportFile::Walk(TextFile& lines, ExportFileEvents& events) {
  bool first_line = true;
  std::string without_nuls;
  while (!lines.AtEnd()) {
    const std::int64_t line_start = lines.Offset();
    std::string_view line;
    const bool in_block = lines.ReadLineInBlock(line);
    if (!in_block) {
      // The next read may go over the block that the body's bytes stand in.
      KeepPendingBody();
      line = lines.ReadTextLineView();
    }
    // NULs are no text: a line that holds any is taken without them.
    if (lines.line_has_nul()) {
      without_nuls.clear();
      AppendWithout(without_nuls, line, '\0');
      line = without_nuls;
    }
    const bool as_in_file = in_block && lines.line_ends_crlf() && !lines.line_has_nul();
    const Piece piece = lines.continues_line() ? Piece::kContinuation : Piece::kLineStart;
    if (header_done_) {
      // The usual line: one of the body, or its end. An R: line here still dates the message.
      if (piece == Piece::kLineStart && StartsWith(line, "R:")) TakeRoutingDate(line);
      if (TakeBodyPart(line, piece, as_in_file)) Complete(lines, events);
      continue;
    }
    const LineUse use = TakeHeaderPart(line, piece);
    if (use == LineUse::kSkipped) {
      // Blank lines between messages are harmless; anything else may be a
      // message whose header line was garbled, and is kept for the sysop.
      const bool blank = line.find_first_not_of(' ') == std::string_view::npos;
      if (!blank && stray_start_ < 0) stray_start_ = line_start;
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
    if (TakeBodyPart(line, piece, as_in_file)) Complete(lines, events);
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

void ExportFile::Complete(TextFile& lines, ExportFileEvents& events) {
  KeepPendingBody();
  FinishFrom();
  message_.date_text.clear();
  if (routed_) {
    // A UTC time is shown as the station's local time like every FidoNet date.
    AppendRoutingLineDate(message_.date_text, Part(routing_stamp_, 3, 6),
                          Part(routing_stamp_, 10, 4), Part(routing_stamp_, 14, 1), local_times_);
  } else {
    AppendFtsDateOf(message_.date_text, now_);
  }
  const FileSpan span{message_start_, lines.Offset()};
  if (body_overflowed_) {
    events.MessageTooLong(message_, span);
  } else {
    events.MessageComplete(message_, span);
  }
  Reset();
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
    TakeHeaderLine(line);
  }
  if (line_number_ == 2) message_.subject.assign(line.substr(0, kMaxSubject));
  const bool routing_line = line_start && StartsWith(line, "R:");
  if (routing_line) TakeRoutingLine(line);
  const bool ends_header_block = line_number_ >= 3 && !routing_line;
  // A message whose second line already ends it has no subject of its own.
  const bool ends_early = line_number_ == 2 && line_start && IsTerminator(line);
  if (ends_early) message_.subject.clear();
  if (!header_done_ && (ends_header_block || ends_early)) {
    message_.from.assign(sender_call_);
    AppendShownRoute(message_.from, route_text_);
    if (message_.from.size() > kMaxFrom) message_.from.resize(kMaxFrom);
    header_done_ = true;
  }
  return use;
}

void ExportFile::TakeHeaderLine(std::string_view line) {
  // Every message stands on its own: nothing of the previous one carries over.
  route_text_.clear();
  now_ = clock_.Now();
  routed_ = false;
  message_.subject.clear();
  TakeRecipient(message_.to, line);
  message_.header_line.assign(line);
  TakeSenderCall(sender_call_, line);
  message_.to_sysop = StartsWith(message_.to, "SYSOP");
}

void ExportFile::TakeRoutingLine(std::string_view line) {
  TakeRoutingDate(line);
  // The last R: line with a route names the sender's BBS.
  TakeRoute(route_text_, line);
}

// 'R:921220/1502Z @:BBS1.#REG #:88': its YYMMDD and HHMM date the message,
// unless a later R: line does.
void ExportFile::TakeRoutingDate(std::string_view line) {
  routing_stamp_.assign(line.substr(0, kRoutingStampLength));
  routed_ = true;
}

void ExportFile::FinishFrom() {
  std::string& from = message_.from;
  // An "@" anywhere from position 3 on; the cut is at the first "." when it
  // stands after the first "@".
  if (from.find('@', 2) != std::string::npos) {
    const std::size_t at = from.find('@');
    const std::size_t dot = from.find('.');
    if (dot != std::string::npos && dot > at) from.resize(dot);
  }
  // A reader shows a blank at the end as part of the address
  // ("DG8NBR@DB0BOX "), and a reply to it goes nowhere.
  while (!from.empty() && from.back() == ' ') from.pop_back();
}

void ExportFile::Reset() {
  line_number_ = 1;
  header_done_ = false;
  body_overflowed_ = false;
  message_.body.clear();
  pending_body_ = {};
}

}  // namespace tarnvel
