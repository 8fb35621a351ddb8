/*
 * Runs the real crashmail and fbb programs in scratch directories, so that a test can pass mail
 * through the gateway and read back what each side stored. Crashmail starts one program for each
 * call, while Fbb sets up a whole station in its constructor and keeps xfbbd running just for one
 * import, export or callback. Results are read from the programs' own files: packets, flow files,
 * *.MSG files and dirmes.sys. For phone to packet mail a test builds both, calls WriteStation with
 * their paths, then Write, TossWritten, RunGateway, Import and Messages. A peer that fails throws,
 * but the gateway's exit status is handed back for the test to judge.
 */
#include "peers/peers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/fts_packet.h"

namespace tarnvel::peers {
namespace fs = std::filesystem;

namespace {

// Where Debian's fbb package keeps its language files and small .sys files.
constexpr const char* kFbbPackageConfig = "/etc/ax25/fbb";
// Seconds one start of xfbbd may take to import or to forward.
constexpr int kFbbCycleSeconds = 30;
// Bytes of a program's output kept for a failure message.
constexpr std::size_t kOutputKept = 16384;

// Low byte first: 69 00 in hex gives 0x0069, which is 105. Reading past the end throws
// std::out_of_range through at().
std::uint16_t Word(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

// The text of a fixed field up to its first NUL.
std::string Field(const std::string& bytes, std::size_t offset, std::size_t size) {
  // substr clips at the end of the bytes, so a size of npos takes all that is left. It throws only
  // when the offset itself lies beyond the end.
  const std::string field = bytes.substr(offset, size);
  // A field filled to its last byte has no NUL; find then gives npos and the whole field is kept.
  return field.substr(0, field.find('\0'));
}

fs::path FbbConfig(const fs::path& root) { return root / "etc"; }
fs::path FbbData(const fs::path& root) { return root / "var"; }

// The loader merely warns about a library it cannot preload and starts the program all the same.
// Without this check xfbbd would then listen on every interface and on the fixed port of port.sys.
std::string FbbEnvironmentPreload() {
  const std::string shim = TARNVEL_PEERS_LOOPBACK;
  if (!fs::exists(shim)) throw std::runtime_error("the loopback shim is not built: " + shim);
  return shim;
}

// Under timeout, standard output and error together, the last part kept.
testing::ProcessOptions ToolOptions(const fs::path& directory, int seconds) {
  testing::ProcessOptions options;
  options.directory = directory;
  options.output = testing::Output::kTogether;
  options.output_kept = kOutputKept;
  options.timeout_seconds = seconds;
  return options;
}

}  // namespace

// Fills the pairs in one after the other, so a later pair also sees the text that an earlier value
// brought in. The check for leftovers runs on the filled text, values included: a value with an
// upper-case word between two @ signs would be reported as an unknown placeholder.
std::string ExampleFile(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  const fs::path file = fs::path(TARNVEL_EXAMPLES_DIR) / "debian" / name;
  std::string text = ReadBytes(file);
  for (const auto& [placeholder, value] : values) {
    // The search goes on behind the inserted value, so a value that contains its own placeholder
    // is not replaced again without end.
    for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos;
         at += value.size()) {
      text.replace(at, placeholder.size(), value);
    }
  }
  // A placeholder left over is one the harness does not know: the example
  // and the tests have drifted apart.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    // Each @ is tried as the opening one, because a plain @ may stand before a placeholder. In
    // "a@b @IMPORT@" the first pair encloses "b ", which is passed over, and the second @ then
    // opens IMPORT.
    const std::size_t end = text.find('@', at + 1);
    if (end == std::string::npos) break;
    const std::string word = text.substr(at + 1, end - at - 1);
    // all_of is true for an empty range, so "@@" has to be ruled out separately.
    if (!word.empty() && std::all_of(word.begin(), word.end(),
                                     [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; })) {
      throw std::runtime_error(file.string() + " has the placeholder @" + word +
                               "@, which the tests do not fill in");
    }
  }
  return text;
}

int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0 here, which makes the kernel pick a port; getsockname then writes the
  // picked one into the address.
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  // Closed before the return, because the program that is given the port has to bind it itself.
  close(probe);
  return ntohs(address.sin_port);
}

std::string PeerProgram(const std::string& name) {
  try {
    return testing::FindProgram(name);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(
        name +
        " is not installed: the peers tests need the Debian packages crashmail "
        "and fbb (script/bootstrap installs them from script/packages.txt)");
  }
}

// A non-zero exit status is no error here, since its meaning depends on the program:
// Crashmail::Run accepts 0 alone, the set-up start of xfbbd must end with 2.
ToolRun RunTool(const fs::path& directory, const std::vector<std::string>& words,
                const std::map<std::string, std::string>& environment, const fs::path& input,
                int seconds) {
  testing::ProcessOptions options = ToolOptions(directory, seconds);
  options.environment = environment;
  options.input = input;
  const testing::ProcessResult run = testing::RunProcess(words, options);
  return ToolRun{run.status(), run.out};
}

// CR ends a line and LF is dropped wherever it stands. Kludge and SEEN-BY lines are left out, but
// an AREA: line stays, as it has no ^A before it. "AREA:PACKET\r^AMSGID: x\rHello\r\rBye\r" gives
// "AREA:PACKET", "Hello", an empty line and "Bye".
std::vector<std::string> FidoMessage::Lines() const {
  std::vector<std::string> lines;
  std::string line;
  auto take = [&] {
    if (line.rfind('\x01', 0) != 0 && line.rfind("SEEN-BY:", 0) != 0) lines.push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\r') {
      take();
    } else if (c != '\n') {
      line += c;
    }
  }
  // The last line may lack its CR and still counts.
  if (!line.empty()) take();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The pointer goes into the caller's vector and holds only while that vector lives unchanged. Of
// several messages with the same subject the first is found.
const FidoMessage* BySubject(const std::vector<FidoMessage>& messages, const std::string& subject) {
  for (const FidoMessage& message : messages) {
    if (message.subject == subject) return &message;
  }
  return nullptr;
}

// The messages keep their packet order, which tests use to work out the BID number that each one
// gets. The file member is left unset, since a packed message has no file of its own.
std::vector<FidoMessage> ReadPacket(const std::string& bytes) {
  // The walk stops at the first thing that is no packed message; only a
  // message cut short is an error here.
  const testing::WalkedPacket walk = testing::WalkPacket(bytes);
  if (walk.end == testing::PacketEnd::kCutMessage) throw std::runtime_error(walk.Problem());
  std::vector<FidoMessage> messages;
  for (const testing::WalkedMessage& walked : walk.messages) {
    FidoMessage message;
    message.orig_node = static_cast<std::uint16_t>(walked.orig_node);
    message.dest_node = static_cast<std::uint16_t>(walked.dest_node);
    message.orig_net = static_cast<std::uint16_t>(walked.orig_net);
    message.dest_net = static_cast<std::uint16_t>(walked.dest_net);
    message.attribute = static_cast<std::uint16_t>(walked.attribute);
    message.date = walked.date;
    message.to = walked.to;
    message.from = walked.from;
    message.subject = walked.subject;
    message.text = walked.text;
    messages.push_back(message);
  }
  return messages;
}

// "261222" and "0956" give "22 Dec 26  09:56:00", with the two spaces before the time that a
// packed message's date field has.
std::string FidoDate(const std::string& yymmdd, const std::string& hhmm) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = std::stoi(yymmdd.substr(2, 2));
  // A month of 00 wraps round to a huge index, so at() throws for it just as it does for 13.
  return yymmdd.substr(4, 2) + " " + kMonths.at(static_cast<std::size_t>(month - 1)) + " " +
         yymmdd.substr(0, 2) + "  " + hhmm.substr(0, 2) + ":" + hhmm.substr(2, 2) + ":00";
}

// prefs_ is built from root_ because the parameter has been moved from by then. This needs root_
// to be declared before prefs_ in the class.
Crashmail::Crashmail(fs::path root, Downlink downlink)
    : root_(std::move(root)), prefs_(root_ / "crashmail.prefs") {
  for (const char* directory : {"inbound", "outbound", "tmp", "create", "packets", "write",
                                "msg/netmail", "msg/bad", "msg/packet"}) {
    fs::create_directories(root_ / directory);
  }
  // The settings the README shows a sysop, with this directory in them.
  std::string text = ExampleFile("crashmail.prefs", {{"@CRASHMAIL@", root_.string()}});
  // The second downlink gets its own NODE line behind the point's, and its address joins the first
  // EXPORT line, so that area's echomail goes to both. The two search strings must stand in the
  // example crashmail.prefs word for word, since they mark where the text is inserted.
  if (downlink == Downlink::kNode200) {
    const std::string point = "NODE 3:3/105 \"\" \"\" HOLD\n";
    text.insert(text.find(point) + point.size(), "NODE 3:3/200 \"\" \"\" HOLD\nCHECKSEENBY\n");
    const std::string exports = "EXPORT 3:3/105";
    text.insert(text.find(exports) + exports.size(), " 3:3/200");
  }
  WriteBytes(prefs_, text);
}

// Returns just what this run added to the log: with 500 bytes before and 620 after, the last 120.
// The size therefore has to be taken before the program starts.
std::string Crashmail::Run(const std::vector<std::string>& words) {
  const fs::path log = root_ / "crashmail.log";
  const std::size_t before = fs::exists(log) ? static_cast<std::size_t>(fs::file_size(log)) : 0;
  const ToolRun run = RunTool(root_, words);
  if (run.exit_status != 0) {
    throw std::runtime_error(words[0] + " ended with " + std::to_string(run.exit_status) + ":\n" +
                             run.output);
  }
  return fs::exists(log) ? ReadBytes(log).substr(before) : std::string();
}

// The tag goes into the settings as given, while the file name is in lower case: PACKET2 becomes
// jam/packet2. The returned path is the base name that the files of a JAM area share, without an
// extension; just its directory is made here.
fs::path Crashmail::AddJamArea(const std::string& tag) {
  std::string name = tag;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const fs::path base = root_ / "jam" / name;
  fs::create_directories(base.parent_path());
  // The EXPORT line belongs to the AREA line right before it, so the two are appended together.
  // Each toss starts crashmail anew with these settings, so the area counts from the next toss on.
  WriteBytes(prefs_, ReadBytes(prefs_) + "AREA \"" + tag + "\" 3:3/100 JAM \"" + base.string() +
                         "\"\nEXPORT 3:3/105\n");
  return base;
}

std::string Crashmail::Toss() {
  return Run({PeerProgram("crashmail"), "SETTINGS", prefs_.string(), "TOSS"});
}

// Leaves the message in the write directory; it reaches no area and no packet until TossWritten
// runs.
void Crashmail::Write(const std::vector<std::string>& words, const std::string& text) {
  // The counter gives each message a text file of its own, so earlier texts stay there to look at
  // after a failure.
  const fs::path text_file = root_ / ("text" + std::to_string(++text_files_) + ".txt");
  WriteBytes(text_file, text);
  std::vector<std::string> command{PeerProgram("crashwrite"), "DIR", (root_ / "write").string()};
  command.insert(command.end(), words.begin(), words.end());
  command.insert(command.end(), {"TEXT", text_file.string(), "NOMSGID"});
  Run(command);
}

// Takes the directory that Write fills and not the inbound, so a test can toss its own mail and
// the gateway's packets at different times.
std::string Crashmail::TossWritten() {
  return Run({PeerProgram("crashmail"), "SETTINGS", prefs_.string(), "TOSSDIR",
              (root_ / "write").string(), "NOSECURITY"});
}

// The file name is the point's net and node in four hex digits each: 0003 is 3 and 0069 is 105.
// The .hut packet and the packets listed in the .hlo file are joined into one, .hut first and then
// in the order of the list, so that ReadPacket can read them in a single walk. No file is changed,
// so the gateway still finds everything afterwards.
std::string Crashmail::HeldForPoint() const {
  const fs::path hut = Outbound() / "00030069.hut";
  const fs::path hlo = Outbound() / "00030069.hlo";
  std::string packet = fs::exists(hut) ? ReadBytes(hut) : std::string();
  if (fs::exists(hlo)) {
    std::ifstream list(hlo);
    for (std::string line; std::getline(list, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      // The mark before the path is only cut off here, and what it asks for is not carried out.
      if (!line.empty() && (line[0] == '^' || line[0] == '#' || line[0] == '~')) line.erase(0, 1);
      if (line.empty()) continue;
      const std::string echomail = ReadBytes(line);
      // The joining below cuts off two bytes and a header without looking at them, so each packet
      // must have both a full header and the closing 00 00.
      if (echomail.size() < testing::kPacketHeaderSize + 2 ||
          echomail.compare(echomail.size() - 2, 2, testing::ClosingBytes()) != 0) {
        throw std::runtime_error("crashmail's packet " + line + " does not end in 00 00");
      }
      if (packet.empty()) {
        packet = echomail;
      } else {
        // The closing bytes of the packet so far and the header of the next one go, which leaves
        // one header and one end. With a 58-byte header, packets of 300 and 200 bytes make 298 +
        // 142 = 440.
        packet.resize(packet.size() - 2);
        packet += echomail.substr(testing::kPacketHeaderSize);
      }
    }
  }
  // A test that wrote mail expects some here; an empty packet would only fail later and less
  // clearly.
  if (packet.empty()) throw std::runtime_error("crashmail packed nothing for 3:3/105");
  return packet;
}

std::vector<FidoMessage> Crashmail::Area(const std::string& area) const {
  // A *.MSG file: from 36, to 36, subject 72, date 20, then 13 words, the
  // text from offset 190 to its NUL. Numbering starts at 2.msg.
  std::vector<std::pair<long, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(root_ / "msg" / area)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0) {
      // stol stops at the dot, so "12.msg" gives 12. Sorting by that number puts 10.msg behind
      // 2.msg, which sorting by name would not. A name that does not start with a number makes
      // stol throw.
      files.emplace_back(std::stol(name), entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<FidoMessage> messages;
  for (const auto& [number, path] : files) {
    const std::string bytes = ReadBytes(path);
    // From here on all header offsets lie within the bytes, and a message without text may end
    // right at 190.
    if (bytes.size() < 190) throw std::runtime_error(path.string() + " is shorter than its header");
    FidoMessage message;
    message.file = path.filename().string();
    message.from = Field(bytes, 0, 36);
    message.to = Field(bytes, 36, 36);
    message.subject = Field(bytes, 72, 72);
    message.date = Field(bytes, 144, 20);
    // The nodes stand destination first but the nets origin first, with the word at 170 between
    // them skipped.
    message.dest_node = Word(bytes, 166);
    message.orig_node = Word(bytes, 168);
    message.orig_net = Word(bytes, 172);
    message.dest_net = Word(bytes, 174);
    message.attribute = Word(bytes, 186);
    message.text = Field(bytes, 190, std::string::npos);
    messages.push_back(message);
  }
  return messages;
}

// c8 in the flow file's name is 200 in hex. Without a flow file the result is empty, where
// HeldForPoint throws, so a test can check that nothing was passed on.
std::vector<FidoMessage> Crashmail::ForDownlink() const {
  // Listed in the hold flow file of 3:3/200, lines "^<path>".
  std::vector<FidoMessage> messages;
  const fs::path flow = Outbound() / "000300c8.hlo";
  if (!fs::exists(flow)) return messages;
  std::ifstream list(flow);
  for (std::string line; std::getline(list, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && (line[0] == '^' || line[0] == '#' || line[0] == '~')) line.erase(0, 1);
    if (line.empty()) continue;
    for (FidoMessage& message : ReadPacket(ReadBytes(line))) messages.push_back(std::move(message));
  }
  return messages;
}

// The names come in directory order, which is not sorted; compare more than one of them without
// regard to order.
std::vector<std::string> Crashmail::BadPackets() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Inbound())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".bad") == 0 ||
                            name.compare(name.size() - 4, 4, ".BAD") == 0)) {
      names.push_back(name);
    }
  }
  return names;
}

// The log of all runs so far, where Run returns only the part of its own run.
std::string Crashmail::Log() const {
  const fs::path log = root_ / "crashmail.log";
  return fs::exists(log) ? ReadBytes(log) : std::string();
}

// Nothing is filtered out here, unlike in FidoMessage::Lines, so a kludge that reached fbb stays
// visible to the test.
std::vector<std::string> FbbMessage::Lines() const { return SplitCrLf(text); }

// As with BySubject, the pointer holds only while the caller's vector is unchanged, and the first
// match wins.
const FbbMessage* ByTitle(const std::vector<FbbMessage>& messages, const std::string& title) {
  for (const FbbMessage& message : messages) {
    if (message.title == title) return &message;
  }
  return nullptr;
}

Fbb::Fbb(fs::path root) : root_(std::move(root)) {
  const fs::path etc = FbbConfig(root_);
  const fs::path var = FbbData(root_);
  const fs::path package = kFbbPackageConfig;
  // Called only for its exception, so that a missing package is reported before anything is
  // copied.
  PeerProgram("xfbbd");
  if (!fs::is_directory(package / "lang")) {
    throw std::runtime_error(package.string() + "/lang is missing: is the fbb package installed?");
  }
  fs::create_directories(etc);
  fs::copy(package / "lang", etc / "lang", fs::copy_options::recursive);
  for (const char* file :
       {"langue.sys", "protect.sys", "swapp.sys", "themes.sys", "redist.sys", "cron.sys"}) {
    // copy_file throws if the target is already there, so each Fbb needs a root of its own that
    // has not been used before.
    fs::copy_file(package / file, etc / file);
  }
  for (const char* directory : {"binmail", "fbbdos/yapp", "docs", "wp", "sat", "log", "export"}) {
    fs::create_directories(var / directory);
  }
  // fbb files a message under the last digit of its number, hence ten folders; Messages looks the
  // texts up in the same way.
  for (int i = 0; i < 10; ++i) {
    fs::create_directories(var / "mail" / ("mail" + std::to_string(i)));
    fs::create_directories(var / "binmail" / ("mail" + std::to_string(i)));
  }
  // Empty program folders: no message filter, server or tool is run.
  for (const char* directory : {"pg", "filter", "server", "tool"}) {
    fs::create_directories(root_ / "bin" / directory);
  }
  // The settings the README shows a sysop, with these directories in them;
  // housekeeping never, else xfbbd ends at that hour.
  WriteBytes(etc / "fbb.conf",
             ExampleFile("fbb.conf", {{"@FBB_CONFIG@", etc.string()},
                                      {"@FBB_DATA@", var.string()},
                                      {"@FBB_PROGRAMS@", (root_ / "bin").string()},
                                      {"@IMPORT@", ImportFile().string()},
                                      {"@HOUSEKEEPING@", "99"}}));
  // One telnet port gives xfbbd the channel that its import and forward
  // need; the preloaded shim binds it to 127.0.0.1 on a free port.
  WriteBytes(etc / "port.sys",
             "# Ports TNCs\n  1 2\n"
             "# Com Interface Address Baud\n  1 9 17 0\n"
             "# TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq\n"
             "  0 0 0 0 0 0 0 0 00/01 ---- File-fwd.\n"
             "  1 4 1 0 250 2 1 10 00/60 TUY Telnet\n");
  WriteBytes(etc / "passwd.sys", "password\n127.0.0.1 +\n");
  // The shipped reject.sys holds every bulletin without an R: line.
  WriteBytes(etc / "reject.sys", "");
  // There is nothing to fill in, but ExampleFile still throws if a placeholder turns up in the
  // file.
  WriteBytes(etc / "bbs.sys", ExampleFile("bbs.sys", {}));
  // The gateway as a forward partner on port @: its mail goes into a file.
  WriteBytes(etc / "forward.sys",
             ExampleFile("forward.sys", {{"@EXPORT@", ForwardFile().string()}}));

  // The first start asks "(Y/N) ?" for every data file it creates, and
  // asks again without end once its input ends.
  const ToolRun init = RunTool(
      var, {PeerProgram("sh"), "-c", "yes Y | exec \"$0\" -v -i", PeerProgram("xfbbd")},
      {{"FBBCONF", (etc / "fbb.conf").string()}, {"LD_PRELOAD", FbbEnvironmentPreload()}}, {}, 60);
  // The shell passes on the status of the last command in the pipe, so this is the status of xfbbd
  // and not of yes.
  if (init.exit_status != 2) {  // 2: set-up done
    throw std::runtime_error("xfbbd -i ended with " + std::to_string(init.exit_status) + ":\n" +
                             init.output);
  }
}

Fbb::~Fbb() { Stop(); }

// fbb keeps the case of its import path; the gateway creates a missing
// DIROUT= file under its upper-cased name, so fbb is told that name.
fs::path Fbb::ImportFile() const { return FbbData(root_) / "mail" / "MAIL.IN"; }
// The same path must stand in forward.sys and, through WriteStation, in the gateway's control
// file, else the gateway looks for fbb's mail in another place.
fs::path Fbb::ForwardFile() const { return FbbData(root_) / "export" / "xx0gw.txt"; }

// Call Stop before a second Start: the assignment creates the new process before it drops the old
// one, so two xfbbd would share one data directory for a moment.
void Fbb::Start() {
  testing::ProcessOptions options;
  options.directory = FbbData(root_);
  options.environment = {{"FBBCONF", (FbbConfig(root_) / "fbb.conf").string()}};
  options.preload = {FbbEnvironmentPreload()};
  // Well above kFbbCycleSeconds, so that Import and Export reach their own deadline first and can
  // report what xfbbd said.
  options.timeout_seconds = 120;
  xfbbd_ = std::make_unique<testing::StartedProcess>(
      std::vector<std::string>{PeerProgram("xfbbd"), "-v", "-n"}, options, root_ / "xfbbd.out");
}

// Does nothing when no xfbbd is running, so the destructor may call it after any of the other
// methods.
void Fbb::Stop() { xfbbd_.reset(); }

std::string Fbb::LastOutput() const {
  const fs::path out = root_ / "xfbbd.out";
  return fs::exists(out) ? ReadBytes(out) : std::string();
}

// Without the import file the wait below would end at once and look like a finished import, hence
// the exception.
void Fbb::Import() {
  if (!fs::exists(ImportFile()))
    throw std::runtime_error("nothing to import: no " + ImportFile().string());
  const fs::path lock = ImportFile().parent_path() / "mail.lck";
  Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFbbCycleSeconds);
  // The file may be gone while the lock still stands, which counts as an import under way;
  // stopping xfbbd then could cut it short.
  while (fs::exists(ImportFile()) || fs::exists(lock)) {
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      throw std::runtime_error("xfbbd did not take its import file:\n" + LastOutput());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Stop();
}

std::string Fbb::Export() {
  if (fs::exists(ImportFile()))
    throw std::runtime_error("an import is pending: xfbbd would not forward");
  Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFbbCycleSeconds);
  std::string bytes;
  // Counts the readings in a row that were whole and the same as the one before. The first whole
  // reading differs from the empty start value and gives 0, so five more are needed, about half a
  // second without growth.
  int steady = 0;
  // Done when the file ends with a whole message and has not grown for a while.
  while (steady < 5) {
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      throw std::runtime_error("xfbbd forwarded nothing to XX0GW:\n" + LastOutput());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!fs::exists(ForwardFile())) continue;
    const std::string now = ReadBytes(ForwardFile());
    const bool whole = now.size() >= 5 && now.compare(now.size() - 5, 5, "/EX\r\n") == 0;
    // Growth or a half-written message starts the count again, so a pause between two messages
    // ends the wait only if it lasts for all five readings.
    steady = (whole && now == bytes) ? steady + 1 : 0;
    bytes = now;
  }
  Stop();
  // Read again after the stop, so that anything written since the last look is included.
  return ReadBytes(ForwardFile());
}

// Calls the callback over and over without a pause until it returns false, so any waiting and any
// time limit of its own must be in the callback. If it throws, as a failed check in a test might,
// xfbbd is stopped before the exception goes on.
void Fbb::RunWhile(const std::function<bool()>& meanwhile) {
  Start();
  try {
    while (meanwhile()) {
    }
  } catch (...) {
    Stop();
    throw;
  }
  Stop();
}

std::vector<FbbMessage> Fbb::Messages() const {
  // dirmes.sys as this xfbbd writes it: records of 222 bytes (packed, 8-byte
  // longs), the first one only holds the last number. type 0, status 1,
  // number 2, route 33 (41), from 74 (7), to 81 (7), BID 88 (13), title 101
  // (61), forward mask 202 (10: bit 0 is BBS 1 of bbs.sys).
  constexpr std::size_t kRecord = 222;
  const std::string bytes = ReadBytes(FbbData(root_) / "dirmes.sys");
  // A different record size would shift every field below, so a build of fbb with another layout
  // should fail here and not give garbled messages.
  if (bytes.size() % kRecord != 0) {
    throw std::runtime_error("dirmes.sys is " + std::to_string(bytes.size()) +
                             " bytes: not a whole number of 222-byte records");
  }
  std::vector<FbbMessage> messages;
  // Starts behind the first record, so a file of 666 bytes holds two messages.
  for (std::size_t offset = kRecord; offset < bytes.size(); offset += kRecord) {
    if (bytes[offset] == '\0') continue;  // an invalidated record
    FbbMessage message;
    message.type = bytes[offset];
    message.status = bytes[offset + 1];
    message.number = 0;
    // The number is stored low byte first, so it is put together from the highest byte down: 2C 01
    // and six zero bytes give 1 * 256 + 44 = 300.
    for (int i = 7; i >= 0; --i) {
      message.number = message.number * 256 +
                       static_cast<unsigned char>(bytes[offset + 2 + static_cast<std::size_t>(i)]);
    }
    message.route = Field(bytes, offset + 33, 41);
    message.from = Field(bytes, offset + 74, 7);
    message.to = Field(bytes, offset + 81, 7);
    message.bid = Field(bytes, offset + 88, 13);
    message.title = Field(bytes, offset + 101, 61);
    message.queued_for_gateway = (static_cast<unsigned char>(bytes[offset + 202]) & 1) != 0;
    char name[32];
    // Message 12 is mail2/m_000012.mes: six digits with leading zeros, in the folder of its last
    // digit.
    std::snprintf(name, sizeof name, "m_%06ld.mes", message.number);
    const fs::path text =
        FbbData(root_) / "mail" / ("mail" + std::to_string(message.number % 10)) / name;
    // A record whose text file is missing is still returned, with an empty text.
    if (fs::exists(text)) message.text = ReadBytes(text);
    messages.push_back(message);
  }
  return messages;
}

// The gateway gets no arguments and finds its control file through the working directory, which is
// the station. The zone and the faked time set the clock it sees, so the times it writes can be
// foreseen.
ToolRun RunGateway(const fs::path& station, const std::string& faketime, const std::string& zone) {
  testing::ProcessOptions options = ToolOptions(station, 30);
  options.environment = {{"TZ", zone}};
  options.faketime = faketime;
  const testing::ProcessResult run = testing::RunProcess({TARNVEL_BINARY}, options);
  return ToolRun{run.status(), run.out};
}

// The two files cross over: forward_file is written by fbb and read by the gateway, import_file
// the other way round. The control file is written whole, so a test that adds a key such as MSGID=
// must do so after this call.
void WriteStation(const fs::path& station, const Crashmail& crashmail, const fs::path& import_file,
                  const fs::path& forward_file, const StationFiles& files) {
  fs::create_directories(station);
  WriteBytes(station / "qrelay.ctl",
             ExampleFile("qrelay.ctl", {{"@CRASHMAIL@", crashmail.root().string()},
                                        {"@EXPORT@", forward_file.string()},
                                        {"@IMPORT@", import_file.string()}}));
  // The lists are written byte for byte as given, which lets a test choose their line ends.
  WriteBytes(station / "qrelay.usr", files.users);
  WriteBytes(station / "qrelay.bbs", files.bulletins);
  WriteBytes(station / "qrelay.lst", files.routes);
}

}  // namespace tarnvel::peers
