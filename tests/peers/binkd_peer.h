#pragma once
// binkd (Debian binkd) as the mailer between the Phone BBS 3:3/100 and the
// gateway's node 3:3/105: two binkd on loopback, each with its own outbound
// and inbound, a session password, and the packet-header check on: a packet
// whose header does not name the session's addresses is renamed *.bad. The
// gateway's node runs with examples/debian/binkd.cfg, as the README gives
// it, hook included; the BBS's node stands for the other machine and has
// settings of the tests' own.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process_run.h"

namespace tarnvel::peers {

class BinkdLink {
 public:
  // Two nodes under `root`: "bbs" (3:3/100, answering) and "gateway"
  // (3:3/105, calling), on two free loopback ports.
  // `bbs_rate`: bytes a second the BBS sends at most (0: as fast as it can),
  // so that a session lasts.
  explicit BinkdLink(std::filesystem::path root, int bbs_rate = 0);
  ~BinkdLink();
  BinkdLink(const BinkdLink&) = delete;
  BinkdLink& operator=(const BinkdLink&) = delete;

  std::filesystem::path Outbound(const std::string& node) const { return root_ / node / "outb"; }
  std::filesystem::path Inbound(const std::string& node) const { return root_ / node / "inb"; }
  // The flow file in which the gateway node's hook lists each packet it
  // receives (TARNVEL_FLOW_FILE of tarnvel-list-packet), in a folder of its
  // own in binkd's spool, as the README has it: the gateway's OUTBOUND=.
  std::filesystem::path FlowFile() const { return root_ / "gateway" / "tarnvel" / "00030069.hlo"; }

  // One session: the BBS's binkd answers, the gateway's calls it and ends
  // when both sides have sent what they hold for the other. Returns the
  // gateway side's log of it.
  std::string Session();
  // The files in a node's inbound, sorted.
  std::vector<std::string> Received(const std::string& node) const;
  std::string Log(const std::string& node) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tarnvel::peers
