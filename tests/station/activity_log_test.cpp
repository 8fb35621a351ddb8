/*
 * Pins the date texts, the wording of the log lines and the moment at which they reach the disk. A
 * tail function builds the end of a line; Append puts the clock's time and the program's name
 * before it and keeps the line in memory. The lines go to qrelay.log on WriteGathered, before an
 * input is deleted or replaced, once enough have gathered, or when the log object ends. A fixed
 * clock makes the expected bytes exact.
 */
#include "station/activity_log.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "station/fts_date.h"
#include "station/station_files.h"
#include "support/station.h"

namespace tarnvel {
namespace {

TEST(FtsDate, Rows) {
  struct Row {
    const char* date;
    const char* time;
    const char* text;
  };
  // Damaged input still gives a text. Month 13 has no name, so its digits stand. Hours are the
  // first two characters and minutes the last two, so "112" gives 11:12. Parts that are absent
  // leave only their separators, as in the row of two empty texts.
  const Row rows[] = {
      {"921221", "1122", "21 Dec 92  11:22:00"},
      {"920105", "0007", "05 Jan 92  00:07:00"},
      {"921321", "1122", "21 13 92  11:22:00"},
      {"9212", "112", " Dec 92  11:12:00"},
      {"", "", "    ::00"},
      {"921", "1122", " 1 92  11:22:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(FtsDate(row.date, row.time), row.text);
  }
}

// The date and time texts have the shape FtsDate takes as input: two digits for each part, with
// the century dropped, so 2005 becomes "05".
TEST(FtsDate, ClockTexts) {
  const platform::ClockReading now{1992, 12, 21, 11, 22, 33};
  EXPECT_EQ(TodaysDateText(now), "921221");
  EXPECT_EQ(CurrentTimeText(now), "1122");
  EXPECT_EQ(ClockTimeText(now), "11:22:33");
  EXPECT_EQ(TodaysDateText({2005, 1, 2, 0, 0, 0}), "050102");
}

TEST(ActivityLog, LinesOfEveryKind) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  testing::FixedClock clock(testing::kExampleTime);
  ActivityLog log(true, clock);
  log.Append(RunStartTail("qrelay.ctl"));
  // Moved between two appends to show that a line bears the time it was appended, not the time it
  // was written.
  clock.Set({1992, 12, 21, 11, 23, 5});
  log.Append(PassedTail("Alpha Bravo", "XX1XX@XX2XX", " 123"));
  log.Append(KeptTail("Alpha Bravo", "All"));
  log.Append(ReceivedTail("CALL1@BBS1", "John Smith"));
  log.Append(EndTail());
  // A second log that is switched off adds nothing, so the END line is expected once.
  ActivityLog off(false, clock);
  off.Append(EndTail());
  // Gathered: nothing is written before the log is told to.
  EXPECT_FALSE(dir.Exists("qrelay.log"));
  log.WriteGathered();
  EXPECT_EQ(dir.Read("qrelay.log"),
            "21 Dec 92 11:22:33 Tarnvel v1.05  using Configuration File QRELAY.CTL\r\n"
            "21 Dec 92 11:23:05 Tarnvel v1.05  FIDO->RFBOX From: Alpha Bravo  To: XX1XX@XX2XX "
            "Msg/BID# 123\r\n"
            "21 Dec 92 11:23:05 Tarnvel v1.05  FIDO ONLY   From: Alpha Bravo  To: All\r\n"
            "21 Dec 92 11:23:05 Tarnvel v1.05  FIDO<-RFBOX From: CALL1@BBS1  To: John Smith\r\n"
            "21 Dec 92 11:23:05 Tarnvel v1.05  END\r\n\r\n");
}

// Gathered lines reach the file before an input goes, deleted or renamed
// away, and once a write's worth is gathered; every write ends a line.
TEST(ActivityLog, GatheredLinesAreWrittenBeforeAnInputGoes) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  testing::FixedClock clock(testing::kExampleTime);
  const std::string line = "21 Dec 92 11:22:33 Tarnvel v1.05  NOTE        x\r\n";
  ActivityLog log(true, clock);
  log.Append(NoteTail("x"));
  dir.Write("EXPORT.TXT", "");
  // The test's own Write does not set off the log; the platform calls below do.
  EXPECT_FALSE(dir.Exists("qrelay.log"));
  platform::DeleteFile("EXPORT.TXT", files::kExportFile.role);
  EXPECT_EQ(dir.Read("qrelay.log"), line);
  log.Append(NoteTail("x"));
  dir.Write("OUT.HL$", "");
  platform::ReplaceFile("OUT.HL$", "OUT.HLO", files::kExportFile.role);
  EXPECT_EQ(dir.Read("qrelay.log"), line + line);
  std::size_t gathered = 0;
  // Appends until the file grows past the two lines already there, which happens when the log
  // writes by itself. A line is 49 bytes, so reaching 60 KiB takes at least 1254 of them.
  while (dir.Read("qrelay.log").size() == 2 * line.size()) {
    log.Append(NoteTail("x"));
    ++gathered;
  }
  const std::string written = dir.Read("qrelay.log");
  // The write took every gathered line, including the one that set it off, and cut none in two.
  EXPECT_EQ(written.size(), (2 + gathered) * line.size());
  EXPECT_GE(gathered * line.size(), std::size_t{60 * 1024});
  // Gathering starts afresh after a write, so one more line must not show in the file yet.
  log.Append(NoteTail("x"));
  EXPECT_EQ(dir.Read("qrelay.log"), written);
}

TEST(ActivityLog, OffTouchesNothing) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  testing::FixedClock clock(testing::kExampleTime);
  // The temporary log ends with this statement, and even its end must not create the file.
  ActivityLog(false, clock).Append(EndTail());
  EXPECT_FALSE(dir.Exists("qrelay.log"));
}

TEST(ActivityLog, ALineCutShortByAKilledRunKeepsALineOfItsOwn) {
  // A run killed inside its write leaves part of a line; the next line must
  // not be glued to it, and a whole last line gets nothing added.
  struct Row {
    const char* before;
    const char* after;
  };
  const std::string start =
      "21 Dec 92 11:22:33 Tarnvel v1.05  using Configuration File QRELAY.CTL\r\n";
  // The last byte decides: anything but LF marks a cut line, which is closed with CR LF. The
  // second row ends in a lone CR and so gets a full CR LF after it. An empty file has no line to
  // close.
  const Row rows[] = {
      {"21 Dec 92 11:20:00 Tarnvel v1.05  FIDO<-RF", "\r\n"},
      {"21 Dec 92 11:20:00 Tarnvel v1.05  END\r\n\r", "\r\n"},
      {"21 Dec 92 11:20:00 Tarnvel v1.05  END\r\n\r\n", ""},
      {"", ""},
      {"21 Dec 92 11:20:00 Tarnvel v1.05  END\n\n", ""},  // LF only: nothing cut, nothing added
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    testing::ScratchDir dir;
    dir.Write("qrelay.log", row.before);
    const testing::ScopedWorkingDirectory in_station(dir.path());
    testing::FixedClock clock(testing::kExampleTime);
    // The temporary ends here and writes its line, so the file can be read straight after.
    ActivityLog(true, clock).Append(RunStartTail("qrelay.ctl"));
    EXPECT_EQ(dir.Read("qrelay.log"), std::string(row.before) + row.after + start);
  }
}

}  // namespace
}  // namespace tarnvel
