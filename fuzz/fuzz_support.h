#pragma once
// Shared pieces of the fuzz targets: a scratch directory to work in (the file
// seam reads real files), writing the input there, and invariant checks that
// stop the fuzzer with a message.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::fuzz {

// Moves into a fresh scratch directory once per process; it is removed at exit.
inline void EnterScratchDir() {
  static std::string directory;
  if (!directory.empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnvel-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  directory = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
}

inline void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#define FUZZ_CHECK(condition, words)                                                  \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, words); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// The line rules written out plainly over a whole input: lines end at a CR
// (LFs right after it skipped, a CR after a stored LF kept), 255 characters
// at most, nothing after a Ctrl-Z. The readers are checked against it.
inline std::vector<std::string> ModelLines(std::string_view data) {
  const std::size_t ctrl_z = data.find('\x1a');
  if (ctrl_z != std::string_view::npos) data = data.substr(0, ctrl_z);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    while (line.size() < 255 && at < data.size()) {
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

}  // namespace tarnvel::fuzz
