#include "radio/reject_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/station.h"

namespace tarnvel {
namespace {

// A run killed while writing a rejected message leaves part of it; the next
// rejected message starts on a line of its own, and a whole file gets
// nothing added.
TEST(RejectFile, AMessageCutShortByAKilledRunKeepsItsOwnLines) {
  struct Row {
    const char* before;
    const char* after;
  };
  const Row rows[] = {
      {"SP XX3CD @ XX1BBS < XX7GH\r\nLong li", "\r\n"},
      {"SP XX3CD @ XX1BBS < XX7GH\r\n", ""},
      {"", ""},
      // Whole messages of another writer are never cut: LF-only lines, an
      // end line without its line end.
      {"SP XX3CD @ XX1BBS < XX7GH\nText\n/EX\n", ""},
      {"SP XX3CD @ XX1BBS < XX7GH\r\nText\r\n/EX", "\r\n"},
  };
  const std::string message = "SP XX2AB @ XX1BBS < XX9KL\r\nUnfinished\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    testing::ScratchDir dir;
    dir.Write("EXPORT.TXT", "before\r\n" + message + "after");
    if (*row.before != '\0') dir.Write("qrelay.rej", row.before);
    const testing::ScopedWorkingDirectory in_station(dir.path());
    RejectFile rejects;
    rejects.Keep("EXPORT.TXT", 8, 8 + static_cast<std::int64_t>(message.size()));
    rejects.Finish();
    EXPECT_EQ(dir.Read("qrelay.rej"), std::string(row.before) + row.after + message);
  }
}

// A message longer than one copy block goes over in several writes; the bytes
// arrive whole, with the line end added where the file had none.
TEST(RejectFile, LongMessagesAreCopiedWholeInBlocks) {
  struct Row {
    std::size_t length;
    const char* ending;
    const char* added;
  };
  const Row rows[] = {
      {65536 - 2, "\r\n", ""}, {65536 - 1, "\r\n", ""}, {65536, "\r\n", ""},
      {65536 + 1, "\r\n", ""}, {65536 + 1, "\r", "\n"}, {3 * 65536, "x", "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    testing::ScratchDir dir;
    std::string message(row.length, 'm');
    message.replace(message.size() - std::strlen(row.ending), std::strlen(row.ending), row.ending);
    dir.Write("EXPORT.TXT", "before\r\n" + message);
    dir.Write("qrelay.rej", "earlier\r\n");
    const testing::ScopedWorkingDirectory in_station(dir.path());
    RejectFile rejects;
    rejects.Keep("EXPORT.TXT", 8, 8 + static_cast<std::int64_t>(message.size()));
    rejects.Finish();
    EXPECT_TRUE(dir.Read("qrelay.rej") == "earlier\r\n" + message + row.added);
  }
}

// A disk that fills in the middle of a long message: the reject file is cut
// back to what it held, never left with part of the message.
TEST(RejectFile, AFailedWriteOfALongMessageLeavesNoPartOfIt) {
  testing::ScratchDir dir;
  const std::string message = std::string(300000, 'm') + "\r\n";
  dir.Write("EXPORT.TXT", message);
  dir.Write("qrelay.rej", "earlier\r\n");
  const testing::ScopedWorkingDirectory in_station(dir.path());
  const int code = testing::FailureCodeUnderSizeLimit(200000, [&] {
    RejectFile().Keep("EXPORT.TXT", 0, static_cast<std::int64_t>(message.size()));
  });
  EXPECT_EQ(code, 61);
  EXPECT_EQ(dir.Read("qrelay.rej"), "earlier\r\n");
}

}  // namespace
}  // namespace tarnvel
