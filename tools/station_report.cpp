/*
 * Prints findings to standard output as they arrive and keeps just enough state to choose an exit
 * status. Warnings are counted, while stops compete by their place in the run order, whatever
 * order they are reported in. Finish reads both results, so it must come after the last finding.
 */
#include "tools/station_report.h"

#include <cstdio>

#include "ground/locations.h"
#include "ground/text.h"

namespace tarnvel::tools {
namespace {

int RankOf(int location) {
  // A sync of a file ranks with the file (340 and 342 with the inbound packet).
  if (location >= loc::kSync) location -= loc::kSync;
  // Integer division drops the last digit, so 342 is looked up as 340.
  const int base = location / 10 * 10;
  int rank = 0;
  for (int place : loc::kRunOrder) {
    if (place == base) return rank;
    ++rank;
  }
  // A place not in the list ranks behind all listed ones.
  return rank;
}

}  // namespace

void StationReport::Put(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void StationReport::Section(std::string_view title) { Put("\n" + std::string(title)); }

void StationReport::Line(std::string_view text, std::string_view bytes) {
  Put("  " + std::string(text) + Safe(bytes));
}

void StationReport::Warning(std::string_view text, std::string_view bytes) {
  ++warnings_;
  Put("  ! " + std::string(text) + Safe(bytes));
}

void StationReport::Stop(const FatalFailure& failure, std::string_view when) {
  const int rank = RankOf(failure.location);
  // The strict comparison keeps the earlier reported stop when two share a rank.
  if (first_stop_ == 0 || rank < first_stop_rank_) {
    first_stop_ = failure.code;
    first_stop_rank_ = rank;
  }
  const std::string report = TrimBlanks(ErrorReport(failure.code, failure.location));
  Put("  !! " + std::string(when) + ": " + report + ": " + Safe(failure.plain_words));
}

std::string StationReport::Quoted(std::string_view bytes) const {
  return "\"" + Safe(bytes) + "\"";
}

int StationReport::Finish() {
  Section("Result");
  // A stop outweighs warnings, whose count is then left out of the result.
  if (first_stop_ != 0) {
    Put("  the gateway would stop: exit status " + std::to_string(first_stop_) + " (" +
        CodeMeaning(first_stop_) + ")");
    return first_stop_;
  }
  if (warnings_ > 0) {
    Put("  the gateway would run, but " + std::to_string(warnings_) +
        (warnings_ == 1 ? " warning (!) needs a look" : " warnings (!) need a look"));
    return kWarningsOnly;
  }
  Put("  the station would run cleanly");
  return 0;
}

}  // namespace tarnvel::tools
