#pragma once
// The packet BBS's export file: messages of a header line
// 'SP CALL2 @ BBS2 < CALL1 $12345_BBS1', a subject, R: lines, the body and
// "/EX". The reader walks the file line by line and tells the pass what it
// finds, message by message; the pass decides what becomes of each.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/text_file.h"

namespace tarnvel {

inline constexpr std::size_t kMaxHeaderTo = 36;
inline constexpr std::size_t kMaxFrom = 36;
inline constexpr std::size_t kMaxSubject = 72;

// One message as read.
struct ExportMessage {
  std::string to;
  std::string from;
  std::string subject;
  std::string
      date_text;     // of the last R: line, or of the run when there is none; known once complete
  std::string body;  // body lines, each followed by CR LF
  std::string header_line;  // as read: with subject and body, what tells it apart
  bool to_sysop = false;    // To begins "SYSOP": a private message
};

// Bytes [begin, end) of the export file.
struct FileSpan {
  std::int64_t begin;
  std::int64_t end;
};

// What the reader finds, called back in the order of the file.
class ExportFileEvents {
 public:
  virtual ~ExportFileEvents() = default;
  // A message's header line: To, sender and kind are known; To may be rewritten.
  virtual void HeaderSeen(ExportMessage& message) = 0;
  // Once, after the file's first line and what its own event did.
  virtual void FirstLineRead() = 0;
  // A message up to and with its "/EX" line.
  virtual void MessageComplete(const ExportMessage& message, FileSpan span) = 0;
  // The same, when the body reached the limit and lines were dropped.
  virtual void MessageTooLong(const ExportMessage& message, FileSpan span) = 0;
  // Lines that stood where a header line belongs and cannot be one, from the
  // first that is not blank; before the next header line or the end.
  virtual void LinesWithoutHeader(FileSpan span) = 0;
  // The file ended before the message's "/EX".
  virtual void UnfinishedAtEnd(FileSpan span) = 0;
  // Text after a Ctrl-Z inside the file: from the start of the message it cut
  // (or from the Ctrl-Z, between messages) to the end of the file.
  virtual void TextAfterCtrlZ(FileSpan span) = 0;
};

class ExportFile {
 public:
  // A message without R: lines is dated by `clock`; a body keeps lines only
  // while it is shorter than `body_limit`.
  ExportFile(const platform::Clock& clock, std::size_t body_limit)
      : clock_(clock), body_limit_(body_limit) {}

  // Reads the file from where `lines` stands to its end.
  void Walk(TextFile& lines, ExportFileEvents& events);

 private:
  enum class LineUse {
    kSkipped,  // a line in the place of a header line that cannot be one
    kHeader,   // a message's first line: To, sender, kind
    kOther,    // any later line of the message
  };
  // Where a line stands in the file: a piece that goes on from a line cut at
  // 255 characters is body text only, never a header, R: or end line, or a
  // sender could end a message inside a long line and write one of his own.
  enum class Piece { kLineStart, kContinuation };

  // Header, subject, R: line and end of the header block.
  LineUse TakeHeaderPart(std::string_view line, Piece piece);
  // A message's first line: To, sender, kind, and the date of the run.
  void TakeHeaderLine(std::string_view line);
  // An R: line: its date and route.
  void TakeRoutingLine(std::string_view line);
  void TakeRoutingDate(std::string_view line);
  // Body line and line count; true when the line ended the message.
  // `as_in_file`: the line and a CR LF stand so in the reader's block.
  bool TakeBodyPart(std::string_view line, Piece piece, bool as_in_file);
  // The body bytes still in the reader's block copied into the message.
  void KeepPendingBody();
  // Its "/EX" line read: the message goes to the pass.
  void Complete(TextFile& lines, ExportFileEvents& events);
  // The From text's final form, once the message is complete.
  void FinishFrom();
  // Ready for the next message's header line.
  void Reset();
  void ReportStrayLines(ExportFileEvents& events);

  const platform::Clock& clock_;
  std::size_t body_limit_;
  int line_number_ = 1;  // of the message in hand; 1 where a header line belongs
  bool header_done_ = false;
  bool body_overflowed_ = false;
  std::string sender_call_;
  std::string route_text_;                  // of the last R: line with one, as it stands there
  platform::ClockReading now_{};            // at the header line: the date without R: lines
  platform::UniversalToLocal local_times_;  // for UTC R: times
  bool routed_ = false;                     // an R: line dates the message
  // The line's 'R:YYMMDD/HHMMZ': "Z" or "z" for UTC, "L" for local time.
  static constexpr std::size_t kRoutingStampLength = 14;
  std::string routing_stamp_;
  ExportMessage message_;
  // The body's latest lines with their CR LFs, as they stand in the reader's
  // block: taken as one copy when the block is about to go or the message is done.
  std::string_view pending_body_;
  std::int64_t message_start_ = 0;
  std::int64_t stray_start_ = -1;  // first non-blank line of a run of skipped lines
  std::int64_t stray_end_ = 0;
};

}  // namespace tarnvel
