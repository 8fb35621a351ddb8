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

// `lf_ends`: an LF that no CR stands before ends a line too (the settings
// files' rule: the control file and the lists), so no line holds a CR or LF.
inline std::vector<std::string> PlainLinesBy(std::string_view data, std::size_t max_length,
                                             bool lf_ends) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    while (line.size() < max_length && at < data.size()) {
      const char c = data[at++];
      if (c == '\r' && (lf_ends || line.empty() || line.back() != '\n')) {
        while (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      if (c == '\n' && lf_ends) break;
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> PlainLines(std::string_view data, std::size_t max_length) {
  return PlainLinesBy(data, max_length, false);
}

inline std::vector<std::string> PlainSettingLines(std::string_view data, std::size_t max_length) {
  return PlainLinesBy(data, max_length, true);
}

}  // namespace tarnvel::testing
