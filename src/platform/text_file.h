#pragma once
// Reading a text file line by line, the DOS way: a line ends at CR (LFs right
// after it are skipped), holds at most 255 characters, and the data ends at
// the physical end or at the first Ctrl-Z. Reads in large blocks.

#include <array>
#include <cstdint>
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
  bool AtEnd();
  // One line; reading when AtEnd() is true ends the run (code 62).
  std::string ReadTextLine();
  // Whether the line last read goes on from one cut at 255 characters.
  bool continues_line() const { return continues_line_; }
  // Whether the data ended at a Ctrl-Z rather than at the physical end.
  bool ended_at_ctrl_z() const { return ctrl_z_; }
  // After a Ctrl-Z: whether anything but further Ctrl-Z, NUL, blank, CR or
  // LF bytes stands after it. Reads on from there: no line is read after it.
  bool TextAfterCtrlZ();
  std::int64_t Length() { return file_.Length(); }
  void Close() { file_.Close(); }
  // Every remaining line, then closes the file: for the small lists.
  std::vector<std::string> ReadAllLines();
  // Byte offset of the next character to be read.
  std::int64_t Offset() const {
    return file_.Position() - static_cast<std::int64_t>(filled_ - next_);
  }

 private:
  // The next byte without taking it; -1 at the end of the data.
  int Peek();

  platform::File file_;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool ctrl_z_ = false;
  bool cut_ = false;  // the last line ended at the 255-character limit
  bool continues_line_ = false;
};

}  // namespace tarnvel
