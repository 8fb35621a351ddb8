/*
 * Runs the installed ifmail tools as a Fidonet peer inside a scratch directory and reads back what
 * they deliver. The constructor lays out the folders, a config and two shell scripts that stand in
 * for the mail and news programs. Tossing a packet makes those scripts keep each delivery as a
 * numbered file, which is later parsed into headers and body. Mail and news going the other way
 * are written to input files and handed to the tools. Every tool runs through one helper, which
 * first gives the whole tree to the user ftn and returns the log text that the run added.
 */
#include "peers/ifmail_peer.h"

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "peers/peers.h"
#include "support/file_bytes.h"
#include "support/process_run.h"

namespace tarnvel::peers {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIfmailLibrary = "/usr/lib/ifmail";
constexpr const char* kIfmailUser = "ftn";

// Throws if the program is missing, so that a test stops with a hint on what to install. The
// constructor calls it once just for this check, before it creates anything.
std::string IfmailProgram(const std::string& name) {
  const fs::path program = fs::path(kIfmailLibrary) / name;
  if (!fs::exists(program)) {
    throw std::runtime_error(
        program.string() +
        " is not installed: the peers tests need the Debian packages ifgate "
        "and ifmail (script/bootstrap installs them from script/packages.txt)");
  }
  return program.string();
}

// The one number returned serves as both user and group in OwnAll, hence the refusal when the two
// differ.
unsigned IfmailUserId() {
  const passwd* user = getpwnam(kIfmailUser);
  if (user == nullptr) throw std::runtime_error("no user ftn: is the ifgate package installed?");
  if (user->pw_uid != user->pw_gid)
    throw std::runtime_error("user ftn has a group of another number");
  return user->pw_uid;
}

// A script that keeps what it is given on standard input as the next file of
// `folder`, the arguments first as an "Envelope-To:" header.
std::string KeepingScript(const fs::path& folder, bool with_arguments) {
  // The file name is the count of files already there, padded to four digits: with three files
  // kept, the next is 0003. The padding makes the sorted order of names the order of delivery. The
  // count is taken before the redirection creates the new file, so numbering starts at 0000.
  return "#!/bin/sh\n"
         "n=$(ls '" +
         folder.string() +
         "' | wc -l)\n"
         "{ " +
         std::string(with_arguments ? "echo \"Envelope-To: $*\"; " : "") + "cat; } > '" +
         folder.string() + "'/$(printf %04d \"$n\")\n";
}

// The first empty line ends the headers and is itself dropped; later empty lines belong to the
// body, except those at its very end. A folded header is not joined: its continuation becomes an
// entry of its own.
RfcMessage ParseMessage(const std::string& text) {
  RfcMessage message;
  std::size_t at = 0;
  bool in_body = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!in_body && line.empty()) {
      in_body = true;
    } else if (in_body) {
      message.body.push_back(line);
    } else {
      message.headers.push_back(line);
    }
  }
  while (!message.body.empty() && message.body.back().empty()) message.body.pop_back();
  return message;
}

// Directory iteration has no fixed order, so the sort is what lets callers rely on the scripts'
// numbering.
std::vector<fs::path> SortedFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The first match wins and case counts. The name must be followed by a colon and a blank, so "To"
// does not match "Envelope-To: x".
std::string RfcMessage::Header(const std::string& name) const {
  for (const std::string& header : headers) {
    if (header.rfind(name + ": ", 0) == 0) return header.substr(name.size() + 2);
  }
  return "(none)";
}

// Relies on the exact text that Header returns for an absent name; change both together.
bool RfcMessage::HasHeader(const std::string& name) const { return Header(name) != "(none)"; }

Ifmail::Ifmail(fs::path root, const std::string& password)
    : root_(std::move(root)), config_(root_ / "config") {
  IfmailProgram("ifmail");
  for (const char* folder : {"inb", "outb", "log", "mail", "news"})
    fs::create_directories(root_ / folder);
  // ftn must reach its directory: the scratch directories above are the test's own.
  for (fs::path up = root_.parent_path(); up.has_relative_path() && fs::exists(up / "..");
       up = up.parent_path()) {
    // Execute permission alone lets ftn pass through the directory without listing it. The climb
    // stops at the first parent with this prefix, so directories above it keep their permissions.
    if (up.filename().string().rfind("tarnvel-peers", 0) == 0) {
      fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
      break;
    }
  }
  const std::string r = root_.string();
  testing::WriteBytes(root_ / "keep-mail", KeepingScript(root_ / "mail", true));
  testing::WriteBytes(root_ / "keep-news", KeepingScript(root_ / "news", false));
  // Only the owner may execute the script, which works because OwnAll makes ftn the owner.
  fs::permissions(root_ / "keep-mail",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(root_ / "keep-news",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  testing::WriteBytes(root_ / "Areas", "PACKET fido.packet\n");
  testing::WriteBytes(root_ / "aliases", "");
  std::vector<std::string> lines{
      "logfile " + r + "/log/iflog", "errfile " + r + "/log/iferr",
      "debugfile " + r + "/log/ifdebug", "verbose 0", "address 3:3/100",
      "sysalias " + r + "/aliases", "myfqdn gateway.test", "inbound " + r + "/inb",
      "listinbound " + r + "/inb", "protinbound " + r + "/inb", "outbound " + r + "/outb",
      "nodelist " + r + "/nodelist", "database " + r + "/ifdbm", "sequencer " + r + "/seq",
      "areas " + r + "/Areas", "msgidbm " + r + "/ifmsgids", "maptabdir /usr/lib/ifmail/maptabs",
      "defaultftnchar cp437", "defaultrfcchar iso-8859-1", "sendmail " + r + "/keep-mail $T",
      "rnews " + r + "/keep-news", "iftoss " + IfmailProgram("iftoss"),
      "unzip /usr/bin/unzip -Lojq $F",
      // Without a packer line ifpack crashes.
      "packer /usr/bin/zip -q9 $F $P"};
  // With an empty password neither line is written, so the config names no packet password for
  // 3:3/105.
  if (!password.empty()) {
    lines.push_back("packetpasswd 3:3/105 " + password);
    lines.push_back("paranoid 1");
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  testing::WriteBytes(config_, text);
  OwnAll();
}

// Uses lchown so that a symbolic link changes owner itself, not the file it points to. The
// iterator does not yield the root, which therefore gets its own call.
void Ifmail::OwnAll() const {
  const unsigned ftn = IfmailUserId();
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (lchown(entry.path().c_str(), ftn, ftn) != 0)
      throw std::runtime_error("cannot give " + entry.path().string() + " to ftn");
  }
  if (lchown(root_.c_str(), ftn, ftn) != 0)
    throw std::runtime_error("cannot give " + root_.string() + " to ftn");
}

// Returns only what this run logged: if iflog held 1200 bytes before, the result starts at byte
// 1200. A non-zero exit status throws, with the program's output and the full logs in the message.
std::string Ifmail::Run(const std::vector<std::string>& words, const fs::path& input,
                        const std::string& zone) {
  // Repeated before each run, since the test may have written input files or packets under its own
  // user since the last one.
  OwnAll();
  const fs::path log = root_ / "log" / "iflog";
  const std::size_t before = fs::exists(log) ? static_cast<std::size_t>(fs::file_size(log)) : 0;
  testing::ProcessOptions options;
  options.directory = root_;
  options.output = testing::Output::kTogether;
  options.timeout_seconds = 30;
  options.user_id = IfmailUserId();
  options.input = input;
  options.environment = {{"TZ", zone}};
  options.faketime = faketime_;  // sets TZ=UTC
  const testing::ProcessResult run = testing::RunProcess(words, options);
  if (run.status() != 0) {
    throw std::runtime_error(words[0] + " ended with " + std::to_string(run.status()) + ":\n" +
                             run.out + "\n" + Log());
  }
  return fs::exists(log) ? testing::ReadBytes(log).substr(before) : std::string();
}

std::string Ifmail::Toss(const std::string& zone) {
  return Run({IfmailProgram("ifunpack"), "-I", config_.string()}, {}, zone);
}

std::vector<std::string> Ifmail::BadPackets() const {
  std::vector<std::string> names;
  for (const fs::path& file : SortedFiles(Inbound())) {
    if (file.extension() == ".bad") names.push_back(file.filename().string());
  }
  return names;
}

std::vector<RfcMessage> Ifmail::Mails() const {
  std::vector<RfcMessage> mails;
  for (const fs::path& file : SortedFiles(root_ / "mail"))
    mails.push_back(ParseMessage(testing::ReadBytes(file)));
  return mails;
}

std::vector<RfcMessage> Ifmail::Articles() const {
  // A batch: "#! rnews <length>" lines, each followed by that many bytes.
  std::vector<RfcMessage> articles;
  for (const fs::path& file : SortedFiles(root_ / "news")) {
    const std::string batch = testing::ReadBytes(file);
    std::size_t at = 0;
    // For "#! rnews 120" at offset 0 the newline is at 12, the article takes bytes 13 to 132 and
    // the next header is looked for at 133. Bytes left over that start no header end the loop and
    // throw below.
    while (batch.compare(at, 9, "#! rnews ") == 0) {
      const std::size_t end = batch.find('\n', at);
      const std::size_t length = std::stoul(batch.substr(at + 9, end - at - 9));
      articles.push_back(ParseMessage(batch.substr(end + 1, length)));
      at = end + 1 + length;
    }
    if (at != batch.size())
      throw std::runtime_error("a news batch that is not whole: " + file.string());
  }
  return articles;
}

void Ifmail::SendMail(const std::string& recipient, const std::string& mail) {
  // The counter is shared with PostNews, so each message gets a fresh file: a mail and then an
  // article use input1 and input2.
  const fs::path input = root_ / ("input" + std::to_string(++inputs_));
  testing::WriteBytes(input, mail);
  Run({IfmailProgram("ifmail"), "-I", config_.string(), "-g", "h", "-r", "f105.n3.z3.fidonet.org",
       recipient},
      input);
}

void Ifmail::PostNews(const std::string& article) {
  const fs::path input = root_ / ("input" + std::to_string(++inputs_));
  testing::WriteBytes(input, article);
  Run({IfmailProgram("ifnews"), "-I", config_.string(), "-g", "h", "-r", "f105.n3.z3.fidonet.org"},
      input);
}

std::string Ifmail::Pack() {
  // -f: pack now, whatever the schedule says.
  return Run({IfmailProgram("ifpack"), "-f", "-I", config_.string()});
}

// Joins the whole log and then the whole error log, from all runs so far; a file not yet created
// is skipped.
std::string Ifmail::Log() const {
  std::string log;
  for (const char* name : {"iflog", "iferr"}) {
    const fs::path file = root_ / "log" / name;
    if (fs::exists(file)) log += testing::ReadBytes(file);
  }
  return log;
}

}  // namespace tarnvel::peers
