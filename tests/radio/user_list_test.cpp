#include "radio/user_list.h"

#include <gtest/gtest.h>

#include "frame/fatal_error.h"
#include "support/station.h"

namespace tarnvel {
namespace {

using Lines = std::vector<std::string>;

TEST(UserList, NameNormalisation) {
  EXPECT_EQ(NormaliseName("john SMITH"), "John Smith");
  EXPECT_EQ(NormaliseName("mary ann jones"), "Mary Ann jones");
  EXPECT_EQ(NormaliseName("ANNE-MARIE DOE"), "Anne-marie Doe");
  EXPECT_EQ(NormaliseName("\x84RNE \x94ST"), "\x8Erne \x99st");
  EXPECT_EQ(NormaliseName("PAT"), "Pat");  // one word: first letter only
  EXPECT_EQ(NormaliseName("pat "), "Pat ");
}

TEST(UserList, MapRecipientRows) {
  struct Row {
    Lines list;
    const char* to;
    const char* mapped;
  };
  const Row rows[] = {
      {{"John Smith,call2"}, "CALL2@BBS2.#REG.CTRY", "John Smith"},
      {{"CALL2"}, "CALL2@BBS2.#REG.CTRY", "CALL2"},
      {{"John Smith,CALL2"}, "call2@bbs2", "call2@bbs2"},
      {{"Other One,CALL9"}, "CALL2@BBS2.#REG.CTRY", "CALL2@BBS2"},
      {{}, "CALL2@BBS2.#REG.CTRY", "CALL2@BBS2.#REG.CTRY"},
      {{"ab"}, "CALL2@BBS2.#REG.CTRY", "CALL2@BBS2"},  // an ignored line still cuts
      {{"J Doe,J.DOE"}, "J.DOE@BBS2.#REG", "J Doe"},
      {{"A B,AB"}, "AB@BBS2", "A B"},
      {{"A B,A@BBS2"}, "A@BBS2", "A B"},  // "@" at position 2: the whole To text
      {{"John Smith,CALL2", "Jack Smith,CALL2"}, "CALL2@X", "John Smith"},
      {{"A B,CALL2", "Q R,A B"}, "CALL2@X", "Q R"},  // a name can match a later call
      {{",CALL2", "Kim Lee,CALL2"}, "CALL2@X", "Kim Lee"},  // empty name: skipped
      {{"John Smith ,CALL2"}, "CALL2", "John Smith "},
      {{"John Smith, CALL2"}, "CALL2", "CALL2"},  // the blank belongs to the call
      {{"A B,A"}, "A@BBS2", "A@BBS2"},
      {{"CHARLIE,CALL2"}, "CALL2@X", "Charlie"},  // one word: first letter only
      {{",CALL2"}, "CALL2@BBS2.#REG", "CALL2@BBS2"},  // skipped, but still a line
      // A match through a bare call sign leaves the call, which a later line maps on.
      {{"CALL2", "Jim Ray,CALL2"}, "CALL2@BBS2", "Jim Ray"},
      {{"Jim Ray,CALL2", "CALL2"}, "CALL2@BBS2", "Jim Ray"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    EXPECT_EQ(UserList::FromLines(row.list).MapRecipient(row.to), row.mapped);
  }
}

TEST(UserList, MapSenderRows) {
  struct Row {
    Lines list;
    const char* from;
    const char* to_key;
    const char* sender;
    bool gated;
  };
  const Row rows[] = {
      {{"John Smith,call2"}, "JOHN SMITH", "ALL@WW", "call2", true},
      {{"John Smith,call2"}, "Call2", "ALL@WW", "call2", true},
      {{"John Smith,call2"}, "JOHN SMITH", "ALL", "call2", false},
      {{"John Smith,XX9XX"}, "Jane Smith", "ALL@WW", "Jane Smith", false},
      {{"Pat Doe,call4", "CALL4"}, "PAT DOE", "X@Y", "CALL4", true},
      {{"xx4ef"}, "xx4EF", "X@Y", "XX4EF", true},
      {{}, "JOHN SMITH", "X@Y", "JOHN SMITH", false},
      {{"charlie,CALL5"}, "CHARLIE", "X@Y", "CALL5", true},  // a one-word name is known
      {{",CALL6"}, "CALL6", "X@Y", "CALL6", false},         // an empty name is not
      {{"AB"}, "AB", "X@Y", "AB", false},                    // too short to be a call sign
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    const auto mapping = UserList::FromLines(row.list).MapSender(row.from, row.to_key);
    EXPECT_EQ(mapping.from, row.sender);
    EXPECT_EQ(mapping.gated, row.gated);
  }
}

TEST(UserList, MissingFileIsCode53) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  int code = 0;
  std::string words;
  try {
    UserList::Load();
  } catch (const FatalFailure& failure) {
    code = failure.code;
    words = failure.plain_words;
  }
  EXPECT_EQ(code, 53);
  EXPECT_EQ(words, "cannot open user list QRELAY.USR: file not found");
}

TEST(UserList, LoadStopsAtCtrlZ) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  dir.Write("qrelay.usr", "john smith,call2\r\nCALL3\r\n\x1A" "Late Name,CALL4\r\n");
  const UserList list = UserList::Load();
  EXPECT_EQ(list.MapRecipient("CALL2@BBS2"), "John Smith");
  EXPECT_EQ(list.MapRecipient("CALL3@BBS2"), "CALL3");
  EXPECT_EQ(list.MapRecipient("CALL4@BBS2"), "CALL4@BBS2");
}

}  // namespace
}  // namespace tarnvel
