#pragma once
// One fault point of the rich station: a run that fails (or is killed) at a
// chosen file operation, the survey of what it left, a clean second run, and
// the verdict.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/gateway_process.h"
#include "faults/rich_station.h"

namespace tarnvel::faults {

struct CleanTrace {
  Packets packets = Packets::kWhole;        // the station's packets
  std::vector<TracedOperation> operations;  // of a clean rich run
  std::vector<std::string> problems;        // of that clean run itself
  double seconds = 0;                       // how long it took
};

// Runs the rich station once, cleanly, with the trace on; checks its result.
CleanTrace TraceCleanRun(Packets packets = Packets::kWhole);

struct FaultPointResult {
  std::string cell;                   // for the table: "53@40", "ok", "killed"
  std::vector<std::string> problems;  // empty when nothing was damaged or lost
  std::vector<std::string> notes;     // what is worth knowing but no fault
};

// The n-th operation fails with `error` (a name such as "EIO"); `done`: it is
// carried out first and then reported as failed.
FaultPointResult RunFaultPoint(const CleanTrace& clean, std::size_t n, const std::string& error,
                               int expected_code, bool done = false);

// The run is killed: at operation n "before", "after" or "inside" it; or,
// with n == 0, from outside after `microseconds`.
FaultPointResult RunKillPoint(const CleanTrace& clean, std::size_t n, const std::string& when,
                              long microseconds);

// Checks after any first run that ended (by failure or kill), then a clean
// second run and the checks over both.
// `before_second_run` puts the medium right again (remounts, permissions).
void CheckAfterFirstRun(const std::string& station, bool may_be_torn, FaultPointResult& result,
                        const std::function<void()>& before_second_run = {},
                        Packets packets = Packets::kWhole);

class FaultTable {
 public:
  explicit FaultTable(std::vector<TracedOperation> operations)
      : operations_(std::move(operations)) {}
  void Record(std::size_t n, const std::string& column, const FaultPointResult& result);
  std::string Text(const std::vector<std::string>& columns) const;
  std::vector<std::string> Problems() const;

 private:
  std::vector<TracedOperation> operations_;
  std::map<std::size_t, std::map<std::string, FaultPointResult>> rows_;
};

// The run failed with `expected_code`, and its error screen is one report
// and one line of plain words that names `file` (compared upper-cased).
std::vector<std::string> ReportProblems(const RunOutcome& outcome, int expected_code,
                                        const std::string& file);

std::string JoinProblems(const std::vector<std::string>& problems);

}  // namespace tarnvel::faults
