#include "radio/user_list.h"

#include <gtest/gtest.h>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel {
namespace {

// The To text the message is written with.
std::string MapRecipient(const UserList& list, std::string_view to_text) {
  std::string to(to_text);
  list.MapRecipientInPlace(to);
  return to;
}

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
      {{"A B,CALL2", "Q R,A B"}, "CALL2@X", "Q R"},         // a name can match a later call
      {{",CALL2", "Kim Lee,CALL2"}, "CALL2@X", "Kim Lee"},  // empty name: skipped
      {{"John Smith ,CALL2"}, "CALL2", "John Smith "},
      {{"John Smith, CALL2"}, "CALL2", "CALL2"},  // the blank belongs to the call
      {{"A B,A"}, "A@BBS2", "A@BBS2"},
      // An "@" later than the first makes the cut; the call is what precedes the first.
      {{"A B,A"}, "A@B@C.D", "A B"},
      {{"Other One,CALL9"}, "A@B@C.D", "A@B@C"},
      {{"CHARLIE,CALL2"}, "CALL2@X", "Charlie"},      // one word: first letter only
      {{",CALL2"}, "CALL2@BBS2.#REG", "CALL2@BBS2"},  // skipped, but still a line
      // A match through a bare call sign leaves the call, which a later line maps on.
      {{"CALL2", "Jim Ray,CALL2"}, "CALL2@BBS2", "Jim Ray"},
      {{"Jim Ray,CALL2", "CALL2"}, "CALL2@BBS2", "Jim Ray"},
      // The first line cuts 'A@.B@C' to 'A@' and compares 'A'; the lines after
      // it compare 'A@'.
      {{"Kim Lee,A", "Pat Doe,A@"}, "A@.B@C", "Kim Lee"},
      {{"Pat Doe,XX9ZZ", "Kim Lee,A@"}, "A@.B@C", "Kim Lee"},
      {{"Pat Doe,XX9ZZ", "Kim Lee,A"}, "A@.B@C", "A@"},
      {{"ab", "Kim Lee,A"}, "A@.B@C", "A@"},  // the ignored first line made the cut
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    EXPECT_EQ(MapRecipient(UserList::FromLines(row.list), row.to), row.mapped);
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
      {{",CALL6"}, "CALL6", "X@Y", "CALL6", false},          // an empty name is not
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
  dir.Write("qrelay.usr",
            "john smith,call2\r\nCALL3\r\n\x1A"
            "Late Name,CALL4\r\n");
  const UserList list = UserList::Load();
  EXPECT_EQ(MapRecipient(list, "CALL2@BBS2"), "John Smith");
  EXPECT_EQ(MapRecipient(list, "CALL3@BBS2"), "CALL3");
  EXPECT_EQ(MapRecipient(list, "CALL4@BBS2"), "CALL4@BBS2");
}

// The list as the gateway reads it from disk: lines by the DOS rules, and
// lookups over many lines that keep the first-match rule.
class UserListFile : public ::testing::Test {
 protected:
  UserListFile() : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~UserListFile() override { std::filesystem::current_path(old_); }
  UserList LoadBytes(const std::string& bytes) {
    dir_.Write("qrelay.usr", bytes);
    return UserList::Load();
  }

  testing::ScratchDir dir_;
  std::filesystem::path old_;
};

TEST_F(UserListFile, LinesFollowTheDosRules) {
  struct Row {
    const char* bytes;
    const char* to;
    const char* mapped;
  };
  const Row rows[] = {
      {"Ann Lee,CALL2\r\n\n\nBob Ray,CALL3\r\n", "CALL3@X", "Bob Ray"},  // LFs after a CR skipped
      {"Ann Lee,CALL2\nBob Ray,CALL3\r\n", "CALL2@X", "CALL2@X"},        // an LF ends no line
      {"Ann Lee,CALL2\nBob Ray,CALL3\r\n", "CALL2\nBOB RAY,CALL3@X", "Ann Lee"},
      {"Ann,CALL2\n\rX\r", "CALL2\n\rX", "Ann"},     // a CR after an LF stays in the line
      {"Ann Lee,CALL2\rCALL3", "CALL3@X", "CALL3"},  // the last line needs no line end
      {"Ann Lee,CALL2\r\n\x1A"
       "Bob Ray,CALL3\r\n",
       "CALL3@X", "CALL3@X"},            // nothing after Ctrl-Z
      {"", "CALL2@X.Y", "CALL2@X.Y"},    // no line: not even cut
      {"\r\n", "CALL2@X.Y", "CALL2@X"},  // one empty line: cut
      {"\x84rni \x94st,\x81"
       "BER\r\n",
       "\x9A"
       "BER@X",
       "\x8E"
       "rni \x99st"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Hex(row.bytes));
    EXPECT_EQ(MapRecipient(LoadBytes(row.bytes), row.to), row.mapped);
  }
}

TEST_F(UserListFile, LinesLongerThan255CharactersAreCut) {
  // The 256th character begins a line of its own.
  const UserList list = LoadBytes("Ann Lee," + std::string(247, 'X') + "CALL4,Bo Li\r\n");
  EXPECT_EQ(MapRecipient(list, std::string(247, 'X') + "@B"), "Ann Lee");
  EXPECT_EQ(list.MapSender("CALL4", "X@Y").from, "Bo Li");
  EXPECT_EQ(list.MapSender("Call4", "X@Y").from, "Bo Li");  // "CALL4,Bo Li" names "Call4"
}

TEST_F(UserListFile, ManyLinesKeepTheFirstMatchRule) {
  // Thousands of lines around the ones that matter, duplicates among them:
  // the lookups must still walk from each match to the next line on.
  std::string bytes;
  for (int i = 0; i < 5000; ++i)
    bytes += "Filler Name" + std::to_string(i) + ",ZZ" + std::to_string(i) + "\r\n";
  bytes += "Jo Ray,XX1AA\r\n";
  for (int i = 0; i < 3000; ++i)
    bytes += "Jo Ray,XX1AA\r\n";  // the same line again: the first decides
  bytes += "Q R,JO RAY\r\n";      // the recipient mapped to "Jo Ray" is not a call: stays
  bytes += "XX1AA\r\n";           // a bare call sign later on
  bytes += "Sam Li,xx1aa\r\n";    // a later name for the same call, lower case
  const UserList list = LoadBytes(bytes);
  EXPECT_EQ(MapRecipient(list, "XX1AA@XX1BBS.#TST"), "Jo Ray");
  EXPECT_EQ(MapRecipient(list, "ZZ4999@B.C"), "Filler Name4999");
  EXPECT_EQ(MapRecipient(list, "ZZ5000@B.C"), "ZZ5000@B");
  // Jo Ray -> XX1AA at every copy, the bare line, then the lower-case call.
  const UserList::SenderMapping sender = list.MapSender("jo ray", "ALL@WW");
  EXPECT_EQ(sender.from, "xx1aa");
  EXPECT_TRUE(sender.gated);
  EXPECT_EQ(list.MapSender("SAM LI", "ALL").from, "xx1aa");
  EXPECT_FALSE(list.MapSender("SAM LI", "ALL").gated);
  EXPECT_EQ(list.MapSender("filler name17", "X@Y").from, "ZZ17");
  EXPECT_EQ(list.MapSender("Filler Name", "X@Y").from, "Filler Name");
}

TEST_F(UserListFile, MapRecipientInPlaceGivesTheSameText) {
  const UserList list = LoadBytes("A B,CALL2\r\nQ R,A B\r\nJim Ray,CALL3\r\n");
  for (const char* to : {"CALL2@X.Y", "CALL3@BBS.EU", "call3@BBS.EU", "NOBODY@X.Y", ""}) {
    SCOPED_TRACE(to);
    std::string in_place = to;
    list.MapRecipientInPlace(in_place);
    EXPECT_EQ(in_place, MapRecipient(list, to));
  }
}

}  // namespace
}  // namespace tarnvel
