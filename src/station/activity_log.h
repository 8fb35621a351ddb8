#pragma once
// The optional activity log "qrelay.log": one appended line per event, each
// complete on disk before the run goes on.

#include <string>
#include <string_view>

#include "platform/clock.h"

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

class ActivityLog {
 public:
  ActivityLog(bool enabled, const platform::Clock& clock) : enabled_(enabled), clock_(&clock) {}

  // Appends time stamp, product text and tail in one write; nothing when off.
  void Append(std::string_view tail);
  void Append(const NamesTail& tail);
  // '21 Dec 92 11:22:33' from the clock as it is now.
  std::string TimeStamp() const;

 private:
  // Time stamp and product text.
  std::string LineStart() const;
  // Appends the whole line to the log file.
  void Write(std::string& line);

  bool enabled_;
  bool tail_checked_ = false;
  const platform::Clock* clock_;
};

}  // namespace tarnvel
