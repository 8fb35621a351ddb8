#pragma once
// Helpers of the gateway's own test program: the support library (scratch
// directories, whole files, hex listings, the working directory, the process
// runner), a fixed clock and a console that keeps what it was shown for the
// in-process tests, and black-box runs of the built programs.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/scratch_dir.h"
#include "support/working_directory.h"

namespace tarnvel::testing {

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
  int exit_status = -1;  // 128 and the signal when one ended it
  std::string out;
  std::string err;
};

// Runs a built program in `directory` with the given arguments, standard
// input empty; extra environment variables are added to the test's own.
// `faketime`, when not empty, fixes the clock ("1992-12-21 11:22:33").
// TARNVEL_RUN_UNDER puts a checker in front, for example
// "valgrind -q --error-exitcode=99" (script/test does).
RunResult RunBuilt(const std::string& binary, const std::filesystem::path& directory,
                   const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& faketime = {});

// The gateway itself, run as above.
RunResult RunGateway(const std::filesystem::path& directory,
                     const std::vector<std::string>& args = {},
                     const std::map<std::string, std::string>& environment = {},
                     const std::string& faketime = {});

// Runs `body` in a child process whose files may grow to `limit` bytes at most
// (a full disk, as the program sees it) and returns the failure code it ended
// with, 0 when it ended normally.
int FailureCodeUnderSizeLimit(std::size_t limit, const std::function<void()>& body);

// The path of the built program and of the source tree.
// Point 3/105 of the BBS 3/100 in `dir`: a control file naming EXPORT.TXT,
// MAIL.IN and FIDO\IN\ and FIDO\OUT\ (with MYCALL=XX0GW, HIER=#ABC.XX.YY,
// LOG=YES and `more_settings`), two users, the bulletin list `bulletins`
// and the two folders.
void WritePointStation(const ScratchDir& dir, const std::string& bulletins,
                       const std::string& more_settings);
// The names in a folder, sorted.
std::vector<std::string> SortedNames(const std::filesystem::path& folder);

std::string GatewayBinary();
std::filesystem::path SourceDir();

}  // namespace tarnvel::testing
