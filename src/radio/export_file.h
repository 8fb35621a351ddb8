#pragma once
// The packet BBS's export file, one line at a time: header line
// 'SP CALL2 @ BBS2 < CALL1 $12345_BBS1', subject, R: lines, body, "/EX".
// The reader only classifies lines and collects the message's fields; the
// pass runs the list lookups between its steps and writes the message.

#include <string>
#include <string_view>

#include "fidonet/packed_message_writer.h"

namespace tarnvel {

inline constexpr std::size_t kMaxHeaderTo = 36;
inline constexpr std::size_t kMaxFrom = 36;
inline constexpr std::size_t kMaxSubject = 72;

class ExportFile {
 public:
  enum class LineUse {
    kSkipped,  // a line in the place of a header line that cannot be one
    kHeader,   // a message's first line: To, sender, kind
    kOther,    // any later line of the message
  };

  // Where a line stands in the file: a piece that goes on from a line cut at
  // 255 characters is body text only, never a header, R: or end line, or a
  // sender could end a message inside a long line and write one of his own.
  enum class Piece { kLineStart, kContinuation };

  // Header, subject, R: line and end of the header block. `line` has its NUL
  // characters removed already; `date_now` is the date text a message without
  // R: lines gets. Returns what the line was taken as.
  LineUse ReadHeaderSteps(std::string_view line, std::string_view date_now,
                          Piece piece = Piece::kLineStart);
  // Body line and line count; true when the line ended the message.
  bool ReadBodySteps(std::string_view line, Piece piece = Piece::kLineStart);
  // The From text's final form; call once the message is complete.
  void FinishFrom();
  // Ready for the next message's header line.
  void Reset();

  int line_number() const { return line_number_; }
  bool in_message() const { return line_number_ > 1; }
  // The message as read so far.
  OutgoingMessage& message() { return message_; }
  const OutgoingMessage& message() const { return message_; }
  // Whether the message's own header asked for no area line (SYSOP).
  bool private_kind() const { return private_kind_; }
  // The body reached the limit and lines were dropped.
  bool body_overflowed() const { return body_overflowed_; }

 private:
  int line_number_ = 1;
  bool header_done_ = false;
  bool private_kind_ = false;
  bool body_overflowed_ = false;
  std::string sender_call_;
  std::string route_text_;
  OutgoingMessage message_;
};

// "/EX" at the start of a line ends a message.
bool IsTerminator(std::string_view line);

}  // namespace tarnvel
