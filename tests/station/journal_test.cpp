#include "station/journal.h"

#include <gtest/gtest.h>

#include <array>

#include "support/station.h"

namespace tarnvel {
namespace {

constexpr JournalSide kPhone = JournalSide::kToPhone;
constexpr JournalSide kPacket = JournalSide::kToPacket;

// A run's journal: a start record, then steps 0..steps-1 of `item` 10+i.
void WriteRun(JournalSide side, std::int64_t start_value, int steps) {
  Journal journal = Journal::Open();
  const std::array<JournalField, 2> start{{{"in.ino", start_value}, {"skip", 3}}};
  journal.WriteStart(side, start);
  for (int i = 0; i < steps; ++i) {
    const std::array<JournalField, 1> step{{{"item", 10 + i}}};
    journal.StoreStep(side, step);
  }
  journal.Close();
}

TEST(Journal, ReadsBackTheStartAndTheLaterStepOfEachSide) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  EXPECT_FALSE(Journal::Open().Start(kPhone).has_value());  // made empty
  WriteRun(kPhone, 4711, 5);
  WriteRun(kPacket, 815, 1);
  const Journal journal = Journal::Open();
  ASSERT_TRUE(journal.Start(kPhone).has_value());
  EXPECT_EQ(journal.Start(kPhone)->Get("in.ino"), 4711);
  EXPECT_EQ(journal.Start(kPhone)->Get("skip"), 3);
  EXPECT_EQ(journal.Start(kPhone)->Get("no.such"), 0);
  EXPECT_EQ(journal.LatestStep(kPhone)->Get("item"), 14);
  EXPECT_EQ(journal.Start(kPacket)->Get("in.ino"), 815);
  EXPECT_EQ(journal.LatestStep(kPacket)->Get("item"), 10);
  EXPECT_FALSE(journal.Done(kPacket).has_value());
  // One line of text a record, for the sysop's eye.
  EXPECT_EQ(dir.Read("qrelay.jnl").rfind("phone-start in.ino=4711 skip=3 crc=", 0), 0u);
}

TEST(Journal, ATornOrForeignRecordIsNotTaken) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  WriteRun(kPhone, 4711, 4);  // steps 0..3 of items 10..13: slot 0 holds 12, slot 1 13
  std::string bytes = dir.Read("qrelay.jnl");
  const std::size_t newest = bytes.find("item=13");
  ASSERT_NE(newest, std::string::npos);
  // A kill in the middle of storing the newest step: the one before it holds.
  bytes[newest + 5] = '7';
  dir.Write("qrelay.jnl", bytes);
  EXPECT_EQ(Journal::Open().LatestStep(kPhone)->Get("item"), 12);

  // A new start record: the old run's steps and done record no longer count.
  {
    Journal journal = Journal::Open();
    const std::array<JournalField, 1> done{{{"hold.items", 6}}};
    journal.WriteStart(kPacket, std::array<JournalField, 1>{{{"bid", 100}}});
    journal.WriteDone(kPacket, done);
    EXPECT_EQ(Journal::Open().Done(kPacket)->Get("hold.items"), 6);
    journal.WriteStart(kPhone, std::array<JournalField, 1>{{{"in.ino", 1}}});
    journal.WriteStart(kPacket, std::array<JournalField, 1>{{{"bid", 104}}});
  }
  const Journal journal = Journal::Open();
  EXPECT_FALSE(journal.LatestStep(kPhone).has_value());
  EXPECT_FALSE(journal.Done(kPacket).has_value());
  EXPECT_EQ(journal.Start(kPacket)->Get("bid"), 104);

  // A damaged start record is no record.
  bytes = dir.Read("qrelay.jnl");
  bytes[bytes.find("bid=104") + 4] = '5';
  dir.Write("qrelay.jnl", bytes);
  EXPECT_FALSE(Journal::Open().Start(kPacket).has_value());
  EXPECT_TRUE(Journal::Open().Start(kPhone).has_value());
}

}  // namespace
}  // namespace tarnvel
