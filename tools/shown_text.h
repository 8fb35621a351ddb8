#pragma once
// Bytes from a packet or a station file made safe to show on a terminal.
// Everything in them comes from someone the sysop does not know: no control
// byte reaches the terminal as it is (an ESC could rewrite the screen), and
// bytes 128 to 255 are shown as their code-page-437 letters on a UTF-8
// terminal, as \xNN otherwise.

#include <string>
#include <string_view>

namespace tarnvel::tools {

enum class HighBytes {
  kCodePage437,  // the letters, as UTF-8
  kHex,          // \xNN
};

// The form for this process's locale: code page 437 under a UTF-8 locale.
HighBytes HighBytesForLocale();

enum class LineEnds {
  kMarked,  // CR as <CR>, LF as <LF>: one field on one line
  kBroken,  // CR (and a CR LF pair) as a line end; another LF as <LF>
};

// Control bytes as ^@ to ^_ and ^? (ESC is ^[), CR and LF as `line_ends` says.
std::string Shown(std::string_view bytes, HighBytes high, LineEnds line_ends = LineEnds::kMarked);

}  // namespace tarnvel::tools
