/*
 * Runs the built programs as child processes and lays out the files they work on. RunGateway goes
 * through RunBuilt, which turns a command into ProcessOptions for RunProcess and folds the outcome
 * into one status number. FailureCodeUnderSizeLimit instead runs a function of the test program in
 * a forked child, so the limit does not bind the test process.
 */
#include "support/station.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "ground/fatal_error.h"

namespace tarnvel::testing {

int FailureCodeUnderSizeLimit(std::size_t limit, const std::function<void()>& body) {
  return RunForked(limit, [&body] {
    try {
      body();
    } catch (const FatalFailure& failure) {
      // The exception cannot cross from the child to the test, so its code travels as the body's
      // return value; code 0 would look like a normal end. Other exception types are not caught
      // here.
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
  // A program ended by signal 11 is reported as 128 + 11 = 139, not as the raw exit_status of -1.
  return RunResult{run.status(), run.out, run.err};
}

RunResult RunGateway(const std::filesystem::path& directory, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment,
                     const std::string& faketime) {
  return RunBuilt(GatewayBinary(), directory, args, environment, faketime);
}

void WritePointStation(const ScratchDir& dir, const std::string& bulletins,
                       const std::string& more_settings) {
  // The settings spell the folders in upper case with backslashes, while those made below are
  // fido/in and fido/out, so the program has to map one to the other. more_settings follows a
  // finished line and must bring its own line ends.
  dir.Write("qrelay.ctl",
            "BBSNET=3\r\nBBSNODE=100\r\nPOINTNET=3\r\nPOINTNODE=105\r\n"
            "DIRIN=EXPORT.TXT\r\nDIROUT=MAIL.IN\r\nINBOUND=FIDO\\IN\\\r\nOUTBOUND=FIDO\\OUT\\\r\n"
            "MYCALL=XX0GW\r\nHIER=#ABC.XX.YY\r\nLOG=YES\r\n" +
                more_settings);
  dir.Write("qrelay.usr", "John Smith,XX9XX\r\nKim Lee,XX2AB\r\n");
  dir.Write("qrelay.bbs", bulletins);
  std::filesystem::create_directories(dir / "fido/in");
  std::filesystem::create_directories(dir / "fido/out");
}

std::vector<std::string> SortedNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarnvel::testing
