#pragma once
// The console texts' building blocks and the one way of showing them.

#include <string_view>

#include "platform/console.h"

namespace tarnvel {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kBrightWhite = "\x1b[1;37;40m";
inline constexpr std::string_view kBrightGreen = "\x1b[1;32m";
inline constexpr std::string_view kNormalGrey = "\x1b[0;37;40m";
inline constexpr std::string_view kCursorToLine24 = "\x1b[24;1H";

inline constexpr std::size_t kSenderColumn = 20;
inline constexpr std::size_t kAddresseeColumn = 32;

// Callers build each text whole (colour, words, line end) and show it in one
// call; nothing is buffered, so all shown before a failure stays shown.
class DosConsole {
 public:
  explicit DosConsole(platform::ConsoleOutput& output) : output_(output) {}
  void Write(std::string_view text) { output_.Write(text); }

 private:
  platform::ConsoleOutput& output_;
};

}  // namespace tarnvel

#include <string>

#include "frame/text.h"

namespace tarnvel {

// "From: " sender padded to 20, "  To: " addressee padded to 32; both come
// from a message, so they are shown with their control bytes made visible.
inline std::string SummaryLine(std::string_view sender, std::string_view addressee) {
  return "From: " + BlankPad(VisibleText(sender), kSenderColumn) + "  To: " +
         BlankPad(VisibleText(addressee), kAddresseeColumn);
}

}  // namespace tarnvel
