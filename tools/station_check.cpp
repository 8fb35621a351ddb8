// tarnvel-check: reads a station the way the gateway would and reports,
// without changing any file, what a run would find: the settings, where
// every name leads, the lists, the counter and the packets.
//
//   tarnvel-check [CONTROL-FILE]    in the station directory, as the gateway
//
// Exit status: 0 when the station would run cleanly; the failure code the
// gateway would stop with; 1 when it would run but something needs a look.

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_setup.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/text.h"
#include "platform/clock.h"
#include "platform/command_tail.h"
#include "platform/text_file.h"
#include "radio/bulletin_list.h"
#include "radio/reject_file.h"
#include "radio/route_list.h"
#include "radio/user_list.h"
#include "run/main_sequence.h"
#include "station/activity_log.h"
#include "station/bid_counter.h"
#include "station/control_file.h"
#include "station/station_files.h"
#include "tools/packet_walk.h"
#include "tools/station_files.h"
#include "tools/station_lists.h"
#include "tools/station_report.h"

namespace tarnvel::tools {
namespace {

using platform::FileRole;

constexpr std::string_view kUsage = "usage: tarnvel-check [CONTROL-FILE]\n";
constexpr std::size_t kCounterDigits = 6;

constexpr std::string_view kAddressKeys[] = {"BBSNET=", "BBSNODE=", "POINTNET=", "POINTNODE="};

// What becomes of a file that is not there.
enum class WhenMissing {
  kStops,    // the run needs it
  kCreated,  // the run creates it
  kNothing,  // the run does without it
};
// Whether the run writes, renames or deletes the file.
enum class Use { kRead, kChanged };

class StationCheck {
 public:
  explicit StationCheck(StationReport& report) : report_(report) {}

  int Run(const std::string& control_name) {
    char directory[PATH_MAX];
    report_.Line("station " + std::string(getcwd(directory, sizeof directory) ? directory : "?") +
                     ", control file ",
                 UpperCase(control_name));
    Counter();
    const bool config_read = ControlFileAndKeys(control_name);
    if (config_read) {
      Paths();
      Packets();
    }
    Lists();
    return report_.Finish();
  }

 private:
  // One file of the station: where its name leads and what the run would do.
  std::optional<ResolvedFile> Place(std::string_view label, std::string_view name,
                                    const FileRole& role, WhenMissing missing, Use use) {
    std::optional<ResolvedFile> file;
    try {
      file = Resolve(name, role);
    } catch (const FatalFailure& failure) {
      report_.Line(std::string(label) + " ", name.empty() ? "(no name)" : UpperCase(name));
      report_.Stop(failure, "opening the " + std::string(role.what));
      return std::nullopt;
    }
    std::string line = std::string(label) + " " + report_.Safe(UpperCase(name)) + " -> " +
                       report_.Safe(file->path);
    if (file->exists) {
      line += " (" + std::to_string(file->size) + " bytes" +
              (file->case_matched ? ", matched without regard to case)" : ")");
    } else if (missing == WhenMissing::kCreated) {
      line += " (not there: would be created)";
    } else {
      line += " (not there)";
    }
    report_.Line(line);
    FatalFailure failure{0, 0, {}};
    if (!file->exists && missing == WhenMissing::kStops) {
      failure = FatalFailure{code::kFileNotFound, role.location_base + loc::kOpen,
                             PlainWords(loc::kOpen, role.what, name, code::kFileNotFound)};
    } else if (!file->exists && missing == WhenMissing::kCreated) {
      failure = CreationFailure(*file, name, role);
    } else if (file->exists && use == Use::kChanged) {
      failure = ChangeFailure(*file, name, role);
    }
    if (failure.code != 0) report_.Stop(failure, "opening the " + std::string(role.what));
    return file;
  }

  void LineEnds(const ResolvedFile& file, std::string_view what) {
    const LineEndCount count = CountLineEnds(file.path);
    if (count.bare_lf == 0) return;
    report_.Warning(std::string(what) + " has " + std::to_string(count.bare_lf) +
                    " LF-only line ends (and " + std::to_string(count.cr) +
                    " CR): the gateway ends lines at CR only, so these lines run together; "
                    "convert with unix2dos");
  }

  void Counter() {
    report_.Section("Counter");
    const std::optional<ResolvedFile> file =
        Place("counter", files::kCounter.name, files::kCounter.role, WhenMissing::kCreated,
              Use::kChanged);
    if (!file) return;
    BidCounter counter;
    counter.set_value(1);
    if (file->exists && file->size >= static_cast<std::int64_t>(kCounterDigits)) {
      std::ifstream in(file->path, std::ios::binary);
      std::string digits(kCounterDigits, '\0');
      in.read(digits.data(), static_cast<std::streamsize>(kCounterDigits));
      // Read as the gateway reads it: the integer part, at least 0.
      const double number = std::trunc(NumberOfText(digits));
      counter.set_value(number < 0 ? 0 : static_cast<std::int32_t>(std::min(number, 999999.0)));
      report_.Line("counter reads ", digits);
      if (counter.value() == 0)
        report_.Warning("the counter reads as 0: messages would be numbered from 0");
    } else {
      report_.Line(
          "counter would be set to 000001 (the file is missing or shorter than six bytes)");
    }
    next_number_ = counter.value();
  }

  bool ControlFileAndKeys(const std::string& name) {
    report_.Section("Control file");
    const std::optional<ResolvedFile> file =
        Place("control file", name, files::kControlFile.role, WhenMissing::kStops, Use::kRead);
    if (!file || !file->exists) return false;
    LineEnds(*file, "the control file");
    try {
      config_ = ControlFile::Read(name);
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "reading the control file");
      return false;
    }
    SettingLines(name);
    for (const SettingKey& row : SettingKeys()) {
      const std::string& value = config_.*row.field;
      if (value.empty()) {
        report_.Line(std::string(row.key) + "   (not set)");
      } else {
        report_.Line(std::string(row.key), value);
      }
      if (TrimBlanks(value) != value) {
        report_.Warning(std::string(row.key) + " has blanks at its start or end, kept as they are");
      }
    }
    report_.Line(std::string(kLogKey) + (config_.LogEnabled ? "   (set: the activity log is on)"
                                                            : "   (not set: no activity log)"));
    if (config_.MsgidEnabled) {
      report_.Line(std::string(kMsgidKey) + "   (set: every packed message gets a MSGID)");
    }
    if (config_.HoldFlowEnabled) {
      report_.Line(std::string(kHoldFlowKey) + "   (set: the hold flow file is read too)");
    }
    for (std::string_view key : kAddressKeys) {
      for (const SettingKey& row : SettingKeys()) {
        if (row.key == key && (config_.*row.field).empty()) {
          report_.Warning(std::string(key) + " is not set: the gateway uses address 0");
        }
      }
    }
    try {
      setup_.Build(config_, clock_, loc::kPacketSetupAddress);
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "building the packet header");
      return false;
    }
    return true;
  }

  // Setting lines that set nothing: a key the gateway does not know.
  void SettingLines(const std::string& name) {
    TextFile file = TextFile::Open(name, files::kControlFile.role);
    int number = 0;
    while (!file.AtEnd()) {
      const std::string line = file.ReadTextLine();
      ++number;
      if (StartsWith(line, "'")) continue;
      const std::size_t equals = line.find('=');
      const std::string key =
          UpperCase(line.substr(0, equals == std::string::npos ? 0 : equals + 1));
      bool known = key == kLogKey || key == kMsgidKey || key == kHoldFlowKey;
      for (const SettingKey& row : SettingKeys()) known = known || key == row.key;
      if (!known && !line.empty()) {
        report_.Warning("line " + std::to_string(number) + " sets no key (KEY=value, no blanks): ",
                        line.substr(0, 80));
      }
    }
    file.Close();
  }

  void Paths() {
    report_.Section("Files");
    if (config_.LogEnabled) {
      Place("activity log", files::kActivityLog.name, files::kActivityLog.role,
            WhenMissing::kCreated, Use::kChanged);
    }
    inbound_ = Place("inbound packet", config_.INBOUND + setup_.inbound_packet_name,
                     files::kInboundPacket.role, WhenMissing::kCreated, Use::kChanged);
    Place("export file", config_.DIRIN, files::kExportFile.role, WhenMissing::kCreated,
          Use::kChanged);
    Place("reject file", files::kRejectFile.name, files::kRejectFile.role, WhenMissing::kCreated,
          Use::kChanged);
    hold_ = Place("hold packet", config_.OUTBOUND + setup_.hold_packet_name,
                  files::kHoldPacket.role, WhenMissing::kCreated, Use::kChanged);
    if (config_.HoldFlowEnabled) {
      Place("hold flow file", config_.OUTBOUND + setup_.hold_flow_name, files::kHoldFlowFile.role,
            WhenMissing::kNothing, Use::kChanged);
    }
    Place("import file", config_.DIROUT, files::kImportFile.role, WhenMissing::kCreated,
          Use::kChanged);
  }

  void Packets() {
    report_.Section("Packets");
    if (inbound_ && inbound_->exists) InboundPacket(*inbound_);
    if (inbound_ && !inbound_->exists) report_.Line("inbound packet: none yet, a run begins one");
    BidCounter next;
    next.set_value(next_number_);
    report_.Line("the next message from the Phone BBS gets Msg/BID# " + next.PlainForm() +
                 (config_.MYCALL.empty() ? "; no BID, since MYCALL= is not set"
                                         : "; a bulletin gets the BID " + next.PlainForm() + "_") +
                 report_.Safe(config_.MYCALL));
    if (hold_ && hold_->exists) HoldPacket(*hold_);
    if (hold_ && !hold_->exists) report_.Line("hold packet: none, nothing for the packet BBS");
  }

  // The viewer's walk over the whole packet, reported.
  void Walk(std::string_view what, PacketWalk& walk) {
    walk.ReadHeader();
    while (walk.Next()) {
    }
    if (walk.state() == PacketState::kWhole) {
      report_.Line(std::string(what) + ": whole, " + std::to_string(walk.messages()) + " messages");
      return;
    }
    for (const Damage& damage : walk.damage()) {
      report_.Line(
          std::string(what) + ": damaged at offset " + std::to_string(damage.offset) + ": ",
          damage.why);
    }
  }

  void InboundPacket(const ResolvedFile& file) {
    std::ifstream in(file.path, std::ios::binary);
    PacketWalk walk(in);
    Walk("inbound packet", walk);
    if (walk.state() == PacketState::kWhole) return;
    if (file.size >= static_cast<std::int64_t>(kPacketHeaderSize) &&
        !walk.ends_in_closing_bytes()) {
      report_.Warning("the run sets the inbound packet aside as .BAD and begins a new one");
    } else if (file.size < static_cast<std::int64_t>(kPacketHeaderSize)) {
      report_.Line("a run writes a new header over it");
    } else {
      report_.Warning("the run appends to it after its closing 00 00; the tosser may reject it");
    }
  }

  void HoldPacket(const ResolvedFile& file) {
    std::ifstream in(file.path, std::ios::binary);
    PacketWalk walk(in);
    Walk("hold packet", walk);
    if (file.size < static_cast<std::int64_t>(kPacketHeaderSize)) {
      report_.Line("a run deletes it unread: it is shorter than a header");
      return;
    }
    // The gateway's own reader, for what it would make of the fields.
    int messages = 0;
    bool damaged = false;
    try {
      platform::File packet =
          platform::File::Open(config_.OUTBOUND + setup_.hold_packet_name,
                               platform::OpenMode::kReadOnly, files::kHoldPacket.role);
      PackedMessageReader reader(packet);
      reader.Start();
      while (reader.ReadNext() != nullptr) ++messages;
      damaged = reader.end() == PacketEnd::kDamaged;
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "reading the hold packet");
      return;
    }
    if (damaged) {
      report_.Warning("a run passes on the " + std::to_string(messages) +
                      " messages before the damage and sets the packet aside as .BAD");
    }
    if (messages > 0) {
      report_.Line("its messages would be numbered " + std::to_string(next_number_) + " to " +
                   std::to_string(static_cast<std::int64_t>(next_number_) + messages - 1));
    }
  }

  void Lists() {
    report_.Section("Lists");
    UserListLines();
    RouteListLines();
    BulletinListLines();
  }

  // The lines of a list, read the gateway's way; nothing when it is missing.
  std::optional<std::vector<std::string>> ReadList(std::string_view label, std::string_view name,
                                                   const FileRole& role, WhenMissing missing) {
    const std::optional<ResolvedFile> file = Place(label, name, role, missing, Use::kRead);
    if (!file || !file->exists) return std::nullopt;
    LineEnds(*file, "the " + std::string(role.what));
    try {
      return TextFile::Open(name, role).ReadAllLines();
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "reading the " + std::string(role.what));
      return std::nullopt;
    }
  }

  void UserListLines() {
    const auto lines =
        ReadList("user list", files::kUserList.name, files::kUserList.role, WhenMissing::kStops);
    if (!lines) return;
    const UserList list = UserList::FromLines(*lines);
    int usable = 0;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::string& line = (*lines)[i];
      if (line.empty()) continue;
      if (const std::optional<std::string> why = UnmatchableUserLine(line)) {
        report_.Warning("user list line " + std::to_string(i + 1) + " " +
                        report_.Quoted(line.substr(0, 80)) + " cannot match: " + *why);
        continue;
      }
      ++usable;
      // What a FidoNet sender of that name or call sign becomes.
      const std::size_t comma = line.find(',');
      const std::string sender = comma == std::string::npos ? line : line.substr(0, comma);
      const UserList::SenderMapping mapping = list.MapSender(sender, "@");
      report_.Line("user " + report_.Quoted(sender) + " -> call sign " +
                   report_.Quoted(mapping.from));
    }
    report_.Line("user list: " + std::to_string(usable) + " usable lines of " +
                 std::to_string(lines->size()));
  }

  void RouteListLines() {
    const auto lines = ReadList("route list", files::kRouteList.name, files::kRouteList.role,
                                WhenMissing::kNothing);
    if (!lines) return;
    // Only the last entry of a name counts.
    std::unordered_map<std::string, std::size_t> last_line;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if (RouteEntryOf((*lines)[i])) last_line[RouteNameOf((*lines)[i])] = i;
    }
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::string& line = (*lines)[i];
      const std::optional<RouteTarget> target = RouteEntryOf(line);
      const std::string number = "route list line " + std::to_string(i + 1) + " ";
      if (!target) {
        if (!line.empty())
          report_.Warning(number + report_.Quoted(line.substr(0, 80)) +
                          " is no entry (NAME,NET/NODE)");
        continue;
      }
      if (last_line[RouteNameOf(line)] != i) {
        report_.Line(number + report_.Quoted(line) +
                     " is replaced by a later line of the same name");
        continue;
      }
      GatewayConfig routed = config_;
      routed.BBSNET = target->address;
      routed.BBSNODE = target->node;
      PacketSetup setup;
      try {
        setup.Build(routed, clock_, loc::kRouteAddress);
      } catch (FatalFailure& failure) {
        failure.plain_words = "route list " + UpperCase(files::kRouteList.name) + ", line " +
                              std::to_string(i + 1) + ": " + failure.plain_words;
        report_.Line(number, line);
        report_.Stop(failure, "sending a message to " + report_.Safe(RouteNameOf(line)));
        continue;
      }
      report_.Line(number + report_.Quoted(RouteNameOf(line)) + " -> " +
                   std::to_string(setup.bbs.net) + "/" + std::to_string(setup.bbs.node));
    }
  }

  void BulletinListLines() {
    const auto lines = ReadList("bulletin list", files::kBulletinList.name,
                                files::kBulletinList.role, WhenMissing::kStops);
    if (!lines) return;
    std::string names;
    for (const std::string& line : *lines)
      names += (names.empty() ? "" : ", ") + report_.Quoted(line);
    report_.Line("bulletin distributions: " + (names.empty() ? std::string("none") : names));
  }

  StationReport& report_;
  platform::SystemClock clock_;
  GatewayConfig config_;
  PacketSetup setup_;
  std::optional<ResolvedFile> inbound_;
  std::optional<ResolvedFile> hold_;
  std::int32_t next_number_ = 1;
};

int Main(int argc, char** argv) {
  const std::string tail = platform::CommandTail(argc, argv);
  if (tail == "--help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (tail == "--version") {
    std::printf("tarnvel-check %s\n", TARNVEL_VERSION);
    return 0;
  }
  std::string name = ControlFileNameOf(tail);
  if (name.empty()) name = files::kControlFile.name;
  StationReport report(HighBytesForLocale());
  return StationCheck(report).Run(name);
}

}  // namespace
}  // namespace tarnvel::tools

int main(int argc, char** argv) { return tarnvel::tools::Main(argc, argv); }
