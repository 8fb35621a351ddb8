#include "radio/message_identity.h"

#include <gtest/gtest.h>

namespace tarnvel {
namespace {

TEST(MessageIdentity, BidOfTheHeaderLine) {
  struct Row {
    std::string_view line;
    std::string_view bid;
  };
  const Row rows[] = {
      {"SP XX5EF @ XX0GW.#TST.XX.EU < XX2AB $107_XX1BBS", "107_XX1BBS"},
      {"SB ALL @ WW < XX2AB $ 12_XX1BBS ", "12_XX1BBS"},
      {"SP XX5EF < XX2AB", ""},
      {"SP XX5EF < XX2AB $", ""},
      {"SP XX$EF < XX2AB", ""},  // a "$" before the sender is no BID
      {"SP XX5EF $1 < XX2AB $2", "2"},
      {"no sender $7", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(HeaderLineBid(row.line), row.bid);
  }
}

// The BID alone decides when there is one; otherwise header line, subject
// and first text line all count, and none can run into the next.
TEST(MessageIdentity, SameMessageSameIdentity) {
  const std::string with_bid =
      MessageIdentity("SP XX5EF @ XX0GW < XX2AB $107_XX1BBS", "Hi", "Text");
  EXPECT_EQ(with_bid, "$107_XX1BBS");
  EXPECT_EQ(MessageIdentity("SP XX5EF @ XX0GW < XX2AB $107_XX1BBS", "Other", ""), with_bid);

  const std::string plain = MessageIdentity("SP XX5EF < XX2AB", "Hi", "Text");
  EXPECT_EQ(plain, MessageIdentity("SP XX5EF < XX2AB", "Hi", "Text"));
  EXPECT_NE(plain, MessageIdentity("SP XX5EF < XX2AB", "Hi", "Text2"));
  EXPECT_NE(plain, MessageIdentity("SP XX5EF < XX2AB", "Hi2", "Text"));
  EXPECT_NE(plain, MessageIdentity("SP XX5EF < XX2AC", "Hi", "Text"));
  EXPECT_NE(MessageIdentity("SP XX5EF < XX2AB", "Hi", "Text"),
            MessageIdentity("SP XX5EF < XX2AB", "HiText", ""));
  EXPECT_NE(plain, with_bid);
}

}  // namespace
}  // namespace tarnvel
