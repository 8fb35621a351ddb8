#pragma once
// The point's busy flag in the outbound ("00030069.bsy"), as the mailers
// and tossers of the BinkleyTerm outbound take a node: while it stands, no
// other program touches the point's hold packet, flow file or what it
// lists. It holds the pid of its maker and a line end. A .bsy or .csy of
// another program (binkd sending, crashmail tossing) means the files are in
// use, unless it is stale: its pid is not alive here, or it is older than
// 12 hours or than the machine's last start.

#include <optional>
#include <string>

#include "fidonet/packet_setup.h"
#include "platform/file.h"

namespace tarnvel {

class BusyFlag {
 public:
  // Takes the flag of `point` in the outbound `outbound` (OUTBOUND= as
  // written), a stale one cleared first; not taken when another stands.
  static BusyFlag Take(const std::string& outbound, const NodeAddress& point);

  BusyFlag(BusyFlag&& other) noexcept;
  BusyFlag& operator=(BusyFlag&&) = delete;
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  ~BusyFlag();  // removes a flag still taken, without reporting

  bool taken() const { return taken_; }
  // The flag that stands, when not taken: its name and what it says.
  const std::string& standing() const { return standing_; }
  // Removes the flag, where it is still the one this run made; a failure
  // ends the run.
  void Release();

 private:
  BusyFlag(std::string name, bool taken, std::string standing)
      : name_(std::move(name)), taken_(taken), standing_(std::move(standing)) {}

  std::string name_;
  bool taken_ = false;
  std::string standing_;
  std::optional<platform::FileKey> key_;  // of the flag this run linked
};

}  // namespace tarnvel
