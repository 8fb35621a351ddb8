#include "faults/gateway_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarnvel::faults {
namespace fs = std::filesystem;
namespace {

void ReadBoth(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

std::string FaultLibrary() { return TARNVEL_FAULT_LIBRARY; }

fs::path MakeScratchDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

RunOutcome RunGatewayIn(const fs::path& station, const RunOptions& options) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) environment[name] = value;
  if (options.preload_faults) {
    environment["LD_PRELOAD"] = FaultLibrary();
    // A sanitizer runtime wants to be loaded first; the library only forwards.
    std::string asan = environment["ASAN_OPTIONS"];
    environment["ASAN_OPTIONS"] = (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0";
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : environment) env_texts.push_back(name + "=" + value);
  std::vector<char*> env_ptrs;
  for (auto& text : env_texts) env_ptrs.push_back(text.data());
  env_ptrs.push_back(nullptr);
  std::string binary = TARNVEL_BINARY;
  char* argv[] = {binary.data(), nullptr};

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(station.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (options.file_size_limit) {
      const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                         static_cast<rlim_t>(*options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    if (options.user_id) {
      if (setgroups(0, nullptr) != 0 || setgid(*options.user_id) != 0 || setuid(*options.user_id) != 0) {
        _exit(122);
      }
    }
    execve(argv[0], argv, env_ptrs.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (options.kill_after_microseconds) {
    const long us = *options.kill_after_microseconds;
    timespec delay{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    kill(child, SIGKILL);
  }
  RunOutcome outcome;
  ReadBoth(out_pipe[0], err_pipe[0], outcome.out, outcome.err);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

ErrorScreen ParseErrorScreen(const std::string& err) {
  ErrorScreen screen;
  // "\r\nError 53  at pgm-ctr: 62 \r\n<words>\r\n", possibly after a colour sequence.
  const std::size_t start = err.find("\r\nError ");
  if (start == std::string::npos) return screen;
  std::istringstream in(err.substr(start + 8));
  std::string at;
  in >> screen.code >> at;
  std::string rest;
  std::getline(in, rest, '\r');
  const std::string marker = "pgm-ctr: ";
  const std::size_t m = err.find(marker, start);
  if (m != std::string::npos) screen.location = std::atoi(err.c_str() + m + marker.size());
  const std::size_t line_end = err.find("\r\n", start + 2);
  if (line_end == std::string::npos) return screen;
  const std::size_t words_end = err.find("\r\n", line_end + 2);
  if (words_end == std::string::npos) return screen;
  screen.plain_words = err.substr(line_end + 2, words_end - line_end - 2);
  const std::string report = err.substr(start + 2, line_end - start - 2);
  screen.well_formed = report == "Error " + std::to_string(screen.code) + "  at pgm-ctr: " +
                                     std::to_string(screen.location) + " " &&
                       words_end + 2 == err.size() && !screen.plain_words.empty();
  return screen;
}

std::vector<TracedOperation> ReadTrace(const fs::path& trace) {
  std::vector<TracedOperation> operations;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TracedOperation op;
    std::string number;
    std::getline(fields, number, '\t');
    std::getline(fields, op.op, '\t');
    std::getline(fields, op.target, '\t');
    std::getline(fields, op.result);
    op.number = std::atol(number.c_str());
    operations.push_back(op);
  }
  return operations;
}

}  // namespace tarnvel::faults
