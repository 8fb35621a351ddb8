#pragma once
// The DOS line rules written out plainly, one character at a time as a
// reader meets them: a line ends at a CR (the LFs right after it skipped;
// a CR right after an LF of the line belongs to the line) or after
// `max_length` characters. The tests and the fuzzers hold the gateway's
// line readers to it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::testing {

inline std::vector<std::string> PlainLines(std::string_view data, std::size_t max_length) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    while (line.size() < max_length && at < data.size()) {
      const char c = data[at++];
      if (c == '\r' && !(!line.empty() && line.back() == '\n')) {
        while (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tarnvel::testing
