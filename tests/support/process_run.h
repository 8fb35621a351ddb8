#pragma once
// Runs a program as the tests need it: in a directory, with variables set
// over the test's own, libraries preloaded, a frozen clock, a file-size
// limit, as another user, killed after a delay, under timeout(1) or under
// the checker that TARNVEL_RUN_UNDER names (valgrind). Its output comes back
// through pipes, so a file-size limit never cuts it.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnvel::testing {

enum class Output { kApart, kTogether };  // standard error apart, or into `out`

struct ProcessOptions {
  std::filesystem::path directory;                 // where it starts
  std::map<std::string, std::string> environment;  // set over the test's own
  std::vector<std::string> preload;                // LD_PRELOAD, first to last
  std::string faketime;         // "1992-12-21 11:22:33", frozen, UTC or the environment's TZ
  std::filesystem::path input;  // standard input; /dev/null when empty
  Output output = Output::kApart;
  std::size_t output_kept = 0;                  // the last bytes kept of a long output; 0: all
  std::optional<long> kill_after_microseconds;  // SIGKILL from outside
  std::optional<long> file_size_limit;          // RLIMIT_FSIZE, bytes
  std::optional<unsigned> user_id;              // run as this user (and group)
  int timeout_seconds = 0;                      // under timeout(1); 0: none
  bool under_checker = false;                   // TARNVEL_RUN_UNDER in front
};

struct ProcessResult {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  // The exit status, or 128 and the signal as a shell gives it.
  int status() const { return signal != 0 ? 128 + signal : exit_status; }
};

// `words`: the program first; without a slash it is looked for on PATH.
ProcessResult RunProcess(const std::vector<std::string>& words, const ProcessOptions& options);

// A program running beside the test, both its outputs going to `output`.
class StartedProcess {
 public:
  StartedProcess(const std::vector<std::string>& words, const ProcessOptions& options,
                 const std::filesystem::path& output);
  ~StartedProcess() { Stop(); }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  // SIGTERM, and SIGKILL when it has not ended within 15 seconds.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// Runs `body` in a forked child whose files may grow to `file_size_limit`
// bytes at most, SIGXFSZ ignored as the program does (a failed write, not a
// kill); returns what `body` returned, or 128 and the signal.
int RunForked(std::size_t file_size_limit, const std::function<int()>& body);

// The full path of a program on PATH or in the system's sbin and bin; throws
// when there is none.
std::string FindProgram(const std::string& name);

}  // namespace tarnvel::testing
