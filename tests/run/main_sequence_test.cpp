// Black-box runs of the built program: the start of a run and its failures.

#include "run/main_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "support/station.h"

namespace tarnvel {
namespace {

using testing::RunGateway;
using testing::ScratchDir;
namespace fs = std::filesystem;

// The exact bytes a run puts on standard output first: clear the screen, set bright white on
// black, then the title lines. The name must be passed in upper case, as the program shows it.
std::string Banner(const std::string& shown_name) {
  return "\x1b[2J\x1b[1;37;40m"
         "Tarnvel v1.05  RELEASE VERSION\r\n"
         "Gateway software by the Tarnvel developers\r\n"
         "Only LICENSED Amateur Radio Operators use is allowed\r\n"
         "Using configuration file - " +
         shown_name + "\r\n";
}

// compare clamps the length to the text, so a text shorter than the prefix gives false and does
// not throw.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Only leading blanks are dropped. Blanks inside or at the end stay part of the name, and a
// leading tab is not a blank here.
TEST(CommandTail, LeadingBlanksGoTheRestIsTheName) {
  EXPECT_EQ(ControlFileNameOf(""), "");
  EXPECT_EQ(ControlFileNameOf("   "), "");
  EXPECT_EQ(ControlFileNameOf("  my.ctl"), "my.ctl");
  EXPECT_EQ(ControlFileNameOf("my ctl "), "my ctl ");
  EXPECT_EQ(ControlFileNameOf("\tmy.ctl"), "\tmy.ctl");
}

TEST(MainSequence, BannerNamesTheControlFileAsTyped) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    std::string shown;
  };
  // Several arguments are joined with one blank into a single name, so "two" and "words.ctl" open
  // "two words.ctl". The banner shows the name in upper case although the file on disk is in lower
  // case.
  const Row rows[] = {
      {{}, "qrelay.ctl", "QRELAY.CTL"},
      {{"  my.ctl"}, "my.ctl", "MY.CTL"},
      {{"two", "words.ctl"}, "two words.ctl", "TWO WORDS.CTL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    ScratchDir dir;
    // Neither EXPORT.TXT nor MAIL.IN exists here, and the run still has to end with status 0.
    dir.Write(row.file, "' nothing to do\r\nDIRIN=EXPORT.TXT\r\nDIROUT=MAIL.IN\r\n");
    const auto result = RunGateway(dir.path(), row.args);
    EXPECT_TRUE(StartsWith(result.out, Banner(row.shown))) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(MainSequence, MissingControlFileReportsAfterTheBanner) {
  ScratchDir dir;
  const auto result = RunGateway(dir.path());
  EXPECT_EQ(result.out, Banner("QRELAY.CTL"));
  EXPECT_EQ(
      result.err,
      "\r\nError 53  at pgm-ctr: 20 \r\ncannot open control file QRELAY.CTL: file not found\r\n");
  EXPECT_EQ(result.exit_status, 53);
  // The run lock and the counter come before the control file is opened, so even this failed run
  // leaves both behind, the counter at its starting value.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"qrelay.bid", "qrelay.run"}));
  EXPECT_EQ(dir.Read("qrelay.bid"), "000001");
}

// Every file below the station with its bytes and time of change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const ScratchDir& dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    // The time of change is kept beside the bytes so that a file rewritten with the same content
    // still counts as touched.
    files[name] = {dir.Read(name), entry.last_write_time()};
  }
  return files;
}

// The test holds the station's run lock as a run does.
class HeldRunLock {
 public:
  // A flock belongs to the open file, not to the path, so the program's own open of qrelay.run is
  // refused the lock while this descriptor lives. LOCK_NB makes a lock held elsewhere fail the
  // check at once where it would otherwise hang the test.
  HeldRunLock(const ScratchDir& dir, const std::string& pid_text)
      : fd_(::open((dir / "qrelay.run").c_str(), O_RDWR | O_CREAT, 0644)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::pwrite(fd_, pid_text.data(), pid_text.size(), 0),
              static_cast<ssize_t>(pid_text.size()));
  }
  ~HeldRunLock() { Release(); }
  // Closing the descriptor gives the lock up. Setting fd_ to -1 lets the destructor run after an
  // early Release without closing a number that may by then belong to another file.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// One whole message, ended by /EX. A run that gets through it removes EXPORT.TXT, which the tests
// below take as the sign that the work was done.
constexpr const char* kOneExportMessage =
    "SP XX2AB @ XX1BBS < XX7GH $1001_XX1BBS\r\nClub news\r\n"
    "R:921221/1000Z @:XX1BBS.#TST.XX.EU\r\n\r\nHello\r\n/EX\r\n";

TEST(MainSequence, ARunFindingTheStationHeldTouchesNothingAndSaysWho) {
  struct Row {
    const char* what;
    std::string pid_text;  // what the holder wrote in the lock file
    std::string shown;     // the pid the line names
  };
  // The test process holds the lock, so its own pid is that of a living process and can be named.
  const std::string own = std::to_string(::getpid());
  // The lock decides whether the station is busy; the text in the file only serves the message. An
  // empty text or a pid with no living process is shown as "unknown", yet the run is refused all
  // the same.
  const Row rows[] = {
      {"the holder's pid", own + "\n", own},
      {"a pid being written", "", "unknown"},
      {"the pid of a run that ended", "999999999\n", "unknown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    testing::WritePointStation(dir, "WW\r\n", "");
    dir.Write("EXPORT.TXT", kOneExportMessage);
    HeldRunLock held(dir, row.pid_text);
    // Taken after the lock file is written, so its bytes and time belong to the state that must
    // not change.
    const auto before = Snapshot(dir);
    const auto result = RunGateway(dir.path());
    EXPECT_EQ(result.exit_status, 55);
    // Empty output means that the refusal comes before the banner.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "another run is active in this station (pid " + row.shown + ")\r\n");
    EXPECT_EQ(Snapshot(dir), before);

    // With the lock gone the same station runs through, which shows that the refused run left the
    // message to be handled.
    held.Release();
    const auto next = RunGateway(dir.path());
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
    // The new run has put its own pid in the file: digits, then one line feed. For "4242\n" the
    // first character that is no digit is at position 4, which is size 5 minus 1.
    const std::string pid = dir.Read("qrelay.run");
    EXPECT_TRUE(pid.size() > 1 && pid.back() == '\n' &&
                pid.find_first_not_of("0123456789") == pid.size() - 1)
        << pid;
  }
}

TEST(MainSequence, ALockLeftByAKilledRunIsNoLock) {
  // The kernel dropped the flock with the killed run; its pid stays in the file.
  ScratchDir dir;
  testing::WritePointStation(dir, "WW\r\n", "");
  dir.Write("EXPORT.TXT", kOneExportMessage);
  dir.Write("qrelay.run", "999999999\n");
  const auto result = RunGateway(dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(dir.Exists("EXPORT.TXT"));
  // The old pid must be gone, since a later run would otherwise report the wrong holder.
  EXPECT_NE(dir.Read("qrelay.run"), "999999999\n");
}

// Each row breaks one step of the start and expects that step's code as exit status. banner_shown
// also fixes the order: the run lock and the counter are opened before the banner, the control
// file and the log after it.
TEST(MainSequence, FailuresOfTheStartUpSteps) {
  struct Row {
    const char* what;
    std::function<void(const ScratchDir&)> prepare;
    std::vector<std::string> args;
    int code;
    bool banner_shown;
    const char* words;
  };
  // A directory bearing the file's name makes the open fail with "access denied", code 75. For the
  // net and node numbers the limit is the signed 16-bit range, so 40000 is beyond 32767 and gives
  // code 6, while a negative value gives code 5.
  const Row rows[] = {
      {"control file directory missing",
       [](const ScratchDir&) {},
       {"NODIR\\X.CTL"},
       76,
       true,
       "cannot open control file NODIR\\X.CTL: path not found"},
      {"counter file cannot be opened",
       [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "qrelay.bid"); },
       {},
       75,
       false,
       "cannot open counter file QRELAY.BID: access denied"},
      {"run lock cannot be opened",
       [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "qrelay.run"); },
       {},
       75,
       false,
       "cannot open run lock QRELAY.RUN: access denied"},
      {"log cannot be created",
       [](const ScratchDir& dir) {
         // The control file has to ask for the log, or qrelay.log would not be opened and the
         // directory in its place would do no harm.
         dir.Write("qrelay.ctl", "LOG=\r\n");
         std::filesystem::create_directory(dir / "qrelay.log");
       },
       {},
       75,
       true,
       "cannot open activity log QRELAY.LOG: access denied"},
      {"negative net",
       [](const ScratchDir& dir) { dir.Write("qrelay.ctl", "BBSNET=-1\r\n"); },
       {},
       5,
       true,
       "BBSNET= -1 is negative"},
      {"net beyond 16 bits",
       [](const ScratchDir& dir) { dir.Write("qrelay.ctl", "POINTNODE=40000\r\n"); },
       {},
       6,
       true,
       "POINTNODE= 40000 is too large"},
      {"unmapped drive",
       [](const ScratchDir&) {},
       {"D:\\QRELAY.CTL"},
       53,
       true,
       "drive D: is not mapped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    row.prepare(dir);
    // The drive variable is passed with an empty text, which counts as no mapping. Only the row
    // that names drive D: depends on it.
    const auto result = RunGateway(dir.path(), row.args, {{"TARNVEL_DRIVE_D", ""}});
    EXPECT_EQ(result.exit_status, row.code);
    EXPECT_EQ(StartsWith(result.out, "\x1b[2J"), row.banner_shown) << result.out;
    // The number after "pgm-ctr:" is left out of the comparison, so these rows do not fix the
    // location.
    EXPECT_NE(result.err.find("Error " + std::to_string(row.code) + "  at pgm-ctr:"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(row.words), std::string::npos) << result.err;
  }
}

TEST(MainSequence, StartLineAndDriveMappedControlFile) {
  // Drive C: stands for the scratch directory, and the rest of the DOS path is matched without
  // regard to case: \STATION\QRELAY.CTL finds station/Qrelay.Ctl. The log goes to the directory
  // the run started in, not to the one of the control file.
  ScratchDir dir;
  dir.Write("station/Qrelay.Ctl", "Log=yes\r\nBBSNET=-1\r\n");
  const auto result = RunGateway(dir.path(), {"C:\\STATION\\QRELAY.CTL"},
                                 {{"TARNVEL_DRIVE_C", dir.path().string()}}, "1992-12-21 11:22:33");
  // The negative net is there to end the run early, leaving the start line alone in the log. It
  // also shows that a gathered line still reaches the disk when the run fails.
  EXPECT_EQ(result.exit_status, 5);  // stops at the packet setup, after the start line
  EXPECT_EQ(
      dir.Read("qrelay.log"),
      "21 Dec 92 11:22:33 Tarnvel v1.05  using Configuration File C:\\STATION\\QRELAY.CTL\r\n");
}

}  // namespace
}  // namespace tarnvel
