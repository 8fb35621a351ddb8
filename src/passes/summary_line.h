#pragma once
// The console's one-line summary of a message, as both passes show it.

#include <string>
#include <string_view>

#include "ground/text.h"

namespace tarnvel {

inline constexpr std::size_t kSenderColumn = 20;
inline constexpr std::size_t kAddresseeColumn = 32;

// The text shown with its control bytes made visible, then blanks up to the
// width; a longer text is kept whole.
inline void AppendShownPadded(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t start = out.size();
  AppendVisibleText(out, text);
  const std::size_t shown = out.size() - start;
  if (shown < width) out.append(width - shown, ' ');
}

// "From: " sender padded to 20, "  To: " addressee padded to 32; both come
// from a message, so they are shown with their control bytes made visible.
inline void AppendSummaryLine(std::string& out, std::string_view sender,
                              std::string_view addressee) {
  out += "From: ";
  AppendShownPadded(out, sender, kSenderColumn);
  out += "  To: ";
  AppendShownPadded(out, addressee, kAddresseeColumn);
}

inline std::string SummaryLine(std::string_view sender, std::string_view addressee) {
  std::string line;
  AppendSummaryLine(line, sender, addressee);
  return line;
}

}  // namespace tarnvel
