#pragma once
// Where the run's texts go: progress to standard output, the failure report
// to the screen itself (standard error here).

#include <string>
#include <string_view>

namespace tarnvel::platform {

// The console's ANSI sequences.
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kBrightWhite = "\x1b[1;37;40m";
inline constexpr std::string_view kBrightGreen = "\x1b[1;32m";
inline constexpr std::string_view kNormalGrey = "\x1b[0;37;40m";
inline constexpr std::string_view kCursorToLine24 = "\x1b[24;1H";

// Callers build each text whole (colour, words, line end) and show it in one
// call; nothing is buffered, so all shown before a failure stays shown.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Shows the whole text before returning; never fails.
  virtual void Write(std::string_view text) = 0;
};

// Standard output, one write per text, unbuffered. On a terminal with a UTF-8
// locale, code-page-437 bytes 128 to 255 are shown as their Unicode letters;
// redirected output gets the bytes unchanged.
class StandardOutput final : public ConsoleOutput {
 public:
  StandardOutput();
  void Write(std::string_view text) override;

 private:
  bool translate_;
};

// Code-page-437 text as UTF-8, for a terminal that expects it.
std::string CodePage437ToUtf8(std::string_view text);

// Standard error, for the failure report; on a terminal it is shown in normal
// grey on black, whatever colour the progress lines left behind.
class ErrorScreen final : public ConsoleOutput {
 public:
  void Write(std::string_view text) override;
};

// Makes a file-size limit and a closed console show as failed writes rather
// than kill the process.
void IgnoreWriteSignals();

}  // namespace tarnvel::platform
