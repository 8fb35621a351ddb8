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

}  // namespace tarnvel::fuzz
