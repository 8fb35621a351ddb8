#pragma once
// The console's one-line summary of a message, as both passes show it.

#include <string>
#include <string_view>

#include "ground/text.h"

namespace tarnvel {

inline constexpr std::size_t kSenderColumn = 20;
inline constexpr std::size_t kAddresseeColumn = 32;

// "From: " sender padded to 20, "  To: " addressee padded to 32; both come
// from a message, so they are shown with their control bytes made visible.
inline std::string SummaryLine(std::string_view sender, std::string_view addressee) {
  return "From: " + BlankPad(VisibleText(sender), kSenderColumn) +
         "  To: " + BlankPad(VisibleText(addressee), kAddresseeColumn);
}

}  // namespace tarnvel
