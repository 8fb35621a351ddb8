#include "fidonet/hold_flow_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnvel {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// A prefix, the longest name and CR LF: a line kept up to here shows all
// a line may be; one longer names no file, whatever it holds.
constexpr std::size_t kLineKept = 1 + kFlowNameLimit + 2;

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// `kept`: the line's first bytes; `cut` when the line goes on past them.
void Classify(FlowLine& line, std::string_view kept, bool cut) {
  std::string_view text = kept;
  if (!cut && !text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!cut && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return;
  switch (text.front()) {
    case '^':
      line.action = FlowAction::kDelete;
      break;
    case '#':
      line.action = FlowAction::kTruncate;
      break;
    case '~':
      line.action = FlowAction::kSent;
      break;
    case '!':
      line.action = FlowAction::kComment;
      break;
    default:
      line.action = FlowAction::kLeave;
      break;
  }
  if (line.action != FlowAction::kLeave) text.remove_prefix(1);
  // What a line passed over says is only shown, as far as it was kept.
  line.path = std::string(text);
  if (!NamesFile(line)) return;
  if (text.empty()) {
    line.action = FlowAction::kBlank;
  } else if (cut || text.size() > kFlowNameLimit) {
    line.action = FlowAction::kTooLong;
  } else if (HasControlByte(text)) {
    // A NUL would cut the name short where the system reads it, and no
    // tosser writes a name with a control byte.
    line.action = FlowAction::kNoName;
  }
  if (!NamesFile(line)) line.path.clear();
}

// The flow file's bytes through one block: the copy of what remains reads
// the lines in order, so nearly every read is from the block in hand.
class BlockBytes {
 public:
  explicit BlockBytes(const FlowBytes& bytes) : bytes_(bytes), block_(kBlockSize) {}

  // Appends the bytes from `offset` to `end` (fewer when the file is
  // shorter), handing `out` to `flush` whenever it holds a block; returns
  // how many it appended.
  std::int64_t Append(std::int64_t offset, std::int64_t end, std::string& out,
                      const std::function<void()>& flush) {
    const std::int64_t from = offset;
    while (offset < end) {
      if (offset < start_ || offset >= start_ + static_cast<std::int64_t>(filled_)) {
        start_ = offset;
        filled_ = bytes_(offset, block_);
        if (filled_ == 0) break;
      }
      const auto at = static_cast<std::size_t>(offset - start_);
      const std::size_t count = std::min(filled_ - at, static_cast<std::size_t>(end - offset));
      out.append(reinterpret_cast<const char*>(block_.data()) + at, count);
      offset += static_cast<std::int64_t>(count);
      if (out.size() >= kBlockSize) flush();
    }
    return offset - from;
  }

 private:
  const FlowBytes& bytes_;
  std::vector<std::uint8_t> block_;
  std::int64_t start_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

FlowLineReader::FlowLineReader(FlowBytes bytes) : bytes_(std::move(bytes)), block_(kBlockSize) {}

bool FlowLineReader::Next(FlowLine& line) {
  line = FlowLine{};
  line.offset = offset_;
  std::string kept;
  for (;;) {
    if (next_ == filled_) {
      filled_ = bytes_(offset_, block_);
      next_ = 0;
      if (filled_ == 0) break;
    }
    const std::uint8_t* start = block_.data() + next_;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(start, '\n', filled_ - next_));
    const std::size_t count =
        lf != nullptr ? static_cast<std::size_t>(lf - start) + 1 : filled_ - next_;
    if (kept.size() < kLineKept) {
      kept.append(reinterpret_cast<const char*>(start), std::min(count, kLineKept - kept.size()));
    }
    next_ += count;
    offset_ += static_cast<std::int64_t>(count);
    if (lf != nullptr) {
      line.ended = true;
      break;
    }
  }
  line.length = offset_ - line.offset;
  if (line.length == 0) return false;
  Classify(line, kept, line.length > static_cast<std::int64_t>(kept.size()));
  return true;
}

bool NamesFile(const FlowLine& line) {
  return line.action == FlowAction::kLeave || line.action == FlowAction::kDelete ||
         line.action == FlowAction::kTruncate;
}

FlowRewrite WriteRemainingFlow(const FlowBytes& bytes, const std::vector<std::size_t>& done,
                               const std::function<void(std::string_view)>& write) {
  FlowRewrite rewrite;
  FlowLineReader reader(bytes);
  BlockBytes copy(bytes);
  std::string out;
  const std::function<void()> flush = [&] {
    if (write) write(out);
    out.clear();
  };
  auto next_done = done.begin();
  FlowLine line;
  for (std::size_t number = 0; reader.Next(line); ++number) {
    const bool is_done = next_done != done.end() && *next_done == number;
    if (is_done) ++next_done;
    // Blank lines carry nothing: a flow file of them alone goes away.
    if (is_done || line.action == FlowAction::kBlank) {
      rewrite.changed = true;
      continue;
    }
    rewrite.size += copy.Append(line.offset, line.offset + line.length, out, flush);
    // A kept last line without its end would run into what a tosser adds.
    if (!line.ended) {
      out += "\r\n";
      rewrite.size += 2;
      rewrite.changed = true;
    }
  }
  if (!out.empty()) flush();
  return rewrite;
}

}  // namespace tarnvel
