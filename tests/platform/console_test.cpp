/*
 * Checks when and in what form console text reaches standard output. A fixture points descriptors
 * 1 and 2 at one scratch file and reads it back, so a test sees only what has been written, not
 * what StandardOutput still holds. Text comes out when that object is destroyed, when it outgrows
 * the gathered size, before an error report and before a file is deleted.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/file.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tarnvel::platform {
namespace {

TEST(Console, CodePage437LettersBecomeUnicodeOnATerminal) {
  // The literal is split because a hex escape takes every hex digit after it: the "e" would join
  // \xE1.
  EXPECT_EQ(CodePage437ToUtf8("Gr\x81\xE1"
                              "e \x8E\x99\x9A"),
            "Grüße ÄÖÜ");
  EXPECT_EQ(CodePage437ToUtf8("\xC9\xCD\xBB \xB0\xFE\xFF"), "╔═╗ ░■\u00A0");
  // Escape, CR and LF pass unchanged, so colour sequences and line ends still work.
  EXPECT_EQ(CodePage437ToUtf8("\x1b[1;32mplain\r\n"), "\x1b[1;32mplain\r\n");
}

// Standard output and error go to one file, as a scheduler's log takes them.
class RedirectedConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int log = open(Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ASSERT_GE(log, 0);
    // Both descriptors share one open file and its offset, so output and errors land in the order
    // written.
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    close(log);
  }
  void TearDown() override {
    // Must precede the restoring dup2 calls, or text still held would miss the log.
    FlushStandardOutput();
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    // The failure messages went to the same file.
    if (HasFailure()) std::fputs(Shown().c_str(), stdout);
  }
  std::string Log() const { return (dir_ / "console.log").string(); }
  std::string Shown() const { return testing::ReadBytes(Log()); }

  testing::ScratchDir dir_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

TEST_F(RedirectedConsole, LinesAreGatheredAndWrittenWholeAtTheEnd) {
  std::string expected;
  {
    StandardOutput output;
    for (int i = 0; i < 50; ++i) {
      const std::string line = "\x1b[1;32mFrom K" + std::to_string(i) + " \x81\xFF\r\n";
      output.Write(line);
      expected += line;
    }
    // The 50 lines total 990 bytes, far below the gathered size; the closing brace then writes
    // them, bytes 81 and FF unconverted.
    EXPECT_EQ(Shown(), "");
  }
  EXPECT_EQ(Shown(), expected);
}

// Texts that fill the 64 KiB, one that is larger by itself and one of exactly
// its size: every byte once, in order.
TEST_F(RedirectedConsole, TextsPastTheGatheredSizeKeepTheirOrder) {
  const std::size_t kGathered = 64 * 1024;
  // The first two sizes add up to exactly 65536; each text has its own letter, so a swap shows.
  const std::size_t sizes[] = {100, kGathered - 100, 1,    kGathered, 3, kGathered + 7,
                               2,   40000,           40000};
  std::string expected;
  {
    StandardOutput output;
    char letter = 'a';
    for (const std::size_t size : sizes) {
      const std::string text(size, letter++);
      output.Write(text);
      expected += text;
    }
  }
  const std::string shown = Shown();
  ASSERT_EQ(shown.size(), expected.size());
  // A plain comparison keeps a failure from printing two texts of 276621 bytes.
  EXPECT_TRUE(shown == expected);
}

TEST_F(RedirectedConsole, TheErrorReportFollowsWhatWasShown) {
  StandardOutput output;
  ErrorScreen error_screen;
  output.Write("Checking messages bound for Phone BBS\r\n");
  output.Write("K1ABC -> ALL\r\n");
  error_screen.Write("\r\nError 61  at pgm-ctr: 2301 \r\n");
  // The output object is still alive here, so the error report itself brought the earlier lines
  // out.
  EXPECT_EQ(Shown(),
            "Checking messages bound for Phone BBS\r\nK1ABC -> ALL\r\n"
            "\r\nError 61  at pgm-ctr: 2301 \r\n");
}

TEST_F(RedirectedConsole, WhatWasShownIsWrittenBeforeAFileIsDeleted) {
  dir_.Write("EXPORT.TXT", "x");
  StandardOutput output;
  output.Write("K1ABC -> ALL\r\n");
  EXPECT_EQ(Shown(), "");
  DeleteFile((dir_ / "EXPORT.TXT").string(), FileRole{"export file", 0});
  EXPECT_EQ(Shown(), "K1ABC -> ALL\r\n");
}

}  // namespace
}  // namespace tarnvel::platform
