#include "run/main_sequence.h"

#include <new>
#include <string>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/product.h"
#include "ground/text.h"
#include "run/run_state.h"
#include "passes/packet_bound_pass.h"
#include "passes/phone_bound_pass.h"
#include "platform/command_tail.h"
#include "station/control_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::string_view kAuthorshipLine = "Gateway software by the Tarnvel developers";

void ShowBanner(platform::ConsoleOutput& console, std::string_view control_file_name) {
  console.Write(std::string(platform::kClearScreen) + std::string(platform::kBrightWhite));
  console.Write(std::string(kProductText) + " RELEASE VERSION" + std::string(kCrLf));
  console.Write(std::string(kAuthorshipLine) + std::string(kCrLf));
  console.Write("Only LICENSED Amateur Radio Operators use is allowed" + std::string(kCrLf));
  console.Write("Using configuration file - " + UpperCase(control_file_name) + std::string(kCrLf));
}

void RunSteps(RunState& run, std::string_view tail) {
  run.control_file_name = ControlFileNameOf(tail);
  run.counter.Load();
  if (run.control_file_name.empty()) run.control_file_name = files::kControlFile.name;
  ShowBanner(run.console, run.control_file_name);
  run.config = ControlFile::Read(run.control_file_name);
  run.log = ActivityLog(run.config.LogEnabled, run.clock);
  run.log.Append(StartTail(run.control_file_name));
  run.BuildSetup(loc::kPacketSetupAddress);
  RunPhoneBoundPass(run);
  RunPacketBoundPass(run);
}

}  // namespace

std::string ControlFileNameOf(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(tail.substr(first));
}

int RunMainSequence(int argc, const char* const* argv, platform::ConsoleOutput& output,
                    platform::ConsoleOutput& error_screen, const platform::Clock& clock) {
  platform::IgnoreWriteSignals();
  RunState run(output, clock);
  try {
    RunSteps(run, platform::CommandTail(argc, argv));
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
