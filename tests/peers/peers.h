#pragma once
// Real programs on both sides of the gateway, each in a scratch directory:
// crashmail as the Phone BBS 3:3/100 (the gateway is its point 3:3/105) and
// xfbbd as the Packet BBS XX1BBS, whose forward partner XX0GW is the gateway.
// Every program runs under `timeout` and is stopped by its own pid; fbb's
// telnet listener is bound to 127.0.0.1 (see loopback_bind.cpp).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/scratch_dir.h"

namespace tarnvel::peers {

using testing::ReadBytes;
using testing::SplitCrLf;
using testing::WriteBytes;

// A fresh directory whose whole path is lower case: fbb lower-cases the path
// of its forward file. Removed at the end unless the test failed.
class PeerScratch : public testing::ScratchDir {
 public:
  PeerScratch() : ScratchDir({.prefix = "tarnvel-peers", .lower_case_path = true}) {}
};

struct ToolRun {
  int exit_status = -1;
  std::string output;  // stdout and stderr together
};

// Runs `words` (the program first) in `directory` under `timeout`, with
// standard input from `input` (or /dev/null) and `environment` added.
ToolRun RunTool(const std::filesystem::path& directory, const std::vector<std::string>& words,
                const std::map<std::string, std::string>& environment = {},
                const std::filesystem::path& input = {}, int seconds = 30);

// A file of examples/debian/, the settings the README walks a sysop through,
// with each placeholder (`@CRASHMAIL@`, `@IMPORT@`: named in the file's
// header) replaced by the test's scratch directories, ports and such: the
// docs and the tests share one source. A placeholder left unfilled throws.
std::string ExampleFile(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& values);

// A loopback port no one listens on now.
int FreePort();

// The full path of a peer program. A missing one fails the test loudly: the
// peers group is never skipped.
std::string PeerProgram(const std::string& name);

// One FidoNet message: a *.MSG file that crashmail stored, or a packed
// message of a packet.
struct FidoMessage {
  std::string file;
  std::string from, to, subject, date;
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0;
  std::string text;
  // The text as a reader sees it: lines split at CR, LF bytes dropped, no
  // ^A kludge lines and no SEEN-BY lines (crashmail makes its own), no
  // empty lines at the end.
  std::vector<std::string> Lines() const;
};

// The first message of `messages` with this subject, or null.
const FidoMessage* BySubject(const std::vector<FidoMessage>& messages, const std::string& subject);

// The packed messages of a packet file (type 2 or 2+ header, 58 bytes).
std::vector<FidoMessage> ReadPacket(const std::string& bytes);
// "22 Dec 26  10:50:00" for the digits "261222" and "1050".
std::string FidoDate(const std::string& yymmdd, const std::string& hhmm);

// A second node that crashmail feeds the PACKET area to, 3:3/200, with
// CHECKSEENBY: no copy for a node already in the seen-by lines.
enum class Downlink { kNone, kNode200 };

class Crashmail {
 public:
  explicit Crashmail(std::filesystem::path root, Downlink downlink = Downlink::kNone);
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Inbound() const { return root_ / "inbound"; }
  std::filesystem::path Outbound() const { return root_ / "outbound"; }

  // An echomail area stored as a JAM base, linked to the gateway's node
  // only (which sends to it); its base's path, without .jhr, .jdt ...
  std::filesystem::path AddJamArea(const std::string& tag);
  // Tosses what is in inbound/; returns crashmail's log of this toss.
  std::string Toss();
  // crashwrite into write/, with `words` such as FROMNAME "John Smith" and
  // the text from a file; NOMSGID is added.
  void Write(const std::vector<std::string>& words, const std::string& text);
  // Tosses write/ and packs the result for the gateway; returns the log.
  std::string TossWritten();
  // What crashmail left for 3:3/105, in the order the gateway reads it: the
  // netmail .hut, then the echomail packets its hold flow file lists, as the
  // bytes of one packet (the files stay for the gateway).
  std::string HeldForPoint() const;

  // The messages of a MSG area ("packet", "netmail", "bad"), in file order.
  std::vector<FidoMessage> Area(const std::string& area) const;
  // The echomail crashmail packed for 3:3/200 (Downlink::kNode200).
  std::vector<FidoMessage> ForDownlink() const;
  // Files in inbound/ that crashmail renamed aside (*.bad).
  std::vector<std::string> BadPackets() const;
  std::string Log() const;

 private:
  std::string Run(const std::vector<std::string>& words);
  std::filesystem::path root_;
  std::filesystem::path prefs_;
  int text_files_ = 0;
};

// One message of fbb's message base (dirmes.sys and its m_NNNNNN.mes).
struct FbbMessage {
  char type = 0;    // 'P' personal, 'B' bulletin
  char status = 0;  // 'N' new, '$' bulletin, 'F' forwarded, ...
  long number = 0;
  std::string route, from, to, bid, title;
  bool queued_for_gateway = false;  // XX0GW, BBS 1 of bbs.sys, is to get it
  std::string text;                 // the stored file, CR LF lines
  std::vector<std::string> Lines() const;
};

// The first message of `messages` with this title, or null.
const FbbMessage* ByTitle(const std::vector<FbbMessage>& messages, const std::string& title);

class Fbb {
 public:
  // Writes the configuration (fbb.conf, bbs.sys and forward.sys from
  // examples/debian/; the telnet port and its password of the tests' own)
  // and runs fbb's first-time set-up.
  explicit Fbb(std::filesystem::path root);
  ~Fbb();
  Fbb(const Fbb&) = delete;
  Fbb& operator=(const Fbb&) = delete;

  // The file fbb imports (the gateway's DIROUT=) and the file it forwards
  // XX0GW's mail into (the gateway's DIRIN=).
  std::filesystem::path ImportFile() const;
  std::filesystem::path ForwardFile() const;

  // One start of xfbbd that imports the import file; returns once fbb has
  // taken and deleted it and has been stopped.
  void Import();
  // One start of xfbbd with nothing to import: it forwards what is queued
  // for XX0GW into the forward file. Returns the file's bytes (it stays).
  std::string Export();
  // xfbbd started as a daemon while `meanwhile` returns true, called again
  // and again; then stopped. With nothing to import it forwards what is
  // queued for XX0GW, one message after another under its lock.
  void RunWhile(const std::function<bool()>& meanwhile);

  std::vector<FbbMessage> Messages() const;
  // What xfbbd printed in its last start, for failure messages.
  std::string LastOutput() const;

 private:
  void Start();
  void Stop();
  std::filesystem::path root_;
  std::unique_ptr<testing::StartedProcess> xfbbd_;
};

// Runs the built gateway in `station` under timeout; `faketime`, when not
// empty, freezes its clock there ("2026-03-14 09:26:53", UTC); `zone` is its TZ.
ToolRun RunGateway(const std::filesystem::path& station, const std::string& faketime = {},
                   const std::string& zone = "UTC");

// A gateway station directory next to the two peers: the control file of
// examples/debian/ with the peers' paths, user, bulletin and route lists.
struct StationFiles {
  std::string users = "John Smith,XX5EF\r\nFred Far,XX7RT\r\n";
  std::string bulletins = "WW\r\nEU\r\n";
  std::string routes = "Fred Far,4/300\r\n";
};
void WriteStation(const std::filesystem::path& station, const Crashmail& crashmail,
                  const std::filesystem::path& import_file,
                  const std::filesystem::path& forward_file, const StationFiles& files = {});

}  // namespace tarnvel::peers
