#pragma once
// Test helpers: scratch station directories, whole-file reads and writes, a
// fixed clock, a console that keeps what it was shown, and black-box runs of
// the built program.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace tarnvel::testing {

// A fresh directory, removed at the end unless the test failed (then its path
// is printed so the sysop-eye view can be checked).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names of the files in the directory, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// "48 65 6C" for diagnostics of byte comparisons.
std::string Hex(const std::string& bytes);
// Bytes from a listing such as "02 00 69 00".
std::string FromHex(const std::string& listing);

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(platform::ClockReading reading) : reading_(reading) {}
  platform::ClockReading Now() const override { return reading_; }
  void Set(platform::ClockReading reading) { reading_ = reading; }

 private:
  platform::ClockReading reading_;
};

// 21 December 1992, 11:22:33, the date of the worked examples.
inline constexpr platform::ClockReading kExampleTime{1992, 12, 21, 11, 22, 33};

class CapturedConsole final : public platform::ConsoleOutput {
 public:
  void Write(std::string_view text) override {
    all += text;
    writes.emplace_back(text);
  }
  std::string all;
  std::vector<std::string> writes;
};

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs the built program in `directory` with the given arguments; extra
// environment variables are added to the test's own. `faketime`, when not
// empty, fixes the clock ("1992-12-21 11:22:33").
RunResult RunGateway(const std::filesystem::path& directory, const std::vector<std::string>& args = {},
                     const std::map<std::string, std::string>& environment = {},
                     const std::string& faketime = {});

// Runs `body` in a child process whose files may grow to `limit` bytes at most
// (a full disk, as the program sees it) and returns the failure code it ended
// with, 0 when it ended normally.
int FailureCodeUnderSizeLimit(std::size_t limit, const std::function<void()>& body);

// The path of the built program and of the source tree.
std::string GatewayBinary();
std::filesystem::path SourceDir();

}  // namespace tarnvel::testing
