#include "platform/text_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "ground/fatal_error.h"
#include "ground/locations.h"

namespace tarnvel {
namespace {
// As large as a line reader's block: a settings file is read with the same calls.
constexpr std::size_t kSettingsBlock = 64 * 1024;
}  // namespace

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
  ends_crlf_ = false;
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

std::string ReadSettingsBytes(platform::File& file, std::size_t expected_size) {
  // Blocks first and one copy at the end: no buffer grows by doubling, so a
  // large list touches little more memory than twice its size.
  const std::size_t first = std::max(kSettingsBlock, expected_size + 1);
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  std::vector<std::size_t> filled;
  std::size_t total = 0;
  for (std::size_t size = first;; size = kSettingsBlock) {
    blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    std::size_t got = 0;
    bool ended = false;
    while (got < size) {
      const std::size_t more = file.Read(std::span(blocks.back().get() + got, size - got));
      if (more == 0) {
        ended = true;
        break;
      }
      // Nothing after a Ctrl-Z is data: no need to read on.
      if (std::memchr(blocks.back().get() + got, kCtrlZ, more) != nullptr) ended = true;
      got += more;
      if (ended) break;
    }
    filled.push_back(got);
    total += got;
    if (ended) break;
  }
  std::string bytes;
  bytes.reserve(total);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string_view block(reinterpret_cast<const char*>(blocks[i].get()), filled[i]);
    const std::size_t ctrl_z = block.find(static_cast<char>(kCtrlZ));
    bytes.append(block.substr(0, ctrl_z));
    if (ctrl_z != std::string_view::npos) break;
  }
  return bytes;
}

std::vector<std::string> ReadSettingLines(std::string_view name, const platform::FileRole& role) {
  platform::File file = platform::File::Open(name, platform::OpenMode::kReadOnly, role);
  const std::string bytes = ReadSettingsBytes(file, 0);
  file.Close();
  std::vector<std::string> lines;
  ForEachSettingLine(bytes, [&](std::size_t start, std::size_t length) {
    lines.emplace_back(bytes, start, length);
  });
  return lines;
}

}  // namespace tarnvel
