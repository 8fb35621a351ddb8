#include "platform/text_file.h"

#include <algorithm>
#include <cstring>

#include "ground/fatal_error.h"
#include "ground/locations.h"

namespace tarnvel {
TextFile TextFile::Open(std::string_view name, const platform::FileRole& role) {
  return TextFile(platform::File::Open(name, platform::OpenMode::kReadOnly, role));
}

TextFile::TextFile(platform::File file) : file_(std::move(file)) {}

bool TextFile::MoreData() {
  if (ended_) return false;
  if (next_ == filled_) {
    filled_ = file_.Read(buffer_);
    next_ = 0;
    data_end_ = 0;
    nul_known_ = false;
    if (filled_ == 0) {
      ended_ = true;
      return false;
    }
    const void* ctrl_z = std::memchr(buffer_.data(), kCtrlZ, filled_);
    data_end_ =
        ctrl_z == nullptr
            ? filled_
            : static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - buffer_.data());
  }
  if (next_ == data_end_) {
    ended_ = true;  // nothing after a Ctrl-Z is data
    ctrl_z_ = true;
    return false;
  }
  return true;
}

void TextFile::KeepInLine(std::size_t from) {
  line_.append(reinterpret_cast<const char*>(buffer_.data()) + from, next_ - from);
}

std::string_view TextFile::Found(std::string_view line, bool kept) {
  if (kept) {
    line_has_nul_ = line_.find('\0') != std::string::npos;
    return line_;
  }
  NoteNul(
      static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(line.data()) - buffer_.data()),
      line.size());
  return line;
}

// The NULs of a block are looked for once, not line by line.
void TextFile::FindNul(std::size_t start) {
  const void* nul = std::memchr(buffer_.data() + start, 0, data_end_ - start);
  next_nul_ =
      nul == nullptr
          ? data_end_
          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - buffer_.data());
  nul_known_ = true;
}

// A line is a view of the block where it lies whole in it; only one that runs
// across blocks is put together in line_.
std::string_view TextFile::ReadLineByParts() {
  if (AtEnd()) {
    const platform::FileRole& role = file_.role();
    FatalError(code::kInputPastEnd, role.location_base + loc::kLine,
               PlainWords(loc::kLine, role.what, file_.name(), code::kInputPastEnd));
  }
  continues_line_ = cut_;
  cut_ = false;
  line_.clear();
  bool kept = false;  // the line's bytes so far are in line_
  for (;;) {
    const char* block = reinterpret_cast<const char*>(buffer_.data());
    const std::size_t start = next_;
    const std::size_t room = kMaxLineLength - line_.size();
    const std::size_t window = std::min(room, data_end_ - start);
    std::size_t searched = 0;
    while (searched < window) {
      const void* found = std::memchr(block + start + searched, kCr, window - searched);
      if (found == nullptr) break;
      const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - block) - start;
      // A CR right after an LF of the line belongs to the line.
      const char before = cr > 0 ? block[start + cr - 1] : (line_.empty() ? '\0' : line_.back());
      if (before == kLf) {
        searched = cr + 1;
        continue;
      }
      next_ = start + cr;
      if (kept) KeepInLine(start);
      std::string_view line = Found(std::string_view(block + start, cr), kept);
      ++next_;
      // LFs right after the CR are skipped, also in the next block.
      for (;;) {
        if (next_ == filled_ && !ended_ && !kept) {
          line_.assign(line);  // the next read goes over the block
          line = line_;
          kept = true;
        }
        if (!HasByte() || buffer_[next_] != kLf) break;
        ++next_;
      }
      return line;
    }
    next_ = start + window;
    if (window == room) {
      cut_ = true;
      if (kept) KeepInLine(start);
      return Found(std::string_view(block + start, window), kept);
    }
    // The block ends inside the line.
    KeepInLine(start);
    kept = true;
    if (!HasByte()) return Found(line_, kept);
  }
}

bool TextFile::TextAfterCtrlZ() {
  if (!ctrl_z_) return false;
  data_end_ = 0;  // no line is read after it
  for (;;) {
    for (; next_ < filled_; ++next_) {
      const std::uint8_t c = buffer_[next_];
      if (c != kCtrlZ && c != 0 && c != ' ' && c != kCr && c != kLf) return true;
    }
    filled_ = file_.Read(buffer_);
    next_ = 0;
    if (filled_ == 0) return false;
  }
}

std::vector<std::string> TextFile::ReadAllLines() {
  std::vector<std::string> lines;
  while (!AtEnd()) lines.push_back(ReadTextLine());
  Close();
  return lines;
}

}  // namespace tarnvel
