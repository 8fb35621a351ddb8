// tarnvel-stats: reads the activity log qrelay.log and tells, day by day and
// direction by direction, what the gateway did: messages passed, kept on the
// FidoNet side, rejected and set aside, runs and failures, and how the last
// run ended. Reads only.
//
//   tarnvel-stats [LOG-FILE]    default qrelay.log in the current directory
//
// Exit status: 0 when nothing waits for the sysop; 1 when the log holds a
// rejected message or a set-aside packet, or the last run failed or did not
// end; 2 when the log cannot be read.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ground/text.h"
#include "station/activity_log.h"
#include "station/station_files.h"
#include "tools/shown_text.h"

namespace tarnvel::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: tarnvel-stats [LOG-FILE]\n"
    "Day by day, what the gateway's activity log (qrelay.log) says it did.\n";
constexpr int kSomethingWaits = 1;
constexpr int kUnreadable = 2;

// The counts of one day.
struct Day {
  std::string date;  // "21 Dec 92"
  int runs = 0;
  int failed = 0;
  int to_fido = 0;  // messages of the export file handed to the Phone BBS
  int rejected = 0;
  int fido_aside = 0;   // inbound packets set aside
  int to_radio = 0;     // messages gated to the packet BBS
  int kept = 0;         // messages that stayed on the FidoNet side
  int radio_aside = 0;  // hold, listed or bundled packets set aside
};

struct LastRun {
  std::string started;  // date and time of its start line
  std::string result;   // "" while it has not ended
};

bool Begins(std::string_view text, std::string_view prefix) { return StartsWith(text, prefix); }

class LogStats {
 public:
  void Take(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view tail = TailOfLogLine(line);
    if (tail.empty()) return;
    Day& day = DayOf(line.substr(0, 9));
    if (Begins(tail, kRunStartKind)) {
      ++day.runs;
      last_ = LastRun{std::string(line.substr(0, 18)), ""};
      any_run_ = true;
    } else if (Begins(tail, kReceivedKind)) {
      ++day.to_fido;
    } else if (Begins(tail, kPassedKind)) {
      ++day.to_radio;
    } else if (Begins(tail, kKeptKind)) {
      ++day.kept;
    } else if (Begins(tail, " SET ASIDE ")) {
      ++day.fido_aside;
    } else if (Begins(tail, " NOTE ")) {
      Note(day, tail);
    } else if (tail == " END") {
      last_.result = "ended normally";
    } else if (Begins(tail, " FAILED ")) {
      ++day.failed;
      last_.result = "failed: " + std::string(TrimBlanks(tail.substr(8)));
    }
  }

  int Report(const std::string& name, HighBytes high) const {
    std::printf("%s\n", Shown(name, high).c_str());
    std::printf("%-9s %5s %6s | %-21s | %s\n", "", "", "", "to the Phone BBS", "to the Packet BBS");
    std::printf("%-9s %5s %6s | %6s %7s %6s | %6s %6s %7s\n", "day", "runs", "failed", "passed",
                "reject", "aside", "passed", "kept", "aside");
    Day total;
    total.date = "total";
    for (const Day& day : days_) {
      Print(day);
      Add(total, day);
    }
    Print(total);
    if (!any_run_) {
      std::printf("no run in the log\n");
      return 0;
    }
    const std::string result =
        last_.result.empty() ? "did not end (stopped or still running)" : last_.result;
    std::printf("last run %s: %s\n", last_.started.c_str(), Shown(result, high).c_str());
    const bool waits = total.rejected > 0 || total.fido_aside > 0 || total.radio_aside > 0 ||
                       last_.result != "ended normally";
    if (total.rejected > 0)
      std::printf("waiting for the sysop: %d rejected in %s\n", total.rejected,
                  UpperCase(files::kRejectFile.name).c_str());
    if (total.fido_aside + total.radio_aside > 0)
      std::printf("waiting for the sysop: %d packets set aside as .BAD\n",
                  total.fido_aside + total.radio_aside);
    return waits ? kSomethingWaits : 0;
  }

 private:
  // The lines about what went to the reject file and what was set aside.
  static void Note(Day& day, std::string_view tail) {
    const bool rejected = Contains(tail, " kept in " + UpperCase(files::kRejectFile.name));
    if (rejected) {
      ++day.rejected;
      // A message too long to pack was counted when it was received.
      if (Contains(tail, "Too long, kept in ")) --day.to_fido;
      return;
    }
    if (Contains(tail, " set aside as ")) {
      if (Contains(tail, "inbound packet"))
        ++day.fido_aside;
      else
        ++day.radio_aside;
    }
  }

  Day& DayOf(std::string_view date) {
    if (days_.empty() || days_.back().date != date) {
      for (Day& day : days_) {
        if (day.date == date) return day;
      }
      days_.push_back(Day{std::string(date)});
    }
    return days_.back();
  }

  static void Add(Day& total, const Day& day) {
    total.runs += day.runs;
    total.failed += day.failed;
    total.to_fido += day.to_fido;
    total.rejected += day.rejected;
    total.fido_aside += day.fido_aside;
    total.to_radio += day.to_radio;
    total.kept += day.kept;
    total.radio_aside += day.radio_aside;
  }

  static void Print(const Day& day) {
    std::printf("%-9s %5d %6d | %6d %7d %6d | %6d %6d %7d\n", day.date.c_str(), day.runs,
                day.failed, day.to_fido, day.rejected, day.fido_aside, day.to_radio, day.kept,
                day.radio_aside);
  }

  std::vector<Day> days_;
  LastRun last_;
  bool any_run_ = false;
};

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("tarnvel-stats %s\n", TARNVEL_VERSION);
    return 0;
  }
  if (args.size() > 1) {
    std::fputs(kUsage.data(), stderr);
    return kUnreadable;
  }
  const std::string name = args.empty() ? std::string(files::kActivityLog.name) : args[0];
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tarnvel-stats: cannot read %s\n", name.c_str());
    return kUnreadable;
  }
  LogStats stats;
  for (std::string line; std::getline(in, line);) stats.Take(line);
  return stats.Report(name, HighBytesForLocale());
}

}  // namespace
}  // namespace tarnvel::tools

int main(int argc, char** argv) { return tarnvel::tools::Main(argc, argv); }
