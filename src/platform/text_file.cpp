#include "platform/text_file.h"

#include "ground/fatal_error.h"
#include "ground/locations.h"

namespace tarnvel {
namespace {
constexpr char kCr = 13;
constexpr char kLf = 10;
}  // namespace

TextFile TextFile::Open(std::string_view name, const platform::FileRole& role) {
  return TextFile(platform::File::Open(name, platform::OpenMode::kReadOnly, role));
}

TextFile::TextFile(platform::File file) : file_(std::move(file)) {}

int TextFile::Peek() {
  if (ended_) return -1;
  if (next_ == filled_) {
    filled_ = file_.Read(buffer_);
    next_ = 0;
    if (filled_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  if (buffer_[next_] == kCtrlZ) {
    ended_ = true;  // nothing after a Ctrl-Z is data
    ctrl_z_ = true;
    return -1;
  }
  return buffer_[next_];
}

bool TextFile::AtEnd() { return Peek() < 0; }

std::string TextFile::ReadTextLine() {
  if (AtEnd()) {
    const platform::FileRole& role = file_.role();
    FatalError(code::kInputPastEnd, role.location_base + loc::kLine,
               PlainWords(loc::kLine, role.what, file_.name(), code::kInputPastEnd));
  }
  std::string line;
  continues_line_ = cut_;
  cut_ = false;
  while (line.size() < kMaxLineLength) {
    const int next = Peek();
    if (next < 0) break;
    ++next_;
    const char c = static_cast<char>(next);
    if (c == kCr && !(!line.empty() && line.back() == kLf)) {
      while (Peek() == kLf) ++next_;
      break;
    }
    line += c;
  }
  cut_ = line.size() == kMaxLineLength;
  return line;
}

bool TextFile::TextAfterCtrlZ() {
  if (!ctrl_z_) return false;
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
