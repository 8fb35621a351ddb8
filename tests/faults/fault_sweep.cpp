/*
 * Plays out faults and kills on gateway runs, each on a freshly built station in its own scratch
 * directory, and turns the outcomes into a text table. A clean traced run comes first: its list of
 * file operations supplies the numbers by which later runs choose their fault point. After a
 * faulted or killed run the station is surveyed, run again and surveyed once more, so that both
 * what the failure left and what the next run makes of it are judged. Findings gather as problems,
 * which count against the run, or as notes, which do not.
 */
#include "faults/fault_sweep.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace fs = std::filesystem;
namespace {

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 127 can have, hence the
  // cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A station in a scratch directory of its own; removed unless something in it
// is worth a look.
struct Scratch {
  // Must stay the first member: station and trace are initialised from it in declaration order.
  // Keeping is left to Finish, so a failure elsewhere in the test does not hold on to this
  // directory.
  testing::ScratchDir dir{{.prefix = "tarnvel-faults", .keep_when_test_failed = false}};
  fs::path station = dir.path() / "station";
  fs::path trace = dir.path() / "trace";
  explicit Scratch(Packets packets) { BuildRichStation(station, packets); }
  // Has to run before the Scratch goes out of scope, once the problems are complete; a problem
  // added later would not save the directory.
  void Finish(const std::vector<std::string>& problems) {
    if (!problems.empty()) dir.Keep();
  }
};

void Add(std::vector<std::string>& to, const std::vector<std::string>& more,
         const std::string& prefix) {
  for (const std::string& problem : more) to.push_back(prefix + problem);
}

// Facts of a finished station that are no fault but tell how the work went.
void NoteSetAside(const Survey& survey, Packets packets, std::vector<std::string>& notes) {
  // Files that a clean run sets aside as well are filtered out, so only those the fault brought
  // about become notes.
  const std::vector<std::string> expected = SetAsideByCleanRun(packets);
  for (const std::string& name : survey.set_aside) {
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
      notes.push_back("set aside: " + LastComponent(name));
    }
  }
}

}  // namespace

std::string JoinProblems(const std::vector<std::string>& problems) {
  std::string text;
  std::size_t shown = 0;
  for (const std::string& problem : problems) {
    // With 61 problems, 60 are printed and the 61st turns into "... and 1 more"; exactly 60 are
    // printed without that line.
    if (++shown > 60) {
      text += "... and " + std::to_string(problems.size() - 60) + " more\n";
      break;
    }
    text += problem + "\n";
  }
  return text;
}

std::vector<std::string> ReportProblems(const RunOutcome& outcome, int expected_code,
                                        const std::string& file) {
  std::vector<std::string> problems;
  const ErrorScreen screen = ParseErrorScreen(outcome.err);
  if (outcome.exit_status != expected_code) {
    problems.push_back("exit status " + std::to_string(outcome.exit_status) + ", expected " +
                       std::to_string(expected_code) + ": " + outcome.err);
  }
  // Compared with the actual exit status, not the expected one: a run that ends with the wrong
  // code but reports it consistently gets one problem from the check above, not two.
  if (!screen.well_formed || screen.code != outcome.exit_status) {
    problems.push_back("error screen is not one report and one line of words: " + outcome.err);
  }
  if (Upper(screen.plain_words).find(Upper(file)) == std::string::npos) {
    problems.push_back("the plain words '" + screen.plain_words + "' do not name " + Upper(file));
  }
  return problems;
}

CleanTrace TraceCleanRun(Packets packets) {
  CleanTrace clean;
  clean.packets = packets;
  Scratch scratch(packets);
  RunOptions options;
  // The library is loaded with a trace but without a fault point, so it counts and records
  // operations and lets them all through.
  options.preload_faults = true;
  options.environment["TARNVEL_FAULT_TRACE"] = scratch.trace.string();
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = RunGatewayIn(scratch.station, options);
  // Times the gateway run alone; the station was built before the clock started.
  clean.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  clean.operations = ReadTrace(scratch.trace);
  if (outcome.exit_status != 0) {
    clean.problems.push_back("clean run: exit status " + std::to_string(outcome.exit_status) +
                             ": " + outcome.err);
  }
  const Survey survey = SurveyStation(scratch.station);
  Add(clean.problems, DamageProblems(survey), "clean run: ");
  Add(clean.problems, CompletionProblems(survey), "clean run: ");
  for (const ExportMessage& message : ExportMessages()) {
    // A tag the survey never met counts as 0 deliveries. The count test comes first because at()
    // throws on a missing key.
    const int times =
        message.to_packet
            ? (survey.in_packet.count(message.tag) ? survey.in_packet.at(message.tag) : 0)
            : (survey.in_rejects.count(message.tag) ? survey.in_rejects.at(message.tag) : 0);
    // 0 means the message was lost, 2 that it was delivered twice; both are problems.
    if (times != 1) {
      clean.problems.push_back("clean run: " + message.tag + " delivered " + std::to_string(times) +
                               " times");
    }
  }
  for (const HoldMessage& message : HoldMessages()) {
    if (!message.gated) continue;
    const auto found = survey.import_numbers.find(message.tag);
    // The whole list must equal the one number: for a message numbered 101, {101} passes, while
    // {101, 101} and {102} fail.
    if (found == survey.import_numbers.end() || found->second != std::vector<int>{message.number}) {
      clean.problems.push_back("clean run: " + message.tag + " not imported once as BID " +
                               std::to_string(message.number));
    }
  }
  // Compared as text, so the leading zeros matter: "104" would be a problem.
  if (survey.counter_text != "000104") {
    clean.problems.push_back("clean run: counter file holds " + survey.counter_text);
  }
  // Compares whole lists, so a missing file, an extra one or a different order is a problem here,
  // whereas the later runs only note extra names.
  if (survey.set_aside != SetAsideByCleanRun(packets)) {
    clean.problems.push_back("clean run: other files set aside than expected");
  }
  scratch.Finish(clean.problems);
  return clean;
}

void CheckAfterFirstRun(const std::string& station_text, bool may_be_torn, FaultPointResult& result,
                        const std::function<void()>& before_second_run, Packets packets) {
  const fs::path station(station_text);
  // Taken before the second run changes the station; the number check at the end needs both
  // states.
  const Survey first = SurveyStation(station);
  if (may_be_torn) {
    for (const std::string& damage : DamageProblems(first))
      result.notes.push_back("torn by the kill: " + damage);
  } else {
    Add(result.problems, DamageProblems(first), "after the failed run: ");
  }
  // Loss stays a problem even when torn bytes are tolerated: a kill may damage the write in
  // progress, but not make a message vanish.
  Add(result.problems, LossProblems(first), "after the failed run: ");

  // An empty std::function tests false here; calling it would throw.
  if (before_second_run) before_second_run();
  // Runs with default options, so the fault settings of the first run do not carry over.
  const RunOutcome second_run = RunGatewayIn(station);
  if (second_run.exit_status != 0) {
    result.problems.push_back("second run: exit status " + std::to_string(second_run.exit_status) +
                              " " + second_run.err);
  }
  const Survey second = SurveyStation(station);
  Add(result.problems, DamageProblems(second, may_be_torn), "after the second run: ");
  Add(result.problems, CompletionProblems(second), "after the second run: ");
  Add(result.problems, ExactlyOnceProblems(second), "after the second run: ");
  Add(result.problems, NumberProblems(first, second), "over both runs: ");
  NoteSetAside(second, packets, result.notes);
}

FaultPointResult RunFaultPoint(const CleanTrace& clean, std::size_t n, const std::string& error,
                               int expected_code, bool done) {
  FaultPointResult result;
  Scratch scratch(clean.packets);
  RunOptions options;
  options.preload_faults = true;
  options.environment["TARNVEL_FAULT_AT"] = std::to_string(n);
  options.environment["TARNVEL_FAULT_ERRNO"] = error;
  if (done) options.environment["TARNVEL_FAULT_DONE"] = "1";
  options.environment["TARNVEL_FAULT_TRACE"] = scratch.trace.string();
  const RunOutcome outcome = RunGatewayIn(scratch.station, options);

  // Operations count from 1 and the list from 0. Nothing checks the range, so n must lie between 1
  // and the number of clean operations.
  const TracedOperation& planned = clean.operations[n - 1];
  const std::vector<TracedOperation> trace = ReadTrace(scratch.trace);
  // The size test comes first to guard the index. A mismatch means the run took another path than
  // the clean one, so the fault hit something other than planned. In the "done" mode the library
  // traces the operation twice, "fault" and then "ok"; the fault line comes first, so n - 1 still
  // finds it.
  if (trace.size() < n || trace[n - 1].result != "fault" || trace[n - 1].op != planned.op ||
      trace[n - 1].target != planned.target) {
    result.problems.push_back("operation " + std::to_string(n) +
                              " is not the same as in the clean run");
  }

  if (outcome.exit_status == 0) {
    result.cell = "ok";
    // Surveyed here, before the second run has a chance to finish the leftover work and hide the
    // difference between "ok" and "ok+".
    const Survey survey = SurveyStation(scratch.station);
    if (!CompletionProblems(survey).empty()) {
      result.cell = "ok+";
      result.notes.push_back("run ended with status 0 and left work for the next run: " +
                             CompletionProblems(survey).front());
    }
  } else if (outcome.exit_status == expected_code ||
             (expected_code == 53 && outcome.exit_status == 76)) {
    // Where 53 is expected, 76 is accepted too. The report is therefore checked against the status
    // the run really gave, and must still name the file of the failed operation. Code 76 at
    // location 40 gives the cell "76@40".
    const ErrorScreen screen = ParseErrorScreen(outcome.err);
    result.cell = std::to_string(screen.code) + "@" + std::to_string(screen.location);
    Add(result.problems,
        ReportProblems(outcome, outcome.exit_status, LastComponent(planned.target)), "");
  } else {
    // Death by signal 11 shows as "sig11", an unexpected status 1 as "1!".
    result.cell = outcome.signal != 0 ? "sig" + std::to_string(outcome.signal)
                                      : std::to_string(outcome.exit_status) + "!";
    result.problems.push_back("exit status " + std::to_string(outcome.exit_status) + " signal " +
                              std::to_string(outcome.signal) + ", expected 0 or " +
                              std::to_string(expected_code) + ": " + outcome.err);
  }
  // No torn data is excused here: the process lived on after the error and could put its files in
  // order.
  CheckAfterFirstRun(scratch.station.string(), false, result, {}, clean.packets);
  // Comes after the second run's checks, since they add problems too: "53@40" becomes "53@40*".
  if (!result.problems.empty()) result.cell += "*";
  scratch.Finish(result.problems);
  return result;
}

FaultPointResult RunKillPoint(const CleanTrace& clean, std::size_t n, const std::string& when,
                              long microseconds) {
  FaultPointResult result;
  Scratch scratch(clean.packets);
  RunOptions options;
  // With n == 0 the library stays out and a timer kills from outside; `when` then plays no part.
  if (n > 0) {
    options.preload_faults = true;
    options.environment["TARNVEL_FAULT_AT"] = std::to_string(n);
    options.environment["TARNVEL_FAULT_KILL"] = when;
  } else {
    options.kill_after_microseconds = microseconds;
  }
  const RunOutcome outcome = RunGatewayIn(scratch.station, options);
  // 9 is SIGKILL. A run that ended before the kill reached it counts as "finished", which is no
  // problem, and is checked like the others.
  if (outcome.signal == 9) {
    result.cell = "killed";
  } else if (outcome.exit_status == 0) {
    result.cell = "finished";
  } else {
    result.cell = std::to_string(outcome.exit_status) + "!";
    result.problems.push_back("exit status " + std::to_string(outcome.exit_status) + ": " +
                              outcome.err);
  }
  // A kill inside a write, or at any moment from outside, may leave the
  // bytes of that one write half on disk.
  const bool may_be_torn = n == 0 || when == "inside";
  CheckAfterFirstRun(scratch.station.string(), may_be_torn, result, {}, clean.packets);
  scratch.Finish(result.problems);
  return result;
}

void FaultTable::Record(std::size_t n, const std::string& column, const FaultPointResult& result) {
  // A second result for the same operation and column replaces the first. n must be a valid number
  // counted from 1, because the rendering looks up operation n - 1 unchecked.
  rows_[n][column] = result;
}

std::string FaultTable::Text(const std::vector<std::string>& columns) const {
  std::ostringstream out;
  out << "Fault points of a rich two-direction run (" << operations_.size()
      << " file operations)\n";
  out << "cell: code@location = failure reported; ok = the fault was absorbed and the run "
         "finished;\n"
         "ok+ = status 0 with work left for the next run; * = a problem, listed below\n\n";
  char line[256];
  std::snprintf(line, sizeof line, "%4s  %-11s %-28s", "N", "operation", "file");
  out << line;
  for (const std::string& column : columns) {
    std::snprintf(line, sizeof line, " | %-8s", column.c_str());
    out << line;
  }
  out << "\n";
  std::map<std::string, std::map<std::string, int>> tally;  // column -> kind -> count
  // Only operations with at least one recorded result get a row, in ascending order of number.
  for (const auto& [n, cells] : rows_) {
    const TracedOperation& op = operations_[n - 1];
    std::string target = op.target;
    // Keeps the end of a long path, where the file name is: 40 characters become "..." plus the
    // last 25, which fills the 28 of the column exactly.
    if (target.size() > 28) target = "..." + target.substr(target.size() - 25);
    std::snprintf(line, sizeof line, "%4zu  %-11s %-28s", n, op.op.c_str(), target.c_str());
    out << line;
    for (const std::string& column : columns) {
      const auto found = cells.find(column);
      // A "-" marks a fault point not tried with this column; it is left out of the tally.
      const std::string cell = found == cells.end() ? "-" : found->second.cell;
      std::snprintf(line, sizeof line, " | %-8s", cell.c_str());
      out << line;
      if (found != cells.end()) {
        // All code@location cells fall under "reported", so "53@40" and "53@41" count together.
        // Problems override this: "53@40*" counts as "PROBLEM".
        std::string kind = cell.find('@') != std::string::npos ? "reported" : cell;
        if (!found->second.problems.empty()) kind = "PROBLEM";
        ++tally[column][kind];
      }
    }
    out << "\n";
  }
  out << "\nSummary by error:\n";
  for (const std::string& column : columns) {
    out << "  " << column << ":";
    for (const auto& [kind, count] : tally[column]) out << " " << kind << " " << count << ";";
    out << "\n";
  }
  // Grouped by text, so a note that arose at many fault points prints once. Unlike the grid, this
  // takes in every recorded column, not just those asked for.
  std::map<std::string, std::vector<std::string>> notes;
  for (const auto& [n, cells] : rows_) {
    for (const auto& [column, result] : cells) {
      for (const std::string& note : result.notes)
        notes[note].push_back(std::to_string(n) + "/" + column);
    }
  }
  if (!notes.empty()) out << "\nNotes (no fault), with the fault points where they arose:\n";
  for (const auto& [note, where] : notes) {
    out << "  " << note << " (" << where.size() << "x:";
    // Names at most eight places: a note seen 11 times shows "11x:", eight entries such as
    // "12/EIO", and " ...".
    for (std::size_t i = 0; i < where.size() && i < 8; ++i) out << " " << where[i];
    if (where.size() > 8) out << " ...";
    out << ")\n";
  }
  const std::vector<std::string> problems = Problems();
  out << "\nProblems: " << problems.size() << "\n" << JoinProblems(problems);
  return out.str();
}

std::vector<std::string> FaultTable::Problems() const {
  std::vector<std::string> problems;
  // Ordered by operation number, then by column name as the map sorts it, which may differ from
  // the column order of the grid.
  for (const auto& [n, cells] : rows_) {
    for (const auto& [column, result] : cells) {
      const TracedOperation& op = operations_[n - 1];
      for (const std::string& problem : result.problems) {
        problems.push_back(std::to_string(n) + " " + op.op + " " + op.target + " / " + column +
                           ": " + problem);
      }
    }
  }
  return problems;
}

}  // namespace tarnvel::faults
