#include "station/bid_counter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "support/station.h"

namespace tarnvel {
namespace {

// Load, then `messages` advances, then Store, in a station directory.
struct CounterRun {
  std::int32_t loaded;
  std::string file_after;
};

CounterRun LoadAdvanceStore(const std::string* before, int messages) {
  testing::ScratchDir dir;
  if (before != nullptr) dir.Write("qrelay.bid", *before);
  const testing::ScopedWorkingDirectory in_station(dir.path());
  BidCounter counter;
  counter.Load();
  const std::int32_t loaded = counter.value();
  for (int i = 0; i < messages; ++i) counter.Advance();
  counter.Store();
  return {loaded, dir.Read("qrelay.bid")};
}

TEST(BidCounter, LoadAndStoreRows) {
  struct Row {
    const char* before;  // nullptr: no file
    int messages;
    std::int32_t loaded;
    const char* after;
  };
  const Row rows[] = {
      {nullptr, 0, 1, "000001"},
      {"000123\r\n", 2, 123, "000125\r\n"},
      {"00050", 0, 1, "000001"},
      {"abcdef", 0, 0, "000000"},
      {"12ab56", 1, 12, "000013"},
      {"099997", 1, 99997, "099998"},
      {"099998", 1, 99998, "000001"},
      {"099998", 3, 99998, "000003"},
      {"099999", 0, 1, "000001"},
      {"999999", 1, 1, "000002"},
      {"100000", 2, 1, "000003"},
      {"-00005", 0, 0, "000000"},
      {"12.7xx", 0, 12, "000012"},
      {"1E3xxx", 0, 1000, "001000"},
      // Too large for any number: out of range, as 999999 is; not 0.
      {"9E9999", 1, 1, "000002"},
      {"-9E999", 0, 0, "000000"},
      {"0E9999", 0, 0, "000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before == nullptr ? "(none)" : row.before);
    const std::string before = row.before == nullptr ? "" : row.before;
    const CounterRun run =
        LoadAdvanceStore(row.before == nullptr ? nullptr : &before, row.messages);
    EXPECT_EQ(run.loaded, row.loaded);
    EXPECT_EQ(run.file_after, row.after);
  }
}

// Within a run as across runs: 99999 is never handed out, 1 follows 99998,
// so no BID grows past five digits and an underscore and the call sign.
TEST(BidCounter, OneFollows99998WithinARun) {
  BidCounter counter;
  counter.set_value(99997);
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 4; ++i) {
    numbers.push_back(counter.value());
    counter.Advance();
  }
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{99997, 99998, 1, 2}));
  EXPECT_EQ(counter.value(), 3);
}

TEST(BidCounter, TextForms) {
  BidCounter counter;
  counter.set_value(123);
  EXPECT_EQ(counter.SixDigitForm(), "000123");
  EXPECT_EQ(counter.PlainForm(), "123");
  EXPECT_EQ(counter.ShownForm(), " 123");
}

}  // namespace
}  // namespace tarnvel
