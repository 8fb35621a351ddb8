#pragma once
// Shared pieces of the fuzz targets: the tests' scratch directory to work in
// (the file seam reads real files), writing the input there, the tests' own
// packet walk, and invariant checks that stop the fuzzer with a message.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_bytes.h"
#include "support/fts_packet.h"
#include "support/line_rules.h"
#include "support/scratch_dir.h"

namespace tarnvel::fuzz {

// Moves into a fresh scratch directory once per process; it is removed at exit.
inline void EnterScratchDir() {
  static testing::ScratchDir directory({.prefix = "tarnvel-fuzz"});
  static const bool entered = [] {
    std::filesystem::current_path(directory.path());
    return true;
  }();
  (void)entered;
}

inline void WriteFile(const std::string& name, std::string_view bytes) {
  testing::WriteBytes(name, std::string(bytes));
}

// Empty when the file is not there.
inline std::string ReadFile(const std::string& name) {
  return std::filesystem::exists(name) ? testing::ReadBytes(name) : std::string();
}

#define FUZZ_CHECK(condition, words)                                                      \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, words); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

// The line rules written out plainly over a whole input: lines end at a CR
// (LFs right after it skipped, a CR after a stored LF kept), 255 characters
// at most, nothing after a Ctrl-Z. The readers are checked against it.
inline std::vector<std::string> ModelLines(std::string_view data) {
  return testing::PlainLines(data.substr(0, data.find('\x1a')), 255);
}

}  // namespace tarnvel::fuzz
