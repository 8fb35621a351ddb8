/*
 * Runs two binkd nodes against each other on loopback, one as the BBS and one as the gateway, each
 * with its own folder under a shared root. The constructor picks ports and writes both
 * configurations; no mailer is started until a session is asked for. A session starts the
 * answering BBS, lets the gateway call it once, stops the BBS and returns what the gateway logged.
 * Inbound folders and logs stay on disk between calls, so results are read back from there.
 */
#include "peers/binkd_peer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "peers/peers.h"
#include "support/file_bytes.h"

namespace tarnvel::peers {
namespace fs = std::filesystem;

namespace {

// Creates the node folder itself along with its subfolders, and leaves existing ones as they are.
void MakeFolders(const fs::path& node) {
  for (const char* folder : {"outb", "inb", "inb-nonsecure", "tmp"})
    fs::create_directories(node / folder);
}

// The Phone BBS's binkd, on its machine.
void WriteBbsNode(const fs::path& node, const std::string& address, int own_port,
                  const std::string& peer, int peer_port, int rate) {
  MakeFolders(node);
  const std::string n = node.string();
  std::vector<std::string> lines = {
      "domain fidonet " + n + "/outb 3", "address " + address + "@fidonet",
      "sysname \"" + node.filename().string() + "\"", "sysop \"test\"", "location \"loopback\"",
      "nodeinfo 115200,TCP,BINKP",
      // Loopback only, both ways.
      "listen 127.0.0.1:" + std::to_string(own_port), "bindaddr 127.0.0.1",
      "oport " + std::to_string(peer_port), "inbound " + n + "/inb",
      "inbound-nonsecure " + n + "/inb-nonsecure", "temp-inbound " + n + "/tmp",
      "pid-file " + n + "/binkd.pid", "log " + n + "/binkd.log", "loglevel 6", "conlog 0",
      "check-pkthdr all .bad",
      "node " + peer + "@fidonet 127.0.0.1:" + std::to_string(peer_port) + " SECRET"};
  // A rate of zero or less writes no limit line at all; 2000 would add "limit-rate all 2000 *".
  if (rate > 0) lines.push_back("limit-rate all " + std::to_string(rate) + " *");
  testing::WriteBytes(node / "binkd.cfg", testing::JoinLines(lines, "\n"));
}

// The gateway's binkd as the README sets it up, in `node` for its spool, log
// and pid, calling the BBS on loopback, its hook from the examples.
void WriteGatewayNode(const fs::path& node, int bbs_port) {
  MakeFolders(node);
  testing::WriteBytes(
      node / "binkd.cfg",
      ExampleFile("binkd.cfg",
                  {{"@SPOOL@", node.string()},
                   {"@LOG@", (node / "binkd.log").string()},
                   {"@RUNDIR@", node.string()},
                   {"@PHONE_BBS@", "127.0.0.1:" + std::to_string(bbs_port)},
                   {"@HOOKS@", (fs::path(TARNVEL_EXAMPLES_DIR) / "debian").string()}}));
}

}  // namespace

BinkdLink::BinkdLink(fs::path root, int bbs_rate) : root_(std::move(root)) {
  PeerProgram("binkd");
  // Both configurations must carry this same number: the BBS listens on it and the gateway's
  // configuration dials it.
  const int bbs_port = FreePort();
  // The gateway's node only calls (-p): its port is never listened on.
  const int gateway_port = FreePort();
  WriteBbsNode(root_ / "bbs", "3:3/100", bbs_port, "3:3/105", gateway_port, bbs_rate);
  WriteGatewayNode(root_ / "gateway", bbs_port);
  fs::create_directories(FlowFile().parent_path());
}

BinkdLink::~BinkdLink() = default;

std::string BinkdLink::Session() {
  const fs::path bbs_log = root_ / "bbs" / "binkd.log";
  testing::ProcessOptions options;
  options.directory = root_ / "bbs";
  options.timeout_seconds = 60;
  // -s: answer only.
  testing::StartedProcess answering(
      {PeerProgram("binkd"), "-s", (root_ / "bbs" / "binkd.cfg").string()}, options,
      root_ / "bbs" / "binkd.out");
  // Polls up to 100 times, 50 ms apart, so about five seconds besides the reads. Running out is
  // not an error here: the call goes ahead, and a failure shows in its exit status.
  for (int tries = 0;
       tries < 100 &&
       !(fs::exists(bbs_log) && ReadBytes(bbs_log).find("servmgr listen on") != std::string::npos);
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const fs::path log = root_ / "gateway" / "binkd.log";
  // The log's length before the call marks where this session's text begins. With 1200 bytes
  // before and 2000 after, the last 800 are returned; with no log yet, the whole file is. This
  // relies on the log only growing, since substr throws if the offset is past the end.
  const std::size_t before = fs::exists(log) ? static_cast<std::size_t>(fs::file_size(log)) : 0;
  // -p -P: call the BBS, then end.
  const ToolRun call = RunTool(
      root_ / "gateway",
      {PeerProgram("binkd"), "-p", "-P", "3:3/100", (root_ / "gateway" / "binkd.cfg").string()},
      {{"TARNVEL_FLOW_FILE", FlowFile().string()}});
  // Stopped before the status check, so the error text below reads the BBS log after the stop.
  answering.Stop();
  if (call.exit_status != 0) {
    throw std::runtime_error("binkd ended with " + std::to_string(call.exit_status) + ":\n" +
                             call.output + Log("gateway") + Log("bbs"));
  }
  return fs::exists(log) ? ReadBytes(log).substr(before) : std::string();
}

// Directory iteration has no set order, so the names are sorted to let callers compare lists
// directly. A missing inbound folder throws.
std::vector<std::string> BinkdLink::Received(const std::string& node) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Inbound(node)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A missing log yields an empty string, so the error text in Session can be built even if one side
// never wrote one.
std::string BinkdLink::Log(const std::string& node) const {
  const fs::path log = root_ / node / "binkd.log";
  return fs::exists(log) ? ReadBytes(log) : std::string();
}

}  // namespace tarnvel::peers
