// The README's worked Debian station, its steps in their order, in a scratch
// station: the user made in a throwaway root, crashmail, fbb and the
// gateway's station from the example files, the check and a first run by
// hand, then one message each way in the order the service keeps, counted
// on both sides, and the log's statistics. Then the same with the Phone BBS
// on another machine, binkd carrying the packets on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "peers/binkd_peer.h"
#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const fs::path kExamples = TARNVEL_EXAMPLES_DIR;

// The value of `key=` in a unit file, empty when it has none.
std::string UnitSetting(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// The fields of `name`'s line in a passwd or group file, empty when none.
std::vector<std::string> AccountLine(const std::string& file, const std::string& name) {
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (!fields.empty() && fields[0] == name) return fields;
  }
  return {};
}

int CountSubject(const std::vector<FidoMessage>& messages, const std::string& subject) {
  return static_cast<int>(
      std::count_if(messages.begin(), messages.end(),
                    [&](const FidoMessage& m) { return m.subject == subject; }));
}

int CountTitle(const std::vector<FbbMessage>& messages, const std::string& title) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                        [&](const FbbMessage& m) { return m.title == title; }));
}

// Step 1: the user, from the sysusers file, in a root of the test's own;
// the service runs as that user in its home.
void MakeTheUser(const fs::path& scratch) {
  const fs::path root = scratch / "root";
  fs::create_directories(root / "etc/sysusers.d");
  fs::copy_file(kExamples / "systemd/tarnvel.sysusers", root / "etc/sysusers.d/tarnvel.conf");
  const ToolRun sysusers =
      RunTool(scratch, {PeerProgram("systemd-sysusers"), "--root=" + root.string()});
  ASSERT_EQ(sysusers.exit_status, 0) << sysusers.output;
  const std::string service = ReadBytes(kExamples / "systemd/tarnvel.service");
  const std::vector<std::string> user =
      AccountLine(ReadBytes(root / "etc/passwd"), UnitSetting(service, "User"));
  ASSERT_EQ(user.size(), 7u) << "no user " << UnitSetting(service, "User");
  EXPECT_EQ(user[5], UnitSetting(service, "WorkingDirectory")) << "its home";
  EXPECT_THAT(AccountLine(ReadBytes(root / "etc/group"), UnitSetting(service, "Group")),
              Not(IsEmpty()))
      << "no group " << UnitSetting(service, "Group");
}

// Step 4: the example station, its sample messages removed, the Debian
// control file in its place, with `lines` of it replaced as the README
// says for binkd.
fs::path MakeTheStation(const fs::path& station, const Crashmail& crashmail, const Fbb& fbb,
                        const std::vector<std::pair<std::string, std::string>>& lines = {}) {
  fs::copy(kExamples / "station", station, fs::copy_options::recursive);
  fs::remove(station / "EXPORT.TXT");
  for (const auto& entry : fs::directory_iterator(station / "fido/out")) {
    if (entry.path().extension() == ".hut") fs::remove(entry.path());
  }
  std::string control = ExampleFile("qrelay.ctl", {{"@CRASHMAIL@", crashmail.root().string()},
                                                   {"@EXPORT@", fbb.ForwardFile().string()},
                                                   {"@IMPORT@", fbb.ImportFile().string()}});
  for (const auto& [line, replacement] : lines) {
    const std::size_t at = control.find("\r\n" + line + "\r\n");
    if (at == std::string::npos) throw std::runtime_error("qrelay.ctl has no line " + line);
    control.replace(at + 2, line.size(), replacement);
  }
  WriteBytes(station / "qrelay.ctl", control);
  return station;
}

// The check says the station would run cleanly, and a first run by hand.
void CheckAndRunByHand(const fs::path& station) {
  const ToolRun check = RunTool(station, {TARNVEL_CHECK_BINARY}, {{"TZ", "UTC"}});
  EXPECT_EQ(check.exit_status, 0) << check.output;
  EXPECT_THAT(check.output, HasSubstr("the station would run cleanly")) << check.output;
  const ToolRun first = RunGateway(station);
  ASSERT_EQ(first.exit_status, 0) << first.output;
}

// Mail on both sides: a radio user's bulletin, which fbb forwards into the
// gateway's export file, and a FidoNet user's echomail, which crashmail
// packs for the point.
void PostOnBothSides(Fbb& fbb, Crashmail& crashmail) {
  WriteBytes(fbb.ImportFile(),
             "SB ALL @ WW < XX3CD\r\nClub news\r\nThe club meets on Friday.\r\n/EX\r\n");
  fbb.Import();
  fbb.Export();
  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", "All @ WW", "AREA",
                   "PACKET", "ORIGIN", "Phone BBS", "SUBJECT", "Sked on Sunday"},
                  "See you on 145.500.\n");
  crashmail.TossWritten();
}

// Each message once on the other side, beside the one posted there; nothing
// set aside, nothing echoed back.
void ExpectOneMessageEachWay(const Crashmail& crashmail, const Fbb& fbb, const std::string& toss) {
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << toss;
  EXPECT_THAT(crashmail.Area("bad"), IsEmpty()) << toss;
  const std::vector<FidoMessage> area = crashmail.Area("packet");
  EXPECT_EQ(area.size(), 2u) << toss;
  EXPECT_EQ(CountSubject(area, "Club news"), 1) << toss;
  EXPECT_EQ(CountSubject(area, "Sked on Sunday"), 1) << toss;
  EXPECT_FALSE(fs::exists(crashmail.Outbound() / "00030069.hlo")) << toss;
  EXPECT_FALSE(fs::exists(crashmail.Outbound() / "00030069.hut")) << toss;
  // In fbb's base as John Smith's call, a bulletin of the gateway's BID, not
  // queued back to the gateway.
  const std::vector<FbbMessage> base = fbb.Messages();
  EXPECT_EQ(base.size(), 2u) << fbb.LastOutput();
  EXPECT_EQ(CountTitle(base, "Club news"), 1);
  ASSERT_EQ(CountTitle(base, "Sked on Sunday"), 1) << fbb.LastOutput();
  for (const FbbMessage& message : base) {
    if (message.title != "Sked on Sunday") continue;
    EXPECT_EQ(message.from, "XX2AB");
    EXPECT_EQ(message.type, 'B');
    EXPECT_EQ(message.bid, "1_XX0GW");
    EXPECT_FALSE(message.queued_for_gateway);
  }
}

// Step 6: the log's statistics, nothing waiting for the sysop.
void ExpectNothingWaits(const fs::path& station) {
  const ToolRun stats = RunTool(station, {TARNVEL_STATS_BINARY});
  EXPECT_EQ(stats.exit_status, 0) << stats.output;
  EXPECT_THAT(stats.output, HasSubstr("ended normally")) << stats.output;
}

TEST(WorkedStation, TheReadmeStepsCarryOneMessageEachWay) {
  PeerScratch scratch;
  MakeTheUser(scratch.path());
  // Steps 2 and 3: crashmail and fbb with their example files.
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = MakeTheStation(scratch.path() / "station", crashmail, fbb);
  CheckAndRunByHand(station);

  PostOnBothSides(fbb, crashmail);
  // Step 5, the service's order: crashmail has packed, the gateway runs,
  // crashmail tosses the inbound, and fbb takes its import file.
  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string toss = crashmail.Toss();
  fbb.Import();
  ExpectOneMessageEachWay(crashmail, fbb, toss);
  ExpectNothingWaits(station);
}

TEST(WorkedStation, ThePhoneBbsOnAnotherMachineThroughBinkd) {
  PeerScratch scratch;
  MakeTheUser(scratch.path());
  // The gateway's binkd with the example binkd.cfg and its hook; crashmail,
  // on the other machine, tosses from and packs into its binkd's folders.
  BinkdLink link(scratch.path() / "binkd");
  Crashmail crashmail(scratch.path() / "crashmail");
  for (const fs::path& folder : {link.Outbound("bbs"), link.Inbound("bbs")}) fs::remove(folder);
  fs::create_directory_symlink(crashmail.Outbound(), link.Outbound("bbs"));
  fs::create_directory_symlink(crashmail.Inbound(), link.Inbound("bbs"));
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station =
      MakeTheStation(scratch.path() / "station", crashmail, fbb,
                     {{"INBOUND=" + crashmail.Inbound().string() + "/", "INBOUND=fido/in/"},
                      {"OUTBOUND=" + crashmail.Outbound().string() + "/",
                       "OUTBOUND=" + link.FlowFile().parent_path().string() + "/"}});
  CheckAndRunByHand(station);

  PostOnBothSides(fbb, crashmail);
  // The run, its packet handed to binkd (the service's ExecStartPost=),
  // binkd's session, crashmail's toss over there, the next run and fbb.
  ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const ToolRun hand =
      RunTool(station, {(kExamples / "debian/tarnvel-hand-packet").string(), "fido/in/00030064.PKT",
                        link.Outbound("gateway").string()});
  ASSERT_EQ(hand.exit_status, 0) << hand.output;
  const std::string session = link.Session();
  EXPECT_THAT(session, HasSubstr("done")) << session;
  ASSERT_TRUE(fs::exists(link.FlowFile())) << link.Log("gateway");
  const std::string toss = crashmail.Toss();
  run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  fbb.Import();

  ExpectOneMessageEachWay(crashmail, fbb, toss);
  EXPECT_THAT(link.Received("gateway"), IsEmpty()) << "read and deleted";
  EXPECT_FALSE(fs::exists(link.FlowFile())) << run.output;
  ExpectNothingWaits(station);
}

}  // namespace
}  // namespace tarnvel::peers
