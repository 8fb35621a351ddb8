/*
 * Runs the gateway binary in a station directory and turns its error screen text and the fault
 * library's trace file into structs that tests can compare. The run and the two parsers share no
 * state, so each parser works on any text or file handed to it.
 */
#include "faults/gateway_process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnvel::faults {
namespace fs = std::filesystem;

std::string FaultLibrary() { return TARNVEL_FAULT_LIBRARY; }

RunOutcome RunGatewayIn(const fs::path& station, const RunOptions& options) {
  testing::ProcessOptions process;
  process.directory = station;
  process.environment = options.environment;
  if (options.preload_faults) process.preload.push_back(FaultLibrary());
  process.kill_after_microseconds = options.kill_after_microseconds;
  process.file_size_limit = options.file_size_limit;
  process.user_id = options.user_id;
  return testing::RunProcess({TARNVEL_BINARY}, process);
}

ErrorScreen ParseErrorScreen(const std::string& err) {
  ErrorScreen screen;
  // "\r\nError 53  at pgm-ctr: 62 \r\n<words>\r\n", possibly after a colour sequence.
  const std::size_t start = err.find("\r\nError ");
  // Without a report the code and location stay -1 and well_formed stays false.
  if (start == std::string::npos) return screen;
  // The 8 skips CR, LF and "Error ", so the stream starts at the code.
  std::istringstream in(err.substr(start + 8));
  std::string at;
  in >> screen.code >> at;
  std::string rest;
  std::getline(in, rest, '\r');
  const std::string marker = "pgm-ctr: ";
  const std::size_t m = err.find(marker, start);
  if (m != std::string::npos) screen.location = std::atoi(err.c_str() + m + marker.size());
  // Starting 2 further on passes the CR LF that opens the report, which would otherwise be found
  // again.
  const std::size_t line_end = err.find("\r\n", start + 2);
  if (line_end == std::string::npos) return screen;
  const std::size_t words_end = err.find("\r\n", line_end + 2);
  if (words_end == std::string::npos) return screen;
  screen.plain_words = err.substr(line_end + 2, words_end - line_end - 2);
  const std::string report = err.substr(start + 2, line_end - start - 2);
  // Rebuilding the line from the parsed numbers checks its exact spacing: 53 and 62 must give
  // "Error 53  at pgm-ctr: 62 " again. Nothing may follow the last CR LF.
  screen.well_formed = report == "Error " + std::to_string(screen.code) +
                                     "  at pgm-ctr: " + std::to_string(screen.location) + " " &&
                       words_end + 2 == err.size() && !screen.plain_words.empty();
  return screen;
}

std::vector<TracedOperation> ReadTrace(const fs::path& trace) {
  std::vector<TracedOperation> operations;
  // A trace that cannot be opened yields an empty list, not an error.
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
