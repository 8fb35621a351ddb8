#include "run/main_sequence.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/product.h"
#include "ground/text.h"
#include "passes/packet_bound_pass.h"
#include "passes/phone_bound_pass.h"
#include "platform/command_tail.h"
#include "platform/file.h"
#include "station/activity_log.h"
#include "station/control_file.h"
#include "station/run_lock.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::string_view kAuthorshipLine = "Gateway software by the Tarnvel developers";
constexpr std::string_view kUsage =
    "usage: tarnvel [CONTROL-FILE]\n"
    "       tarnvel --help | --version\n"
    "Started in the station directory, makes one pass in each direction between\n"
    "the Phone BBS and the Packet BBS and ends; the control file is qrelay.ctl\n"
    "unless named. Exit status: 0, or the failure code (man tarnvel).\n";

void ShowBanner(platform::ConsoleOutput& console, std::string_view control_file_name) {
  console.Write(std::string(platform::kClearScreen) + std::string(platform::kBrightWhite));
  console.Write(std::string(kProductText) + " RELEASE VERSION" + std::string(kCrLf));
  console.Write(std::string(kAuthorshipLine) + std::string(kCrLf));
  console.Write("Only LICENSED Amateur Radio Operators use is allowed" + std::string(kCrLf));
  console.Write("Using configuration file - " + UpperCase(control_file_name) + std::string(kCrLf));
}

// A stopped run's log ends with why; a log that cannot take the line does
// not hide the first failure.
void LogFailure(ActivityLog& log, int code, int location, std::string_view words) {
  try {
    log.Append(FailureTail(ErrorReport(code, location), words));
  } catch (...) {
  }
}

// The run-wide records, in the fixed order of a run; settings and packet
// setup stay as start-up made them.
void RunSteps(platform::ConsoleOutput& console, const platform::Clock& clock,
              std::string_view tail) {
  std::string control_file_name = ControlFileNameOf(tail);
  if (control_file_name.empty()) control_file_name = files::kControlFile.name;
  ShowBanner(console, control_file_name);
  std::vector<KeylessLine> keyless;
  const GatewayConfig config = ControlFile::Read(control_file_name, &keyless);
  // Only a station has a counter: a run started elsewhere leaves none behind.
  BidCounter counter;
  counter.Load();
  ActivityLog log(config.LogEnabled, clock);
  try {
    log.Append(RunStartTail(control_file_name));
    // At once: a log that cannot be written stops the run before any message.
    log.WriteGathered();
    // A misspelt key silences what it was to set: named on every run.
    for (const KeylessLine& line : keyless) {
      const std::string words = KeylessLineWords(line);
      console.Write(VisibleText(words) + std::string(kCrLf));
      log.Append(NoteTail(words));
    }
    PacketSetup setup;
    setup.Build(config, clock, loc::kPacketSetupAddress);
    const RunSettings settings{config, setup, clock, control_file_name};
    const CounterLogAndConsole records{counter, log, console};
    RunPhoneBoundPass(settings, records);
    RunPacketBoundPass(settings, records);
    log.WriteGathered();
  } catch (const FatalFailure& failure) {
    // The log's lines, its failure last, before the failure report.
    LogFailure(log, failure.code, failure.location, failure.plain_words);
    log.WriteGatheredQuietly();
    throw;
  } catch (const std::bad_alloc&) {
    LogFailure(log, code::kOutOfMemory, 0, CodeMeaning(code::kOutOfMemory));
    log.WriteGatheredQuietly();
    throw;
  }
}

}  // namespace

std::string ControlFileNameOf(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(tail.substr(first));
}

int RunMainSequence(int argc, const char* const* argv, platform::ConsoleOutput& output,
                    platform::ConsoleOutput& error_screen, const platform::Clock& clock) {
  platform::IgnoreWriteSignals();
  const std::string tail = platform::CommandTail(argc, argv);
  // The two words a sysop tries first; a control file of such a name is
  // still reached as ./--help.
  if (tail == "--help") {
    output.Write(std::string(kUsage));
    return 0;
  }
  if (tail == "--version") {
    output.Write("tarnvel " TARNVEL_VERSION "\n");
    return 0;
  }
  try {
    // Before any other file: a second run beside this one would take its
    // journal for an interrupted run and cut back what this one writes. Only
    // a station has a lock: a run started where no control file is leaves
    // nothing behind (it stops at the control file).
    std::string control_file_name = ControlFileNameOf(tail);
    if (control_file_name.empty()) control_file_name = files::kControlFile.name;
    int holder = 0;
    std::optional<RunLock> lock;
    const bool in_station = platform::ExistsFailedLookUpAbsent(control_file_name);
    if (in_station) lock = RunLock::Take(holder);
    if (in_station && !lock) {
      error_screen.Write("another run is active in this station (pid " +
                         (holder > 0 ? std::to_string(holder) : std::string("unknown")) + ")" +
                         std::string(kCrLf));
      return code::kRunActive;
    }
    RunSteps(output, clock, tail);
    return 0;
  } catch (const FatalFailure& failure) {
    error_screen.Write(std::string(kCrLf) + ErrorReport(failure.code, failure.location) +
                       std::string(kCrLf) + failure.plain_words + std::string(kCrLf));
    return failure.code;
  } catch (const std::bad_alloc&) {
    error_screen.Write(std::string(kCrLf) + ErrorReport(code::kOutOfMemory, 0) +
                       std::string(kCrLf) + CodeMeaning(code::kOutOfMemory) + std::string(kCrLf));
    return code::kOutOfMemory;
  }
}

int RunMainSequence(int argc, const char* const* argv) {
  platform::StandardOutput output;
  platform::ErrorScreen error_screen;
  platform::SystemClock clock;
  return RunMainSequence(argc, argv, output, error_screen, clock);
}

}  // namespace tarnvel
