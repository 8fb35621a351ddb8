#pragma once
// The hold flow file of the point ("00030069.HLO"), in the BinkleyTerm
// outbound convention: one path a line, ended by CR LF or LF, its first
// character telling what to do with the file once it has been sent. Read as
// a stream: whatever its length, a block and one line's name are in memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel {

// The longest name a line gives: the system takes no longer path.
inline constexpr std::size_t kFlowNameLimit = 4096;
// The most lines naming a file that one run looks at; the lines after them
// wait for the next. A tosser lists a few bundles a day: this bounds what a
// flow file of any length can make a run hold and show.
inline constexpr std::size_t kFlowFilesPerRun = 1000;

enum class FlowAction {
  kLeave,     // no prefix: send only, the file stays
  kDelete,    // "^": delete after sending
  kTruncate,  // "#": cut to nothing after sending
  kSent,      // "~": already sent, passed over
  kComment,   // "!": a comment
  kBlank,     // nothing on the line
  kNoName,    // a name with a control byte (00-1F, 7F): it names no file
  kTooLong,   // a name past kFlowNameLimit: it names no file
};

struct FlowLine {
  std::int64_t offset = 0;  // where the line begins in the flow file
  std::int64_t length = 0;  // its bytes, with its line end
  bool ended = false;       // by LF
  FlowAction action = FlowAction::kBlank;
  // The named file, for kLeave, kDelete and kTruncate; what follows the
  // prefix, as far as a name may go, for kSent and kComment.
  std::string path;
};

// Up to buffer.size() bytes of the flow file from `offset` on; 0 at its end.
using FlowBytes = std::function<std::size_t(std::int64_t offset, std::span<std::uint8_t> buffer)>;

// The lines of a flow file in order; a last line without a line end is a
// line too.
class FlowLineReader {
 public:
  explicit FlowLineReader(FlowBytes bytes);
  // The next line; false at the end.
  bool Next(FlowLine& line);

 private:
  FlowBytes bytes_;
  std::vector<std::uint8_t> block_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::int64_t offset_ = 0;  // of the byte at next_
};

// Whether a line names a file to send.
bool NamesFile(const FlowLine& line);

struct FlowRewrite {
  bool changed = false;   // a line is out, or a last line gained its end
  std::int64_t size = 0;  // bytes of what remains
};

// What remains of the flow file once the lines numbered in `done` (from 0,
// ascending) are taken out: handed to `write` in pieces, when it is given.
FlowRewrite WriteRemainingFlow(const FlowBytes& bytes, const std::vector<std::size_t>& done,
                               const std::function<void(std::string_view)>& write);

}  // namespace tarnvel
