#pragma once
// Runs the built gateway in a station directory the way the fault tests need:
// with the fault library preloaded, killed after a delay, with a file-size
// limit, or as an unprivileged user. Console and error screen come back
// through pipes, so a file-size limit never cuts them.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process_run.h"

namespace tarnvel::faults {

struct RunOptions {
  std::map<std::string, std::string> environment;  // added to the test's own
  bool preload_faults = false;                     // LD_PRELOAD the fault library
  std::optional<long> kill_after_microseconds;     // SIGKILL from outside
  std::optional<long> file_size_limit;             // RLIMIT_FSIZE, bytes
  std::optional<unsigned> user_id;                 // run as this user (and group)
};

// exit_status is -1 when a signal ended the run.
using RunOutcome = testing::ProcessResult;

RunOutcome RunGatewayIn(const std::filesystem::path& station, const RunOptions& options = {});

// The report of the error screen: code and location, -1 when absent.
struct ErrorScreen {
  int code = -1;
  int location = -1;
  std::string plain_words;
  bool well_formed = false;  // CR LF, report line, CR LF, words, CR LF
};
ErrorScreen ParseErrorScreen(const std::string& err);

// One line of the fault library's trace.
struct TracedOperation {
  long number = 0;
  std::string op;      // "open", "open-create", "read", "write", ...
  std::string target;  // the path as the gateway gave it
  std::string result;  // "ok", "fault", "killed before", ...
};
std::vector<TracedOperation> ReadTrace(const std::filesystem::path& trace);

std::string FaultLibrary();

}  // namespace tarnvel::faults
