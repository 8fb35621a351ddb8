#pragma once
// The optional activity log "qrelay.log": one appended line per event,
// gathered in memory and written 64 KiB at a time, after the records it
// tells of, before an input file is deleted or renamed, before the failure
// report and at the end of the run. Lines about records that a failed write
// lost are dropped: the log never holds a line for a message the outputs do
// not.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/gathered_output.h"

namespace tarnvel {

// The tail of a line about one message: " FIDO<-RFBOX From: ", the two names
// and what follows them. It is put together only when the log takes it, so a
// run without the log spends nothing on it; it holds views of the texts it
// is made from and is used in the expression that makes it.
class NamesTail {
 public:
  constexpr NamesTail(std::string_view kind, std::string_view from, std::string_view to,
                      std::string_view label = {}, std::string_view number = {})
      : kind_(kind), from_(from), to_(to), label_(label), number_(number) {}
  void AppendTo(std::string& out) const;
  std::string Text() const;
  // Where a text is wanted, the tail is that text.
  operator std::string() const { return Text(); }

 private:
  std::string_view kind_;
  std::string_view from_;
  std::string_view to_;
  std::string_view label_;
  std::string_view number_;
};

// How the tails of the lines that tarnvel-stats and a rerun read back begin.
inline constexpr std::string_view kRunStartKind = " using Configuration File ";
inline constexpr std::string_view kReceivedKind = " FIDO<-RFBOX ";  // to the Phone BBS
inline constexpr std::string_view kPassedKind = " FIDO->RFBOX ";    // to the packet BBS
inline constexpr std::string_view kKeptKind = " FIDO ONLY ";        // kept on the FidoNet side

// The tail of a log line: what follows the time stamp and the product text
// ("Tarnvel v1.05 "), with its leading blank; empty for a line of another shape.
std::string_view TailOfLogLine(std::string_view line);

// How many lines of the kinds `kinds` the log holds from byte `offset` on,
// up to the next run's first line: the messages a run that began its pass
// there logged. -1 when the log is not there or shorter (rotated since).
std::int64_t LoggedSince(std::int64_t offset, std::initializer_list<std::string_view> kinds);

// The tails of the six kinds of line, each with its line end; each begins
// with a blank. Names and addresses from a message are logged with their
// control bytes made visible.
std::string RunStartTail(std::string_view control_file_name);
NamesTail ReceivedTail(std::string_view from, std::string_view to);
NamesTail PassedTail(std::string_view from_for_display, std::string_view to_key,
                     std::string_view shown_number);
NamesTail KeptTail(std::string_view from_for_display, std::string_view to_as_read);
std::string SetAsideTail(std::string_view packet_name, std::string_view aside_name);
std::string EndTail();
// What the gateway did with a file it was handed: "Packet ... set aside ...".
std::string NoteTail(std::string_view words);
// The last line of a run that stopped: its error report and plain words, then
// the empty line that ends a run, as after " END".
std::string FailureTail(std::string_view error_report, std::string_view words);

class ActivityLog final : public platform::GatheredOutput {
 public:
  ActivityLog(bool enabled, const platform::Clock& clock);
  // Writes out what is left, without reporting a failure: the run is ending.
  ~ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // From now on lines are taken: the control file has LOG=.
  void TurnOn();
  // Gathers time stamp, product text and tail as one line; nothing when off.
  // A line goes in once what it tells of is in the outputs, so the file
  // never holds a line for a message they do not.
  void Append(std::string_view tail);
  void Append(const NamesTail& tail);
  // Appends what is gathered to the file in one write; a failure ends the
  // run through FatalError, and the lines it held are not tried again.
  void WriteGathered() override;
  // The same for the failure report, where a second failure is not reported.
  void WriteGatheredQuietly() noexcept;
  void RecordsWritten() override;
  void RecordsLost() override;
  // Where the next line will stand in the file, its gathered lines counted:
  // -1 with the log off.
  std::int64_t Length();

 private:
  // Time stamp ('21 Dec 92 11:22:33', the clock as it is now) and product
  // text, onto the gathered lines.
  void AppendLineStart();
  // Writes out the gathered lines once they fill a write.
  void LineDone();
  void WriteOut();

  bool enabled_ = false;
  bool tail_checked_ = false;
  const platform::Clock* clock_;
  std::string gathered_;
  std::size_t backed_ = 0;  // the gathered lines whose records are on file
  // The last time stamp and the two clock readings it was made of: a new
  // one is worked out once a second, not once a line.
  std::string stamp_;
  platform::ClockReading stamp_date_{};
  platform::ClockReading stamp_time_{};
};

}  // namespace tarnvel
