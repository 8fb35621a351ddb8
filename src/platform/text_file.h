#pragma once
// Reading a text file line by line, the DOS way: a line ends at CR (LFs right
// after it are skipped), holds at most 255 characters, and the data ends at
// the physical end or at the first Ctrl-Z. Reads in large blocks. The files
// the BBSes write (the export file) are read so; the station's own settings
// files, which the sysop edits, are read whole and also end a line at an LF.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ground/text.h"
#include "platform/file.h"

namespace tarnvel {

class TextFile {
 public:
  // Opens an existing file for reading; a missing one ends the run.
  static TextFile Open(std::string_view name, const platform::FileRole& role);
  explicit TextFile(platform::File file);

  // True when no character is left or the next one is Ctrl-Z.
  bool AtEnd() { return !HasByte(); }
  // One line; reading when AtEnd() is true ends the run (code 62).
  std::string ReadTextLine() { return std::string(ReadTextLineView()); }
  // The same without a copy: the view lasts until the next read.
  std::string_view ReadTextLineView() {
    std::string_view line;
    return ReadLineInBlock(line) ? line : ReadLineByParts();
  }
  // The usual line, whole in the block with its CR and the LFs after it, read
  // as ReadTextLineView reads it: true. Any other line is left unread (false),
  // and the block stays as it is, so views of it taken before still hold.
  bool ReadLineInBlock(std::string_view& line) {
    const std::size_t start = next_;
    if (start >= data_end_) return false;
    const char* text = reinterpret_cast<const char*>(buffer_.data()) + start;
    const void* cr = std::memchr(text, '\r', std::min(kMaxLineLength, data_end_ - start));
    if (cr == nullptr) return false;
    const auto length = static_cast<std::size_t>(static_cast<const char*>(cr) - text);
    std::size_t next = start + length + 1;
    while (next < data_end_ && buffer_[next] == '\n') ++next;
    if ((length != 0 && text[length - 1] == '\n') || next >= data_end_) return false;
    continues_line_ = cut_;
    cut_ = false;
    ends_crlf_ = next == start + length + 2;
    next_ = next;
    NoteNul(start, length);
    line = std::string_view(text, length);
    return true;
  }
  // Whether the line ReadLineInBlock read last is followed in the file by
  // exactly one CR and one LF, so that it and its line end stand there as
  // the line and "\r\n" would be written out.
  bool line_ends_crlf() const { return ends_crlf_; }
  // Whether the line last read holds a NUL.
  bool line_has_nul() const { return line_has_nul_; }
  // Whether the line last read goes on from one cut at 255 characters.
  bool continues_line() const { return continues_line_; }
  // Whether the data ended at a Ctrl-Z rather than at the physical end.
  bool ended_at_ctrl_z() const { return ctrl_z_; }
  // After a Ctrl-Z: whether anything but further Ctrl-Z, NUL, blank, CR or
  // LF bytes stands after it. Reads on from there: no line is read after it.
  bool TextAfterCtrlZ();
  std::int64_t Length() { return file_.Length(); }
  // Bytes taken from the file so far, read ahead of the lines included.
  std::int64_t BytesRead() const { return file_.Position(); }
  void Close() { file_.Close(); }
  // Byte offset of the next character to be read.
  std::int64_t Offset() const {
    return file_.Position() - static_cast<std::int64_t>(filled_ - next_);
  }

 private:
  // Whether a byte is left to take, reading the next block when the last
  // one is used up; false at the end of the data.
  bool HasByte() { return next_ < data_end_ || MoreData(); }
  bool MoreData();
  // Keeps the line's bytes [from, next_) of the block in line_, before the
  // block is read over.
  void KeepInLine(std::size_t from);
  // Any line, also one that runs across blocks or up to the end of the data.
  std::string_view ReadLineByParts();
  // The line found, a view of the block or line_, with its NUL noted.
  std::string_view Found(std::string_view line, bool kept);
  // Whether the block's bytes [start, start + length) hold a NUL.
  void NoteNul(std::size_t start, std::size_t length) {
    if (!nul_known_ || next_nul_ < start) FindNul(start);
    line_has_nul_ = next_nul_ < start + length;
  }
  void FindNul(std::size_t start);

  platform::File file_;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::size_t data_end_ = 0;  // filled_, or the block's first Ctrl-Z
  std::string line_;          // a line that runs across blocks
  std::size_t next_nul_ = 0;  // the block's first NUL from the line in hand on, or data_end_
  bool nul_known_ = false;    // next_nul_ was looked for in this block
  bool line_has_nul_ = false;
  bool ended_ = false;
  bool ctrl_z_ = false;
  bool cut_ = false;        // the last line ended at the 255-character limit
  bool ends_crlf_ = false;  // the line ReadLineInBlock read last: one CR, one LF after it
  bool continues_line_ = false;
};

// Reads from the current position to the end of the file or to the first
// Ctrl-Z, whichever comes first; `expected_size` (0 when unknown) sizes the
// first read. The file is left open.
std::string ReadSettingsBytes(platform::File& file, std::size_t expected_size);

// Calls line(start, length) for every line of a settings file's `bytes`, first
// to last, by the settings line rules (NextSettingLine).
template <typename Line>
void ForEachSettingLine(std::string_view bytes, Line line) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    const LineSpan span = NextSettingLine(bytes, start, kMaxLineLength);
    line(start, span.length);
    start = span.next;
  }
}

// Every line of an existing settings file (the control file, a list); a
// missing one ends the run.
std::vector<std::string> ReadSettingLines(std::string_view name, const platform::FileRole& role);

}  // namespace tarnvel
