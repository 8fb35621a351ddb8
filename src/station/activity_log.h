#pragma once
// The optional activity log "qrelay.log": one appended line per event, each
// complete on disk before the run goes on.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnvel {

// The tails of the five kinds of line; each begins with a blank. Names and
// addresses from a message are logged with their control bytes made visible.
std::string StartTail(std::string_view control_file_name);
std::string ReceivedTail(std::string_view from, std::string_view to);
std::string PassedTail(std::string_view from_for_display, std::string_view to_key,
                       std::string_view blank_led_number);
std::string KeptTail(std::string_view from_for_display, std::string_view to_as_read);
std::string EndTail();

class ActivityLog {
 public:
  ActivityLog(bool enabled, const platform::Clock& clock) : enabled_(enabled), clock_(&clock) {}

  // Appends time stamp, product text and tail in one write; nothing when off.
  void Append(std::string_view tail);
  // '21 Dec 92 11:22:33' from the clock as it is now.
  std::string TimeStamp() const;
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  bool tail_checked_ = false;
  const platform::Clock* clock_;
};

}  // namespace tarnvel
