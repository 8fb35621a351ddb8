#include "radio/export_file.h"

#include "frame/text.h"
#include "settings/fts_date.h"

namespace tarnvel {

bool IsTerminator(std::string_view line) { return StartsWith(line, "/EX"); }

namespace {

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

}  // namespace

ExportFile::LineUse ExportFile::ReadHeaderSteps(std::string_view line, std::string_view date_now,
                                                Piece piece) {
  LineUse use = LineUse::kOther;
  const bool line_start = piece == Piece::kLineStart;
  if (line_number_ == 1) {
    if (!line_start) return LineUse::kSkipped;
    const long less_than = Find(line, "<");
    // No recipient and sender to split, or a stray "/EX" that would end a
    // message of nothing but the previous one's leftovers.
    if (less_than < 3 || IsTerminator(line)) return LineUse::kSkipped;
    use = LineUse::kHeader;
    // Every message stands on its own: nothing of the previous one carries over.
    route_text_.clear();
    message_.date_text = std::string(date_now);
    message_.subject.clear();
    const std::string recipient = FromPosition(line, 3, less_than - 3);
    std::string to = Contains(recipient, "@") ? ReplaceChar(recipient, " ", "") : TrimBlanks(recipient);
    message_.to = FirstChars(to, kMaxHeaderTo);
    sender_call_ = ReplaceChar(FromPosition(line, less_than + 1), " ", "");
    const long dollar = Find(sender_call_, "$");
    if (dollar > 0) sender_call_ = FirstChars(sender_call_, dollar - 1);
    private_kind_ = StartsWith(message_.to, "SYSOP");
    message_.attributes = private_kind_ ? kPrivateAttributes : kOrdinaryAttributes;
  }
  if (line_number_ == 2) message_.subject = FirstChars(line, kMaxSubject);
  const bool routing_line = line_start && StartsWith(line, "R:");
  if (routing_line) {
    message_.date_text =
        RoutingLineDate(FromPosition(line, 3, 6), FromPosition(line, 10, 4), FromPosition(line, 14, 1));
    const long at = Find(line, "@");
    if (at > 0) {
      std::string route = FromPosition(line, at);
      const long blank = Find(route, " ");
      route = blank == 0 ? std::string() : FirstChars(route, blank);
      route_text_ = WithoutControlBytes(ReplaceChar(route, ":", ""));
    }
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

bool ExportFile::ReadBodySteps(std::string_view line, Piece piece) {
  const bool terminator = piece == Piece::kLineStart && IsTerminator(line);
  if (!terminator && header_done_) {
    if (message_.body.size() < kTextLimit) {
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
