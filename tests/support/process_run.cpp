/*
 * Starts programs with fork and execve for the tests and reports what they printed and how they
 * ended. The command line and the environment are built in the parent, so a tool that is not
 * installed throws there before any child exists. The child then sets up its directory,
 * descriptors, limits and user, and tells of a failure only by its exit code. One way of running
 * collects output through pipes until the program ends; another leaves it running with its output
 * in a file until it is stopped. A third runs a function in a forked copy of the test, without
 * exec.
 */
#include "support/process_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnvel::testing {
namespace fs = std::filesystem;
namespace {

// Exit codes of a child that could not become the program.
constexpr int kNoDirectory = 120;
constexpr int kNoInput = 121;
constexpr int kNoLimit = 122;
constexpr int kNoUser = 123;
constexpr int kNoProgram = 127;

std::string FaketimeLibrary() {
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(candidate, R_OK) == 0) return candidate;
  }
  throw std::runtime_error("libfaketime is not installed (apt-get install faketime)");
}

// Later sources win: the test's own environment first, then the caller's variables, then those
// that faketime and preloading need. The map leaves one entry per name.
std::vector<std::string> Environment(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Only the first equals sign splits, so a value may hold more of them.
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) variables[name] = value;
  std::vector<std::string> preload = options.preload;
  if (!options.faketime.empty()) {
    // Goes before the caller's libraries in the load order.
    preload.insert(preload.begin(), FaketimeLibrary());
    variables["FAKETIME"] = options.faketime;  // frozen at that moment
    variables["FAKETIME_DONT_RESET"] = "1";
    // The moment is in UTC unless the caller names a zone.
    if (options.environment.count("TZ") == 0) variables["TZ"] = "UTC";
  }
  if (!preload.empty()) {
    std::string& list = variables["LD_PRELOAD"];
    // Drops an LD_PRELOAD that was inherited or set by the caller; only the libraries listed in
    // the options are loaded.
    list.clear();
    for (const std::string& library : preload) list += (list.empty() ? "" : ":") + library;
    // A sanitizer runtime wants to be loaded first; a preloaded library only forwards.
    std::string& asan = variables["ASAN_OPTIONS"];
    // Appended after a colon, so options already set stay in force.
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  return texts;
}

// Wraps from the outside in: a limit of 30 seconds and a checker "valgrind -q" turn "prog" into
// "timeout --kill-after=5 30 valgrind -q prog". Only the first word is looked up here; the
// wrappers find the words after them.
std::vector<std::string> CommandLine(const std::vector<std::string>& words,
                                     const ProcessOptions& options) {
  std::vector<std::string> argv;
  if (options.timeout_seconds > 0) {
    argv = {FindProgram("timeout"), "--kill-after=5", std::to_string(options.timeout_seconds)};
  }
  const char* under = std::getenv("TARNVEL_RUN_UNDER");
  if (options.under_checker && under != nullptr) {
    // Split at white space only, so quotes in the variable do not hold words together.
    std::istringstream checker(under);
    for (std::string word; checker >> word;) argv.push_back(word);
  }
  argv.insert(argv.end(), words.begin(), words.end());
  if (argv.empty()) throw std::runtime_error("no program to run");
  // execve does not search the path: find the program the way a shell does.
  if (argv[0].find('/') == std::string::npos) argv[0] = FindProgram(argv[0]);
  return argv;
}

// The pointers lead into the strings, which must stay alive and unchanged until execve. The null
// at the end is how execve finds the length.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: everything up to exec; never returns.
[[noreturn]] void BecomeProgram(std::vector<std::string>& argv, std::vector<std::string>& env,
                                const ProcessOptions& options, int out, int err) {
  std::vector<char*> argv_ptrs = Pointers(argv);
  std::vector<char*> env_ptrs = Pointers(env);
  // Comes before the input is opened, so a relative input path counts from the new directory.
  // Failures leave by _exit, which skips the exit handlers and stream buffers copied from the
  // test.
  if (chdir(options.directory.c_str()) != 0) _exit(kNoDirectory);
  const std::string input = options.input.empty() ? "/dev/null" : options.input.string();
  const int in = open(input.c_str(), O_RDONLY);
  if (in < 0) _exit(kNoInput);
  dup2(in, 0);
  // The copies made by dup2 lack the close-on-exec flag, so 1 and 2 stay open in the program while
  // the descriptors they came from close.
  dup2(out, 1);
  dup2(err, 2);
  if (options.file_size_limit) {
    // Soft and hard limit are the same, so an ordinary program cannot raise it again.
    const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                       static_cast<rlim_t>(*options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kNoLimit);
  }
  if (options.user_id) {
    // The user must change last: once root is given up, the groups can no longer be set.
    if (setgroups(0, nullptr) != 0 || setgid(*options.user_id) != 0 ||
        setuid(*options.user_id) != 0) {
      _exit(kNoUser);
    }
  }
  execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
  // execve returns only when it failed.
  _exit(kNoProgram);
}

void Keep(std::string& text, std::size_t kept) {
  // A program stuck in a loop prints without end: keep the last part.
  if (kept > 0 && text.size() > 2 * kept) text.erase(0, text.size() - kept);
}

// Waits on both pipes at once; reading one to its end first could leave the program blocked on the
// other when that is full. Closes both descriptors when done.
void ReadBoth(int out_fd, int err_fd, std::size_t kept, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  // Without a separate error pipe err_fd is -1, an entry that poll passes over.
  int open_count = err_fd < 0 ? 1 : 2;
  char buffer[8192];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Zero means that the last write end is closed, also those held by the program's own
      // children. An interrupted read is tried again in the next round.
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        std::string& text = i == 0 ? out : err;
        text.append(buffer, static_cast<std::size_t>(got));
        Keep(text, kept);
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Tries again when a signal interrupts the wait; the child is reaped here, so this may be called
// once per child.
int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  std::vector<std::string> directories;
  if (const char* path = std::getenv("PATH")) {
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) directories.push_back(folder);
  }
  // xfbbd lives in sbin, which is not on every user's PATH.
  for (const char* extra : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
    directories.emplace_back(extra);
  for (const std::string& directory : directories) {
    const fs::path candidate = fs::path(directory) / name;
    // An empty PATH entry, which a shell takes for the current directory, is skipped.
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  throw std::runtime_error(name + " is not installed: no such program on PATH");
}

ProcessResult RunProcess(const std::vector<std::string>& words, const ProcessOptions& options) {
  std::vector<std::string> argv = CommandLine(words, options);
  std::vector<std::string> env = Environment(options);
  const bool apart = options.output == Output::kApart;
  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps the spare pipe ends out of the program; a write end left open there would
  // hold back the end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || (apart && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) BecomeProgram(argv, env, options, out_pipe[1], apart ? err_pipe[1] : out_pipe[1]);
  ::close(out_pipe[1]);
  // The parent's write ends must be closed before reading, or ReadBoth would never see the end of
  // the output.
  if (apart) ::close(err_pipe[1]);
  if (options.kill_after_microseconds) {
    const long us = *options.kill_after_microseconds;
    // 2500000 microseconds become 2 seconds and 500000000 nanoseconds. An interrupted sleep leaves
    // the rest in delay, and the loop goes on with that.
    timespec delay{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    // Harmless if the child has already ended: it is not reaped yet, so its process number cannot
    // belong to another.
    kill(child, SIGKILL);
  }
  ProcessResult result;
  // Read first, wait second: a program with more output than a pipe holds would otherwise never
  // end.
  ReadBoth(out_pipe[0], err_pipe[0], options.output_kept, result.out, result.err);
  const int status = WaitFor(child);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

StartedProcess::StartedProcess(const std::vector<std::string>& words, const ProcessOptions& options,
                               const fs::path& output) {
  std::vector<std::string> argv = CommandLine(words, options);
  std::vector<std::string> env = Environment(options);
  // Both streams share this one open file and its position, so they follow each other in it
  // without overwriting.
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + output.string());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) BecomeProgram(argv, env, options, out, out);
  ::close(out);
}

void StartedProcess::Stop() {
  // A second call does nothing, as the process number is set to -1 once the child is reaped.
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);  // timeout(1) passes it on
  int status = 0;
  // 150 rounds of 100 ms give the program about 15 seconds to end by itself before SIGKILL.
  for (int i = 0; i < 150; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  WaitFor(pid_);
  pid_ = -1;
}

// The body works on a copy of the test's memory, so only its return value and what it writes to
// files reach the caller.
int RunForked(std::size_t file_size_limit, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // With the signal ignored, a write past the limit fails with an error that the body can
    // handle, instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{file_size_limit, file_size_limit};
    setrlimit(RLIMIT_FSIZE, &size_limit);
    // Whatever else it throws must not unwind into the test in the child.
    try {
      _exit(body());
    } catch (...) {
      std::abort();
    }
  }
  const int status = WaitFor(child);
  // Death by a signal is told as a shell does it: the abort above gives 128 + 6 = 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tarnvel::testing
