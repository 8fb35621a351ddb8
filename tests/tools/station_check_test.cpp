// tarnvel-check on the example station and on stations broken the ways a
// sysop breaks them. Where the gateway would stop, the check exits with the
// code the gateway itself stops with on a copy of the same station; and the
// check never changes a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "support/station.h"
#include "tools/tool_run.h"

namespace tarnvel::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh scratch copy of the example station, which a test may then break in one
// chosen way. The check tool runs in that copy as a separate process, and the tests judge it by
// its exit status and by text found in its output. Most tests change the copy before the check
// runs; those that also prove it changes nothing take a snapshot after the change and compare it
// after the check. The two tables of broken stations differ in one step: only rows where the run
// would stop go through the gateway too.
void CopyExample(const fs::path& to) {
  // The target directory may exist, and the example's contents then land directly in it. No
  // overwrite option is given, so a file already there under the same name makes the copy throw:
  // copy first, then change.
  fs::copy(SourceDir() / "examples/station", to, fs::copy_options::recursive);
}

// Every file of a directory tree with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Keyed by the path relative to the root, so snapshots compare equal whatever order the
  // directory iterator yields. Times and permissions are not recorded.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Directories get an entry too, so an empty directory created or removed shows up as a
    // difference.
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : std::string("<dir>");
  }
  return files;
}

// Drops every CR, not only those before an LF, so "A\r\nB\r\n" becomes "A\nB\n".
std::string WithLfOnly(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// One row of a table: a fault put into a copy of the example station and what the check must say
// about it.
struct BrokenStation {
  std::string name;
  std::function<void(const ScratchDir&)> change;
  // Handed to RunTool in place of its default map, so a row with an empty map does not get the
  // default LC_ALL=C.
  std::map<std::string, std::string> environment;
  int status;         // of the check
  std::string shown;  // a line of its report
};

TEST(StationCheckTest, PassesTheExampleStationAndChangesNothing) {
  ScratchDir dir;
  CopyExample(dir.path());
  const auto before = Snapshot(dir.path());
  const RunResult run = RunTool(CheckBinary(), dir.path(), {});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(Snapshot(dir.path()), before);
  // Most of these strings end in a newline, so extra text at the end of such a line fails the test
  // as well as a missing line.
  for (const char* line :
       {"  BBSNET=3\n", "  ORIGIN=CLUB GATEWAY\n", "  LOG=   (set: the activity log is on)\n",
        "  counter QRELAY.BID -> qrelay.bid (not there: would be created)\n",
        "  hold packet FIDO\\OUT\\00030069.HUT -> fido/out/00030069.hut (765 bytes, matched "
        "without "
        "regard to case)\n",
        "  import file MAIL.IN -> MAIL.IN (not there: would be created)\n",
        "  hold packet: whole, 5 messages\n", "  its messages would be numbered 1 to 5\n",
        "  user \"mary jones\" -> call sign \"XX3CD\"\n",
        "  route list line 1 \"PAT DOE\" -> 4/300\n", "  no packet set aside as .BAD\n",
        "  free space where . lies: ", "  the station would run cleanly\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  // Warnings carry a single "!". A line marked "!!" for something that stops the run does not
  // contain this pattern; the exit status of 0 expected above rules that case out.
  EXPECT_EQ(run.out.find(" ! "), std::string::npos) << run.out;
}

// A run holds the station's run lock: the check says so, and takes no lock
// itself, which could turn away a run starting at that moment.
TEST(StationCheckTest, NamesARunAtWorkAndLeavesItsLockAlone) {
  ScratchDir dir;
  CopyExample(dir.path());
  // The file is created if needed, but no pid is written into it: the pid expected below has to
  // come from whoever holds the lock, which is this test process.
  const int lock = ::open((dir / "qrelay.run").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  // LOCK_NB makes the call fail at once instead of hanging the test if the lock is already held.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const RunResult run = RunTool(CheckBinary(), dir.path(), {});
  EXPECT_NE(
      run.out.find("a run is active in this station (pid " + std::to_string(::getpid()) + ")"),
      std::string::npos)
      << run.out;
  ::close(lock);
  // Closing the descriptor released the lock but left qrelay.run in place, so the file being there
  // must not count as an active run.
  const RunResult idle = RunTool(CheckBinary(), dir.path(), {});
  EXPECT_EQ(idle.out.find("a run is active"), std::string::npos) << idle.out;
}

TEST(StationCheckTest, FindsWhatWouldStopTheRunWithTheGatewaysOwnCode) {
  // The expected status is a run-time error code and depends on the step that fails. A missing
  // file gives 53 and a missing directory 76, while 5 appears both for a bad password in the
  // control file and for a negative point address.
  const BrokenStation rows[] = {
      {"unmapped drive",
       [](const ScratchDir& d) {
         // The count of 16 is the length of "DIRIN=EXPORT.TXT"; the other replacements count their
         // old text the same way. If the example no longer holds that text, find returns npos and
         // replace throws, so the row cannot pass by testing an unbroken station.
         std::string ctl = d.Read("qrelay.ctl");
         ctl.replace(ctl.find("DIRIN=EXPORT.TXT"), 16, "DIRIN=C:\\FBB\\EXPORT.TXT");
         d.Write("qrelay.ctl", ctl);
       },
       {},
       53,
       "(drive C: is not mapped; set TARNVEL_DRIVE_C)"},
      {"missing user list",
       [](const ScratchDir& d) { fs::remove(d / "qrelay.usr"); },
       {},
       53,
       "  !! opening the user list: Error 53  at pgm-ctr: 60: cannot open user list QRELAY.USR: "
       "file not found"},
      {"password too long and no user list",
       [](const ScratchDir& d) {
         // Two faults at once settle the order: the nine-letter password fails while the control
         // file is read, so the status is 5 and not the 53 of the missing user list.
         d.Write("qrelay.ctl", d.Read("qrelay.ctl") + "PASSWORD=TOOLONGPW\r\n");
         fs::remove(d / "qrelay.usr");
       },
       {},
       5,
       "  !! reading the control file: Error 5  at pgm-ctr: 250"},
      {"export file in a missing directory",
       [](const ScratchDir& d) {
         std::string ctl = d.Read("qrelay.ctl");
         // The station has no FBB directory, so the path fails before the file name matters: 76,
         // path not found, instead of 53.
         ctl.replace(ctl.find("DIRIN=EXPORT.TXT"), 16, "DIRIN=FBB\\EXPORT.TXT");
         d.Write("qrelay.ctl", ctl);
       },
       {},
       76,
       "  !! opening the export file: Error 76  at pgm-ctr: 50: cannot open export file "
       "FBB\\EXPORT.TXT: path not found"},
      {"route address out of range",
       [](const ScratchDir& d) { d.Write("qrelay.lst", "Pat Doe,4/40000\r\n"); },
       {},
       6,
       "  !! sending a message to PAT DOE: Error 6  at pgm-ctr: 223: route list QRELAY.LST, line "
       "1: "
       "BBSNODE= 40000 is too large for a 16-bit address (0 to 32767)"},
      {"missing inbound directory",
       [](const ScratchDir& d) { fs::remove_all(d / "fido/in"); },
       {},
       76,
       "  !! opening the inbound packet: Error 76  at pgm-ctr: 40"},
      {"point address negative",
       [](const ScratchDir& d) {
         // The negative number gets through the reading of the control file and fails only when
         // the packet header is built.
         std::string ctl = d.Read("qrelay.ctl");
         ctl.replace(ctl.find("POINTNODE=105"), 13, "POINTNODE=-5");
         d.Write("qrelay.ctl", ctl);
       },
       {},
       5,
       "  !! building the packet header: Error 5  at pgm-ctr: 211"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    CopyExample(dir.path());
    row.change(dir);
    // Taken after the change, so only what the check itself does can make a difference.
    const auto before = Snapshot(dir.path());
    const RunResult check = RunTool(CheckBinary(), dir.path(), {}, row.environment);
    EXPECT_EQ(check.exit_status, row.status) << check.out;
    EXPECT_NE(check.out.find(row.shown), std::string::npos) << check.out;
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_TRUE(OnlyPrintable(check.out)) << Hex(check.out);

    // The gateway on the same station stops with that code.
    ScratchDir copy;
    // The gateway writes to its station, so it gets its own copy, made from the broken station the
    // check has just left unchanged.
    fs::copy(dir.path(), copy.path(), fs::copy_options::recursive);
    EXPECT_EQ(RunGateway(copy.path(), {}, row.environment).exit_status, row.status);
  }
}

TEST(StationCheckTest, WarnsOfWhatTheRunWouldGetWrongWithoutStopping) {
  // These stations would still run to the end, so a warning gives status 1. The interrupted run's
  // claim on the export file is the one row with 0: it is reported, but not as a warning, unlike
  // the claimed hold packet.
  const BrokenStation rows[] = {
      {"control bytes in the lists",
       [](const ScratchDir& d) {
         // The tab joins two users into one line, hence "0 usable lines of 1". Control bytes are
         // shown in caret form, the byte with bit 0x40 flipped: tab 0x09 as ^I, 0x1B as ^[ and
         // 0x7F as ^?.
         d.Write("qrelay.usr", "John Smith,XX2AB\tmary jones,XX3CD\r\n");
         d.Write("qrelay.lst", "PAT DOE,4/300\x1b\r\n");
         d.Write("qrelay.bbs", "WW\r\nEU\x7f\r\n");
       },
       {},
       1,
       "  ! user list line 1 \"John Smith,XX2AB^Imary jones,XX3CD\" cannot match: it holds a "
       "control byte, which no send line may carry\n"
       "  user list: 0 usable lines of 1\n"
       "  route list QRELAY.LST -> qrelay.lst (16 bytes)\n"
       "  ! route list line 1 \"PAT DOE,4/300^[\" cannot match: it holds a control byte\n"
       "  bulletin list QRELAY.BBS -> qrelay.bbs (9 bytes)\n"
       "  ! bulletin list line 2 \"EU^?\" cannot match: it holds a control byte\n"
       "  bulletin distributions: \"WW\"\n"},
      {"LF-only export file",
       [](const ScratchDir& d) { d.Write("EXPORT.TXT", WithLfOnly(d.Read("EXPORT.TXT"))); },
       {},
       1,
       "  ! the export file has 20 LF-only line ends (and 0 CR): the gateway ends its lines at CR "
       "only, so its messages run together and go to QRELAY.REJ\n"},
      {"user lines that cannot match",
       [](const ScratchDir& d) {
         d.Write("qrelay.usr",
                 d.Read("qrelay.usr") + ",XX9ZZ\r\nAB\r\nKim Lee,\r\n Kim Lee,XX5MN\r\n");
       },
       {},
       1,
       "  ! user list line 5 \"AB\" cannot match: too short for a call sign (at least 3 "
       "characters)"},
      {"damaged hold packet",
       [](const ScratchDir& d) {
         // Message 2 starts at offset 298, so a cut at 400 leaves 102 bytes of it and loses the
         // NUL that ends its text.
         d.Write("fido/out/00030069.hut", d.Read("fido/out/00030069.hut").substr(0, 400));
       },
       {},
       1,
       "  hold packet: damaged at offset 400: message 2 at offset 298 cut short: its text has no "
       "closing NUL"},
      {"misspelt key",
       [](const ScratchDir& d) {
         std::string ctl = d.Read("qrelay.ctl");
         ctl.replace(ctl.find("POINTNODE=105"), 13, "POINTNOD=105");
         d.Write("qrelay.ctl", ctl);
       },
       {},
       1,
       "  ! POINTNODE= is not set: the gateway uses address 0"},
      {"hold packet under another name",
       [](const ScratchDir& d) {
         // The name is the point's address in hex: net 3 is 0003 and node 105 is 0069. The new
         // extension leaves that part alone, so the check can still tell whom the packet is for.
         fs::rename(d / "fido/out/00030069.hut", d / "fido/out/00030069.cut");
       },
       {},
       1,
       "  hold packet: none, nothing for the packet BBS\n"
       "\n"
       "Directories\n"
       "  ! a packet for the point 3/105 under another name: fido/out/00030069.cut (the run reads "
       "only FIDO\\OUT\\00030069.HUT)\n"},
      {"hold packet claimed by a run that stopped",
       [](const ScratchDir& d) {
         fs::rename(d / "fido/out/00030069.hut", d / "fido/out/00030069.CLM");
       },
       {},
       1,
       "Directories\n"
       "  ! the hold packet claimed by a run that stopped: fido/out/00030069.CLM (the next run "
       "reads it first)\n"},
      {"password mismatch",
       [](const ScratchDir& d) {
         d.Write("qrelay.ctl", d.Read("qrelay.ctl") + "PASSWORD=Secret\r\n");
       },
       {},
       1,
       "  ! hold packet: password mismatch (its field holds \"\", PASSWORD= is \"SECRET\"): the "
       "run "
       "sets it aside unread as .BAD\n"},
      {"packets set aside",
       [](const ScratchDir& d) {
         // The count goes to the string constructor because a literal would end at its first NUL.
         // The second file shows that a numbered extension in lower case counts as set aside too.
         d.Write("fido/in/00030064.BAD", std::string(59, '\0'));
         d.Write("fido/out/00030069.b01", "x");
       },
       {},
       1,
       "  ! set aside, waiting for the sysop: fido/out/00030069.b01 (1 bytes)\n"
       "  ! set aside, waiting for the sysop: fido/in/00030064.BAD (59 bytes)\n"},
      {"fbb's lock left by a program that died",
       [](const ScratchDir& d) {
         // The lock is empty, so its age alone marks it as left behind: two hours back gives the
         // 120 minutes in the report.
         d.Write("EXPORT.lck", "");
         // Against the machine's clock, which the check reads as it is.
         fs::last_write_time(d / "EXPORT.lck",
                             fs::file_time_type::clock::now() - std::chrono::hours(2));
       },
       {},
       1,
       "  ! fbb's lock EXPORT.LCK is 120 minutes old: left by a program that died; the next run "
       "takes it over\n"},
      {"a claim an interrupted run left",
       [](const ScratchDir& d) { fs::rename(d / "EXPORT.TXT", d / "EXPORT.CLM"); },
       {},
       0,
       "  export file claimed by an interrupted run: EXPORT.CLM, "},
      {"setting line with blanks",
       [](const ScratchDir& d) {
         // The appended line is number 27 because the example control file has 26 lines; a line
         // added to the example changes the expected text.
         d.Write("qrelay.ctl", d.Read("qrelay.ctl") + "ORIGIN = Club\r\n");
       },
       {},
       1,
       "  ! line 27 sets no key (KEY=value, no blanks): ORIGIN = Club"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    CopyExample(dir.path());
    row.change(dir);
    const auto before = Snapshot(dir.path());
    const RunResult check = RunTool(CheckBinary(), dir.path(), {}, row.environment);
    EXPECT_EQ(check.exit_status, row.status) << check.out;
    EXPECT_NE(check.out.find(row.shown), std::string::npos) << check.out;
    EXPECT_EQ(Snapshot(dir.path()), before);
    // The run never creates a hold packet: the Phone BBS does.
    EXPECT_EQ(check.out.find(".HUT (not there: would be created)"), std::string::npos);
  }
}

TEST(StationCheckTest, ReadsSettingsFilesWithLfLineEndsAsTheGatewayDoes) {
  ScratchDir dir;
  CopyExample(dir.path());
  // Only the settings files are converted. The export file keeps its CR LF ends, since with LF
  // alone it would bring a warning and status 1.
  for (const char* name : {"qrelay.ctl", "qrelay.usr", "qrelay.lst", "qrelay.bbs"})
    dir.Write(name, WithLfOnly(dir.Read(name)));
  const RunResult run = RunTool(CheckBinary(), dir.path(), {});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  for (const char* line :
       {"  BBSNET=3\n", "  MYCALL=XX0GW\n", "  user \"mary jones\" -> call sign \"XX3CD\"\n",
        "  user list: 3 usable lines of 3\n", "  route list line 1 \"PAT DOE\" -> 4/300\n",
        "  bulletin distributions: \"WW\", \"EU\"\n", "  the station would run cleanly\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  EXPECT_EQ(run.out.find(" ! "), std::string::npos) << run.out;
}

TEST(StationCheckTest, ListsWhatTheHoldFlowFileWouldHandOver) {
  ScratchDir dir;
  CopyExample(dir.path());
  dir.Write("qrelay.ctl", dir.Read("qrelay.ctl") + "HOLDFLOW=YES\r\n");
  // A copy of the hold packet, so the flow file's total is that packet's 5 messages.
  dir.Write("fido/out/echo.pkt", dir.Read("fido/out/00030069.hut"));
  dir.Write("fido/out/00030069.hlo",
            "^fido/out/echo.pkt\r\n~fido/out/sent.pkt\n!a comment\r\nfido/out/gone.pkt\r\n"
            "#qrelay.usr\r\n");
  const RunResult run = RunTool(CheckBinary(), dir.path(), {});
  EXPECT_EQ(run.exit_status, 1) << run.out;
  // One unbroken block is searched for, so an extra line between these, such as one about the
  // comment, would fail the test.
  EXPECT_NE(
      run.out.find(
          "  flow line 1 fido/out/echo.pkt -> fido/out/echo.pkt: packet, 5 messages, deleted "
          "once read\n"
          "  flow line 2 already sent: passed over\n"
          "  ! flow line 4 \"fido/out/gone.pkt\" names no file: the run passes the line over\n"
          "  ! flow line 5 qrelay.usr -> qrelay.usr: no packet for the point: the run leaves the "
          "line\n"
          "  the flow file lists 1 packets and 0 bundles: 5 messages in all\n"),
      std::string::npos)
      << run.out;
  // The listed packet is no packet "under another name".
  EXPECT_EQ(run.out.find("under another name"), std::string::npos) << run.out;
}

TEST(StationCheckTest, ShowsMappedDrivesCaseMatchesAndTheNextBid) {
  ScratchDir dir;
  CopyExample(dir.path());
  fs::create_directories(dir / "dos/fbb");
  // Directory and file are lower case while the control file says C:\FBB\EXPORT.TXT, so both parts
  // of the path have to be matched without regard to case.
  fs::rename(dir / "EXPORT.TXT", dir / "dos/fbb/export.txt");
  std::string ctl = dir.Read("qrelay.ctl");
  ctl.replace(ctl.find("DIRIN=EXPORT.TXT"), 16, "DIRIN=C:\\FBB\\EXPORT.TXT");
  ctl.replace(ctl.find("DIROUT=MAIL.IN"), 14, "DIROUT=C:\\FBB\\MAIL.IN");
  dir.Write("qrelay.ctl", ctl);
  // The counter holds the next number to give, not the last one used: the five waiting messages
  // get 41 to 45. The BID drops the leading zeros and adds the gateway's call sign.
  dir.Write("qrelay.bid", "000041");
  const std::string drive = (dir / "dos").string();
  const RunResult run = RunTool(CheckBinary(), dir.path(), {"qrelay.ctl"},
                                {{"LC_ALL", "C"}, {"TARNVEL_DRIVE_C", drive}});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  // The elements of a braced list in a range-for must share one type. The first two are strings
  // through the +, so the plain literals are wrapped in std::string to match.
  for (const std::string& line :
       {"  export file C:\\FBB\\EXPORT.TXT -> " + drive +
            "/fbb/export.txt (593 bytes, matched without "
            "regard to case)\n",
        "  import file C:\\FBB\\MAIL.IN -> " + drive +
            "/fbb/MAIL.IN (not there: would be created)\n",
        std::string("  counter reads 000041\n"),
        std::string(
            "  the next message from the Phone BBS gets Msg/BID# 41; a bulletin gets the BID "
            "41_XX0GW\n"),
        std::string("  its messages would be numbered 41 to 45\n")}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
}

TEST(StationCheckTest, HostileBytesInTheStationFilesAreShownSafely) {
  ScratchDir dir;
  CopyExample(dir.path());
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and the C of "Club" is one.
  dir.Write("qrelay.ctl", dir.Read("qrelay.ctl") +
                              "ORIGIN=\x1b[2J\x9b"
                              "Club\r\n");
  dir.Write("qrelay.usr", "John \x1b]0;x\x07Smith,XX2AB\r\n");
  const RunResult run = RunTool(CheckBinary(), dir.path(), {});
  // OnlyPrintable refuses bytes from 0x7F up as well as control bytes, so 0x9B has to appear
  // spelled out as \x9B, and the escape byte as ^[.
  EXPECT_TRUE(OnlyPrintable(run.out)) << Hex(run.out);
  EXPECT_NE(run.out.find("  ORIGIN=^[[2J\\x9BCLUB\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tarnvel::testing
