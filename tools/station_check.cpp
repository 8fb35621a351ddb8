// tarnvel-check: reads a station the way the gateway would and reports,
// without changing any file, what a run would find: the settings, where
// every name leads, the lists, the counter and the packets.
//
//   tarnvel-check [CONTROL-FILE]    in the station directory, as the gateway
//
// Exit status: 0 when the station would run cleanly; the failure code the
// gateway would stop with; 1 when it would run but something needs a look.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fidonet/bundle.h"
#include "fidonet/held_packets.h"
#include "fidonet/hold_flow_file.h"
#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/text.h"
#include "platform/clock.h"
#include "platform/command_tail.h"
#include "platform/text_file.h"
#include "radio/bulletin_list.h"
#include "radio/export_claim.h"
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
#include "tools/station_outbound.h"
#include "tools/station_report.h"

namespace tarnvel::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileRole;

constexpr std::string_view kUsage = "usage: tarnvel-check [CONTROL-FILE]\n";
// The counter is the first six bytes of its file. Bytes past them are not read, and a shorter file
// counts as one without a counter.
constexpr std::size_t kCounterDigits = 6;

// Each entry must equal the key of a SettingKeys() row, its "=" included. An entry without such a
// row gives no warning at all.
constexpr std::string_view kAddressKeys[] = {"BBSNET=", "BBSNODE=", "POINTNET=", "POINTNODE="};

// What becomes of a file that is not there.
enum class WhenMissing {
  kStops,    // the run needs it
  kCreated,  // the run creates it
  kNothing,  // the run does without it
};
// Whether the run writes, renames or deletes the file.
enum class Use { kRead, kChanged };

// The checks hand their findings on through the members, so their order in Run() matters:
// Counter() sets next_number_, ControlFileAndKeys() fills config_ and setup_, Paths() fills the
// four resolved files, and FlowListing() fills flow_listed_, which Directories() reads.
class StationCheck {
 public:
  // Only a reference is kept, so the report must outlive the check.
  explicit StationCheck(StationReport& report) : report_(report) {}

  // Goes through the station section by section and returns what the report's Finish() gives,
  // which becomes the exit status. A failure in one section is reported and does not keep the
  // later independent ones from running.
  int Run(const std::string& control_name) {
    report_.Line("station " + platform::WorkingDirectory() + ", control file ",
                 UpperCase(control_name));
    ActiveRun();
    Counter();
    // False covers a control file that is missing or cannot be read, and settings from which no
    // packet header can be built. Paths, packets and directories take their names from those
    // settings, so they are skipped then.
    const bool config_read = ControlFileAndKeys(control_name);
    if (config_read) {
      Paths();
      Packets();
      Directories();
    }
    // The lists have fixed names that do not come from the control file, so they are checked even
    // when it could not be read.
    Lists();
    return report_.Finish();
  }

 private:
  // One file of the station: where its name leads and what the run would do.
  std::optional<ResolvedFile> Place(std::string_view label, std::string_view name,
                                    const FileRole& role, WhenMissing missing, Use use) {
    std::optional<ResolvedFile> file;
    try {
      // When this throws there is no path to show, so only the name is printed. The empty result
      // tells the caller to leave out whatever depends on the file; the failure is already in the
      // report.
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
    // Code 0 stands for "no failure". CreationFailure() and ChangeFailure() follow the same rule,
    // since their result goes straight to the test of the code below.
    FatalFailure failure{0, 0, {}};
    // Three cases are tested: a missing file the run needs, a missing file it would create, and an
    // existing file it would change. A missing kNothing file and an existing kRead file pass
    // without a test; an absent hold packet, for instance, stops nothing.
    if (!file->exists && missing == WhenMissing::kStops) {
      failure = FatalFailure{code::kFileNotFound, role.location_base + loc::kOpen,
                             PlainWords(loc::kOpen, role.what, name, code::kFileNotFound)};
    } else if (!file->exists && missing == WhenMissing::kCreated) {
      failure = CreationFailure(*file, name, role);
    } else if (file->exists && use == Use::kChanged) {
      failure = ChangeFailure(*file, name, role);
    }
    if (failure.code != 0) report_.Stop(failure, "opening the " + std::string(role.what));
    // The file is returned even after a failure was reported, so callers must still look at
    // `exists`. Only a name that does not resolve gives nothing.
    return file;
  }

  // A run at work now: one started meanwhile ends at once with status 55.
  void ActiveRun() {
    // A pid of 0 means that nobody holds the run lock.
    const int pid = FlockHolder(std::string(files::kRunLock.name));
    if (pid == 0) return;
    report_.Line("a run is active in this station (pid " + std::to_string(pid) +
                 "): what follows is the station as that run changes it; a run started now "
                 "ends at once with status 55");
  }

  // Shows the counter and leaves its value in next_number_, from which Packets() and HoldPacket()
  // work out the numbers of the coming messages.
  void Counter() {
    report_.Section("Counter");
    const std::optional<ResolvedFile> file =
        Place("counter", files::kCounter.name, files::kCounter.role, WhenMissing::kCreated,
              Use::kChanged);
    // next_number_ keeps its initial 1 when the name does not resolve.
    if (!file) return;
    BidCounter counter;
    // This value stands for a missing or short file and agrees with the 000001 reported below; a
    // readable counter replaces it.
    counter.set_value(1);
    // With a file of eight bytes the first six are read and the last two ignored; with five bytes
    // nothing is read and the value stays 1.
    if (file->exists && file->size >= static_cast<std::int64_t>(kCounterDigits)) {
      std::ifstream in(file->path, std::ios::binary);
      std::string digits(kCounterDigits, '\0');
      in.read(digits.data(), static_cast<std::streamsize>(kCounterDigits));
      counter.set_value(BidCounter::ValueOfDigits(digits));
      report_.Line("counter reads ", digits);
      if (counter.value() == 0)
        report_.Warning("the counter reads as 0: messages would be numbered from 0");
    } else {
      report_.Line(
          "counter would be set to 000001 (the file is missing or shorter than six bytes)");
    }
    next_number_ = counter.value();
  }

  // Reads the settings into config_ and builds setup_ from them. True means that both can be used;
  // on false the reason has already been reported.
  bool ControlFileAndKeys(const std::string& name) {
    report_.Section("Control file");
    const std::optional<ResolvedFile> file =
        Place("control file", name, files::kControlFile.role, WhenMissing::kStops, Use::kRead);
    // Place() has reported a missing file as a stop by now, since it was called with kStops.
    if (!file || !file->exists) return false;
    std::vector<KeylessLine> keyless;
    try {
      // Lines that set no key do not end the reading: they are collected in `keyless` and named
      // one by one below.
      config_ = ControlFile::Read(name, &keyless);
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "reading the control file");
      return false;
    }
    // What the gateway names on every run: a key it does not know sets nothing.
    for (const KeylessLine& line : keyless) {
      // Only the first 80 bytes are shown, so that one overlong line cannot flood the report;
      // substr gives a shorter line whole.
      report_.Warning(
          "line " + std::to_string(line.number) + " sets no key (KEY=value, no blanks): ",
          line.text.substr(0, 80));
    }
    // Each row pairs a key with a pointer to a member of GatewayConfig, and config_.*row.field
    // reads that member. A setting added to the table is therefore reported without a change here.
    for (const SettingKey& row : SettingKeys()) {
      const std::string& value = config_.*row.field;
      if (value.empty()) {
        report_.Line(std::string(row.key) + "   (not set)");
      } else {
        report_.Line(std::string(row.key), value);
      }
      // A blank is part of the value: "MAIL.IN " differs from its trimmed form "MAIL.IN" and gets
      // the warning, because the longer name is the one that will be used. An empty value equals
      // its trimmed form and passes.
      if (TrimBlanks(value) != value) {
        report_.Warning(std::string(row.key) + " has blanks at its start or end, kept as they are");
      }
    }
    // The log is reported whether on or off; the three switches after it get a line only when they
    // are set.
    report_.Line(std::string(kLogKey) + (config_.LogEnabled ? "   (set: the activity log is on)"
                                                            : "   (not set: no activity log)"));
    if (config_.MsgidEnabled) {
      report_.Line(std::string(kMsgidKey) + "   (set: every packed message gets a MSGID)");
    }
    if (config_.HoldFlowEnabled) {
      report_.Line(std::string(kHoldFlowKey) + "   (set: the hold flow file is read too)");
    }
    if (config_.ChrsEnabled) {
      report_.Line(std::string(kChrsKey) +
                   "   (set: every packed message names its character set)");
    }
    // Looks up each address key's row and warns when its value is empty. An address written out as
    // 0 is a value and gives no warning.
    for (std::string_view key : kAddressKeys) {
      for (const SettingKey& row : SettingKeys()) {
        if (row.key == key && (config_.*row.field).empty()) {
          report_.Warning(std::string(key) + " is not set: the gateway uses address 0");
        }
      }
    }
    // Paths() takes the packet names from setup_, and Packets() the point's address, so neither
    // may run after a failed build.
    try {
      setup_.Build(config_, clock_, loc::kPacketSetupAddress);
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "building the packet header");
      return false;
    }
    return true;
  }

  // Resolves the files a run works with and keeps those that later sections look into. It must
  // come before Packets() and Directories(), which would otherwise find the optionals empty.
  void Paths() {
    report_.Section("Files");
    if (config_.LogEnabled) {
      Place("activity log", files::kActivityLog.name, files::kActivityLog.role,
            WhenMissing::kCreated, Use::kChanged);
    }
    // Setting and packet name are joined as they stand, with no separator added: "IN/" and "A.PKT"
    // give "IN/A.PKT", while "IN" and "A.PKT" give "INA.PKT". The outbound names further down are
    // built in the same way.
    inbound_ = Place("inbound packet", config_.INBOUND + setup_.inbound_packet_name,
                     files::kInboundPacket.role, WhenMissing::kCreated, Use::kChanged);
    const std::optional<ResolvedFile> export_file =
        Place("export file", config_.DIRIN, files::kExportFile.role, WhenMissing::kNothing,
              Use::kChanged);
    // A missing export file is normal, and there are no line ends to count in it.
    if (export_file && export_file->exists) ExportLineEnds(*export_file);
    ExportClaimAndLock();
    Place("reject file", files::kRejectFile.name, files::kRejectFile.role, WhenMissing::kCreated,
          Use::kChanged);
    hold_ = Place("hold packet", config_.OUTBOUND + setup_.hold_packet_name,
                  files::kHoldPacket.role, WhenMissing::kNothing, Use::kChanged);
    // With the setting off flow_ stays empty, so Packets() lists nothing and flow_listed_ stays
    // empty too.
    if (config_.HoldFlowEnabled) {
      flow_ = Place("hold flow file", config_.OUTBOUND + setup_.hold_flow_name,
                    files::kHoldFlowFile.role, WhenMissing::kNothing, Use::kChanged);
    }
    // Kept only for its directory, whose free space Directories() reports.
    import_ = Place("import file", config_.DIROUT, files::kImportFile.role, WhenMissing::kCreated,
                    Use::kChanged);
  }

  // What stands beside the export file: a claim an interrupted run left,
  // fbb's lock while it writes (or one a dead program left).
  void ExportClaimAndLock() {
    ExportClaimNames names;
    try {
      names = ExportClaimNamesOf(config_.DIRIN);
    } catch (const FatalFailure&) {
      return;  // the export file's own line says why
    }
    // The claim and the lock are looked at independently, since both can stand at once.
    if (fs::exists(names.claim)) {
      report_.Line("export file claimed by an interrupted run: " + UpperCase(names.claim) + ", " +
                   std::to_string(fs::file_size(names.claim)) +
                   " bytes; the next run reads it first, the export file after it");
    }
    if (!fs::exists(names.lock)) return;
    // The age must be taken on the file clock, because last_write_time gives its times on that
    // clock and the difference to another would mean nothing.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(
        fs::file_time_type::clock::now() - fs::last_write_time(names.lock));
    // An age of exactly the limit already counts as stale. The minutes are cut, not rounded: 3599
    // seconds show as 59 minutes.
    if (age.count() >= kStaleExportLockSeconds) {
      report_.Warning("fbb's lock " + UpperCase(names.lock) + " is " +
                      std::to_string(age.count() / 60) +
                      " minutes old: left by a program that died; the next run takes it over");
    } else {
      report_.Line("fbb's lock " + UpperCase(names.lock) +
                   " stands: fbb is writing the export file, or a run left it; a run now "
                   "leaves the export file for the next, unless the lock names a pid that is gone");
    }
  }

  // The packet BBS writes CR LF; lines that run together are no messages.
  void ExportLineEnds(const ResolvedFile& file) {
    const LineEndCount count = CountLineEnds(file.path);
    // Without a bare LF there is nothing to report; the number of CRs is only told beside a
    // warning.
    if (count.bare_lf == 0) return;
    report_.Warning("the export file has " + std::to_string(count.bare_lf) +
                    " LF-only line ends (and " + std::to_string(count.cr) +
                    " CR): the gateway ends its lines at CR only, so its messages run together "
                    "and go to " +
                    UpperCase(files::kRejectFile.name));
  }

  // Reports on the packets that Paths() resolved, with the numbers that follow from Counter(). Its
  // FlowListing() call must come before Directories(), which would otherwise take listed packets
  // for stray ones.
  void Packets() {
    report_.Section("Packets");
    // An empty optional and a missing file are different here: the first has been reported as a
    // failure and gets no line, the second is an ordinary state and is told as such.
    if (inbound_ && inbound_->exists) InboundPacket(*inbound_);
    if (inbound_ && !inbound_->exists) report_.Line("inbound packet: none yet, a run begins one");
    // A counter of its own formats the number, so next_number_ is left as it was.
    BidCounter next;
    next.set_value(next_number_);
    // The BID is the plain number, "_" and MYCALL, with the call sign appended by the last
    // operand. When MYCALL is empty that operand adds nothing, so it needs no condition.
    report_.Line("the next message from the Phone BBS gets Msg/BID# " + next.PlainForm() +
                 (config_.MYCALL.empty() ? "; no BID, since MYCALL= is not set"
                                         : "; a bulletin gets the BID " + next.PlainForm() + "_") +
                 report_.Safe(config_.MYCALL));
    if (hold_ && hold_->exists) HoldPacket(*hold_);
    if (hold_ && !hold_->exists) report_.Line("hold packet: none, nothing for the packet BBS");
    if (flow_ && flow_->exists) FlowListing(*flow_);
  }

  // Net and node alone decide: zone and point number are not compared, so a header that differs
  // only in those still counts as the point's.
  bool ForThePoint(const PacketHeaderFacts& header) const {
    return static_cast<long>(header.dest_net) == setup_.point.net &&
           static_cast<long>(header.dest_node) == setup_.point.node;
  }

  // Whether a packet header carries the link's password; a warning when not.
  bool PasswordMatches(std::string_view what, const PacketHeaderFacts& header) {
    // With no PASSWORD set any header is accepted, whatever its password field holds.
    if (config_.PASSWORD.empty() || CarriesPassword(header.bytes, config_.PASSWORD)) return true;
    report_.Warning(std::string(what) + ": password mismatch (its field holds " +
                    report_.Quoted(header.password) + ", PASSWORD= is " +
                    report_.Quoted(config_.PASSWORD) + "): the run sets it aside unread as .BAD");
    return false;
  }

  // What the run would read from each line of the hold flow file.
  void FlowListing(const ResolvedFile& flow) {
    // The reader fetches its bytes through a lambda that holds this file by reference, so the file
    // is declared first and outlives the reader.
    platform::File flow_file =
        platform::File::Open(flow.path, platform::OpenMode::kReadOnly, files::kHoldFlowFile.role);
    FlowLineReader lines([&flow_file](std::int64_t offset, std::span<std::uint8_t> buffer) {
      return flow_file.ReadAt(offset, buffer);
    });
    int packets = 0;
    int bundles = 0;
    int messages = 0;
    FlowLine line;
    // The index also advances when a line is passed over by `continue`, so the numbers shown count
    // those lines as well.
    for (std::size_t i = 0; lines.Next(line); ++i) {
      const std::string number = "flow line " + std::to_string(i + 1) + " ";
      // A line already sent is mentioned; others that name no file are skipped without a word.
      if (!NamesFile(line)) {
        if (line.action == FlowAction::kSent) report_.Line(number + "already sent: passed over");
        continue;
      }
      std::optional<ResolvedFile> listed;
      try {
        listed = Resolve(line.path, files::kListedPacket.role);
      } catch (const FatalFailure& failure) {
        // A name that does not resolve is a warning and not a stop, since the run only passes over
        // this one line.
        report_.Warning(number + report_.Quoted(line.path) + ": " + failure.plain_words +
                        ": the run passes the line over");
        continue;
      }
      if (!listed->exists) {
        report_.Warning(number + report_.Quoted(line.path) +
                        " names no file: the run passes the line over");
        continue;
      }
      // Noted before the file is opened or judged, so that a listed file refused below is not
      // reported again by Directories() as a packet under another name. The absolute, normalised
      // form is the one Directories() compares with.
      flow_listed_.push_back(fs::absolute(listed->path).lexically_normal());
      // This ending is added only to the lines of packets and bundles that were accepted. An
      // action that is neither delete nor truncate reads as "left once read".
      const std::string after = line.action == FlowAction::kDelete ? ", deleted once read"
                                : line.action == FlowAction::kTruncate
                                    ? ", cut to nothing once read"
                                    : ", left once read";
      const std::string shown =
          number + report_.Safe(line.path) + " -> " + report_.Safe(listed->path);
      try {
        // Never a FIFO or device: opening one could wait for good.
        platform::RegularOpen regular =
            platform::File::OpenRegular(line.path, files::kListedPacket.role);
        // No file means that the name does not lead to a regular one or could not be opened as
        // such; `what` holds the words for the warning.
        if (!regular.file) {
          report_.Warning(shown + ": " + regular.what + ": the run passes the line over");
          continue;
        }
        // Refers into `regular`, which must therefore stay in scope until the bundle or packet has
        // been read.
        platform::File& file = *regular.file;
        const std::string start = file.ReadAt(0, kPacketHeaderSize);
        const std::optional<PacketHeaderFacts> header = ReadPacketHeader(listed->path);
        // Either sign is enough: the ZIP signature at the start makes a bundle of a file named
        // like a packet, and a bundle's name sends a file to Bundle whatever its first bytes are.
        if (StartsWith(start, "PK\x03\x04") || HasBundleName(line.path)) {
          Bundle bundle(file);
          int in_bundle = 0;
          bool opened = bundle.Open();
          // Each packet in the bundle gets a fresh reader, while the count runs on: packets of 3,
          // 0 and 4 messages give 7.
          while (opened && bundle.NextPacket()) {
            PackedMessageReader reader(bundle);
            reader.Start();
            while (reader.ReadNext() != nullptr) ++in_bundle;
          }
          // Tested after the loop, so it covers a bundle that did not open as well as trouble met
          // at a later packet. Messages counted up to then stay out of the totals.
          if (!bundle.problem().empty()) {
            report_.Warning(shown + ": bundle " + bundle.problem() +
                            ": the run sets it aside as .BAD");
            continue;
          }
          ++bundles;
          messages += in_bundle;
          report_.Line(shown + ": bundle, " + std::to_string(in_bundle) + " messages" + after);
        } else {
          // The gateway's own judgement of a listed packet's header.
          const PacketVerdict verdict =
              JudgeHeader(start, false, setup_.point, std::string_view(config_.PASSWORD));
          // Other verdicts fall through to the password test below, which has a warning of its own
          // that shows both passwords.
          if (verdict == PacketVerdict::kNotAPacket || verdict == PacketVerdict::kOtherNode) {
            report_.Warning(shown +
                            (verdict == PacketVerdict::kOtherNode ? ": a packet for another node"
                                                                  : ": no packet for the point") +
                            ": the run leaves the line");
            continue;
          }
          // A header that could not be read skips the password test, since there is nothing to
          // compare.
          if (header && !PasswordMatches(shown, *header)) continue;
          int in_packet = 0;
          PackedMessageReader reader(file);
          reader.Start();
          while (reader.ReadNext() != nullptr) ++in_packet;
          ++packets;
          messages += in_packet;
          report_.Line(shown + ": packet, " + std::to_string(in_packet) + " messages" + after);
        }
      } catch (const FatalFailure& failure) {
        // The totals are added to only after a packet or bundle has been read to its end, so a
        // failure half-way leaves them at the sum of the earlier lines. The loop then goes on with
        // the next line.
        report_.Stop(failure, "reading what the hold flow file lists");
      }
    }
    report_.Line("the flow file lists " + std::to_string(packets) + " packets and " +
                 std::to_string(bundles) + " bundles: " + std::to_string(messages) +
                 " messages in all");
  }

  // The directories the packets come from and go to: what lies there beside
  // the files the run reads, and the room left on each file system.
  void Directories() {
    report_.Section("Directories");
    // An unresolved packet gives an empty path, and a bare file name an empty parent; both become
    // ".", the station directory. "OUT/A.PKT" gives "OUT".
    const fs::path hold_path = hold_ ? fs::path(hold_->path) : fs::path();
    const fs::path outbound =
        hold_path.parent_path().empty() ? fs::path(".") : hold_path.parent_path();
    const fs::path inbound_path = inbound_ ? fs::path(inbound_->path) : fs::path();
    const fs::path inbound =
        inbound_path.parent_path().empty() ? fs::path(".") : inbound_path.parent_path();
    // Gathers the set-aside files of both directories, so that they are reported together after
    // the other findings.
    std::vector<fs::path> waiting;
    // The tests go from known files to unknown ones, and their order matters: a set-aside packet
    // still carries the point's address and would be called a stray if its header were looked at
    // first. What is left at the end and is addressed to the point is a packet the run will not
    // find.
    for (const fs::path& file : FilesIn(outbound)) {
      if (IsSetAsideName(file)) {
        waiting.push_back(file);
        continue;
      }
      // Both sides of the comparisons are made absolute and normalised, so "./OUT/A.PKT" and
      // "OUT/A.PKT" count as one file. Symbolic links are not followed for this.
      const fs::path whole = fs::absolute(file).lexically_normal();
      if (hold_ && whole == fs::absolute(hold_path).lexically_normal()) continue;
      // The name a run gives the hold packet it reads; a stopped run leaves it.
      if (UpperCase(file.filename().string()) == UpperCase(setup_.hold_claim_name)) {
        report_.Warning("the hold packet claimed by a run that stopped: ",
                        file.string() + " (the next run reads it first)");
        continue;
      }
      if (std::find(flow_listed_.begin(), flow_listed_.end(), whole) != flow_listed_.end())
        continue;
      const std::optional<PacketHeaderFacts> header = ReadPacketHeader(file);
      // Files without a packet header and packets for other nodes are no concern of this check and
      // are passed over silently.
      if (!header || !ForThePoint(*header)) continue;
      report_.Warning("a packet for the point " + std::to_string(setup_.point.net) + "/" +
                          std::to_string(setup_.point.node) + " under another name: ",
                      file.string() + " (the run reads only " +
                          UpperCase(config_.OUTBOUND + setup_.hold_packet_name) +
                          (config_.HoldFlowEnabled ? " and what the flow file lists)" : ")"));
    }
    // When both packets share a directory, the loop above has already collected its set-aside
    // files, and a second pass would list them twice.
    if (inbound != outbound) {
      for (const fs::path& file : FilesIn(inbound))
        if (IsSetAsideName(file)) waiting.push_back(file);
    }
    for (const fs::path& file : waiting) {
      std::error_code error;
      // With the error_code form a file that vanishes between listing and asking does not throw;
      // it is shown with 0 bytes.
      const auto size = fs::file_size(file, error);
      report_.Warning("set aside, waiting for the sysop: ",
                      file.string() + " (" + std::to_string(error ? 0 : size) + " bytes)");
    }
    if (waiting.empty()) report_.Line("no packet set aside as .BAD");
    // An unresolved import file gives an empty path here, which FreeSpace() turns into ".".
    FreeSpace(
        {fs::path("."), inbound, import_ ? fs::path(import_->path).parent_path() : fs::path()});
  }

  // One line per file system that a run writes to.
  void FreeSpace(const std::vector<fs::path>& places) {
    // One MiB, 1,048,576 bytes. The test is "less than", so exactly that much room brings no
    // warning.
    constexpr std::uint64_t kLittleRoom = 1024 * 1024;
    // The devices already reported. If ".", "IN" and "OUT" lie on one file system, only the first
    // gets a line, and the line names ".".
    std::vector<std::uint64_t> devices;
    for (fs::path place : places) {
      if (place.empty()) place = ".";
      const std::optional<std::uint64_t> device = DeviceOf(place);
      const std::optional<std::uint64_t> free = FreeBytes(place);
      // A place whose device or free space cannot be learned is left out without a message.
      if (!device || !free) continue;
      if (std::find(devices.begin(), devices.end(), *device) != devices.end()) continue;
      devices.push_back(*device);
      const std::string line = "free space where " + place.string() + " lies: " + SizeText(*free);
      if (*free < kLittleRoom) {
        report_.Warning(line + ": a run that fills the disk stops half-way");
      } else {
        report_.Line(line);
      }
    }
  }

  // The viewer's walk over the whole packet, reported.
  void Walk(std::string_view what, PacketWalk& walk) {
    // The result can be ignored: a file too short for a header is not whole, and the state and
    // damage list below say so.
    walk.ReadHeader();
    // The messages themselves are not needed, but the walk must run until Next() gives nothing,
    // because only then are state(), damage() and the closing bytes final. The callers go on to
    // ask the same walk.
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
    // Binary mode keeps the offsets true to the file. The walk holds only a reference to the
    // stream, so the stream must outlive it.
    std::ifstream in(file.path, std::ios::binary);
    PacketWalk walk(in);
    Walk("inbound packet", walk);
    if (walk.state() == PacketState::kWhole) return;
    // A packet that is not whole ends in one of three ways. At least a header long but without the
    // closing 00 00, it is set aside; shorter than a header, say 10 bytes, it is overwritten; with
    // the closing bytes in place it is appended to, whatever is damaged before them.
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
    // The password comes before the other tests because a mismatch means that the run reads no
    // message, so nothing further would hold. A file too short to give a header goes on to the
    // size test.
    if (const std::optional<PacketHeaderFacts> header = ReadPacketHeader(file.path)) {
      if (!PasswordMatches("hold packet", *header)) return;
    }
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
      // Asked only after ReadNext() has given null. It is this reader's judgement, and not that of
      // Walk(), that decides on the warning below.
      damaged = reader.end() == PacketEnd::kDamaged;
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "reading the hold packet");
      return;
    }
    if (damaged) {
      report_.Warning("a run passes on the " + std::to_string(messages) +
                      " messages before the damage and sets the packet aside as .BAD");
    }
    // Both ends are included: with 123 as the next number, 4 messages take 123 to 126. The sum is
    // made in 64 bits, so a counter near the top of its 32-bit range does not overflow. Without
    // messages there is no range to show.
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
    // Place() has said what there is to say about a missing list, and a failed read is reported
    // below, so callers simply return when they get nothing.
    if (!file || !file->exists) return std::nullopt;
    try {
      return ReadSettingLines(name, role);
    } catch (const FatalFailure& failure) {
      report_.Stop(failure, "reading the " + std::string(role.what));
      return std::nullopt;
    }
  }

  void UserListLines() {
    const auto lines =
        ReadList("user list", files::kUserList.name, files::kUserList.role, WhenMissing::kStops);
    if (!lines) return;
    // Built from all lines before the loop, because each sender is looked up in the list as a
    // whole and not in the line it came from.
    const UserList list = UserList::FromLines(*lines);
    int usable = 0;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::string& line = (*lines)[i];
      // Empty lines bring no warning but still count in the total: of 10 lines with 2 empty and 1
      // that cannot match, the summary says 7 usable lines of 10.
      if (line.empty()) continue;
      if (const std::optional<std::string> why = UnmatchableUserLine(line)) {
        report_.Warning("user list line " + std::to_string(i + 1) + " " +
                        report_.Quoted(line.substr(0, 80)) + " cannot match: " + *why);
        continue;
      }
      ++usable;
      // What a FidoNet sender of that name or call sign becomes.
      const std::size_t comma = line.find(',');
      // The part before the first comma is the sender: "ANN,X1ABC" gives "ANN". A line without a
      // comma is taken whole.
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
        // The control byte is tested first because it may not be plain from the text why such a
        // line is no entry. An empty line gets no warning.
        if (HasControlByte(line)) {
          report_.Warning(number + report_.Quoted(line.substr(0, 80)) +
                          " cannot match: it holds a control byte");
        } else if (!line.empty()) {
          report_.Warning(number + report_.Quoted(line.substr(0, 80)) +
                          " is no entry (NAME,NET/NODE)");
        }
        continue;
      }
      // The name is sure to be in the map, since the first pass stored it for each line that
      // RouteEntryOf() accepts.
      if (last_line[RouteNameOf(line)] != i) {
        report_.Line(number + report_.Quoted(line) +
                     " is replaced by a later line of the same name");
        continue;
      }
      // The route's address is tried out on a copy of the settings and a setup of its own, so
      // config_ and setup_ still describe the control file afterwards.
      GatewayConfig routed = config_;
      routed.BBSNET = target->address;
      routed.BBSNODE = target->node;
      PacketSetup setup;
      try {
        setup.Build(routed, clock_, loc::kRouteAddress);
      } catch (FatalFailure& failure) {
        // The exception is caught by non-const reference so that its words can be given the list
        // and line in front; Build() knows only the address. The check then goes on with the next
        // line.
        failure.plain_words = "route list " + UpperCase(files::kRouteList.name) + ", line " +
                              std::to_string(i + 1) + ": " + failure.plain_words;
        report_.Line(number, line);
        report_.Stop(failure, "sending a message to " + report_.Safe(RouteNameOf(line)));
        continue;
      }
      // Shows the net and node as Build() made them, not the text of the line, so it tells where a
      // message would really go.
      report_.Line(number + report_.Quoted(RouteNameOf(line)) + " -> " +
                   std::to_string(setup.bbs.net) + "/" + std::to_string(setup.bbs.node));
    }
  }

  void BulletinListLines() {
    const auto lines = ReadList("bulletin list", files::kBulletinList.name,
                                files::kBulletinList.role, WhenMissing::kStops);
    if (!lines) return;
    std::string names;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::string& line = (*lines)[i];
      if (HasControlByte(line)) {
        report_.Warning("bulletin list line " + std::to_string(i + 1) + " " +
                        report_.Quoted(line.substr(0, 80)) +
                        " cannot match: it holds a control byte");
        continue;
      }
      // The separator goes in front of each name but the first, so the joined text neither starts
      // nor ends with a comma.
      names += (names.empty() ? "" : ", ") + report_.Quoted(line);
    }
    report_.Line("bulletin distributions: " + (names.empty() ? std::string("none") : names));
  }

  StationReport& report_;
  platform::SystemClock clock_;
  // Default values until ControlFileAndKeys() has read the file. RouteListLines() uses it as the
  // base of its trial settings.
  GatewayConfig config_;
  PacketSetup setup_;
  // In this and the next three an empty optional means that the name did not resolve or was never
  // looked up. A file that is merely absent is present here with `exists` false.
  std::optional<ResolvedFile> inbound_;
  std::optional<ResolvedFile> hold_;
  std::optional<ResolvedFile> flow_;
  std::optional<ResolvedFile> import_;
  std::vector<fs::path> flow_listed_;  // what the flow file names, as found
  // Stays 1 unless Counter() finds a counter it can read.
  std::int32_t next_number_ = 1;
};

int Main(int argc, char** argv) {
  const std::string tail = platform::CommandTail(argc, argv);
  // The options are compared with the entire command tail, so "--help" followed by anything else
  // is taken as a control file name.
  if (tail == "--help") {
    // Passing data() alone works because kUsage views a whole string literal, which ends in a NUL.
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
