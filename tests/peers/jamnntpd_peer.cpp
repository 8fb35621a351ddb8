/*
 * Starts a jamnntpd process on a free port and plays the newsreader against it over loopback. The
 * constructor writes the configuration files under the root, launches the server and returns only
 * once its log says that it runs, so an article can be asked for right after construction. Each
 * request opens its own connection and goes through greeting, group selection and article in that
 * order, reading one reply per step. The log file serves both as the start signal and as text for
 * error messages.
 */
#include "peers/jamnntpd_peer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "peers/peers.h"
#include "support/file_bytes.h"

namespace tarnvel::peers {
namespace fs = std::filesystem;

namespace {

// Together about five seconds of waiting before the constructor gives up.
constexpr int kStartTries = 100;  // of 50 ms each
// Bounds a single read, not a whole reply: a reply that arrives in pieces starts the limit anew
// with each piece.
constexpr int kReplySeconds = 10;

// The character sets of the CHRS lines the gateway writes, shown in UTF-8.
constexpr const char* kXlat[] = {
    "chsdir /usr/share/jamnntpd/unicode/xlat",
    "defaultread LATIN-1",
    "read CP437 utf-8 437_utf.chs",
    "read UTF-8 utf-8",
    "read LATIN-1 utf-8 iso_utf.chs",
    "defaultpost iso-8859-1",
    "post iso-8859-1 LATIN-1",
};

// One NNTP connection to 127.0.0.1, every read bounded in time.
class NntpConnection {
 public:
  explicit NntpConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket for NNTP");
    timeval limit{kReplySeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      // A constructor that throws never gets its destructor run, so the socket has to be closed
      // here.
      close(fd_);
      throw std::runtime_error("jamnntpd does not answer on port " + std::to_string(port));
    }
  }
  ~NntpConnection() { close(fd_); }
  NntpConnection(const NntpConnection&) = delete;
  NntpConnection& operator=(const NntpConnection&) = delete;

  void Send(const std::string& command) {
    const std::string line = command + "\r\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("NNTP command not sent: " + command);
    }
  }
  // One line with its CR LF.
  std::string Line() {
    // TCP keeps no line borders: one read may bring half a line or several. Bytes after the first
    // CR LF stay in buffer_ for the next call, so "211 x\r\n220 y\r\n" in one read serves two
    // calls.
    for (;;) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 2);
        return line;
      }
      char bytes[4096];
      const ssize_t got = read(fd_, bytes, sizeof bytes);
      // Zero means the server closed the connection, a negative value an error or the time limit;
      // the message shows the partial line received.
      if (got <= 0) throw std::runtime_error("NNTP reply cut short: " + buffer_);
      buffer_.append(bytes, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace

Jamnntpd::Jamnntpd(fs::path root, const std::vector<std::pair<std::string, fs::path>>& areas)
    : root_(std::move(root)), port_(FreePort()) {
  fs::create_directories(root_);
  std::vector<std::string> groups;
  for (const auto& [group, base] : areas) groups.push_back(group + " A 3:3/100 " + base.string());
  WriteBytes(root_ / "groups", testing::JoinLines(groups, "\n"));
  WriteBytes(root_ / "allow", "127.0.0.1 A -\n");
  WriteBytes(root_ / "users", "");
  WriteBytes(root_ / "xlat", testing::JoinLines({std::begin(kXlat), std::end(kXlat)}, "\n"));
  const fs::path log = root_ / "jamnntpd.log";
  testing::ProcessOptions options;
  options.directory = root_;
  // Without this variable the preloaded bind would let the kernel pick the port, and
  // NntpConnection would look for the server on the wrong one.
  options.environment = {{"TARNVEL_LOOPBACK_KEEP_PORT", "1"}};
  options.preload = {TARNVEL_PEERS_LOOPBACK};
  options.timeout_seconds = 120;
  // -noencode: headers in UTF-8 as they are, not MIME-encoded.
  server_ = std::make_unique<testing::StartedProcess>(
      std::vector<std::string>{PeerProgram("jamnntpd"), "-p", std::to_string(port_), "-g",
                               (root_ / "groups").string(), "-a", (root_ / "allow").string(), "-u",
                               (root_ / "users").string(), "-x", (root_ / "xlat").string(), "-l",
                               log.string(), "-noecholog", "-noencode"},
      options, root_ / "jamnntpd.out");
  // Ends early when the log line appears; the check after the loop tells success from running out
  // of tries.
  for (int tries = 0;
       tries < kStartTries && Log().find(" is running on port ") == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (Log().find(" is running on port ") == std::string::npos) {
    throw std::runtime_error(
        "jamnntpd did not start:\n" + Log() +
        (fs::exists(root_ / "jamnntpd.out") ? ReadBytes(root_ / "jamnntpd.out") : std::string()));
  }
}

Jamnntpd::~Jamnntpd() = default;

std::string Jamnntpd::Article(const std::string& group, int number) {
  NntpConnection nntp(port_);
  const std::string welcome = nntp.Line();
  // The greeting comes unasked and must be read first, or it would be taken for the reply to
  // GROUP.
  if (welcome.rfind("200", 0) != 0) throw std::runtime_error("jamnntpd: " + welcome);
  nntp.Send("GROUP " + group);
  const std::string selected = nntp.Line();
  if (selected.rfind("211", 0) != 0) throw std::runtime_error("GROUP " + group + ": " + selected);
  nntp.Send("ARTICLE " + std::to_string(number));
  std::string article = nntp.Line();
  // Only a 220 reply has lines after it. Any other status is returned as it is, without an
  // exception, so a test can check for a missing article.
  if (article.rfind("220", 0) == 0) {
    for (std::string line = nntp.Line(); line != ".\r\n"; line = nntp.Line()) article += line;
  }
  nntp.Send("QUIT");
  return article;
}

std::string Jamnntpd::Log() const {
  const fs::path log = root_ / "jamnntpd.log";
  // Empty until the server has created the file, which the constructor's polling relies on.
  return fs::exists(log) ? ReadBytes(log) : std::string();
}

}  // namespace tarnvel::peers
