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
// call. Never fails.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Shows the whole text, or gathers it to be shown with the texts after it.
  virtual void Write(std::string_view text) = 0;
  // Shows whatever has been gathered.
  virtual void Flush() {}
};

// Standard output. On a terminal (the sysop watching) one write per text; on
// a terminal with a UTF-8 locale, code-page-437 bytes 128 to 255 are shown as
// their Unicode letters. Redirected output (a scheduler's log) gets the bytes
// unchanged, gathered in 64 KiB and written when that fills, before an
// input file is deleted, before the failure report and at the end of the
// run: a log never lacks the line of a message whose input is gone, and the
// failure report follows whatever was shown.
class StandardOutput final : public ConsoleOutput {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  void Write(std::string_view text) override;
  void Flush() override;

 private:
  bool terminal_;
  bool translate_;
};

// Writes out what standard output has gathered; nothing when it has none.
void FlushStandardOutput();

// Code-page-437 text as UTF-8, for a terminal that expects it.
std::string CodePage437ToUtf8(std::string_view text);

// Standard error, for the failure report, written after what standard output
// has gathered; on a terminal it is shown in normal grey on black, whatever
// colour the progress lines left behind.
class ErrorScreen final : public ConsoleOutput {
 public:
  void Write(std::string_view text) override;
};

// Makes a file-size limit and a closed console show as failed writes rather
// than kill the process.
void IgnoreWriteSignals();

}  // namespace tarnvel::platform
