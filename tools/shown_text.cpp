/*
 * Turns raw bytes into text fit for a terminal: Shown picks a visible form for each byte, and
 * HighBytesForLocale tells from the locale which form bytes from 128 up should take.
 */
#include "tools/shown_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "ground/text.h"
#include "platform/console.h"

namespace tarnvel::tools {
namespace {

constexpr unsigned char kDelete = 0x7F;

}  // namespace

HighBytes HighBytesForLocale() {
  // Until this call a program runs in the "C" locale, and the codeset asked for next would not be
  // the user's.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  return utf8 ? HighBytes::kCodePage437 : HighBytes::kHex;
}

std::string Shown(std::string_view bytes, HighBytes high, LineEnds line_ends) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == kCr && line_ends == LineEnds::kBroken) {
      // Steps over the LF of a CR LF pair, so it gives one line end.
      if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == kLf) ++i;
      shown += '\n';
    } else if (byte == kCr) {
      shown += "<CR>";
    } else if (byte == kLf) {
      shown += "<LF>";
    } else if (byte < 0x20) {
      shown += '^';
      // 0x07 + 0x40 is 0x47, so BEL shows as ^G.
      shown += static_cast<char>(byte + 0x40);
    } else if (byte == kDelete) {
      shown += "^?";
    } else if (byte < 0x80) {
      shown += static_cast<char>(byte);
    } else if (high == HighBytes::kCodePage437) {
      shown += platform::CodePage437ToUtf8(bytes.substr(i, 1));
    } else {
      shown += "\\x";
      AppendHex(shown, byte, 2);
    }
  }
  return shown;
}

}  // namespace tarnvel::tools
