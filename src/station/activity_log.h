#pragma once
// The optional activity log "qrelay.log": one appended line per event, each
// complete on disk before the run goes on.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnvel {

// The tails of the six kinds of line, each with its line end; each begins
// with a blank. Names and addresses from a message are logged with their
// control bytes made visible.
std::string RunStartTail(std::string_view control_file_name);
std::string ReceivedTail(std::string_view from, std::string_view to);
std::string PassedTail(std::string_view from_for_display, std::string_view to_key,
                       std::string_view shown_number);
std::string KeptTail(std::string_view from_for_display, std::string_view to_as_read);
std::string SetAsideTail(std::string_view packet_name, std::string_view aside_name);
std::string EndTail();
// What the gateway did with a file it was handed: "Packet ... set aside ...".
std::string NoteTail(std::string_view words);

class ActivityLog {
 public:
  ActivityLog(bool enabled, const platform::Clock& clock) : enabled_(enabled), clock_(&clock) {}

  // Appends time stamp, product text and tail in one write; nothing when off.
  void Append(std::string_view tail);
  // '21 Dec 92 11:22:33' from the clock as it is now.
  std::string TimeStamp() const;

 private:
  bool enabled_;
  bool tail_checked_ = false;
  const platform::Clock* clock_;
};

}  // namespace tarnvel
