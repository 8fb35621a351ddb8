#pragma once
// The station lists read whole: every byte before the first Ctrl-Z, taken in
// as few reads as the file's size allows, and walked line by line by the DOS
// line rules over those bytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "ground/text.h"
#include "platform/file.h"

namespace tarnvel {

// Reads from the current position to the end of the file or to the first
// Ctrl-Z, whichever comes first; `expected_size` (0 when unknown) sizes the
// first read. The file is left open.
std::string ReadListBytes(platform::File& file, std::size_t expected_size);

// Calls line(start, length) for every line of `bytes`, first to last.
template <typename Line>
void ForEachLine(std::string_view bytes, Line line) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    const LineSpan span = NextLine(bytes, start, kMaxLineLength);
    line(start, span.length);
    start = span.next;
  }
}

}  // namespace tarnvel
