#pragma once
// What tarnvel-check tells the sysop: sections of plain lines, and findings
// of two weights. A stop is a failure the gateway would end its run with
// (its code and place, as the error report shows them); a warning is
// something the gateway runs through but not as the sysop meant (a list read
// as one long line, a user-list line that matches nobody, a damaged packet).

#include <string>
#include <string_view>

#include "ground/fatal_error.h"
#include "tools/shown_text.h"

namespace tarnvel::tools {

// Exit status of a station with warnings but nothing that would stop the run.
inline constexpr int kWarningsOnly = 1;

class StationReport {
 public:
  explicit StationReport(HighBytes high) : high_(high) {}

  void Section(std::string_view title);
  // A line of the report; `text` is ours, `bytes` from the station, made safe.
  void Line(std::string_view text, std::string_view bytes = {});
  void Warning(std::string_view text, std::string_view bytes = {});
  // `when` says at which point of the run the failure would come.
  void Stop(const FatalFailure& failure, std::string_view when);

  // The safe form of bytes from the station, in quotes.
  std::string Quoted(std::string_view bytes) const;
  std::string Safe(std::string_view bytes) const { return Shown(bytes, high_); }

  // The closing lines; returns the exit status: the code of the stop the
  // run would meet first, else kWarningsOnly, else 0.
  int Finish();

 private:
  void Put(const std::string& line);

  HighBytes high_;
  int warnings_ = 0;
  int first_stop_ = 0;
  int first_stop_rank_ = 0;
};

}  // namespace tarnvel::tools
