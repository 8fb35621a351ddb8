/*
 * Carries out one gateway run and turns its outcome into an exit status. RunMainSequence takes the
 * station's run lock, then RunSteps loads the counter, reads the control file, opens the log and
 * builds the packet setup before both passes share them. Failures are thrown from any depth and
 * reported in one place, after the objects of RunSteps are gone.
 */
#include "run/main_sequence.h"

#include <new>
#include <optional>
#include <string>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/product.h"
#include "ground/text.h"
#include "passes/packet_bound_pass.h"
#include "passes/phone_bound_pass.h"
#include "platform/command_tail.h"
#include "station/control_file.h"
#include "station/run_lock.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::string_view kAuthorshipLine = "Gateway software by the Tarnvel developers";

void ShowBanner(platform::ConsoleOutput& console, std::string_view control_file_name) {
  // The clear comes first, or it would wipe the banner lines.
  console.Write(std::string(platform::kClearScreen) + std::string(platform::kBrightWhite));
  console.Write(std::string(kProductText) + " RELEASE VERSION" + std::string(kCrLf));
  console.Write(std::string(kAuthorshipLine) + std::string(kCrLf));
  console.Write("Only LICENSED Amateur Radio Operators use is allowed" + std::string(kCrLf));
  console.Write("Using configuration file - " + UpperCase(control_file_name) + std::string(kCrLf));
}

// The run-wide records, in the fixed order of a run; settings and packet
// setup stay as start-up made them.
void RunSteps(platform::ConsoleOutput& console, const platform::Clock& clock,
              std::string_view tail) {
  std::string control_file_name = ControlFileNameOf(tail);
  BidCounter counter;
  counter.Load();
  // Settled before the banner, so screen, control file and log all use one name. Upper case is for
  // display only: the file is read under the name as given.
  if (control_file_name.empty()) control_file_name = files::kControlFile.name;
  ShowBanner(console, control_file_name);
  const GatewayConfig config = ControlFile::Read(control_file_name);
  // Needs the configuration to know whether it is enabled, so a failure before this point leaves
  // no line in it. Its destructor writes the lines still gathered, also when a pass throws.
  ActivityLog log(config.LogEnabled, clock);
  log.Append(RunStartTail(control_file_name));
  PacketSetup setup;
  setup.Build(config, clock, loc::kPacketSetupAddress);
  const RunSettings settings{config, setup, clock};
  const CounterLogAndConsole records{counter, log, console};
  RunPhoneBoundPass(settings, records);
  RunPacketBoundPass(settings, records);
}

}  // namespace

// Only blanks in front go: '  my list.cfg ' gives 'my list.cfg ', and a tail of blanks alone gives
// an empty name.
std::string ControlFileNameOf(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(tail.substr(first));
}

int RunMainSequence(int argc, const char* const* argv, platform::ConsoleOutput& output,
                    platform::ConsoleOutput& error_screen, const platform::Clock& clock) {
  platform::IgnoreWriteSignals();
  try {
    // Before any other file: a second run beside this one would take its
    // journal for an interrupted run and cut back what this one writes.
    int holder = 0;
    // Lives to the end of the try block, so it outlasts the log's last write inside RunSteps.
    const std::optional<RunLock> lock = RunLock::Take(holder);
    if (!lock) {
      error_screen.Write("another run is active in this station (pid " +
                         (holder > 0 ? std::to_string(holder) : std::string("unknown")) + ")" +
                         std::string(kCrLf));
      // Returns before the counter, log or packets are touched.
      return code::kRunActive;
    }
    RunSteps(output, clock, platform::CommandTail(argc, argv));
    return 0;
  } catch (const FatalFailure& failure) {
    // The line end in front keeps the report off a half-written console line.
    error_screen.Write(std::string(kCrLf) + ErrorReport(failure.code, failure.location) +
                       std::string(kCrLf) + failure.plain_words + std::string(kCrLf));
    return failure.code;
  } catch (const std::bad_alloc&) {
    // This exception carries no location, hence 0. Unwinding has already freed what RunSteps held,
    // which leaves memory for these strings.
    error_screen.Write(std::string(kCrLf) + ErrorReport(code::kOutOfMemory, 0) +
                       std::string(kCrLf) + CodeMeaning(code::kOutOfMemory) + std::string(kCrLf));
    return code::kOutOfMemory;
  }
}

int RunMainSequence(int argc, const char* const* argv) {
  platform::StandardOutput output;
  platform::ErrorScreen error_screen;
  // The log keeps a pointer to the clock, so the clock must outlive the run.
  platform::SystemClock clock;
  return RunMainSequence(argc, argv, output, error_screen, clock);
}

}  // namespace tarnvel
