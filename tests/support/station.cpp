#include "support/station.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ground/fatal_error.h"

extern char** environ;

namespace tarnvel::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnvel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result() != nullptr && info->result()->Failed()) {
    std::fprintf(stderr, "test data has been left in %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  WriteBytes(path_ / name, bytes);
}

std::string ScratchDir::Read(const std::string& name) const { return ReadBytes(path_ / name); }

bool ScratchDir::Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::vector<std::string> ScratchDir::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (i > 0) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string FromHex(const std::string& listing) {
  std::istringstream in(listing);
  std::string bytes;
  std::string word;
  while (in >> word) bytes += static_cast<char>(std::stoi(word, nullptr, 16));
  return bytes;
}

namespace {

std::string FaketimeLibrary() {
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(candidate, R_OK) == 0) return candidate;
  }
  throw std::runtime_error("libfaketime is not installed (apt-get install faketime)");
}

}  // namespace

int FailureCodeUnderSizeLimit(std::size_t limit, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // as the program does: a failed write, not a kill
    const rlimit size_limit{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size_limit);
    try {
      body();
    } catch (const FatalFailure& failure) {
      _exit(failure.code);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string GatewayBinary() { return TARNVEL_BINARY; }
std::filesystem::path SourceDir() { return TARNVEL_SOURCE_DIR; }

RunResult RunGateway(const std::filesystem::path& directory, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment,
                     const std::string& faketime) {
  const std::filesystem::path out_path = directory.parent_path() / (directory.filename().string() + ".out");
  const std::filesystem::path err_path = directory.parent_path() / (directory.filename().string() + ".err");
  // The test's own environment, with the given variables set over it.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) variables[name] = value;
  if (!faketime.empty()) {
    variables["LD_PRELOAD"] = FaketimeLibrary();
    variables["FAKETIME"] = faketime;  // frozen at that moment
    variables["FAKETIME_DONT_RESET"] = "1";
    variables["TZ"] = "UTC";
    // A sanitizer build would refuse to start with libfaketime loaded first.
    std::string& asan = variables["ASAN_OPTIONS"];
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : variables) env_texts.push_back(name + "=" + value);
  // TARNVEL_RUN_UNDER puts a checker in front of the program, for example
  // "valgrind -q --error-exitcode=99" (script/test does).
  std::vector<std::string> argv_texts;
  if (const char* under = std::getenv("TARNVEL_RUN_UNDER"); under != nullptr) {
    std::istringstream words(under);
    for (std::string word; words >> word;) argv_texts.push_back(word);
  }
  if (!argv_texts.empty() && argv_texts[0].find('/') == std::string::npos) {
    // execve does not search the path: find the checker the way a shell does.
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
      const std::string candidate = folder + "/" + argv_texts[0];
      if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
        argv_texts[0] = candidate;
        break;
      }
    }
  }
  argv_texts.push_back(GatewayBinary());
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());

  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv_ptrs;
    for (auto& text : argv_texts) argv_ptrs.push_back(text.data());
    argv_ptrs.push_back(nullptr);
    std::vector<char*> env_ptrs;
    for (auto& text : env_texts) env_ptrs.push_back(text.data());
    env_ptrs.push_back(nullptr);
    if (chdir(directory.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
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

}  // namespace tarnvel::testing
