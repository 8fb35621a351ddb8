#pragma once
// Black-box runs of the sysop tools: the built binary in a directory, with a
// few environment variables set over the test's own, its output kept whole.
// TARNVEL_RUN_UNDER puts a checker such as valgrind in front, as for the
// gateway's own runs.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/station.h"

namespace tarnvel::testing {

inline std::string ViewBinary() { return TARNVEL_VIEW_BINARY; }
inline std::string CheckBinary() { return TARNVEL_CHECK_BINARY; }

inline RunResult RunTool(const std::string& binary, const std::filesystem::path& directory,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment = {{"LC_ALL", "C"}}) {
  const std::filesystem::path out_path = std::filesystem::temp_directory_path() /
                                         ("tarnvel-tool-" + std::to_string(getpid()) + ".out");
  const std::filesystem::path err_path = out_path.string() + ".err";
  std::vector<std::string> argv_texts;
  if (const char* under = std::getenv("TARNVEL_RUN_UNDER"); under != nullptr) {
    std::istringstream words(under);
    for (std::string word; words >> word;) argv_texts.push_back(word);
  }
  argv_texts.push_back(binary);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());

  const pid_t child = fork();
  if (child == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv_ptrs;
    for (auto& text : argv_texts) argv_ptrs.push_back(text.data());
    argv_ptrs.push_back(nullptr);
    if (chdir(directory.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv_ptrs[0], argv_ptrs.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadBytes(out_path);
  result.err = ReadBytes(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return result;
}

// Whether every byte is printable ASCII or a line end: nothing a terminal
// would act on.
inline bool OnlyPrintable(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte >= 0x7F) return false;
  }
  return true;
}

}  // namespace tarnvel::testing
