#include "radio/reject_file.h"

#include <gtest/gtest.h>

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
  };
  const std::string message = "SP XX2AB @ XX1BBS < XX9KL\r\nUnfinished\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    testing::ScratchDir dir;
    dir.Write("EXPORT.TXT", "before\r\n" + message + "after");
    if (*row.before != '\0') dir.Write("qrelay.rej", row.before);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    KeepRejected("EXPORT.TXT", 8, 8 + static_cast<std::int64_t>(message.size()));
    std::filesystem::current_path(old);
    EXPECT_EQ(dir.Read("qrelay.rej"), std::string(row.before) + row.after + message);
  }
}

}  // namespace
}  // namespace tarnvel
