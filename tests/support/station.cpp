#include "support/station.h"

#include <cstdlib>
#include <stdexcept>

#include "ground/fatal_error.h"

namespace tarnvel::testing {

int FailureCodeUnderSizeLimit(std::size_t limit, const std::function<void()>& body) {
  return RunForked(limit, [&body] {
    try {
      body();
    } catch (const FatalFailure& failure) {
      return failure.code;
    }
    return 0;
  });
}

std::string GatewayBinary() { return TARNVEL_BINARY; }
std::filesystem::path SourceDir() { return TARNVEL_SOURCE_DIR; }

RunResult RunBuilt(const std::string& binary, const std::filesystem::path& directory,
                   const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& faketime) {
  // CTest marks the in-process group: a run of the built program there
  // belongs to a suite that tests/CMakeLists.txt does not yet list as black-box.
  if (std::getenv("TARNVEL_IN_PROCESS_ONLY") != nullptr) {
    throw std::logic_error("this test runs " + binary +
                           ": name its suite in TARNVEL_BLACKBOX_SUITES (tests/CMakeLists.txt)");
  }
  ProcessOptions options;
  options.directory = directory;
  options.environment = environment;
  options.faketime = faketime;
  options.under_checker = true;
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  const ProcessResult run = RunProcess(words, options);
  return RunResult{run.status(), run.out, run.err};
}

RunResult RunGateway(const std::filesystem::path& directory, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment,
                     const std::string& faketime) {
  return RunBuilt(GatewayBinary(), directory, args, environment, faketime);
}

}  // namespace tarnvel::testing
